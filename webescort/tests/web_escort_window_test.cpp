// The web escort window offscreen: which controls work for whom, the minimum size, Draw Mode
// entered once, and the controller's gestures on the overlay becoming drawing packets.
#include "kvo/testing/label_fit.h"
#include "kvo/drawing/board_object.h"
#include "escort_overlay.h"
#include "fake_wescort.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/drawing/tool_messages.h"
#include "kvo/drawing/tool_panels.h"
#include "browser_window_loader.h"
#include "kvo/testing/screenshot.h"
#include "web_escort_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>

#include <dlfcn.h>

namespace kvo::wescort {
namespace {

using test::FakeKernel;
using namespace kvo::drawing;

// Holds the one QApplication for the whole test binary; app() creates it on first use and
// ApplicationEnd deletes it after the last test.
QApplication* application = nullptr;

// Every fixture and the BrowserModule test call this before making a widget. argc and argv are
// static because QApplication keeps references to them for as long as it lives.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "webescort_window_tests";
    static char* argv[] = {name, nullptr};
    if (!application) {
        // The last argument 0 leaves a value already set in the environment in place. This must
        // run before the application object is built.
        setenv("QT_QUICK_BACKEND", "software", 0);
        // Qt reads this attribute only if it is set before the QApplication is constructed, so it
        // must come first.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        application = new QApplication(argc, argv);
    }
    return *application;
}

// The application ends after the last test, its windows gone, as in the program: the browser
// engine then shuts down with it. Left to the program's exit, the engine's threads were still
// running while static objects went, and the program now and then never ended.
struct ApplicationEnd : ::testing::Environment {
    void TearDown() override
    {
        // Resetting the pointer lets a later call to app() build a fresh application instead of
        // returning a deleted one.
        delete application;
        application = nullptr;
    }
};
// Registering during static initialisation puts TearDown after every test. gtest takes ownership
// of the environment, and the pointer is kept only for this side effect.
[[maybe_unused]] ::testing::Environment* const applicationEnd =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnd);

// Each test gets a fresh temporary directory, fake kernel, module and manager. The manager's
// factory builds a real WebEscortDialog and records it in window, while the manager owns it.
struct Window : ::testing::Test {
    QTemporaryDir dir;
    FakeKernel kernel;
    WescortModule module;
    std::unique_ptr<CWescortMngrWnd> manager;
    // Not owning; it stays null until the manager calls the factory during open().
    WebEscortDialog* window = nullptr;

