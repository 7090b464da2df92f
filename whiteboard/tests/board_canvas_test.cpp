/*
 * Drives the board canvas through synthetic mouse and key events on its viewport, then checks what
 * lands in page 0 of the module's store, what the recording link sent and what the module's
 * history undoes and redoes. Each test gets a fresh fixture: a module over a temporary folder, a
 * manual clock and a recording link, with extra pages and a shown 600 by 500 canvas. The helpers
 * press, move and release the left button, pick the current tool and read the newest object on
 * page 0. The tests cover the drawing tools, stroke and page limits, selecting, moving and
 * resizing, selection operations, highlighter rendering, zoom mapping and text editing.
 */
#include "board_canvas.h"

#include "board_module.h"
#include "board_test_support.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wboard/board_window_messages.h"
#include "ui_test_app.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

using namespace kvo::wboard;
using kvo::wboard::test::RecordingLink;

namespace {

class CanvasTest : public testing::Test, public test::WithApp {
protected:
    CanvasTest()
    {
        // The constructor body runs only after every member, the canvas included, has been built.
        kvo::skin::setResourceModule(QStringLiteral("wboard"));
        // Inserts five pages, each at one below the current page count; the tests themselves draw
        // and count only on page 0.
        for (int i = 0; i < 5; ++i)
            module.store.InsertPage(module.store.GetPageCount() - 1, 1);
        module.store.setCurrentPage(0);
        // The test points reach x 500 and y 400, so this size keeps them inside the viewport.
        canvas.setGeometry(0, 0, 600, 500);
        canvas.show();
    }
    QWidget* view() { return canvas.viewport(); }
    // Presses at from, moves through each point in order, then releases; an empty list makes a
    // plain click.
    void drag(QPoint from, std::initializer_list<QPoint> through)
    {
        QTest::mousePress(view(), Qt::LeftButton, {}, from);
        for (QPoint p : through)
            QTest::mouseMove(view(), p);
        // through.end() - 1 is the last point of the list; with no points the release falls where
        // the press was.
        QTest::mouseRelease(view(), Qt::LeftButton, {}, through.size() ? *(through.end() - 1) : from);
    }
    void useTool(int tool) { module.currentTool = tool; }
    // Needs at least one object on page 0, or the index passed is -1.
    const BoardObject* last() { return module.store.objectAt(0, module.store.GetBoardObjectCount(0) - 1); }
    int count() { return module.store.GetBoardObjectCount(0); }

