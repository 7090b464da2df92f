// The level graph and bar: their arithmetic, the guards against empty ranges and steps, and
// what Paint puts into a picture.
#include "kvo/level_graph.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace {

// The communication status dialog's graph: 222 x 100 pixels, 0 to 12, 3 pixels per sample.
CLevelGraph& statusGraph(CLevelGraph& graph)
{
    // Threshold and sample line share one red, so a red pixel on row 50 can only come from the
    // graph.
    graph.SetColors(levelRgb(58, 110, 165), levelRgb(66, 163, 66), levelRgb(255, 0, 0), levelRgb(255, 0, 0), 1, 1);
    // Left 10, top 20, right 232, bottom 120 make a 222 by 100 rectangle with a grid every 10
    // pixels.
    graph.SetLayout({10, 20, 232, 120}, 10);
    // This gives 222 / 3 + 1 = 75 slots and 100 / 12 pixels per unit.
    graph.SetRange(0, 12, 3);
    return graph;
}

TEST(LevelGraph, SamplesScrollFromTheRightEdge)
{
    CLevelGraph graph;
    statusGraph(graph);
    EXPECT_EQ(graph.capacity(), 75);
    // The threshold resets to the minimum 0, which is row 100, the height.
    EXPECT_EQ(graph.thresholdY(), 100) << "the threshold sits just below the graph";
    EXPECT_TRUE(graph.samplePoints().empty());

    // Traffic levels 0, 5 and 11 plot 11, 6 and 0.
    for (int level : {0, 5, 11})
        graph.AddSample(nullptr, 11 - level, false);
    // Newest first from x 222 in steps of 3: 0 maps to 100, 6 to 50, and 11 to 100 - 91.67,
    // truncated to 8.
    const std::vector<LevelPoint> expected = {{222, 100}, {219, 50}, {216, 8}};
    EXPECT_EQ(graph.samplePoints(), expected);

    // 103 samples overflow the 75 slots, so the count stays at capacity.
    for (int i = 0; i < 100; ++i)
        graph.AddSample(nullptr, i % 12, false);
    EXPECT_EQ(graph.count(), 75);
    const auto points = graph.samplePoints();
    ASSERT_EQ(points.size(), 75u);
    // The expected y comes from the same call, so only x is checked here.
    EXPECT_EQ(points.front(), (LevelPoint{222, graph.samplePoints()[0].y}));
    // 75 points reach 222 - 74 * 3 = 0.
    EXPECT_EQ(points.back().x, 0);
    // Columns 0 to 220 and rows 0 to 100, each every 10 pixels.
    EXPECT_EQ(graph.gridColumns().size(), 23u);
    EXPECT_EQ(graph.gridRows().size(), 11u);
}

TEST(LevelGraph, EmptyRangeAndStepsAreGuarded)
{
    CLevelGraph graph;
    graph.SetLayout({0, 0, 100, 50}, 0);
    // The step 0 is raised to 1, giving 100 / 1 + 1 = 101 slots, and the equal bounds give a scale
    // of 0.
    EXPECT_EQ(graph.SetRange(7, 7, 0), 1);
    EXPECT_EQ(graph.capacity(), 101);
    EXPECT_EQ(graph.yScale(), 0.0);
    graph.AddSample(nullptr, 1000, false);
    // With a scale of 0 even 1000 lands on row 50, the height.
    EXPECT_EQ(graph.samplePoints(), (std::vector<LevelPoint>{{100, 50}}));
    // A grid step of 0 yields no lines.
    EXPECT_TRUE(graph.gridColumns().empty());
    // The voice library's meter: -100 to 0 dB, 5 pixels per sample, a threshold at -40.
    graph.SetLayout({0, 0, 200, 100}, 10);
    graph.SetRange(-100, 0, 5);
    graph.SetThreshold(-40);
    // 200 / 5 + 1 = 41 slots.
    EXPECT_EQ(graph.capacity(), 41);
    // The scale is 100 / 100 = 1, so -40 sits at 100 - 60 = 40.
    EXPECT_EQ(graph.thresholdY(), 40);
}

TEST(LevelBar, ValueMarkerAndScale)
{
    CLevelBar bar;
    bar.SetLayout({0, 0, 200, 10}, true, 20, true);
    // SetRange returns the marker column for the minimum.
    EXPECT_EQ(bar.SetRange(0, 100), 0);
    // The scale is 200 / 100 = 2, so 50 lands at 100.
    EXPECT_EQ(bar.SetMarker(50), 100);
    bar.SetValue(nullptr, 30, false);
    // 30 * 2 = 60 pixels.
    EXPECT_EQ(bar.filledWidth(), 60);
    bar.SetValue(nullptr, -1, false);
    EXPECT_EQ(bar.value(), 30) << "a negative value keeps the shown one";
    bar.SetValue(nullptr, 250, false);
    // 250 * 2 = 500 is clamped to the 200-pixel width.
    EXPECT_EQ(bar.filledWidth(), 200);
    // 200 / (100 / 20) = 40 pixels between ticks.
    const std::vector<CLevelBar::Tick> ticks = {{200, 100}, {160, 80}, {120, 60}, {80, 40}, {40, 20}, {0, 0}};
    EXPECT_EQ(bar.scaleTicks(), ticks);
}

