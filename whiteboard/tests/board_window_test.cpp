/*
 * GUI tests of the board window CDlgClbrBoard. The window is driven through a BoardModule that
 * sends messages to a RecordingLink and asks its questions through a ScriptedPrompter, so each
 * test checks both what the board holds and what went to the peers. The fixture builds and shows
 * the window, pumps posted events, then clears the send log so each test starts from no messages.
 * The newcomer tests replay the link's wire log into a fresh DrawingStore per slot, to see what a
 * joining member ends up with. The static hooks fileDialog, snapshotSource and runner are set per
 * test. The fixture resets fileDialog, and the capture tests reset their own hooks.
 */
#include "kvo/testing/label_fit.h"
#include "board_window.h"

#include "kvo/drawing/bmp_file.h"
#include "drawing_kit.h"
#include "board_module.h"
#include "board_print.h"
#include "board_test_support.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wboard/board_window_messages.h"
#include "screen_capture.h"
#include "ui_test_app.h"
#include "wbd_file.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace kvo::wboard;
using kvo::wboard::test::RecordingLink;

namespace {

class BoardWindowTest : public testing::Test, public test::WithApp {
protected:
    // The skin module and the prompter are set before the window is built. uiParent points at the
    // recording hub, so what the window sends its parent can be checked with hub.has and
    // hub.count. The log is cleared only after the first pump, so messages sent while the window
    // opens are not counted.
    BoardWindowTest()
    {
        kvo::skin::setResourceModule(QStringLiteral("wboard"));
        kvo::setPrompter(&prompter);
        module.uiParent = hub.hwnd();
        window = new CDlgClbrBoard(module);
        window->show();
        pump();
        link.sent.clear();
    }
    ~BoardWindowTest() override
    {
        // Deletes whatever window the module still holds. The pointer is null once a test has
        // closed the board.
        delete module.window;
        // A closed board deletes itself once control is back in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kvo::setPrompter(nullptr);
        CDlgClbrBoard::fileDialog = nullptr;
    }
    void pump() { kvo::test::pumpPosted(); }
    // Ids are 1000 + page*100 + i, and rectangle i spans x 10+i to 40+i and y 10 to 40, inside the
    // 0..100 square the tests select.
    void addObjects(int page, int n)
    {
        for (int i = 0; i < n; ++i) {
            BoardObject o = test::makeShape(KIND_RECTANGLE, uint32_t(1000 + page * 100 + i), 10 + i, 10, 40 + i, 40);
            module.store.AddBoardObject(page, &o, -1);
        }
    }
    CScrlViewClbrBoard* canvas() { return window->canvas(); }

    // These are declared before module, which is built from them; members are constructed in
    // declaration order.
    kvo::test::TempDir dir;
    test::ManualClock clock;
    RecordingLink link;
    BoardModule module{link, dir.path(), clock};
    kvo::ScriptedPrompter prompter;
    kvo::test::RecordingWindow hub;
    CDlgClbrBoard* window = nullptr;
};

// Under the tests' fonts the board window gives each text its room (its skinned buttons draw
// pictures and are not counted).
TEST_F(BoardWindowTest, EveryTextOfTheBoardWindowFitsItsControl)
{
    // textsCutOff lists each text that does not fit its control; an empty list means every text
    // fits.
    EXPECT_EQ(kvo::test::textsCutOff(window), std::vector<std::string>{});
    CDlgCaptureNotice notice(module);
    notice.show();
    EXPECT_EQ(notice.font().family(), QStringLiteral("Gulim"));
    EXPECT_EQ(kvo::test::textsCutOff(&notice), std::vector<std::string>{});
}

TEST_F(BoardWindowTest, OpensWithFivePagesTheSelectToolAndItsLayout)
{
    EXPECT_EQ(module.store.GetPageCount(), 5);
    EXPECT_EQ(module.store.currentPage(), 0);
    EXPECT_EQ(module.currentTool, TOOL_SELECT);
    EXPECT_EQ(window->pageBox()->text(), QStringLiteral("1"));
    EXPECT_FALSE(window->widthPicker()->isVisible());
    EXPECT_TRUE(window->autoRunBox()->isChecked());
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_FIRST)->isEnabled());
    EXPECT_TRUE(window->button(CDlgClbrBoard::BTN_LAST)->isEnabled());
    const QWidget* client = canvas()->parentWidget();
    // The canvas starts 65 px in, which leaves 5 px on the right and 60 px at the bottom for the
    // page buttons.
    EXPECT_EQ(canvas()->geometry(), QRect(65, 0, client->width() - 70, client->height() - 60));
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_START)->isVisible());
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_CAPTURE)->isVisible());
    // The Last button is a 21 px square placed 26 px from the client's right edge and 55 px from
    // its bottom.
    EXPECT_EQ(window->button(CDlgClbrBoard::BTN_LAST)->geometry(), QRect(client->width() - 26, client->height() - 55, 21, 21));
    EXPECT_EQ(window->button(CDlgClbrBoard::BTN_ROTATE_RIGHT)->pos(), QPoint(32, 156));
    EXPECT_GE(window->minimumWidth(), CDlgClbrBoard::kMinWidth);
    EXPECT_GE(window->minimumHeight(), CDlgClbrBoard::kMinHeight);
}

TEST_F(BoardWindowTest, SizingStopsAtTheMinimumOnTheDraggedEdge)
{
    const struct {
        QRect proposed;
        int edge;
        QRect expected;
    } cases[] = {
        {QRect(100, 100, 500, 600), 2, QRect(100, 100, 600, 600)},  // right edge dragged
        {QRect(100, 100, 500, 600), 1, QRect(0, 100, 600, 600)},    // left edge dragged
        {QRect(100, 100, 700, 400), 6, QRect(100, 100, 700, 540)},  // bottom
        {QRect(100, 100, 700, 400), 3, QRect(100, -40, 700, 540)},  // top
        {QRect(100, 100, 800, 600), 8, QRect(100, 100, 800, 600)},  // large enough
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDlgClbrBoard::limitSizing(c.proposed, c.edge), c.expected) << c.edge;
}

TEST_F(BoardWindowTest, NavigationAndThePageNumberBox)
{
    // Deleting pages 4 and then 3 leaves three pages, and deleting from the end first keeps the
    // numbers stable.
    module.store.DeletePage(4);
    module.store.DeletePage(3);
    module.store.setCurrentPage(0);
    // Last goes to the third page, index 2, disables Next and Last, and sends one page selection
    // to the peers.
    QTest::mouseClick(window->button(CDlgClbrBoard::BTN_LAST), Qt::LeftButton);
    pump();
    EXPECT_EQ(module.store.currentPage(), 2);
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_NEXT)->isEnabled());
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_LAST)->isEnabled());
    EXPECT_TRUE(window->button(CDlgClbrBoard::BTN_PREVIOUS)->isEnabled());
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_SELECT_PAGE);

    // A number past the last page keeps the page and announces it again.
    link.sent.clear();
    window->pageBox()->setText(QString());
    // Typing 7 with three pages keeps page index 2, resets the box to "3" and sends the page
    // again.
    QTest::keyClicks(window->pageBox(), QStringLiteral("7"));
    pump();
    EXPECT_EQ(module.store.currentPage(), 2);
    EXPECT_EQ(window->pageBox()->text(), QStringLiteral("3"));
    EXPECT_GE(link.sent.size(), 1u);
    window->pageBox()->setText(QString());
    // A valid number moves to that page: box "2" is index 1.
    QTest::keyClicks(window->pageBox(), QStringLiteral("2"));
    pump();
    EXPECT_EQ(module.store.currentPage(), 1);
}