    kvo::test::TempDir dir;
    test::ManualClock clock;
    RecordingLink link;
    // Members are built in declaration order, so dir, clock and link must come before the module
    // built from them, and the module before the canvas.
    BoardModule module{link, dir.path(), clock};
    CScrlViewClbrBoard canvas{module};
};

// Every tool gets the same drag from (100,80) through (130,90) to (160,140), so every object
// expects bounds 100, 80, 160, 140; strokes keep all three points, with the middle x at 130.
TEST_F(CanvasTest, EachDrawingToolMakesItsObjectAndUndoRedoTakeItBack)
{
    const struct {
        int tool;
        int kind;
    } cases[] = {{TOOL_PEN, KIND_PEN},           {TOOL_HIGHLIGHTER, KIND_HIGHLIGHTER},
                 {TOOL_LINE, KIND_LINE},         {TOOL_RECTANGLE, KIND_RECTANGLE},
                 {TOOL_FILLED_RECTANGLE, KIND_FILLED_RECTANGLE}, {TOOL_ELLIPSE, KIND_ELLIPSE},
                 {TOOL_FILLED_ELLIPSE, KIND_FILLED_ELLIPSE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        module.store.SetToolWidth(0, c.tool, 8);
        module.store.SetToolColor(0, c.tool, 0x00FF00);
        useTool(c.tool);
        link.sent.clear();
        clock.t += 5;
        drag(QPoint(100, 80), {QPoint(130, 90), QPoint(160, 140)});
        ASSERT_EQ(count(), 1);
        const BoardObject* o = last();
        EXPECT_EQ(o->kind(), c.kind);
        EXPECT_EQ(o->u32(off::width), 8u);
        EXPECT_EQ(o->u32(off::colour), 0x00FF00u);
        EXPECT_EQ(o->i16(off::left), 100);
        EXPECT_EQ(o->i16(off::top), 80);
        EXPECT_EQ(o->i16(off::right), 160);
        EXPECT_EQ(o->i16(off::bottom), 140);
        if (c.kind == KIND_PEN || c.kind == KIND_HIGHLIGHTER) {
            EXPECT_EQ(o->pointCount(), 3);
            EXPECT_EQ(o->pointX(1), 130);
        } else {
            EXPECT_EQ(o->i16(off::x1), 100);
            EXPECT_EQ(o->i16(off::y2), 140);
        }
        // One drawing must send exactly one message, an add-object operation.
        ASSERT_EQ(link.sent.size(), 1u);
        EXPECT_EQ(link.typeOf(0), OP_ADD_OBJECT);
        EXPECT_TRUE(module.boardModified());

        module.history.PerformUndo();
        EXPECT_EQ(count(), 0);
        module.history.PerformRedo();
        EXPECT_EQ(count(), 1);
        // Emptying the page and both history stacks lets the next case start again from zero
        // objects.
        module.store.ClearPage(0, 1);
        module.history.ClearUndo();
        module.history.ClearRedo();
    }
}

// A click alone gives a one-point stroke; 300 moves after a press give more points than
// kMaxStrokePoints, so the stroke stops at that limit.
TEST_F(CanvasTest, StrokesStopAtTwoHundredFortySixPointsAndAClickMakesOne)
{
    useTool(TOOL_PEN);
    drag(QPoint(10, 10), {});
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(last()->pointCount(), 1);

    QTest::mousePress(view(), Qt::LeftButton, {}, QPoint(10, 10));
    for (int i = 0; i < 300; ++i)
        QTest::mouseMove(view(), QPoint(10 + i % 200, 20 + i / 2));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_EQ(count(), 2);
    EXPECT_EQ(last()->pointCount(), CScrlViewClbrBoard::kMaxStrokePoints);
}

// A rectangle from a click keeps right equal to left (50); a line released at viewport x -5 with
// no scroll ends off the board, so no second object appears.
TEST_F(CanvasTest, ZeroSizedShapesAreKeptAndALineEndingOffTheBoardIsDropped)
{
    useTool(TOOL_RECTANGLE);
    drag(QPoint(50, 50), {});
    ASSERT_EQ(count(), 1);
    EXPECT_EQ(last()->i16(off::right), 50);
    useTool(TOOL_LINE);
    canvas.horizontalScrollBar()->setValue(0);
    QTest::mousePress(view(), Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseRelease(view(), Qt::LeftButton, {}, QPoint(-5, 50));
    EXPECT_EQ(count(), 1);
}

// The page is filled to maxObjects with tiny rectangles under distinct ids 100, 101 and so on; a
// pen drag after that adds nothing and sends nothing.
TEST_F(CanvasTest, FullPageRefusesNewObjects)
{
    for (int i = 0; i < module.store.maxObjects(); ++i) {
        BoardObject o = test::makeShape(KIND_RECTANGLE, uint32_t(100 + i), 1000, 1000, 1001, 1001);
        module.store.AddBoardObject(0, &o, -1);
    }
    useTool(TOOL_PEN);
    link.sent.clear();
    drag(QPoint(10, 10), {QPoint(20, 20)});
    EXPECT_EQ(count(), module.store.maxObjects());
    EXPECT_TRUE(link.sent.empty());
}

// The band from (90,90) to (360,160) covers rectangle 11 at 100..150 and ellipse 12 at 300..350.
TEST_F(CanvasTest, SelectMoveBandAndEmptyClick)
{
    BoardObject a = test::makeShape(KIND_RECTANGLE, 11, 100, 100, 150, 150);
    BoardObject b = test::makeShape(KIND_ELLIPSE, 12, 300, 100, 350, 150);
    module.store.AddBoardObject(0, &a, -1);
    module.store.AddBoardObject(0, &b, -1);
    useTool(TOOL_SELECT);

    // A click on empty board selects nothing but marks the board modified.
    drag(QPoint(500, 400), {});
    EXPECT_FALSE(canvas.HasSelection());
    EXPECT_TRUE(module.boardModified());

    // A band around both selects both.
    drag(QPoint(90, 90), {QPoint(200, 120), QPoint(360, 160)});
    ASSERT_EQ(canvas.selection().size(), 2u);

    // Dragging one of them moves both; one move operation with both ids.
    link.sent.clear();
    // Pressing at (120,120) and releasing at (140,130) shifts by (20,10), so left 100 becomes 120
    // and top 100 becomes 110.
    drag(QPoint(120, 120), {QPoint(125, 125), QPoint(140, 130)});
    EXPECT_EQ(module.store.FindBoardObject(0, 11)->i16(off::left), 120);
    EXPECT_EQ(module.store.FindBoardObject(0, 12)->i16(off::top), 110);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_MOVE);
    // The 20 read at byte 20 matches the x shift, and the 2 at byte 24 matches the two selected
    // objects.
    EXPECT_EQ(getI16(link.sent[0].data(), 20), 20);
    EXPECT_EQ(getI16(link.sent[0].data(), 24), 2);
    module.history.PerformUndo();
    EXPECT_EQ(module.store.FindBoardObject(0, 11)->i16(off::left), 100);
}

TEST_F(CanvasTest, ResizeFromTheHandleOnlyForOneShape)
{
    BoardObject a = test::makeShape(KIND_RECTANGLE, 11, 100, 100, 150, 150);
    module.store.AddBoardObject(0, &a, -1);
    useTool(TOOL_SELECT);
    drag(QPoint(100, 120), {}); // selects it
    ASSERT_EQ(canvas.selection().size(), 1u);
    link.sent.clear();
    // The press at (148,148) lands on the corner handle at (150,150); the corner goes to the
    // release point (200,210), not to 150 plus the 52-pixel drag.
    drag(QPoint(148, 148), {QPoint(170, 180), QPoint(200, 210)});
    const BoardObject* o = module.store.FindBoardObject(0, 11);
    EXPECT_EQ(o->i16(off::left), 100);
    EXPECT_EQ(o->i16(off::right), 200);
    EXPECT_EQ(o->i16(off::bottom), 210);
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_RESIZE_SHAPE);
    EXPECT_FALSE(canvas.HasSelection());
    module.history.PerformUndo();
    EXPECT_EQ(module.store.FindBoardObject(0, 11)->i16(off::right), 150);

    // A pen stroke has no handle: a press there moves it instead.
    BoardObject pen = test::makePen(20, 40, 300);
    module.store.AddBoardObject(0, &pen, -1);
    drag(QPoint(320, 20), {});
    ASSERT_EQ(canvas.selection().size(), 1u);
    drag(QPoint(339, 39), {QPoint(345, 45)});
    EXPECT_EQ(module.store.FindBoardObject(0, 20)->i16(off::left), 306);
}

TEST_F(CanvasTest, RotateRecolourReorderDeleteAndCutPasteTheSelection)
{
    BoardObject a = test::makeShape(KIND_LINE, 11, 100, 100, 150, 100);
    BoardObject b = test::makeShape(KIND_RECTANGLE, 12, 300, 300, 320, 320);
    module.store.AddBoardObject(0, &a, -1);
    module.store.AddBoardObject(0, &b, -1);
    canvas.SelectObjectsInRect(90, 90, 160, 110);
    ASSERT_EQ(canvas.selection().size(), 1u);

    const struct {
        std::function<void()> act;
        int op;
    } cases[] = {
        {[&] { canvas.RotateSelection(90); }, OP_ROTATE},
        {[&] { canvas.RecolorSelection(0x0000FF); }, OP_RECOLOUR},
        {[&] { canvas.ReorderSelection(1); }, OP_REORDER},
    };
    for (const auto& c : cases) {
        link.sent.clear();
        // Cleared before each action, so each one must set the modified flag itself.
        module.setModified(false);
        c.act();
        ASSERT_EQ(link.sent.size(), 1u) << c.op;
        EXPECT_EQ(link.typeOf(0), c.op);
        EXPECT_TRUE(module.boardModified()) << c.op;
    }
    const BoardObject* turned = module.store.FindBoardObject(0, 11);
    EXPECT_LE(turned->i16(off::right) - turned->i16(off::left), 1); // now vertical
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(turned), 0x0000FFu);
    // Reordering by 1 moved the line from index 0 to 1, past the rectangle.
    EXPECT_EQ(module.store.FindBoardObjectIndex(0, 11), 1);