    Window()
    {
        app();
        // The kernel is attached and the module reset before the manager is built from the module.
        module.kernel = &kernel;
        module.reset(dir.filePath("Kv_InitWebEscort.html").toStdString());
        // The factory captures this only to record the raw pointer before ownership moves to the
        // manager.
        manager = std::make_unique<CWescortMngrWnd>(0, module, [this](CWescortMngrWnd& m) {
            auto w = std::make_unique<WebEscortDialog>(m);
            window = w.get();
            return std::unique_ptr<EscortWindow>(std::move(w));
        });
    }
    // controller is 1 for the controller and 0 for a follower. The enable message with lParam 1 is
    // sent before OpenDialog, so the window opens with sending enabled. A failed ASSERT here ends
    // only this helper, not the calling test.
    void open(int controller)
    {
        module.controller = controller;
        manager->onMessage(WM_WESCORTMNGR_SEND_ENABLE, 0, 1);
        manager->OpenDialog();
        ASSERT_NE(window, nullptr);
    }
    // True as soon as one navigation action is enabled; a panel with no actions reports false.
    bool navigationEnabled() const
    {
        for (QAction* a : window->navigationPanel()->actions())
            if (a->isEnabled())
                return true;
        return false;
    }
    // Looks at the ten tool buttons with ids 200 through 209 and is true if any one of them is
    // enabled.
    bool anyToolEnabled() const
    {
        for (int c = 200; c <= 209; ++c)
            if (window->toolsHost()->toolBar()->button(c)->isEnabled())
                return true;
        return false;
    }
    // Sends a press, one move at the midpoint, a move to the end, then a release. For example,
    // (10,10) to (200,200) moves through (105,105). sendEvent delivers each event synchronously,
    // so the store and the kernel already show the result when drag returns.
    void drag(QPoint from, QPoint to)
    {
        QWidget* o = window->overlay();
        auto send = [o](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
            // Positions are in overlay coordinates. The button argument stays LeftButton even on
            // release, because it names the button that changed, while buttons gives those still
            // held.
            QMouseEvent e(type, QPointF(at), o->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(o, &e);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Delivers the tool panel's selection message straight to the window instead of clicking a
    // button.
    void chooseTool(int tool) { window->onPanelMessage(WM_DRAWDLG_TOOL_SELECTED, tool); }
    // Decodes every packet the fake kernel recorded and keeps the draw command numbers in send
    // order. Navigation packets (first byte kNavigationKind) and packets readDrawHead rejects are
    // skipped.
    std::vector<int> sentCommands() const
    {
        std::vector<int> commands;
        for (const auto& p : kernel.sent) {
            DrawHead h;
            if (p[0] != kNavigationKind && readDrawHead(p.data(), unsigned(p.size()), h))
                commands.push_back(h.command);
        }
        return commands;
    }
};

// Under the tests' fonts the web escort window gives each text its room, for the controller and
// for a follower.
TEST_F(Window, EveryTextOfTheWindowFitsItsControl)
{
    // The same fixture opens the window twice, first as controller and then as follower.
    for (int controller : {1, 0}) {
        open(controller);
        EXPECT_EQ(window->font().family(), QStringLiteral("Arial"));
        // textsCutOff lists the texts that do not fit their controls, so an empty list passes. The
        // role is streamed to show which pass failed.
        EXPECT_EQ(kvo::test::textsCutOff(window), std::vector<std::string>{}) << "controller " << controller;
    }
}

TEST_F(Window, AFollowerHasNoWorkingControls)
{
    open(0);
    EXPECT_FALSE(navigationEnabled());
    EXPECT_FALSE(window->urlBox()->isEnabled());
    EXPECT_FALSE(window->drawModeButton()->isEnabled());
    EXPECT_FALSE(anyToolEnabled());

    // Command 18 from the controller opens the overlay, but the follower's tools stay off.
    const auto enter = buildDrawPacket({kDrawMagic, DRAW_ENTER_MODE, 0, kDrawSlack, 0, 0, 0}, nullptr, 0);
    window->applyDrawPacket(enter.data(), unsigned(enter.size()));
    ASSERT_TRUE(window->hasOverlay());
    EXPECT_FALSE(anyToolEnabled());
    EXPECT_FALSE(window->drawModeButton()->isEnabled());

    // A follower's presses draw nothing.
    module.currentTool = TOOL_PEN;
    drag({10, 10}, {200, 200});
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
    EXPECT_TRUE(kernel.sent.empty());
}

TEST_F(Window, AFollowersGreyAddressBoxSaysOnlyTheCaptainLeads)
{
    // One string is checked against both the placeholder and the tooltip.
    const QString note = QStringLiteral("Only the captain can lead the Web Escort: you follow the captain's pages.");
    open(0);
    window->resize(640, 480);
    // The box is emptied so the placeholder is the text that appears in the screenshot.
    window->urlBox()->clear();
    EXPECT_FALSE(window->urlBox()->isEnabled());
    EXPECT_EQ(window->urlBox()->placeholderText(), note);
    EXPECT_EQ(window->urlBox()->toolTip(), note);
    // grab renders the widget offscreen, and a failed save fails the test.
    const QImage shot = window->grab().toImage();
    EXPECT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("web_escort_follower_address_box.png"))));

    // The captain's box works and needs no note; losing the lead brings it back.
    module.controller = 1;
    // ControllerChanged makes the window read module.controller again. Changing the field alone
    // updates nothing.
    manager->ControllerChanged();
    EXPECT_TRUE(window->urlBox()->isEnabled());
    EXPECT_TRUE(window->urlBox()->placeholderText().isEmpty());
    EXPECT_TRUE(window->urlBox()->toolTip().isEmpty());
    module.controller = 0;
    manager->ControllerChanged();
    EXPECT_EQ(window->urlBox()->placeholderText(), note);
}

// The program loads the browser window from its module beside the library when it is first
// opened; a test finds it there too.
TEST(BrowserModule, TheWindowComesFromTheModuleBesideTheLibrary)
{
    app();
    // A module that does not load says so in a box: answered here, and shown in the failure.
    kvo::ScriptedPrompter prompter;
    kvo::setPrompter(&prompter);
    QTemporaryDir dir;
    FakeKernel kernel;
    WescortModule module;
    module.kernel = &kernel;
    module.reset(dir.filePath("Kv_InitWebEscort.html").toStdString());
    // loadBrowserWindow is the factory the program uses, in place of the fixtures' lambdas.
    CWescortMngrWnd manager(0, module, loadBrowserWindow);
    manager.OpenDialog();
    kvo::setPrompter(nullptr);
    // gtest evaluates the streamed message only on failure, so asked()[0] is read only when a
    // prompt exists.
    ASSERT_TRUE(prompter.asked().empty()) << prompter.asked()[0].text;
    ASSERT_NE(manager.window(), nullptr);
    Dl_info info{};
    // The window's table of virtual functions is the module's.
    ASSERT_NE(dladdr(*reinterpret_cast<void**>(manager.window()), &info), 0);
    EXPECT_NE(std::string(info.dli_fname).find("libkvoWescortBrowser.so"), std::string::npos) << info.dli_fname;
    // Calls reach the loaded window through the manager, and closing clears manager.window().
    manager.ControllerChanged();
    manager.CloseDialog();
    EXPECT_EQ(manager.window(), nullptr);
}