TEST_F(BoardWindowTest, ToolChangesShowThePickerAndDeleteKeepsTheTool)
{
    // The pen shows the width picker and disables rotation. The text tool hides the picker,
    // enables Font and disables zoom in.
    window->toolsHost()->SelectTool(TOOL_PEN);
    pump();
    EXPECT_EQ(module.currentTool, TOOL_PEN);
    EXPECT_TRUE(window->widthPicker()->isVisible());
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_ROTATE_LEFT)->isEnabled());
    window->toolsHost()->SelectTool(TOOL_TEXT);
    pump();
    EXPECT_FALSE(window->widthPicker()->isVisible());
    EXPECT_TRUE(window->button(CDlgClbrBoard::BTN_FONT)->isEnabled());
    EXPECT_FALSE(window->button(CDlgClbrBoard::BTN_ZOOM_IN)->isEnabled());

    window->toolsHost()->SelectTool(TOOL_SELECT);
    pump();
    addObjects(0, 2);
    canvas()->SelectObjectsInRect(0, 0, 100, 100);
    // The delete tool removes both selected rectangles and then hands back the select tool rather
    // than staying active.
    window->toolsHost()->SelectTool(TOOL_DELETE);
    pump();
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
    EXPECT_EQ(module.currentTool, TOOL_SELECT);
}

TEST_F(BoardWindowTest, PaletteAndPickerSetTheToolAndRecolourTheSelection)
{
    addObjects(0, 1);
    canvas()->SelectObjectsInRect(0, 0, 100, 100);
    // With a selection, a palette colour becomes the select tool's colour and is applied to the
    // selected rectangle.
    window->palette()->SetCurrentColor(0x00FF00, 1);
    pump();
    EXPECT_EQ(module.store.GetToolColor(0, TOOL_SELECT), 0x00FF00u);
    EXPECT_EQ(DrawingStore::GetBoardObjectColor(module.store.objectAt(0, 0)), 0x00FF00u);
    window->toolsHost()->SelectTool(TOOL_LINE);
    pump();
    // Releasing on the fourth of the picker's rectangles sets the line tool's width to 12.
    window->widthPicker()->releaseAt(window->widthPicker()->rects()[3].center());
    pump();
    EXPECT_EQ(module.store.GetToolWidth(0, TOOL_LINE), 12);
}

TEST_F(BoardWindowTest, ZoomStepsAnnounceAndLimitTheTextTool)
{
    // The third zoom in goes past the top: the index stops at 2 (factor 1.45), yet each press
    // sends OP_ZOOM, and the third again carries 2 in payload byte 20.
    window->buttonAction(CDlgClbrBoard::BTN_ZOOM_IN);
    window->buttonAction(CDlgClbrBoard::BTN_ZOOM_IN);
    window->buttonAction(CDlgClbrBoard::BTN_ZOOM_IN);
    EXPECT_EQ(canvas()->zoomIndex(), 2);
    EXPECT_DOUBLE_EQ(canvas()->zoom(), 1.45);
    // Tool button 205 is disabled while zoomed and enabled again at index 0.
    EXPECT_FALSE(window->toolsHost()->toolBar()->button(205)->isEnabled());
    ASSERT_EQ(link.sent.size(), 3u);
    EXPECT_EQ(link.typeOf(0), OP_ZOOM);
    EXPECT_EQ(link.sent[2][20], 2);
    // Two zoom-out steps bring the index from 2 back to 0.
    window->command(cmd::kZoomOut);
    window->command(cmd::kZoomOut);
    EXPECT_EQ(canvas()->zoomIndex(), 0);
    EXPECT_TRUE(window->toolsHost()->toolBar()->button(205)->isEnabled());
    // A zoom from a peer takes effect without answering.
    link.sent.clear();
    // SetZoomIndex applies a peer's zoom: index 1 is factor 1.25, and nothing is sent back.
    window->SetZoomIndex(1);
    EXPECT_DOUBLE_EQ(canvas()->zoom(), 1.25);
    EXPECT_TRUE(link.sent.empty());
}

TEST_F(BoardWindowTest, KeysActWhenTheBoardHasFocus)
{
    addObjects(0, 3);
    canvas()->setFocus();
    // Ctrl+A selects the three rectangles, and Ctrl+C fills the board's clipboard. Ctrl+V adds
    // copies, which makes 6.
    QTest::keyClick(canvas(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(canvas()->selection().size(), 3u);
    QTest::keyClick(canvas(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_TRUE(module.history.HasClipboardObjects());
    QTest::keyClick(canvas(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 6);
    QTest::keyClick(canvas(), Qt::Key_Z, Qt::ControlModifier); // each pasted copy is its own step
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 5);
    QTest::keyClick(canvas(), Qt::Key_A, Qt::ControlModifier);
    // After Select All, Delete clears the page.
    QTest::keyClick(canvas(), Qt::Key_Delete);
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);

    // Keys typed in another window of the program do not reach the board.
    addObjects(0, 1);
    canvas()->SelectObjectsInRect(0, 0, 100, 100);
    QWidget other;
    other.show();
    // A key sent to another top-level widget does not delete the board's selection.
    QTest::keyClick(&other, Qt::Key_Delete);
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 1);
}

TEST_F(BoardWindowTest, PageCommandsAskAndAnnounce)
{
    addObjects(0, 2);
    // No keeps both rectangles; Yes then clears the page and announces OP_CLEAR_PAGE.
    prompter.scriptMessageBox(kvo::IDNO);
    window->command(cmd::kPageClear);
    pump();
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 2);
    prompter.scriptMessageBox(kvo::IDYES);
    window->command(cmd::kPageClear);
    pump();
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
    EXPECT_EQ(link.typeOf(link.sent.size() - 1), OP_CLEAR_PAGE);
    // asked()[1] is the second question, the one answered Yes.
    EXPECT_EQ(prompter.asked()[1].text, "Do you want to delete the current page contents?");

    link.sent.clear();
    window->command(cmd::kPageAdd); // refused at five pages
    pump();
    EXPECT_TRUE(link.sent.empty());
    prompter.scriptMessageBox(kvo::IDYES);
    // With Yes, the current page is deleted and announced first in the cleared log. Insert then
    // brings the count back to 5 and is announced second.
    window->command(cmd::kPageDelete);
    pump();
    EXPECT_EQ(module.store.GetPageCount(), 4);
    EXPECT_EQ(link.typeOf(0), OP_DELETE_PAGE);
    window->command(cmd::kPageInsert);
    pump();
    EXPECT_EQ(module.store.GetPageCount(), 5);
    EXPECT_EQ(link.typeOf(1), OP_INSERT_PAGE);
}

TEST_F(BoardWindowTest, GridLineTogglesAndIsAnnounced)
{
    window->command(cmd::kGridLine);
    pump();
    EXPECT_TRUE(canvas()->gridOn());
    ASSERT_EQ(link.sent.size(), 1u);
    EXPECT_EQ(link.typeOf(0), OP_GRID_LINES);
    // Payload byte 20 of the grid message is 1 when the grid is on.
    EXPECT_EQ(link.sent[0][20], 1);
    const QImage page = canvas()->renderPage();
    int dark = 0;
    // Counts pure black pixels along board row 40 in the first 200 columns. More than 50 means a
    // dotted grid line is drawn there.
    for (int x = 0; x < 200; ++x)
        dark += (page.pixel(x, 40) & 0xFFFFFF) == 0;
    EXPECT_GT(dark, 50); // a dotted line at board y 40
    window->command(cmd::kGridLine);
    pump();
    EXPECT_FALSE(canvas()->gridOn());
}

TEST_F(BoardWindowTest, RightClickMenuActsOnTheSelection)
{
    addObjects(0, 1);
    canvas()->SelectObjectsInRect(0, 0, 100, 100);
    QStringList enabled;
    // The menu runs its own event loop. The check is queued so that it runs once the menu is open:
    // it records the enabled items, triggers Copy and closes the menu.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions())
            if (a->isEnabled())
                enabled << a->text();
        for (QAction* a : menu->actions())
            if (a->text() == QStringLiteral("Copy"))
                a->trigger();
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), canvas()->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(canvas()->viewport(), &event);
    pump();
    // With a selection and an empty clipboard, only Cut, Copy and Delete are enabled.
    EXPECT_EQ(enabled, (QStringList{QStringLiteral("Cut"), QStringLiteral("Copy"), QStringLiteral("Delete")}));
    EXPECT_TRUE(module.history.HasClipboardObjects());
    // Copy from the menu also ends the selection.
    EXPECT_FALSE(canvas()->HasSelection());
}