    // With argument 1 the copy also removes the selection, and the last message sent is a delete.
    canvas.CopySelection(1);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(link.typeOf(link.sent.size() - 1), OP_DELETE);
    canvas.ClearSelection();
    canvas.Paste();
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(module.store.pasteOffset(0), 20);

    canvas.SelectObjectsInRect(0, 0, 1000, 1000);
    canvas.DeleteSelection();
    EXPECT_EQ(count(), 0);
    // One undo brings back both objects that one delete removed.
    module.history.PerformUndo();
    EXPECT_EQ(count(), 2);
}

TEST_F(CanvasTest, HighlighterMasksWhatLiesBeneath)
{
    // The rectangle stored with 0x0000FF is expected to render as pixel 0xFF0000, so stored
    // colours order their bytes opposite to QImage pixels.
    BoardObject blue = test::makeShape(KIND_FILLED_RECTANGLE, 11, 0, 0, 100, 40, 0xFF0000);
    BoardObject red = test::makeShape(KIND_FILLED_RECTANGLE, 12, 0, 40, 100, 80, 0x0000FF);
    module.store.AddBoardObject(0, &blue, -1);
    module.store.AddBoardObject(0, &red, -1);
    module.store.SetToolWidth(0, TOOL_HIGHLIGHTER, 12);
    useTool(TOOL_HIGHLIGHTER); // yellow by default
    // A 12-wide stroke down x 50 from y 10 to 120 crosses both rectangles and then white board.
    drag(QPoint(50, 10), {QPoint(50, 60), QPoint(50, 120)});
    const QImage page = canvas.renderPage();
    // Each pixel is the AND of what lay below and yellow: 0x0000FF AND 0xFFFF00 gives 0, red
    // 0xFF0000 is kept, white gives yellow; (80,110) lies off the stroke.
    EXPECT_EQ(page.pixel(50, 20) & 0xFFFFFF, 0x000000u);  // blue AND yellow
    EXPECT_EQ(page.pixel(50, 60) & 0xFFFFFF, 0xFF0000u);  // red stays red
    EXPECT_EQ(page.pixel(50, 110) & 0xFFFFFF, 0xFFFF00u); // white turns yellow
    EXPECT_EQ(page.pixel(80, 110) & 0xFFFFFF, 0xFFFFFFu);
}