TEST(LevelBar, DecibelRangeShowsLevelsBelowZero)
{
    CLevelBar bar;
    bar.SetLayout({0, 0, 200, 10}, true, 20, true);
    bar.SetRange(-100, 0);
    bar.SetValue(nullptr, -40, false);
    EXPECT_EQ(bar.value(), -40);
    // (-40 + 100) * 2 = 120 pixels.
    EXPECT_EQ(bar.filledWidth(), 120);
    bar.SetValue(nullptr, -101, false);
    EXPECT_EQ(bar.value(), -40) << "a value below the range keeps the shown one";
}

TEST(LevelBar, EmptyRangeAndStepsAreGuarded)
{
    CLevelBar bar;
    bar.SetLayout({0, 0, 200, 10}, true, 20, false);
    EXPECT_EQ(bar.SetRange(50, 50), 0);
    EXPECT_EQ(bar.xScale(), 0.0);
    bar.SetValue(nullptr, 80, false);
    // A scale of 0 leaves the bar empty.
    EXPECT_EQ(bar.filledWidth(), 0);
    // The scale is drawn as for a range of 100.
    EXPECT_EQ(bar.scaleTicks().size(), 6u);
    // Labels start at the maximum, 50.
    EXPECT_EQ(bar.scaleTicks().front(), (CLevelBar::Tick{200, 50}));
    // Steps 0 and -5 give no parts, and 500 is larger than the range; each leaves one tick.
    for (int step : {0, -5, 500}) {
        bar.SetLayout({0, 0, 200, 10}, true, step, false);
        bar.SetRange(0, 100);
        EXPECT_EQ(bar.scaleTicks(), (std::vector<CLevelBar::Tick>{{200, 100}})) << step;
    }
    // More ticks than pixels still ends.
    bar.SetLayout({0, 0, 3, 10}, true, 1, false);
    bar.SetRange(0, 100);
    // A spacing of 1 gives ticks at 3, 2, 1 and 0.
    EXPECT_EQ(bar.scaleTicks().size(), 4u);
}

TEST(LevelPaint, GraphAndBarDrawTheirColoursAtTheirRectangles)
{
    int argc = 0;
    // Painting text needs a QGuiApplication; the static creates one only when none exists yet.
    static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, nullptr);
    (void)app;
    QImage target(260, 160, QImage::Format_RGB32);
    target.fill(Qt::white);
    CLevelGraph graph;
    statusGraph(graph);
    // Ten samples of 6 lie on row 50 from x 195 to 222.
    for (int i = 0; i < 10; ++i)
        graph.AddSample(nullptr, 6, false);
    CLevelBar bar;
    bar.SetColors(levelRgb(58, 110, 165), levelRgb(249, 242, 183), levelRgb(0, 0, 0), levelRgb(255, 255, 0), 1, 2);
    // A 100 by 10 bar over 0 to 100 gives one pixel per unit, so 50 fills 50 pixels.
    bar.SetLayout({10, 130, 110, 140}, false, 20, true);
    bar.SetRange(0, 100);
    bar.SetMarker(80);
    {
        QPainter painter(&target);
        graph.Paint(painter);
        // SetValue with redraw paints the bar through this painter.
        bar.SetValue(&painter, 50, true);
    }
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 255, 255)) << "outside both";
    EXPECT_EQ(target.pixel(10 + 15, 20 + 15), qRgb(58, 110, 165)) << "graph background";
    EXPECT_EQ(target.pixel(10 + 20, 20 + 30), qRgb(66, 163, 66)) << "grid line";
    EXPECT_EQ(target.pixel(10 + 220, 20 + 50), qRgb(255, 0, 0)) << "sample line at 6 of 12";
    EXPECT_EQ(target.pixel(10 + 20, 135), qRgb(249, 242, 183)) << "filled half of the bar";
    EXPECT_EQ(target.pixel(10 + 70, 135), qRgb(58, 110, 165)) << "empty half of the bar";
    EXPECT_EQ(target.pixel(10 + 80, 135), qRgb(255, 255, 0)) << "marker at 80";
}

} // namespace
