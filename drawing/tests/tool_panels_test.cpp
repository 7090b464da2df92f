/*
 * Tests the whiteboard's tool panels: the colour palette, the width picker, the tools host, the
 * file bar, the pictures they are built around, and a screenshot of all four. Each panel is given
 * host.hwnd() and posts its notices there; pump() delivers posted messages so the test can then
 * read host.posted, count() and has(). Geometry is checked before the parent is shown, while
 * clicks are sent only after the parent is shown.
 */
#include "kvo/drawing/tool_panels.h"

#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/screenshot.h"
#include "kvo/drawing/tool_messages.h"
#include "kvo/testing/widget_app.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

using namespace kvo::drawing;

namespace {

class ToolPanelsTest : public testing::Test, public kvo::test::WithApp {
protected:

    // Delivers posted messages so the checks that follow see every notice sent so far.
    void pump() { kvo::test::pumpPosted(); }
    kvo::test::RecordingWindow host;
    QWidget parent;
};

TEST_F(ToolPanelsTest, PaletteLaysOutTwoRowsAndAClickOnACellNotifies)
{
    CColorPaletteWnd palette(&parent, host.hwnd());
    palette.Create(QRect(0, 0, 600, 55));
    // 14 cells per row in two rows: 17-pixel squares starting at (45,10), with the second row at y
    // 27.
    palette.BuildCells(14);
    ASSERT_EQ(palette.cells().size(), 28u);
    EXPECT_EQ(palette.cells()[0]->geometry(), QRect(45, 10, 17, 17));
    EXPECT_EQ(palette.cells()[13]->geometry().topLeft(), QPoint(45 + 13 * 17, 10));
    EXPECT_EQ(palette.cells()[14]->geometry().topLeft(), QPoint(45, 27));
    // The current-colour cell spans from (10, 10) to (h - 10, 10 + 17 x rows): 34 high.
    EXPECT_EQ(palette.currentCell()->geometry(), QRect(10, 10, 35, 34));
    EXPECT_EQ(palette.GetCurrentColor(), 0u);
    EXPECT_TRUE(host.posted.empty()); // building shows the colour without a notice

    // Shown so mouse clicks reach the cells.
    parent.resize(600, 60);
    parent.show();
    // Cell 16 is the third cell of the second row.
    QTest::mouseClick(palette.cells()[16], Qt::LeftButton); // red
    pump();
    EXPECT_EQ(palette.GetCurrentColor(), 0x0000FFu);
    EXPECT_EQ(palette.currentCell()->colour(), 0x0000FFu);
    EXPECT_EQ(host.count(WM_DRAWDLG_COLOR_CHANGED), 1u);

    // A click on the current-colour cell and SetCurrentColor with 0 change nothing the host hears
    // about: the count stays at 1.
    QTest::mouseClick(palette.currentCell(), Qt::LeftButton);
    pump();
    EXPECT_EQ(host.count(WM_DRAWDLG_COLOR_CHANGED), 1u);
    palette.SetCurrentColor(0x00FF00, 0);
    pump();
    EXPECT_EQ(host.count(WM_DRAWDLG_COLOR_CHANGED), 1u);
    EXPECT_EQ(palette.GetCurrentColor(), 0x00FF00u);
}

TEST_F(ToolPanelsTest, PaletteCellsHaveTheirColours)
{
    const struct {
        int cell, r, g, b;
    } cases[] = {{0, 0, 0, 0}, {12, 153, 0, 155}, {14, 255, 255, 255}, {27, 255, 153, 51}};
    for (const auto& c : cases)
        EXPECT_EQ(CColorPaletteWnd::kColours[size_t(c.cell)], uint32_t(c.r | c.g << 8 | c.b << 16)) << c.cell;
}

TEST_F(ToolPanelsTest, WidthPickerTakesABarAndIgnoresTheGaps)
{
    CWidthPicker picker(&parent, host.hwnd());
    picker.setGeometry(6, 266, 50, 80);
    picker.LayoutSizeRects();
    EXPECT_EQ(picker.GetWidth(), 4);
    // Bars at y 5, 17, 31, 49 with heights 2, 4, 8, 12.
    EXPECT_EQ(picker.rects()[1].top(), 17);
    EXPECT_EQ(picker.rects()[3].top(), 49);
    EXPECT_EQ(picker.rects()[3].bottom(), 61);

    // y 10 falls between the first bar (5 to 7) and the second (17 to 21), so the release is
    // refused and the width stays 4.
    EXPECT_FALSE(picker.releaseAt(QPoint(20, 10))); // between the first two bars
    pump();
    EXPECT_EQ(picker.GetWidth(), 4);
    EXPECT_TRUE(host.posted.empty());

    // y 52 lies inside the last bar (49 to 61), which selects width 12 and posts one notice.
    EXPECT_TRUE(picker.releaseAt(QPoint(20, 52)));
    pump();
    EXPECT_EQ(picker.GetWidth(), 12);
    EXPECT_EQ(host.count(WM_DRAWDLG_WIDTH_CHANGED), 1u);

    // A release on a bar reaches the picker in its own coordinates.
    parent.resize(100, 400);
    parent.show();
    // The child at y 32 is the third bar (31 to 39); a click at (3,2) inside it selects width 8.
    QWidget* bar = picker.childAt(20, 32);
    ASSERT_NE(bar, nullptr);
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(3, 2));
    pump();
    EXPECT_EQ(picker.GetWidth(), 8);
}