TEST_F(BoardWindowTest, MenusShowOnlyTheirOfferedItems)
{
    QMenu* file = window->menuBar()->findChild<QMenu*>(QStringLiteral("File"));
    QMenu* edit = window->menuBar()->findChild<QMenu*>(QStringLiteral("Edit"));
    ASSERT_TRUE(file && edit);
    // Emitting aboutToShow lets the menu remove the items it does not offer before the labels are
    // read.
    emit file->aboutToShow();
    QStringList labels;
    for (QAction* a : file->actions())
        if (!a->isSeparator())
            labels << a->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Open(&O)"), QStringLiteral("Save(&S)"), QStringLiteral("Save As...(&A)"),
                                   QStringLiteral("Exit(&X)")}));
    const int before = int(edit->actions().size());
    emit edit->aboutToShow();
    // Edit drops eight items the first time it is shown and none the second time, so showing it
    // again does not remove more.
    EXPECT_EQ(int(edit->actions().size()), before - 8);
    emit edit->aboutToShow();
    EXPECT_EQ(int(edit->actions().size()), before - 8);
}

TEST_F(BoardWindowTest, SavePromptPathsOnClose)
{
    addObjects(0, 1);
    module.setModified(true);
    // Cancel keeps the window and the modified flag; closing again asks again.
    prompter.scriptMessageBox(kvo::IDCANCEL);
    window->closeBoard();
    pump();
    EXPECT_EQ(module.window, window);
    EXPECT_TRUE(module.boardModified());
    ASSERT_EQ(prompter.asked().size(), 1u);
    // A board never saved is named noname.wbd in the question.
    EXPECT_EQ(prompter.asked()[0].text, "Do you want to save the current file(noname.wbd) ?");
    EXPECT_EQ(prompter.asked()[0].style, kvo::MB_ICONQUESTION | kvo::MB_YESNOCANCEL);

    // Yes saves where the dialog says.
    const std::string path = dir.file("saved.wbd");
    // The hook returns the path for a save dialog and an empty path for any other dialog.
    CDlgClbrBoard::fileDialog = [&](bool save, const std::string&) { return save ? path : std::string(); };
    prompter.scriptMessageBox(kvo::IDYES);
    window->closeBoard();
    pump();
    EXPECT_EQ(module.window, nullptr);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(hub.has(WM_HUB_WBRD_CLOSED, 0));
    EXPECT_EQ(prompter.asked().size(), 2u); // no second question on the way out
    // The closed window has deleted itself, so the pointer is cleared before anything can use it.
    window = nullptr;
}

TEST_F(BoardWindowTest, AFailedSaveKeepsTheBoardModifiedAndSaysSo)
{
    addObjects(0, 1);
    module.setModified(true);
    // The folder does not exist, so the write fails and the board must stay modified.
    window->setFilePath(dir.file("no-such-folder/board.wbd"));
    window->command(cmd::kSave);
    EXPECT_TRUE(module.boardModified());
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find("could not be saved"), std::string::npos);

    // Closing with Yes on a board that cannot be written keeps the window.
    prompter.scriptMessageBox(kvo::IDYES);
    window->closeBoard();
    pump();
    EXPECT_EQ(module.window, window);
    EXPECT_TRUE(module.boardModified());

    // A board that is written whole replaces the old file.
    const std::string path = dir.file("board.wbd");
    window->setFilePath(path);
    window->command(cmd::kSave);
    EXPECT_FALSE(module.boardModified());
    EXPECT_TRUE(std::filesystem::exists(path));
    // After a whole write, no .tmp file is left beside the board file.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(BoardWindowTest, SaveDoesNothingForAnEmptyBoard)
{
    module.setModified(true);
    bool asked = false;
    // The flag marks the dialog if it is ever shown. An empty board must reach no dialog and must
    // keep its modified flag.
    CDlgClbrBoard::fileDialog = [&](bool, const std::string&) {
        asked = true;
        return std::string();
    };
    window->command(cmd::kSave);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(module.boardModified());
}

