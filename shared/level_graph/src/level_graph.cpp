/*
 * Holds the numbers behind two level displays: a scrolling line graph whose samples sit in a ring
 * buffer and become plot points and grid lines, and a horizontal bar whose value becomes a filled
 * width, a marker column and scale ticks. SetLayout has to come before SetRange, because SetRange
 * sizes the graph's ring and both scales from the current rectangle. SetRange also resets what is
 * shown: the stored samples, the threshold and the bar's value and marker go back to the minimum.
 * Paint reads samplePoints, gridColumns, gridRows, filledWidth and scaleTicks to draw.
 */
#include "kvo/level_graph.h"

#include <algorithm>

// ---- CLevelGraph ----

void CLevelGraph::SetColors(LevelColor background, LevelColor grid, LevelColor line, LevelColor threshold,
                            int gridWidth, int lineWidth)
{
    background_ = background;
    grid_ = grid;
    line_ = line;
    threshold_ = threshold;
    gridWidth_ = gridWidth;
    lineWidth_ = lineWidth;
}

void CLevelGraph::SetLayout(const LevelRect& rect, int gridStep)
{
    rect_ = rect;
    gridStep_ = gridStep;
}

int CLevelGraph::SetRange(int minimum, int maximum, int xStep)
{
    xStep_ = std::max(1, xStep);
    // One slot per step from the right edge down to x = 0, plus one. Width 222 with step 3 gives
    // 222 / 3 + 1 = 75 slots, and the reset drops every stored sample.
    samples_.assign(std::size_t(rect_.width() / xStep_ + 1), 0);
    writeIndex_ = 0;
    count_ = 0;
    hasSamples_ = false;
    minimum_ = minimum;
    const int64_t range = int64_t(maximum) - int64_t(minimum);
    // Pixels per unit of value. An empty or inverted range gives 0, so every value lands on the
    // bottom row; for a height of 100 over 0 to 12 it is 100 / 12.
    yScale_ = range > 0 ? double(rect_.height()) / double(range) : 0.0;
    SetThreshold(minimum);
    return 1;
}

int CLevelGraph::rowOf(int value) const
{
    // Rows count down from the top and the minimum maps to row height, just below the last pixel
    // row. The value 6 on 0 to 12 gives 100 - 6 * 100 / 12 = 50; the cast truncates, so 11 gives
    // 8.
    return int(double(rect_.height()) - (double(value) - double(minimum_)) * yScale_);
}

void CLevelGraph::SetThreshold(int value)
{
    thresholdY_ = rowOf(value);
}

void CLevelGraph::AddSample(QPainter* target, int value, bool redraw)
{
    // Before any SetRange the buffer is empty, and a single slot gives the write and the wrap
    // something to use.
    if (samples_.empty())
        samples_.assign(1, 0);
    samples_[std::size_t(writeIndex_)] = value;
    writeIndex_ = (writeIndex_ + 1) % capacity();
    // Once the ring is full the count stops at capacity and each new sample overwrites the oldest.
    count_ = std::min(count_ + 1, capacity());
    hasSamples_ = true;
    if (redraw && target)
        Paint(*target);
}

std::vector<LevelPoint> CLevelGraph::samplePoints() const
{
    std::vector<LevelPoint> points;
    if (!hasSamples_ || samples_.empty())
        return points;
    const int n = capacity();
    // The newest sample sits just before the write index; adding n keeps the result non-negative
    // when the index has wrapped to 0.
    const int newest = (writeIndex_ - 1 + n) % n;
    // The newest point sits at the right edge and each older one sits one step further left.
    int x = rect_.width();
    points.push_back({x, rowOf(samples_[std::size_t(newest)])});
    for (int i = 1; i < count_; ++i) {
        const int index = (newest - i + n) % n;
        // Stops after one full lap of the ring.
        if (index == newest)
            break;
        x -= xStep_;
        points.push_back({x, rowOf(samples_[std::size_t(index)])});
    }
    return points;
}

namespace {

std::vector<int> gridLines(int extent, int step)
{
    std::vector<int> lines;
    if (step <= 0)
        return lines;
    // Lines run from 0 up to the extent inclusive: extent 222 with step 10 gives 23 lines, 0 to
    // 220.
    for (int i = 0; i <= extent / step; ++i)
        lines.push_back(i * step);
    return lines;
}

} // namespace

std::vector<int> CLevelGraph::gridColumns() const
{
    return gridLines(rect_.width(), gridStep_);
}

std::vector<int> CLevelGraph::gridRows() const
{
    return gridLines(rect_.height(), gridStep_);
}

// ---- CLevelBar ----

void CLevelBar::SetColors(LevelColor background, LevelColor bar, LevelColor scale, LevelColor marker, int scaleWidth,
                          int markerWidth)
{
    background_ = background;
    bar_ = bar;
    scale_ = scale;
    marker_ = marker;
    scaleWidth_ = scaleWidth;
    markerWidth_ = markerWidth;
}

void CLevelBar::SetLayout(const LevelRect& rect, bool showScale, int scaleStep, bool showMarker)
{
    rect_ = rect;
    showScale_ = showScale;
    scaleStep_ = scaleStep;
    showMarker_ = showMarker;
}

int CLevelBar::SetRange(int minimum, int maximum)
{
    minimum_ = minimum;
    maximum_ = maximum;
    value_ = minimum;
    const int64_t range = int64_t(maximum) - int64_t(minimum);
    // Pixels per unit across the bar, for example 200 / 100 = 2; an empty range gives 0.
    xScale_ = range > 0 ? double(rect_.width()) / double(range) : 0.0;
    // The returned marker column for the minimum is always 0.
    return SetMarker(minimum);
}

int CLevelBar::SetMarker(int value)
{
    // Not clamped, so a value outside the range puts the marker outside the rectangle.
    markerX_ = int((double(value) - double(minimum_)) * xScale_);
    return markerX_;
}

void CLevelBar::SetValue(QPainter* target, int value, bool redraw)
{
    // Below the range means "no reading": the shown value stays. Ranges of decibels lie below
    // zero, so the test is against the range, not against zero.
    if (value >= minimum_)
        value_ = value;
    if (redraw && target)
        Paint(*target);
}

int CLevelBar::filledWidth() const
{
    const double width = (double(value_) - double(minimum_)) * xScale_;
    // A value above the maximum fills no more than the width, and one below the minimum fills
    // nothing.
    return std::clamp(int(width), 0, rect_.width());
}

std::vector<CLevelBar::Tick> CLevelBar::scaleTicks() const
{
    std::vector<Tick> ticks;
    int64_t range = int64_t(maximum_) - int64_t(minimum_);
    // With an empty range the ticks are spaced as if the range were 100.
    if (range <= 0)
        range = 100;
    const int64_t parts = scaleStep_ > 0 ? range / scaleStep_ : 0;
    // A step of zero or less, or one larger than the range, leaves a single tick at the right edge
    // labelled with the maximum.
    if (parts <= 0) {
        ticks.push_back({rect_.right, maximum_});
        return ticks;
    }
    // Width 200 with 100 / 20 = 5 parts gives 40 pixels, so ticks fall at 200, 160, … 0 labelled
    // 100 down to 0. The floor of 1 makes the loop end even when there are more parts than pixels.
    const int spacing = std::max<int>(1, int(rect_.width() / parts));
    int label = maximum_;
    for (int x = rect_.right; x >= rect_.left; x -= spacing) {
        ticks.push_back({x, label});
        label -= scaleStep_;
    }
    return ticks;
}