TEST_F(Window, TheControllerEntersDrawModeOnceAndLeavesIt)
{
    open(1);
    EXPECT_TRUE(navigationEnabled());
    EXPECT_TRUE(window->urlBox()->isEnabled());
    // The tools stay off until Draw Mode is entered, even for the controller.
    EXPECT_FALSE(anyToolEnabled());
    window->drawModeButton()->click();
    ASSERT_TRUE(window->hasOverlay());
    EXPECT_FALSE(navigationEnabled());
    EXPECT_FALSE(window->urlBox()->isEnabled());
    EXPECT_TRUE(anyToolEnabled());
    EscortOverlay* first = window->overlay();
    // Entering a second time must keep the same overlay and add no page, so the page count stays
    // 1.
    window->enterDrawModeLocal(); // as command 18 would
    EXPECT_EQ(window->overlay(), first);
    EXPECT_EQ(module.store.GetPageCount(), 1);

    // A second click on the button leaves Draw Mode and removes the page. Only enter and leave
    // were sent, so the local re-entry sent nothing.
    window->drawModeButton()->click();
    EXPECT_FALSE(window->hasOverlay());
    EXPECT_EQ(module.store.GetPageCount(), 0);
    EXPECT_EQ(sentCommands(), (std::vector<int>{DRAW_ENTER_MODE, DRAW_LEAVE_MODE}));
}

TEST_F(Window, NeverSmallerThanFourHundredSquare)
{
    open(1);
    // Qt clamps a resize to the window's minimum size, so asking for 100×50 still leaves at least
    // 400×400.
    window->resize(100, 50);
    EXPECT_GE(window->width(), 400);
    EXPECT_GE(window->height(), 400);
}

TEST_F(Window, GesturesBecomeDrawingPackets)
{
    open(1);
    window->drawModeButton()->click();
    kvo::test::pumpPosted(); // the tool announcement the button posts
    // The button posts a tool announcement that would otherwise be counted with the gesture
    // packets, so it is delivered and then cleared.
    kernel.sent.clear();

    chooseTool(TOOL_RECTANGLE);
    // Draws a rectangle from (100,100) to (200,160).
    drag({100, 100}, {200, 160});
    ASSERT_EQ(module.store.GetBoardObjectCount(0), 1);
    const uint32_t id = module.store.objectAt(0, 0)->id();

    // Select it, drag it by (10, 20): the store moves it and the peers get command 1.
    chooseTool(TOOL_SELECT);
    // The press at (150,100) lands on the rectangle's top edge, and the drag moves it by (10,20):
    // left goes 100→110 and top 100→120.
    drag({150, 100}, {160, 120});
    const BoardObject* moved = module.store.FindBoardObject(0, id);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->i16(off::left), 110);
    EXPECT_EQ(moved->i16(off::top), 120);

    // Its handle makes it larger: command 16.
    drag({moved->i16(off::right) - 2, moved->i16(off::bottom) - 2}, {300, 300});
    EXPECT_EQ(module.store.FindBoardObject(0, id)->i16(off::right), 300);

    // A colour from the palette recolours the selection: command 4.
    ASSERT_TRUE(window->overlay()->HasSelection());
    window->palette()->SetCurrentColor(0x0000FF, 1);
    // The store records the palette's 0x0000FF as 0xFF. waitUntil keeps polling because the
    // recolour does not land before SetCurrentColor returns.
    kvo::test::waitUntil([&] { return DrawingStore::GetBoardObjectColor(module.store.FindBoardObject(0, id)) == 0xFF; });
    window->overlay()->DeleteSelection();
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 0);
    // One packet per gesture, in order: draw, move, resize, recolour, delete.
    EXPECT_EQ(sentCommands(), (std::vector<int>{DRAW_OBJECT, DRAW_MOVE, DRAW_RESIZE_SHAPE, DRAW_RECOLOUR, DRAW_DELETE}));
}