// Open loads the file and sends it to the peers: the room's board owner replaces their boards
// with it (their pages shaped first, in the protocol's own page messages), any other
// member's file is added to their boards, as the protocol has it.
TEST_F(BoardWindowTest, OpenLoadsABoardFileAndPushesItToThePeers)
{
    const std::string fixture = dir.file("pages.wbd");
    // The fixture is copied into the temp folder so the test reads its own copy.
    std::filesystem::copy_file(std::string(KVO_WBOARD_TEST_DIR) + "/corpus/wbd_file_fuzz/pages", fixture);
    DrawingStore expected;
    // Builds five pages, as the window holds, so loading the file into this store gives the board
    // Open should produce.
    for (int i = 0; i < 5; ++i)
        expected.InsertPage(expected.GetPageCount() - 1, 1);
    ASSERT_EQ(LoadWbdFile(expected, nullptr, fixture), 1);
    CDlgClbrBoard::fileDialog = [&](bool save, const std::string&) { return save ? std::string() : fixture; };
    const struct Case {
        const char* what;
        int owner;
        std::string pagesBeforeObjects;
    } cases[] = {
        // Each of the five pages emptied in place, then four pages added (a peer holding one
        // page comes to five; one holding five refuses them), none deleted, then each page's title.
        {"the owner", 1, "8:0 8:1 8:2 8:3 8:4 10:0 10:0 10:0 10:0 13:0 13:1 13:2 13:3 13:4 "},
        {"another member", 0, ""},
    };
    for (const Case& c : cases) {
        // Owner 1 makes this window the room's board owner; 0 makes it any other member.
        module.boardOwner = c.owner;
        link.sent.clear();
        window->command(cmd::kOpen);
        pump();
        EXPECT_EQ(test::boardBytes(module.store), test::boardBytes(expected)) << c.what;
        EXPECT_EQ(module.store.currentPage(), 0) << c.what;
        EXPECT_FALSE(module.boardModified()) << c.what;
        ASSERT_FALSE(link.sent.empty()) << c.what;
        bool bundle = false, select = false;
        std::string pagesBeforeObjects;
        for (std::size_t i = 0; i < link.sent.size(); ++i) {
            // Page selections are skipped. Every other message before the first OP_BUNDLE is
            // recorded as type:page from head bytes 4 and 8.
            bundle |= link.typeOf(i) == OP_BUNDLE;
            select |= link.typeOf(i) == OP_SELECT_PAGE;
            if (link.typeOf(i) == OP_SELECT_PAGE)
                continue;
            // What the peers are told of their pages before any object of the file reaches them.
            if (!bundle)
                pagesBeforeObjects += std::to_string(link.typeOf(i)) + ":" + std::to_string(getI32(link.sent[i].data(), 8)) + " ";
            // The head's extra field is the position of a single object message, 0 in any other.
            EXPECT_EQ(getI32(link.sent[i].data(), 16), 0) << c.what << ", message " << i;
        }
        EXPECT_TRUE(select) << c.what;
        // A bundle is sent only when some page of the loaded board holds objects.
        EXPECT_EQ(bundle, module.anyPageHasObjects()) << c.what;
        EXPECT_EQ(pagesBeforeObjects, c.pagesBeforeObjects) << c.what;
    }
}

// A member who connects while the owner's board holds drawings: the owner sends that member
// alone its whole board, shaped as Open shapes it for every peer, then announces its page to
// every peer as before. The newcomer, fed what reaches it in order, ends with the owner's board
// on the owner's page; the members already there only hear the page.
class BoardNewcomerTest : public BoardWindowTest {
protected:
    BoardNewcomerTest()
    {
        // Spacing of 1 makes the timed bundles follow almost at once; the destructor clears the
        // override.
        kvo::setIntervalOverride(kBoardPushSpacing.name, 1);
        module.boardOwner = 1;
        // Two bundles' worth of texts on the first page, shapes and a title on the second.
        for (uint32_t i = 0; i < 12; ++i) {
            const BoardObject t = test::makeText(500 + i, "notes");
            module.store.AddBoardObject(0, &t, -1);
        }
        addObjects(1, 3);
        module.store.SetPageTitle(1, "plan", 4);
        module.store.setCurrentPage(1);
        // wholeBoard is the full push sequence used as the reference. wire still holds what the
        // window and setup sent, and clearing it leaves only what each test starts.
        wholeBoard = pushToEveryPeer();
        link.wire.clear();
    }
    ~BoardNewcomerTest() override { kvo::clearIntervalOverrides(); }

    // The board as a push after Open sends it.
    std::vector<std::vector<uint8_t>> pushToEveryPeer()
    {
        RecordingLink reference;
        BoardPush push(module.store, reference);
        // Sends every bundle at once, without the timer, so reference.sent is the complete
        // sequence Open would spread out.
        while (push.sendNextBundle()) {
        }
        return reference.sent;
    }

    // The board of a member in slot that held ownPages pages and a drawing of its own, before
    // and after it applied what reached it: the messages to every peer and those to it alone.
    struct MemberBoard {
        std::vector<uint8_t> before, after;
        int page;
    };
    // Builds a member board with ownPages pages and ellipse 9000 on page 0. It feeds the board
    // each wire message from index since onward that reaches slot, as if from sender 0, and
    // returns the board before and after and its page.
    MemberBoard boardOf(int slot, int ownPages, std::size_t since = 0)
    {
        DrawingStore board;
        for (int p = 0; p < ownPages; ++p)
            board.InsertPage(p - 1, 1);
        const BoardObject own = test::makeShape(KIND_ELLIPSE, 9000, 0, 0, 9, 9);
        board.AddBoardObject(0, &own, -1);
        const auto before = test::boardBytes(board);
        RecordingLink none;
        BoardMessages member(board, none);
        for (std::size_t i = since; i < link.wire.size(); ++i)
            if (link.wire[i].reaches(slot))
                member.OnWbrdDataReceived(0, link.wire[i].bytes.data(), link.wire[i].bytes.size());
        return {before, test::boardBytes(board), board.currentPage()};
    }
    std::vector<std::vector<uint8_t>> sentTo(int slot) const
    {
        std::vector<std::vector<uint8_t>> to;
        for (const RecordingLink::Put& m : link.wire)
            if (m.slot == slot)
                to.push_back(m.bytes);
        return to;
    }
    // The page messages and the first bundle of the whole-board sequence.
    std::size_t shapedWithFirstBundle() const
    {
        // Counts the messages before the first OP_BUNDLE and adds one for that bundle itself.
        std::size_t n = 0;
        while (n < wholeBoard.size() && getI32(wholeBoard[n].data(), 4) != OP_BUNDLE)
            ++n;
        return n + 1;
    }
    static std::vector<uint8_t> selectPage(int page)
    {
        // A head plus padding is enough for a page selection, which has no payload.
        std::vector<uint8_t> m(kHeadSize + kPadding);
        EXPECT_GT(buildOperationMessage(OP_SELECT_PAGE, nullptr, page, m.data(), m.size()), 0);
        return m;
    }

    std::vector<std::vector<uint8_t>> wholeBoard;
};