TEST_F(CanvasTest, ZoomStepsMapThePointer)
{
    const double steps[] = {1.0, 1.25, 1.45};
    // A large board lets the scroll bars hold 40 and 30 at every zoom step.
    canvas.SetBoardSize(2000, 2800);
    for (int i = 0; i < 3; ++i) {
        canvas.setZoomIndex(i);
        EXPECT_DOUBLE_EQ(canvas.zoom(), steps[i]);
        canvas.horizontalScrollBar()->setValue(40);
        canvas.verticalScrollBar()->setValue(30);
        const QPoint p = canvas.toBoard(QPoint(145, 290));
        // Board point = viewport point / zoom + scroll; at 1.25, (145,290) gives (116+40, 232+30)
        // = (156,262).
        EXPECT_EQ(p, QPoint(int(145 / steps[i]) + 40, int(290 / steps[i]) + 30)) << i;
    }
    // Index 3 is past the last step, so the index stays at 2.
    canvas.setZoomIndex(3);
    EXPECT_EQ(canvas.zoomIndex(), 2);

    // A rectangle drawn at zoom 2 lands where the pointer says.
    canvas.horizontalScrollBar()->setValue(0);
    canvas.verticalScrollBar()->setValue(0);
    useTool(TOOL_RECTANGLE);
    // At zoom 1.45 with no scroll, 145 and 290 map to 100 and 200.
    drag(QPoint(145, 145), {QPoint(290, 290)});
    EXPECT_EQ(last()->i16(off::left), 100);
    EXPECT_EQ(last()->i16(off::right), 200);
}