TEST_F(Window, AStrokeEndsAtTheLongestThePeersTake)
{
    open(1);
    window->drawModeButton()->click();
    kvo::test::pumpPosted();
    chooseTool(TOOL_PEN);
    kernel.sent.clear();
    QWidget* o = window->overlay();
    auto send = [o](QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, QPointF(at), o->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(o, &e);
    };
    send(QEvent::MouseButtonPress, {0, 0}, Qt::LeftButton);
    // The 1499 moves plus the press give 1500 points, more than the store keeps. x wraps at 1200
    // and y is i/2; for example, i=1200 gives (0,600).
    for (int i = 1; i < 1500; ++i)
        send(QEvent::MouseMove, {i % 1200, i / 2}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    ASSERT_EQ(module.store.GetBoardObjectCount(0), 1);
    EXPECT_EQ(module.store.objectAt(0, 0)->pointCount(), kMaxStrokePoints);
    // Pins the limit so a change to it shows up here as well as in the manager tests.
    EXPECT_EQ(kMaxStrokePoints, 1007);
    ASSERT_EQ(kernel.sent.size(), 1u) << "the whole stroke reached the kernel";
    // The whole clipped stroke fits in a single kernel message.
    EXPECT_LE(kernel.sent[0].size(), size_t(kKernelMessageLimit));
}

TEST_F(Window, TextsAreTypedInPlaceAndEditedUnderTheirOwnId)
{
    open(1);
    window->drawModeButton()->click();
    kvo::test::pumpPosted();
    kernel.sent.clear();
    chooseTool(TOOL_TEXT);
    // Only a release is sent, and it is enough to place or reopen a text box.
    auto click = [this](QPoint at) {
        QWidget* o = window->overlay();
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), o->mapToGlobal(QPointF(at)), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(o, &release);
    };
    // A click on an empty spot opens a new, empty text box there.
    click({300, 400});
    ASSERT_NE(window->overlay()->textBox(), nullptr);
    ASSERT_TRUE(window->overlay()->textBox()->isVisible());
    window->overlay()->textBox()->setPlainText("hello board");
    chooseTool(TOOL_PEN); // choosing a tool commits the text
    ASSERT_EQ(module.store.GetBoardObjectCount(0), 1);
    const BoardObject* text = module.store.objectAt(0, 0);
    EXPECT_EQ(text->kind(), KIND_TEXT);
    EXPECT_EQ(text->textAt(off::text, kTextField), "hello board");
    const uint32_t id = text->id();

    chooseTool(TOOL_TEXT);
    // A click two pixels inside the text's origin reopens that text with its contents.
    click({text->i16(off::textX) + 2, text->i16(off::textY) + 2});
    EXPECT_EQ(window->overlay()->textBox()->toPlainText(), "hello board");
    window->overlay()->textBox()->setPlainText("hello again");
    window->overlay()->CommitText();
    ASSERT_EQ(module.store.GetBoardObjectCount(0), 1) << "an edit replaces, it adds nothing";
    EXPECT_EQ(module.store.FindBoardObject(0, id)->textAt(off::text, kTextField), "hello again");
    // The first and the edited text went out under the same id, read from the object's id field
    // behind the draw head.
    ASSERT_EQ(kernel.sent.size(), 2u);
    for (const auto& p : kernel.sent)
        EXPECT_EQ(kvo::drawing::getU32(p.data(), kDrawHead + off::id), id);

    // An empty text is dropped.
    click({600, 600});
    window->overlay()->CommitText();
    EXPECT_EQ(module.store.GetBoardObjectCount(0), 1);
}

TEST_F(Window, ToolsMenuIsGreyOutsideDrawMode)
{
    open(1);
    QMenu* tools = nullptr;
    // The menu is found by its text, mnemonic ampersand included; tools stays null if nothing
    // matches.
    for (QAction* a : window->menuBar()->actions())
        if (a->text() == "Tools(&T)")
            tools = a->menu();
    ASSERT_NE(tools, nullptr);
    // The test emits aboutToShow before each check, as opening the menu would, and only then reads
    // the actions' states.
    emit tools->aboutToShow();
    for (QAction* a : tools->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    window->drawModeButton()->click();
    chooseTool(TOOL_TEXT);
    emit tools->aboutToShow();
    for (QAction* a : tools->actions()) {
        // After the text tool is chosen in Draw Mode, only the Font entry is required to be
        // enabled.
        if (a->text() == "Font(&O)") {
            EXPECT_TRUE(a->isEnabled());
        }
    }
}

} // namespace
} // namespace kvo::wescort