TEST_F(BoardNewcomerTest, TheOwnerSendsTheNewcomerAloneItsWholeBoardThenItsPage)
{
    const auto owners = test::boardBytes(module.store);
    // The sequence holds more than the page messages and the first bundle, so at least one bundle
    // has to come on the timer.
    ASSERT_GT(wholeBoard.size(), shapedWithFirstBundle() + 1) << "the board needs more than one bundle";
    EXPECT_EQ(boardNewcomer(module, 3), 1);
    // At once: the newcomer's pages shaped and the first bundle, then the page announcement.
    const std::size_t first = shapedWithFirstBundle();
    // At once: the newcomer's page messages and first bundle go to slot 3 alone, then a single
    // page selection goes to every peer.
    ASSERT_EQ(link.wire.size(), first + 1);
    for (std::size_t i = 0; i < first; ++i)
        EXPECT_EQ(link.wire[i].slot, 3) << i;
    EXPECT_EQ(link.wire[first].slot, kEveryPeer);
    EXPECT_EQ(link.wire[first].bytes, selectPage(1));
    // The other bundles follow, spaced by the timer.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return link.wire.size() == wholeBoard.size() + 1; }));
    kvo::test::pumpPosted();
    EXPECT_EQ(sentTo(3), wholeBoard) << "the newcomer is not sent the board as Open sends it";
    EXPECT_EQ(link.sent, std::vector<std::vector<uint8_t>>{selectPage(1)}) << "more than the page went to every peer";
    for (int other : {0, 1, 2, 4, 5, 6, 7, 8})
        EXPECT_TRUE(sentTo(other).empty()) << "slot " << other;

    EXPECT_EQ(test::boardBytes(module.store), owners) << "the owner's board changed";
    // Whether the newcomer held one page or five, it ends with the owner's board on the owner's
    // page, index 1.
    for (int pages : {1, 5}) {
        const MemberBoard newcomer = boardOf(3, pages);
        EXPECT_EQ(newcomer.after, owners) << "a newcomer holding " << pages << " pages";
        EXPECT_EQ(newcomer.page, 1) << "a newcomer holding " << pages << " pages";
    }
    // Slot 0 gets only the page selection: its own board is unchanged and its page becomes 1.
    const MemberBoard member = boardOf(0, 5);
    EXPECT_EQ(member.after, member.before) << "the board of a member already there changed";
    EXPECT_EQ(member.page, 1);
}

// A member connects while Open is still sending the file to every peer: he is sent the board
// at once, alone, and the rest of that push leaves him out; he would otherwise hold its later
// objects twice, or have his pages emptied again halfway through his own.
TEST_F(BoardNewcomerTest, ANewcomerDuringAPushToEveryPeerIsSentItsOwnAtOnce)
{
    const std::string path = dir.file("meeting.wbd");
    CDlgClbrBoard::fileDialog = [&](bool, const std::string&) { return path; };
    // The hook answers both dialogs with meeting.wbd. Save As writes the board, and Open reads it
    // back and starts a push to every peer.
    window->command(cmd::kSaveAs);
    window->command(cmd::kOpen);
    module.store.setCurrentPage(1);
    const auto owners = test::boardBytes(module.store);
    wholeBoard = pushToEveryPeer();
    std::size_t bundles = 0;
    for (const auto& m : wholeBoard)
        bundles += getI32(m.data(), 4) == OP_BUNDLE;
    ASSERT_GT(bundles, 1u);
    // Only the shape and the first bundle went to every peer so far.
    ASSERT_EQ(link.wire.size(), shapedWithFirstBundle());
    const std::size_t connected = link.wire.size();

    EXPECT_EQ(boardNewcomer(module, 6), 1);
    // The newcomer is sent its page messages and first bundle at once, without waiting for the
    // push already running.
    EXPECT_EQ(sentTo(6).size(), shapedWithFirstBundle()) << "the newcomer's push waited";
    auto bundlesToEvery = [&] {
        std::size_t n = 0;
        for (const RecordingLink::Put& m : link.wire)
            n += m.slot == kEveryPeer && getI32(m.bytes.data(), 4) == OP_BUNDLE;
        return n;
    };
    // Waits until the newcomer has the whole sequence and every peer has all the bundles.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return sentTo(6).size() == wholeBoard.size() && bundlesToEvery() == bundles; }))
        << sentTo(6).size() << " of " << wholeBoard.size() << " to the newcomer, " << bundlesToEvery() << " of " << bundles
        << " bundles to every peer";
    kvo::test::pumpPosted();
    EXPECT_EQ(sentTo(6), wholeBoard);
    for (std::size_t i = connected; i < link.wire.size(); ++i) {
        if (link.wire[i].slot == kEveryPeer && getI32(link.wire[i].bytes.data(), 4) == OP_BUNDLE) {
            // Each later bundle of the push to every peer leaves slot 6 out through its mask.
            EXPECT_FALSE(link.wire[i].reaches(6)) << "message " << i << " of the push to every peer reached the newcomer";
        }
    }
    // The replay starts at index connected, since the broadcasts before that index were sent
    // before the newcomer joined.
    const MemberBoard newcomer = boardOf(6, 5, connected);
    EXPECT_EQ(newcomer.after, owners);
    EXPECT_EQ(newcomer.page, 1);
    const MemberBoard member = boardOf(0, 5);
    EXPECT_EQ(member.after, owners) << "a member who was there at Open";
}

// While the owner's board goes to a newcomer, the members draw and change the board: each
// reaches the newcomer from its drawer, once. The owner passes none of it on, and his push
// sends the objects it carries as they now stand, the members' own drawing not among them.
TEST_F(BoardNewcomerTest, WhatMembersDoWhileTheNewcomersBoardComesReachesHimOnlyFromThem)
{
    EXPECT_EQ(boardNewcomer(module, 3), 1);
    ASSERT_EQ(link.wire.size(), shapedWithFirstBundle() + 1);
    // A member in slot 1 draws a shape; one in slot 2 deletes a text of the bundle still to
    // come to the newcomer.
    std::vector<uint8_t> drawn(kHeadSize + 60);
    const BoardObject shape = test::makeShape(KIND_RECTANGLE, 7001, 1, 1, 30, 30);
    // Slot 1's new rectangle, id 7001, on page 0.
    const int size = buildObjectMessage(shape, OP_ADD_OBJECT, 0, -1, false, drawn.data(), drawn.size());
    ASSERT_GT(size, 0);
    module.messages.OnWbrdDataReceived(1, drawn.data(), std::size_t(size));
    std::vector<uint8_t> remove(kHeadSize + 2 + 4 + kPadding);
    uint8_t payload[8];
    // Payload: a count of 1, then id 511. That is text 500 + 11, the last of the twelve texts,
    // which travels in a later bundle than the first.
    setU32(payload, 0, 1);
    setU32(payload, 4, 511);
    ASSERT_GT(buildOperationMessage(OP_DELETE, payload, 0, remove.data(), remove.size()), 0);
    module.messages.OnWbrdDataReceived(2, remove.data(), remove.size());
    ASSERT_GE(module.store.FindBoardObjectIndex(0, 7001), 0) << "the owner did not take the member's shape at once";
    ASSERT_LT(module.store.FindBoardObjectIndex(0, 511), 0);

    ASSERT_TRUE(kvo::test::waitUntil([&] { return link.wire.size() >= wholeBoard.size() + 1; }));
    kvo::test::pumpPosted();
    // The owner passes on none of the members' messages: only the page selection went to every
    // peer, and nothing went to other slots.
    EXPECT_EQ(link.sent, std::vector<std::vector<uint8_t>>{selectPage(1)}) << "more than the page went to every peer";
    for (int other : {0, 1, 2, 4, 5, 6, 7, 8})
        EXPECT_TRUE(sentTo(other).empty()) << "slot " << other;
    // The newcomer, given the members' messages as they came to him, holds the owner's board.
    DrawingStore board;
    board.InsertPage(-1, 1);
    RecordingLink none;
    BoardMessages newcomer(board, none);
    const auto pushed = sentTo(3);
    ASSERT_EQ(pushed.size(), wholeBoard.size());
    for (std::size_t i = 0; i < pushed.size(); ++i) {
        newcomer.OnWbrdDataReceived(0, pushed[i].data(), pushed[i].size());
        // The members' messages come while the rest of the board is still on its way.
        if (i + 1 == shapedWithFirstBundle()) {
            newcomer.OnWbrdDataReceived(1, drawn.data(), std::size_t(size));
            newcomer.OnWbrdDataReceived(2, remove.data(), remove.size());
        }
    }
    EXPECT_EQ(test::boardBytes(board), test::boardBytes(module.store));
    for (int p = 0; p < board.GetPageCount(); ++p)
        for (int i = 0; i < board.GetBoardObjectCount(p); ++i)
            EXPECT_NE(board.objectAt(p, i)->id(), 511u) << "the deleted text came in the push";
}