TEST_F(CanvasTest, TextIsTypedCommittedAndEdited)
{
    useTool(TOOL_TEXT);
    drag(QPoint(40, 50), {});
    CEditTextClbrBoard* editor = canvas.textEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    QTest::keyClicks(editor, QStringLiteral("hello"));
    QTest::keyClick(editor, Qt::Key_Return);
    QTest::keyClicks(editor, QStringLiteral("board"));
    link.sent.clear();
    canvas.CommitTextEdit();
    ASSERT_EQ(count(), 1);
    const BoardObject* t = last();
    EXPECT_EQ(t->kind(), KIND_TEXT);
    // The editor keeps lines with \n, while the stored text joins them with \r\n and counts 2
    // lines; size 12 and Arial are the defaults.
    EXPECT_EQ(t->textAt(off::text, kTextField), "hello\r\nboard");
    EXPECT_EQ(t->i16(off::lineCount), 2);
    EXPECT_EQ(t->i16(off::textX), 40);
    EXPECT_EQ(t->i16(off::pointSize), 12);
    EXPECT_EQ(FontRecord::read(t->data() + off::font).faceName, "Arial");
    EXPECT_GT(t->i16(off::right), 40);
    EXPECT_EQ(link.typeOf(0), OP_ADD_OBJECT);
    EXPECT_FALSE(editor->isVisible());

    // Editing it: clearing the text leaves the old one; typing replaces it.
    drag(QPoint(45, 55), {});
    EXPECT_EQ(canvas.editedTextId(), t->id());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("hello\nboard"));
    editor->clear();
    // Committing an emptied editor keeps the old text and ends the edit, so editedTextId drops to
    // 0.
    canvas.CommitTextEdit();
    EXPECT_EQ(last()->textAt(off::text, kTextField), "hello\r\nboard");
    EXPECT_EQ(canvas.editedTextId(), 0u);

    drag(QPoint(45, 55), {});
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("bye"));
    canvas.CommitTextEdit();
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(last()->textAt(off::text, kTextField), "bye");
    EXPECT_EQ(last()->i16(off::lineCount), 1);

    // Undo takes the new text away.
    module.history.PerformUndo();
    EXPECT_EQ(count(), 0);
}

TEST_F(CanvasTest, ChosenFontAndColourGoToTheEditedText)
{
    // The stub keeps the offered font but makes it bold (weight 700) and sets 180 tenths, that is
    // 18 points.
    CFontDialogText::chooser = [](const FontRecord& initial, int, QWidget*) {
        CFontDialogText::Choice c;
        c.font = initial;
        c.font.weight = 700;
        c.pointSizeTenths = 180;
        return std::optional<CFontDialogText::Choice>(c);
    };
    canvas.ChooseFont(); // no edit open: the format of new texts changes
    EXPECT_EQ(module.defaultText.pointSize, 18);
    EXPECT_TRUE(module.defaultText.font.bold());
    module.store.SetToolColor(0, TOOL_TEXT, 0x0000FF);
    useTool(TOOL_TEXT);
    drag(QPoint(40, 50), {});
    // With an edit open, the text tool's colour goes into the default text format and then into
    // the committed text.
    canvas.ApplyColorToText();
    EXPECT_EQ(module.defaultText.colour, 0x0000FFu);
    QTest::keyClicks(canvas.textEditor(), QStringLiteral("x"));
    canvas.CommitTextEdit();
    EXPECT_EQ(last()->u32(off::textColour), 0x0000FFu);
    EXPECT_EQ(last()->i16(off::pointSize), 18);
    // chooser is a static member, so the stub is cleared here to keep it from reaching later
    // tests.
    CFontDialogText::chooser = nullptr;
}

} // namespace