TEST_F(ToolPanelsTest, WidthPickerFramesOnlyAKnownWidth)
{
    CWidthPicker picker(&parent, host.hwnd());
    picker.resize(50, 80);
    picker.LayoutSizeRects();
    auto redPixels = [&] {
        const QImage shot = picker.grab().toImage();
        int n = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == 0xFF0000;
        return n;
    };
    // 8 is one of the bar widths, so its bar is framed in red; 5 matches no bar and nothing red is
    // drawn.
    picker.SetWidth(8);
    EXPECT_GT(redPixels(), 0);
    picker.SetWidth(5);
    EXPECT_EQ(redPixels(), 0);
}

TEST_F(ToolPanelsTest, ToolsHostPressesTheToolAndDeleteIsAnAction)
{
    CToolsHostWnd host2(&parent, host.hwnd());
    // Tool buttons are numbered 200 plus the tool, and tool 0's button starts pressed.
    EXPECT_EQ(host2.geometry(), QRect(8, 33, 55, 115));
    CToolsToolBar* bar = host2.toolBar();
    EXPECT_TRUE(bar->button(200)->isChecked());
    EXPECT_EQ(bar->button(205)->toolTip(), QStringLiteral("Text Input"));

    host2.SelectTool(4);
    pump();
    EXPECT_TRUE(bar->button(204)->isChecked());
    EXPECT_FALSE(bar->button(200)->isChecked());
    EXPECT_TRUE(host.has(WM_DRAWDLG_TOOL_SELECTED, 4));

    // Tool 1 is the delete action: the host hears about it but the pressed button stays at 204.
    host2.SelectTool(1);
    pump();
    EXPECT_TRUE(bar->button(204)->isChecked()); // Delete leaves the pressed tool pressed
    EXPECT_FALSE(bar->button(201)->isChecked());
    EXPECT_TRUE(host.has(WM_DRAWDLG_TOOL_SELECTED, 1));

    // Tool 10 has no button and posts nothing, so the count stays at 2.
    host2.SelectTool(10);
    pump();
    EXPECT_EQ(host.count(WM_DRAWDLG_TOOL_SELECTED), 2u);

    parent.show();
    // Clicking button 201 behaves like SelectTool(1), while clicking 208 presses tool 8 and
    // releases 204.
    bar->button(201)->click();
    pump();
    EXPECT_FALSE(bar->button(201)->isChecked());
    EXPECT_TRUE(bar->button(204)->isChecked());
    bar->button(208)->click();
    pump();
    EXPECT_TRUE(bar->button(208)->isChecked());
    EXPECT_FALSE(bar->button(204)->isChecked());
    EXPECT_TRUE(host.has(WM_DRAWDLG_TOOL_SELECTED, 8));

    host2.EnableTool(205, false);
    EXPECT_FALSE(bar->button(205)->isEnabled());
    // There is no button 100, so this call has nothing to disable.
    host2.EnableTool(100, false); // not a tool
}

TEST_F(ToolPanelsTest, FileBarPostsItsCommands)
{
    CFileHostWnd files(&parent, host.hwnd());
    EXPECT_EQ(files.geometry(), QRect(8, 0, 50, 30));
    parent.show();
    const struct {
        int command;
        uint32_t message;
    } cases[] = {{kFileOpen, WM_WBRDDLG_OPEN}, {kFileSave, WM_WBRDDLG_SAVE}, {kFilePrint, WM_WBRDDLG_PRINT},
                 {kFileScan, WM_WBRDDLG_SCANNER}};
    // Each file command button posts its own message once when clicked.
    for (const auto& c : cases) {
        files.toolBar()->button(c.command)->click();
        pump();
        EXPECT_EQ(host.count(c.message), 1u) << c.command;
    }
    EXPECT_EQ(files.toolBar()->button(kFilePrint)->toolTip(), QStringLiteral("Printing."));
    files.EnableCommand(kFileScan, false);
    EXPECT_FALSE(files.toolBar()->button(kFileScan)->isEnabled());
}

TEST_F(ToolPanelsTest, PicturesHaveTheSizesTheWindowsAreBuiltAround)
{
    const struct {
        int id, width, height;
    } cases[] = {{1001, 4 * 17, 16}, {1002, 10 * 17, 16}};
    for (const auto& c : cases) {
        const QImage picture(QStringLiteral(":/kvo/drawing/%1.png").arg(c.id));
        EXPECT_EQ(picture.size(), QSize(c.width, c.height)) << c.id;
    }
}

TEST_F(ToolPanelsTest, PanelsScreenshot)
{
    QWidget frame;
    frame.resize(360, 420);
    frame.setStyleSheet(QStringLiteral("background: #f5f7fa"));
    CFileHostWnd files(&frame, host.hwnd());
    CToolsHostWnd tools(&frame, host.hwnd());
    // Tool 2, a width, a palette and a current colour are set so the screenshot shows every panel
    // in a chosen state.
    tools.SelectTool(2);
    CWidthPicker picker(&frame, host.hwnd());
    picker.setGeometry(6, 160, 50, 80);
    CColorPaletteWnd palette(&frame, host.hwnd());
    palette.Create(QRect(0, 360, 360, 55));
    palette.BuildCells(14);
    palette.SetCurrentColor(0x0000FF, 0);
    frame.show();
    pump();
    const QImage shot = frame.grab().toImage();
    EXPECT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("whiteboard_tool_panels.png"))));
    // The tool icons were drawn: the tools host is not one flat colour.
    const QImage toolsShot = tools.grab().toImage();
    EXPECT_NE(toolsShot.pixel(10, 10), toolsShot.pixel(14, 12));
}

} // namespace