TEST_F(BoardNewcomerTest, OnlyTheOwnerWithItsBoardOpenOffersIt)
{
    const struct Case {
        const char* what;
        int owner;
        bool shown;
        int slot;
        int result;
        std::size_t messages; // all to every peer
    } cases[] = {
        {"a member who is not the owner", 0, true, 3, 0, 0},
        {"the owner with the board hidden", 1, false, 3, 1, 0},
        {"a slot that is none", 1, true, 9, 1, 1},
    };
    for (const Case& c : cases) {
        module.boardOwner = c.owner;
        // The visibility is set per case, since the window shows by default.
        window->setVisible(c.shown);
        link.wire.clear();
        EXPECT_EQ(boardNewcomer(module, c.slot), c.result) << c.what;
        kvo::test::pumpPosted();
        EXPECT_EQ(link.wire.size(), c.messages) << c.what;
        for (const RecordingLink::Put& m : link.wire)
            EXPECT_EQ(m.slot, kEveryPeer) << c.what;
    }
}

// Open on a drawn, unsaved board, answered every way the user can: whatever the answers, a
// drawing is only given up for a board file that was opened, and Exit asks again while the
// drawing is not saved.
struct OpenSequence {
    const char* what;
    int answer;              // to "Do you want to save the current file"
    bool chooseSaveFile;     // the save dialog gives a path (else it is cancelled)
    bool chooseBoardFile;    // the open dialog gives a board file (else it is cancelled)
    // Expected outcomes: whether the store no longer matches the drawing, whether savePath exists,
    // and whether the board is still modified.
    bool boardReplaced;
    bool savedToFile;
    bool stillModified;
};

// gtest prints the parameter through this, so failures show the case name instead of raw bytes.
void PrintTo(const OpenSequence& c, std::ostream* out) { *out << c.what; }

class BoardOpenSequence : public BoardWindowTest, public testing::WithParamInterface<OpenSequence> {};

TEST_P(BoardOpenSequence, ADrawingIsNeverLostBehindTheUsersBack)
{
    const OpenSequence& c = GetParam();
    addObjects(0, 3);
    module.setModified(true);
    const auto drawing = test::boardBytes(module.store);
    const std::string fixture = dir.file("pages.wbd");
    std::filesystem::copy_file(std::string(KVO_WBOARD_TEST_DIR) + "/corpus/wbd_file_fuzz/pages", fixture);
    const std::string savePath = dir.file("drawing.wbd");
    std::vector<bool> dialogs;
    // Records each dialog in order as true for save and false for open, so the test can check
    // which dialogs were shown.
    CDlgClbrBoard::fileDialog = [&](bool save, const std::string&) {
        dialogs.push_back(save);
        if (save)
            return c.chooseSaveFile ? savePath : std::string();
        return c.chooseBoardFile ? fixture : std::string();
    };

    prompter.scriptMessageBox(c.answer);
    window->command(cmd::kOpen);
    pump();
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].style, kvo::MB_ICONQUESTION | kvo::MB_YESNOCANCEL);
    EXPECT_EQ(module.boardModified(), c.stillModified);
    // boardReplaced is true exactly when the store no longer equals the drawing.
    EXPECT_EQ(test::boardBytes(module.store) == drawing, !c.boardReplaced);
    EXPECT_EQ(std::filesystem::exists(savePath), c.savedToFile);
    if (c.answer == kvo::IDCANCEL) {
        EXPECT_TRUE(dialogs.empty());
    }
    if (c.answer == kvo::IDYES && !c.chooseSaveFile) {
        EXPECT_EQ(dialogs, std::vector<bool>{true}); // no open dialog after a cancelled save
    }

    // Exit: an unsaved drawing is asked about again; cancelling that keeps the window.
    prompter.scriptMessageBox(kvo::IDCANCEL);
    window->command(cmd::kExit);
    pump();
    // Exit asks a second question only while the board is still modified. Cancelling it keeps the
    // window and the drawing.
    EXPECT_EQ(prompter.asked().size(), c.stillModified ? 2u : 1u);
    if (c.stillModified) {
        EXPECT_EQ(module.window, window);
        EXPECT_EQ(test::boardBytes(module.store), drawing);
    } else {
        EXPECT_EQ(module.window, nullptr);
        window = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, BoardOpenSequence,
    testing::Values(OpenSequence{"NoThenCancelTheFileDialog", kvo::IDNO, false, false, false, false, true},
                    OpenSequence{"YesThenCancelTheSave", kvo::IDYES, false, true, false, false, true},
                    OpenSequence{"NoThenOpenAFile", kvo::IDNO, false, true, true, false, false},
                    OpenSequence{"CancelAtThePrompt", kvo::IDCANCEL, true, true, false, false, true},
                    OpenSequence{"YesSavedThenCancelTheFileDialog", kvo::IDYES, true, false, false, true, false}),
    [](const testing::TestParamInfo<OpenSequence>& info) { return std::string(info.param.what); });

TEST_F(BoardWindowTest, OpenRefusesAFileThatIsNotABoardFile)
{
    addObjects(0, 2);
    const std::string board = dir.file("mine.wbd");
    // The board already has its own path, which a refused file must not replace.
    window->setFilePath(board);
    const std::string notes = dir.file("notes.txt");
    const std::string text = "Shopping: milk, bread\n";
    std::ofstream(notes, std::ios::binary) << text;
    // A file named as a board but holding something else is refused the same way.
    const std::string posing = dir.file("posing.wbd");
    std::ofstream(posing, std::ios::binary) << text;
    for (const std::string& chosen : {notes, posing}) {
        // Unmodified, so Open asks no save question and the only new question is the refusal.
        module.setModified(false);
        const std::size_t before = prompter.asked().size();
        CDlgClbrBoard::fileDialog = [&](bool save, const std::string&) { return save ? std::string() : chosen; };
        const auto boardBefore = test::boardBytes(module.store);
        window->command(cmd::kOpen);
        pump();
        EXPECT_EQ(test::boardBytes(module.store), boardBefore) << chosen;
        EXPECT_EQ(window->filePath(), board) << chosen;
        ASSERT_EQ(prompter.asked().size(), before + 1) << chosen;
        EXPECT_EQ(prompter.asked().back().text, chosen + " is not a board file (*.wbd), so it was not opened.");
        // Saving now writes the board's own file, never the refused one.
        module.setModified(true);
        window->command(cmd::kSave);
        std::ifstream in(chosen, std::ios::binary);
        // The chosen file still holds its text, so the save wrote mine.wbd instead.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << chosen;
    }
    EXPECT_TRUE(std::filesystem::exists(board));
}

TEST(BoardFiles, WhatCountsAsABoardFile)
{
    const std::vector<uint8_t> head = {0xF1, 0xD8, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> page6 = {0xF1, 0xD8, 0xFF, 0xFF, 6, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'};
    const struct {
        const char* path;
        const std::vector<uint8_t>& bytes;
        size_t length;
        bool board;
    } cases[] = {
        {"a/b.wbd", head, 12, true},   {"a/B.WBD", head, 12, true},    {"a/b.txt", head, 12, false},
        {"a/wbd", head, 12, false},    {"a/b.wbd", text, 12, false},   {"a/b.wbd", page6, 12, false},
        {"a/b.wbd", head, 11, false},  {"a/b.wbd", head, 0, false},    {"a/b.wbdx", head, 12, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isBoardFile(c.path, std::span(c.bytes.data(), c.length)), c.board) << c.path << " " << c.length;
}

TEST(BoardPrinting, TheBoardDrawsCopiesOnlyWhenThePrinterDoesNot)
{
    const struct {
        int copyCount;
        bool printerMakesCopies;
        int drawn;
    } cases[] = {{1, false, 1}, {3, false, 3}, {3, true, 1}, {1, true, 1}, {0, false, 0}, {0, true, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(copiesToDraw(c.copyCount, c.printerMakesCopies), c.drawn) << c.copyCount << " " << c.printerMakesCopies;
    // A printer to a PDF file makes no copies of its own: the board draws each one.
    test::app();
    QPrinter pdf(QPrinter::HighResolution);
    pdf.setOutputFormat(QPrinter::PdfFormat);
    pdf.setCopyCount(3);
    EXPECT_EQ(copiesToDraw(pdf.copyCount(), pdf.supportsMultipleCopies()), 3);
}

TEST_F(BoardWindowTest, ScannerIsRequestedOnce)
{
    window->command(cmd::kScanner);
    window->command(cmd::kScanner);
    pump();
    // A second scanner command sends no second request while the first is pending, and the scan
    // button stays disabled.
    EXPECT_EQ(hub.count(WM_HUB_WBRD_SCANNER), 1u);
    EXPECT_FALSE(window->fileHost()->toolBar()->button(kFileScan)->isEnabled());
}

TEST_F(BoardWindowTest, ViewOnlyBoardForTheRoomAdministrator)
{
    delete module.window;
    module.isSelfAdministrator = [] { return true; };
    // The window is rebuilt so that it is created with the administrator hook in place.
    window = new CDlgClbrBoard(module);
    window->show();
    pump();
    EXPECT_FALSE(window->toolsHost()->toolBar()->button(202)->isEnabled());
    EXPECT_FALSE(window->fileHost()->toolBar()->button(kFileOpen)->isEnabled());
    EXPECT_TRUE(window->fileHost()->toolBar()->button(kFileSave)->isEnabled());
    module.currentTool = TOOL_PEN;
    QTest::mousePress(canvas()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseRelease(canvas()->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    // A pen drag adds nothing to the board of a view-only administrator.
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
}

TEST_F(BoardWindowTest, PrintsEachPageUnderItsHeader)
{
    // Page index 0 is shown as 01 and index 11 as 12. An empty path gives Noname.wbd, and a
    // 300-character path is cut so the header is 199 characters long.
    EXPECT_EQ(printHeader("", 0, "Plan"), "[ Noname.wbd ] [ 01 Plan ]");
    EXPECT_EQ(printHeader("/home/u/user/whiteboard/meeting.wbd", 11, ""), "[meeting.wbd ] [ 12  ]");
    EXPECT_EQ(printHeader(std::string(300, 'x'), 0, "").size(), 199u);

    addObjects(0, 2);
    addObjects(1, 1);
    module.store.SetPageTitle(1, "Second");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = dir.file("board.pdf");
    printer.setOutputFileName(QString::fromStdString(pdf));
    BoardPrintJob job;
    job.boardWidth = 884;
    // 884 * 287 / 210 = 1208 in integer arithmetic.
    job.boardHeight = 884 * 287 / 210;
    job.filePath = dir.file("meeting.wbd");
    job.pages = {0, 1};
    job.grid = true;
    ASSERT_TRUE(printBoardPages(printer, module, job));
    QProcess text;
    // An external text extractor writes the PDF's text to standard output.
    text.start(QStringLiteral("pdftotext"), {QString::fromStdString(pdf), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString out = QString::fromUtf8(text.readAllStandardOutput());
    // Pages come out separated by form feeds, so two pages give two parts.
    const QStringList pages = out.split(u'\f', Qt::SkipEmptyParts);
    ASSERT_EQ(pages.size(), 2) << out.toStdString();
    // The text reader folds runs of spaces into one.
    EXPECT_TRUE(pages[0].simplified().contains(QStringLiteral("[meeting.wbd ] [ 01 ]"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[1].simplified().contains(QStringLiteral("[meeting.wbd ] [ 02 Second ]"))) << pages[1].toStdString();
}

TEST_F(BoardWindowTest, ScreenCaptureCommandPlacesThePictureOnThePage)
{
    QImage screen(400, 300, QImage::Format_RGB32);
    screen.fill(QColor(10, 200, 30));
    // The overlay is dragged right to left, bottom to top, as soon as it opens.
    CDlgCaptureClbrBoard::snapshotSource = [&] {
        QTimer::singleShot(0, [] {
            QWidget* overlay = QApplication::activeModalWidget();
            ASSERT_NE(overlay, nullptr);
            QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(150, 120));
            QTest::mouseMove(overlay, QPoint(100, 100));
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(50, 80));
        });
        return screen;
    };
    int notices = 0;
    // Counts the notices and ticks "don't show again", which sets captureNoticeOff.
    CDlgCaptureNotice::runner = [&](CDlgCaptureNotice& notice) {
        ++notices;
        notice.dontShowAgain()->click();
        return true;
    };
    // The window neither lists nor shows the command; it is sent to the window.
    window->command(cmd::kScreenCapture);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(module.captureNoticeOff, 1);
    EXPECT_EQ(window->statusText(), QStringLiteral("...........1"));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return module.imagePending; }, std::chrono::seconds(10)));
    pump();
    EXPECT_EQ(window->statusText(), QStringLiteral("...........2"));
    EXPECT_TRUE(hub.has(WM_HUB_WBRD_CAPTURE_DONE, 0));
    ASSERT_FALSE(module.capturedName.empty());

    link.sent.clear();
    // The click places the pending picture with its left edge at x 30.
    QTest::mouseClick(canvas()->viewport(), Qt::LeftButton, {}, QPoint(30, 40));
    pump();
    ASSERT_EQ(module.store.GetBoardObjectCount(0), 1);
    const BoardObject* picture = module.store.objectAt(0, 0);
    EXPECT_EQ(picture->kind(), KIND_PICTURE);
    EXPECT_EQ(picture->i16(off::pictureX), 30);
    EXPECT_EQ(picture->i16(off::right) - picture->i16(off::left), 100);
    EXPECT_EQ(picture->i16(off::bottom) - picture->i16(off::top), 40);
    EXPECT_EQ(link.typeOf(0), OP_ADD_OBJECT);
    EXPECT_TRUE(window->statusText().isEmpty());
    const QImage shown = canvas()->renderPage();
    // QColor(10, 200, 30) reads back as RGB 0x0AC81E.
    EXPECT_EQ(shown.pixel(60, 60) & 0xFFFFFF, 0x0AC81Eu);
    CDlgCaptureClbrBoard::snapshotSource = nullptr;
    CDlgCaptureNotice::runner = nullptr;
}

TEST_F(BoardWindowTest, ASecondCaptureBeforePlacementReplacesTheFirst)
{
    QImage screen(200, 100, QImage::Format_RGB32);
    screen.fill(Qt::red);
    CDlgCaptureClbrBoard::snapshotSource = [&] {
        QTimer::singleShot(0, [] {
            QWidget* overlay = QApplication::activeModalWidget();
            ASSERT_NE(overlay, nullptr);
            QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(30, 20));
        });
        return screen;
    };
    module.captureNoticeOff = 1; // straight to the frozen screen, no notice
    ASSERT_TRUE(startBoardCapture(module));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return module.imagePending; }, std::chrono::seconds(10)));
    const std::string first = module.capturedName;
    ASSERT_TRUE(std::filesystem::exists(module.pictures.pathOf(first)));
    // The clock moves on before the second capture, which must get a different name from the
    // first; the first picture's file is then removed.
    clock.t += 10;
    module.imagePending = false;
    ASSERT_TRUE(startBoardCapture(module));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return module.imagePending; }, std::chrono::seconds(10)));
    EXPECT_NE(module.capturedName, first);
    EXPECT_FALSE(std::filesystem::exists(module.pictures.pathOf(first)));
    EXPECT_TRUE(std::filesystem::exists(module.pictures.pathOf(module.capturedName)));

    // Escape on the frozen screen captures nothing.
    CDlgCaptureClbrBoard::snapshotSource = [&] {
        QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
        return screen;
    };
    module.imagePending = false;
    ASSERT_TRUE(startBoardCapture(module));
    // Escape ends the capture with captureRunning back at 0 and no picture pending.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return module.captureRunning == 0; }, std::chrono::seconds(10)));
    pump();
    EXPECT_FALSE(module.imagePending);
    CDlgCaptureClbrBoard::snapshotSource = nullptr;
}

TEST_F(BoardWindowTest, ScreenshotWithObjectsOfEveryKind)
{
    auto add = [&](BoardObject o) { module.store.AddBoardObject(0, &o, -1); };
    add(test::makeShape(KIND_FILLED_RECTANGLE, 1, 30, 30, 170, 90, 0xF68238));
    add(test::makeShape(KIND_RECTANGLE, 2, 200, 30, 330, 120, 0x0000FF));
    add(test::makeShape(KIND_ELLIPSE, 3, 30, 130, 170, 220, 0x009900));
    add(test::makeShape(KIND_FILLED_ELLIPSE, 4, 200, 150, 300, 230, 0x99FF99));
    add(test::makeShape(KIND_LINE, 5, 350, 40, 500, 200, 0x990099));
    // makePen with 0 points gives a zero box. Forty points along a sine curve are then written
    // directly.
    BoardObject pen = test::makePen(6, 0);
    pen.setI16At(off::pointCount, 40);
    for (int i = 0; i < 40; ++i) {
        pen.setI16At(off::points + 4 * i, 40 + i * 9);
        pen.setI16At(off::points + 4 * i + 2, 280 + int(30 * std::sin(i / 4.0)));
    }
    pen.setU32At(off::width, 4);
    pen.setU32At(off::colour, 0x993300);
    add(pen);
    BoardObject marker = pen;
    marker.setKind(KIND_HIGHLIGHTER);
    marker.setId(7);
    marker.setU32At(off::width, 12);
    marker.setU32At(off::colour, 0x00FFFF);
    add(marker);
    BoardObject text = test::makeText(8, "Plan for today\r\nkavuno board");
    TextFormat f = defaultTextFormat();
    f.font.weight = 700;
    f.colour = 0x993333;
    f.font.write(text.data() + off::font);
    text.setU32At(off::textColour, f.colour);
    text.setI16At(off::pointSize, 12);
    text.setI16At(off::textX, 360);
    text.setI16At(off::textY, 240);
    add(text);
    const std::string name = module.pictures.makeName();
    module.pictures.create();
    std::vector<uint32_t> rgb(80 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 80; ++x)
            rgb[std::size_t(y * 80 + x)] = uint32_t((x * 3) << 16 | (y * 5) << 8 | 0x80);
    ASSERT_TRUE(SaveScreenAreaAsBmp(module.pictures.pathOf(name), 80, 50, rgb.data()));
    add(test::makePicture(9, name, 540, 60, 80, 50));
    canvas()->SelectObjectsInRect(190, 20, 340, 130);
    window->toolsHost()->SelectTool(TOOL_SELECT);
    pump();
    // The selection is made again after the tool is chosen, so the screenshot shows the selected
    // rectangle.
    canvas()->SelectObjectsInRect(190, 20, 340, 130);
    canvas()->invalidate();
    pump();
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("whiteboard_window.png"))));
    const QImage page = canvas()->renderPage();
    // The colour 0xF68238 given to the rectangle reads back as RGB 0x3882F6, with its first and
    // third bytes swapped.
    EXPECT_EQ(page.pixel(100, 60) & 0xFFFFFF, 0x3882F6u); // the filled rectangle
    // Board (560,70) is offset (20,10) inside the picture placed at (540,60), which is rgb index
    // 10*80 + 20.
    EXPECT_EQ(page.pixel(560, 70) & 0xFFFFFF, rgb[std::size_t(10 * 80 + 20)]); // the picture
}

} // namespace

TEST(BoardPictures, CommandButtonsHaveTheSizesTheWindowIsBuiltAround)
{
    test::app();
    for (const int id : {1003, 1010, 1016}) {
        const QImage picture(QStringLiteral(":/kvo/wboard/%1.png").arg(id));
        // Each strip is four 21-pixel button widths wide and 21 pixels high.
        EXPECT_EQ(picture.size(), QSize(4 * 21, 21)) << id;
    }
}
