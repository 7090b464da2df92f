/*
 * Runs the whiteboard window: it builds the skinned widgets, lays them out, and turns buttons,
 * keys and posted window messages into actions on the shared BoardModule. Most handlers take the
 * module's busy guard and do nothing when it is held. Changes the peers must see go out through
 * module_.messages as board ops. Whole-board pushes to every peer or to one newcomer are BoardPush
 * objects, stepped by a single timer. Closing goes through destroyBoard exactly once: it asks
 * about saving or keeps a recovery file, clears the module's lists and tells the parent window.
 */
#include "board_window.h"

#include "board_module.h"
#include "kvo/event_origin.h"
#include "kvo/paths.h"
#include "kvo/program_end.h"
#include "kvo/prompter.h"
#include "kvo/skin/skin_resources.h"
#include "kvo/wboard/board_window_messages.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QGuiApplication>

namespace kvo::wboard {

namespace {

struct ButtonSpec {
    const char* tooltip;
    int bitmap;
    QPoint at;
};
// Each entry gives a button's tooltip, skin bitmap and position in the client area; the {0, 0}
// entries are either hidden or placed by layoutChildren.
const ButtonSpec kButtons[CDlgClbrBoard::BTN_COUNT] = {
    {"Start Whiteboard", 1011, {0, 0}}, {"Font", 1012, {8, 209}},        {"Screen Capture", 1013, {0, 0}},
    {"Rotate Left", 1015, {8, 156}},    {"Rotate Right", 1016, {32, 156}}, {"Zoom In", 1010, {8, 178}},
    {"Zoom Out", 1014, {32, 178}},      {"Go First Page", 1004, {0, 0}}, {"Go Previous Page", 1003, {0, 0}},
    {"Go Next Page", 1007, {0, 0}},     {"Go Last Page", 1005, {0, 0}},  {"Add New Page", 1006, {0, 0}},
};

// Maps the keys keyCommand handles to virtual-key codes; letters and digits become their uppercase
// ASCII codes, and anything else becomes 0, which keyReleaseEvent passes on to QDialog.
int virtualKeyOf(const QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        break;
    }
    if (event->key() >= Qt::Key_A && event->key() <= Qt::Key_Z)
        return 'A' + (event->key() - Qt::Key_A);
    if (event->key() >= Qt::Key_0 && event->key() <= Qt::Key_9)
        return '0' + (event->key() - Qt::Key_0);
    return 0;
}

} // namespace

std::function<std::string(bool, const std::string&)> CDlgClbrBoard::fileDialog;

CBoardCommandButton::CBoardCommandButton(CDlgClbrBoard* owner, int index, QWidget* parent)
    : CSkinButton(parent), owner_(owner), index_(index)
{
}

void CBoardCommandButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The command runs only when the left button is released inside an enabled button, so a press
    // dragged off does nothing; the base class still receives the event.
    if (event->button() == Qt::LeftButton && isEnabled() && rect().contains(event->position().toPoint()))
        owner_->buttonAction(index_);
    CSkinButton::mouseReleaseEvent(event);
}

CPageNumberBox::CPageNumberBox(QWidget* parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("pageNumber"));
    setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(8);
    setFont(f);
}

void CPageNumberBox::showPage(int index)
{
    // shown_ remembers the index on display, so pageBoxEdited can tell a real edit from the same
    // number retyped.
    shown_ = index;
    setText(QString::number(index + 1));
}

void CPageNumberBox::keyReleaseEvent(QKeyEvent* event)
{
    QLineEdit::keyReleaseEvent(event);
    // The callback runs after the line edit has updated its text.
    if (keyReleased)
        keyReleased();
}

CDlgClbrBoard::CDlgClbrBoard(BoardModule& module) : module_(module)
{
    setObjectName(QStringLiteral("whiteboard"));
    setWindowTitle(QStringLiteral("Whiteboard"));
    // The window is not deleted by Qt on close; closeBoard and closeForProgram schedule its
    // deletion with deleteLater.
    setAttribute(Qt::WA_DeleteOnClose, false);
    hwnd_ = createWindow(this);
    // destroyBoard clears this pointer again, but only while it still points to this window.
    module_.window = this;
    create();
    initialise();
}

CDlgClbrBoard::~CDlgClbrBoard()
{
    if (pushTimer_)
        killTimer(pushTimer_);
    // destroyBoard runs here only if no close path has already run it.
    destroyWindow(hwnd_);
    // A closed board has let go of the module already, and may outlive it until its deferred
    // deletion runs.
    if (!destroyed_)
        destroyBoard();
}

void CDlgClbrBoard::create()
{
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(9);
    setFont(f);
    menuBar_ = new QMenuBar(this);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    // The client area's resizes drive layoutChildren, and the canvas and its viewport are filtered
    // for their keys.
    client_->installEventFilter(this);

    canvas_ = new CScrlViewClbrBoard(module_, client_);
    canvas_->installEventFilter(this);
    canvas_->viewport()->installEventFilter(this);
    // The canvas turns both rotate buttons on or off together through this callback.
    canvas_->setRotateEnabled = [this](bool on) {
        buttons_[BTN_ROTATE_LEFT]->setEnabled(on);
        buttons_[BTN_ROTATE_RIGHT]->setEnabled(on);
    };
    // A placed capture posts a status message with lParam 0, which clears the status text and
    // restores the window, and enables capture again.
    canvas_->imagePlaced = [this] {
        postMessage(hwnd_, WM_WBRDDLG_CAPTURE_STATUS, 0, 0);
        buttons_[BTN_CAPTURE]->setEnabled(true);
    };
    fileHost_ = new CFileHostWnd(client_, hwnd_);
    toolsHost_ = new CToolsHostWnd(client_, hwnd_);
    widthPicker_ = new CWidthPicker(client_, hwnd_);
    widthPicker_->setObjectName(QStringLiteral("widthPicker"));
    widthPicker_->setGeometry(6, 266, 50, 80);
    widthPicker_->LayoutSizeRects();
    palette_ = new CColorPaletteWnd(client_, hwnd_);
    palette_->setObjectName(QStringLiteral("palette"));
    palette_->Create(QRect(0, 600 - 55, 800, 55));
    palette_->BuildCells(14);
    for (int i = 0; i < BTN_COUNT; ++i) {
        auto* b = new CBoardCommandButton(this, i, client_);
        b->setObjectName(QStringLiteral("button%1").arg(i));
        b->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE | kvo::skin::WS_TABSTOP, kButtons[i].at.x(),
                  kButtons[i].at.y(), kButtons[i].bitmap, 4, 0, 12011, client_, 500057 + i);
        b->CreateToolTip(500057 + i, QString::fromUtf8(kButtons[i].tooltip));
        buttons_[std::size_t(i)] = b;
    }
    pageBox_ = new CPageNumberBox(client_);
    // Each key released in the page box is checked as a possible page jump.
    pageBox_->keyReleased = [this] { pageBoxEdited(); };
    statusBar_ = new QStatusBar(client_);
    statusBar_->setSizeGripEnabled(false);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setObjectName(QStringLiteral("statusText"));
    QFont statusFont(QStringLiteral("Arial"));
    statusFont.setPointSize(10);
    statusLabel_->setFont(statusFont);
    statusLabel_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    statusBar_->addWidget(statusLabel_, 1);
    autoRun_ = new QCheckBox(QStringLiteral("Auto Run"), client_);
    autoRun_->setObjectName(QStringLiteral("autoRun"));
    // The checkbox writes straight into module_.autoRun; initialise copies the module's value back
    // into it.
    connect(autoRun_, &QCheckBox::clicked, this, [this](bool on) { module_.autoRun = on ? 1 : 0; });
    buildMenu();
}

void CDlgClbrBoard::initialise()
{
    // Each insertion goes after the current last page, so the store ends with MAX_BOARD_PAGES
    // pages added after the clear.
    module_.store.ClearAllPages();
    for (int i = 0; i < MAX_BOARD_PAGES; ++i)
        module_.store.InsertPage(module_.store.GetPageCount() - 1, 1);
    module_.store.setCurrentPage(0);
    // Both are posted, so they run from the event loop after construction; lParam 0 keeps the
    // first page change from being announced to peers.
    postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 0);
    postMessage(hwnd_, WM_DRAWDLG_TOOL_SELECTED, 0, TOOL_SELECT);
    // From here on layoutChildren places the widgets, starting with the resize below.
    layoutReady_ = true;
    // An administrator loses Open, Print, Scan and the separator, and all tool commands from 200
    // to 209 (each tool's command is 200 plus its index).
    if (module_.selfAdministrator()) {
        for (int c : {kFileOpen, kFilePrint, kFileScan, kFileSeparator})
            fileHost_->EnableCommand(c, false);
        for (int c = 200; c <= 209; ++c)
            toolsHost_->EnableTool(c, false);
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int width = (screen ? screen->geometry().width() : 1024) - 140;
    // Example: a 1920-pixel-wide screen gives a width of 1780 and a height of 1780*287/210 = 2432;
    // without a primary screen the width starts from 1024.
    canvas_->SetBoardSize(width, width * 287 / 210);
    autoRun_->setChecked(module_.autoRun != 0);
    setMinimumSize(kMinWidth, kMinHeight);
    resize(800, 600);
}

void CDlgClbrBoard::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    const int menuHeight = menuBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), menuHeight);
    // The client area takes everything below the menu bar, and its resize event then lays out the
    // children.
    client_->setGeometry(0, menuHeight, width(), height() - menuHeight);
}

bool CDlgClbrBoard::eventFilter(QObject* watched, QEvent* event)
{
    const bool onCanvas = canvas_ && (watched == canvas_ || watched == canvas_->viewport());
    if (watched == client_ && event->type() == QEvent::Resize) {
        layoutChildren(client_->width(), client_->height());
    } else if (onCanvas && event->type() == QEvent::KeyRelease) {
        // Key releases on the canvas go to the window's own handler and stop there.
        keyReleaseEvent(static_cast<QKeyEvent*>(event));
        return true;
    } else if (onCanvas && event->type() == QEvent::KeyPress) {
        // The page keys are the board's own commands, not the scroll area's.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Delete)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgClbrBoard::layoutChildren(int cx, int cy)
{
    if (!layoutReady_)
        return;
    // Everything is placed at fixed offsets from the client's edges; with cx = 800 the Last button
    // sits at x 774, the page box at 730 and First at 686.
    canvas_->setGeometry(65, 0, cx - 70, cy - 60);
    palette_->setGeometry(55, cy - 65, 280, cy);
    for (int hidden : {BTN_START, BTN_CAPTURE, BTN_ADD_PAGE})
        buttons_[std::size_t(hidden)]->hide();
    buttons_[BTN_LAST]->setGeometry(cx - 26, cy - 55, 21, 21);
    buttons_[BTN_NEXT]->setGeometry(cx - 48, cy - 55, 21, 21);
    pageBox_->setGeometry(cx - 70, cy - 55, 21, 21);
    buttons_[BTN_PREVIOUS]->setGeometry(cx - 92, cy - 55, 21, 21);
    buttons_[BTN_FIRST]->setGeometry(cx - 114, cy - 55, 21, 21);
    // At least the place the layout gives, wide enough for its text in the font at hand.
    autoRun_->setGeometry(370, cy - 50, std::max(70, autoRun_->sizeHint().width()), 20);
    statusBar_->setGeometry(0, cy - 20, cx, 20);
}

QRect CDlgClbrBoard::limitSizing(QRect r, int edge)
{
    // Edges as the system numbers them: 1 left, 2 right, 3 top, 4 top-left, 5 top-right,
    // 6 bottom, 7 bottom-left, 8 bottom-right.
    if (r.width() < kMinWidth) {
        // When the width is too small, the dragged side moves and the opposite side stays.
        // Dragging the left edge (1) sets left to right - kMinWidth + 1, which leaves exactly
        // kMinWidth.
        if (edge == 2 || edge == 5 || edge == 6 || edge == 8)
            r.setRight(r.left() + kMinWidth - 1);
        else
            r.setLeft(r.right() - kMinWidth + 1);
    }
    if (r.height() < kMinHeight) {
        // When the height is too small, the edges listed here grow the bottom and every other edge
        // grows the top, again to exactly kMinHeight.
        if (edge == 2 || edge == 6 || edge == 7 || edge == 8)
            r.setBottom(r.top() + kMinHeight - 1);
        else
            r.setTop(r.bottom() - kMinHeight + 1);
    }
    return r;
}

void CDlgClbrBoard::setStatusText(const QString& text)
{
    statusText_ = text;
    statusLabel_->setText(text);
}

// ---- messages ----

intptr_t CDlgClbrBoard::onMessage(uint32_t message, uintptr_t, intptr_t lParam)
{
    // Returns 1 for a message it handled and 0 for any other.
    switch (message) {
    case WM_DRAWDLG_PAGE_CHANGED:
        pageChanged(lParam);
        break;
    case WM_DRAWDLG_TOOL_SELECTED:
        toolSelected(int(lParam));
        break;
    case WM_DRAWDLG_WIDTH_CHANGED:
        widthChanged();
        break;
    case WM_DRAWDLG_COLOR_CHANGED:
        colourChanged();
        break;
    case WM_WBRDDLG_TOGGLE_GRID:
        toggleGrid();
        break;
    case WM_WBRDDLG_PAGE_COMMAND:
        pageCommand(int(lParam));
        break;
    case WM_WBRDDLG_CAPTURE_ARMED:
        // When the busy guard is held elsewhere, the capture request is dropped.
        if (BoardBusyGuard lock{module_.busy}) {
            setStatusText(QString());
            canvas_->StartScreenCapture();
        }
        break;
    case WM_WBRDDLG_UNDO:
    case WM_WBRDDLG_REDO:
        undoRedo(message == WM_WBRDDLG_REDO);
        break;
    case WM_WBRDDLG_OPEN:
        command(cmd::kOpen);
        break;
    case WM_WBRDDLG_SAVE:
        command(cmd::kSave);
        break;
    case WM_WBRDDLG_PRINT:
        command(cmd::kPrint);
        break;
    case WM_WBRDDLG_SCANNER:
        command(cmd::kScanner);
        break;
    case WM_WBRDDLG_KEY:
        keyCommand(int(lParam));
        break;
    case WM_WBRDDLG_CAPTURE_STATUS:
        // lParam 1 sets the status text and any other value clears it; the window is then restored
        // by a posted RESTORE message.
        setStatusText(lParam == 1 ? QStringLiteral("...........2") : QString());
        postMessage(hwnd_, WM_WBRDDLG_RESTORE, 0, 0);
        break;
    case WM_WBRDDLG_RESTORE:
        if (!isMinimized() && !isMaximized())
            showNormal();
        activateWindow();
        canvas_->invalidate();
        break;
    default:
        return 0;
    }
    return 1;
}

void CDlgClbrBoard::pageChanged(intptr_t announce)
{
    // The guard is taken for the whole refresh; while it is held elsewhere, the page box and
    // buttons keep their old state.
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    DrawingStore& store = module_.store;
    const int page = store.currentPage();
    pageBox_->showPage(page);
    canvas_->ClearSelection();
    canvas_->invalidate();
    // The width and colour shown are read for the current tool on the new page, because the store
    // keeps them per page.
    widthPicker_->SetWidth(store.GetToolWidth(page, module_.currentTool));
    palette_->SetCurrentColor(store.GetToolColor(page, module_.currentTool), 0);
    // Both histories are emptied on every page change.
    module_.history.ClearUndo();
    module_.history.ClearRedo();
    for (int b = BTN_FIRST; b <= BTN_LAST; ++b)
        buttons_[std::size_t(b)]->setEnabled(true);
    // Example: on page 0 of 5, First and Previous are disabled; on page 4, Next and Last are; with
    // a single page, all four are.
    if (page == 0) {
        buttons_[BTN_FIRST]->setEnabled(false);
        buttons_[BTN_PREVIOUS]->setEnabled(false);
    }
    if (page == store.GetPageCount() - 1) {
        buttons_[BTN_NEXT]->setEnabled(false);
        buttons_[BTN_LAST]->setEnabled(false);
    }
    // Only lParam 1, as posted by navigate and pageBoxEdited, tells the peers; initialise and the
    // page commands post 0, and the page commands send their own op.
    if (announce == 1)
        module_.messages.SendBoardOp(OP_SELECT_PAGE, nullptr, page);
}

void CDlgClbrBoard::toolSelected(int tool)
{
    // Tool numbers run from 0 to 9; anything else is ignored.
    if (tool < 0 || tool > 9)
        return;
    // Delete is an action on the selection; the current tool stays.
    if (tool == TOOL_DELETE) {
        if (BoardBusyGuard lock{module_.busy}) {
            canvas_->DeleteSelection();
            canvas_->ClearSelection();
        }
        // The scanner and capture states are refreshed even when the guard refused the delete.
        refreshScannerAndCapture();
        return;
    }
    {
        BoardBusyGuard lock(module_.busy);
        if (!lock)
            return;
        const int previous = module_.currentTool;
        module_.currentTool = tool;
        canvas_->ClearSelection();
        const int page = module_.store.currentPage();
        // The select tool shows no width picker; text and the filled shapes show only a colour;
        // every other tool shows both its width and its colour.
        if (tool == TOOL_SELECT) {
            widthPicker_->hide();
        } else if (tool == TOOL_TEXT || tool == TOOL_FILLED_RECTANGLE || tool == TOOL_FILLED_ELLIPSE) {
            widthPicker_->hide();
            palette_->SetCurrentColor(module_.store.GetToolColor(page, tool), 0);
        } else {
            widthPicker_->SetWidth(module_.store.GetToolWidth(page, tool));
            widthPicker_->show();
            palette_->SetCurrentColor(module_.store.GetToolColor(page, tool), 0);
        }
        // The canvas is given the tool that was active before, so it can finish what that tool
        // left.
        canvas_->OnToolChanged(previous);
        const bool select = tool == TOOL_SELECT, text = tool == TOOL_TEXT;
        buttons_[BTN_START]->setEnabled(true);
        buttons_[BTN_FONT]->setEnabled(text);
        buttons_[BTN_CAPTURE]->setEnabled(true);
        buttons_[BTN_ROTATE_LEFT]->setEnabled(select);
        buttons_[BTN_ROTATE_RIGHT]->setEnabled(select);
        buttons_[BTN_ZOOM_IN]->setEnabled(!text);
        buttons_[BTN_ZOOM_OUT]->setEnabled(!text);
    }
    refreshScannerAndCapture();
    // Rotation turns back on whenever a selection survives the tool change.
    if (canvas_->HasSelection())
        canvas_->setRotateEnabled(true);
}

void CDlgClbrBoard::widthChanged()
{
    // The picked width is stored for the current tool on the current page.
    if (BoardBusyGuard lock{module_.busy})
        module_.store.SetToolWidth(module_.store.currentPage(), module_.currentTool, widthPicker_->GetWidth());
}

void CDlgClbrBoard::colourChanged()
{
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    const uint32_t c = palette_->GetCurrentColor();
    module_.store.SetToolColor(module_.store.currentPage(), module_.currentTool, c);
    // A picked colour also recolours the selection and is passed to text through the canvas.
    canvas_->RecolorSelection(c);
    canvas_->ApplyColorToText();
    canvas_->invalidate();
}

void CDlgClbrBoard::toggleGrid()
{
    canvas_->setGridOn(!canvas_->gridOn());
    // Peers get the grid state as a two-byte payload whose first byte is 1 for on.
    uint8_t flag[2] = {uint8_t(canvas_->gridOn() ? 1 : 0), 0};
    module_.messages.SendBoardOp(OP_GRID_LINES, flag, module_.store.currentPage());
}

void CDlgClbrBoard::SetZoomIndex(int index)
{
    // Accepts indices 0 to 2 and ignores the current one; unlike zoom, it changes only this window
    // and sends nothing to the peers.
    if (index < 0 || index > 2 || index == canvas_->zoomIndex())
        return;
    canvas_->setZoomIndex(index);
    toolsHost_->EnableTool(200 + TOOL_TEXT, index == 0);
}

void CDlgClbrBoard::zoom(int step)
{
    // The index stays between 0 and 2, and the op is sent even when the clamp leaves it unchanged,
    // for example zooming in at index 2.
    const int index = std::clamp(canvas_->zoomIndex() + step, 0, 2);
    canvas_->setZoomIndex(index);
    // The text tool is available only at zoom index 0.
    toolsHost_->EnableTool(200 + TOOL_TEXT, index == 0);
    uint8_t op[2] = {uint8_t(index), 0};
    module_.messages.SendBoardOp(OP_ZOOM, op, module_.store.currentPage());
}

void CDlgClbrBoard::ClearBoard()
{
    // Unlike clearLists, this leaves the clipboard alone and tells no peer.
    module_.store.ClearDeletedObjects();
    canvas_->ClearSelection();
    module_.store.ClearAllPages();
    module_.history.ClearUndo();
    module_.history.ClearRedo();
    canvas_->invalidate();
}

void CDlgClbrBoard::navigate(int button)
{
    DrawingStore& store = module_.store;
    const int count = store.GetPageCount(), page = store.currentPage();
    int target = -1;
    // Example: with 3 pages and page 2 shown, Next and Last find no target and return without
    // posting; Previous goes to 1.
    if (button == BTN_FIRST && page != 0 && count > 0)
        target = 0;
    else if (button == BTN_PREVIOUS && count >= 2 && page > 0)
        target = page - 1;
    else if (button == BTN_NEXT && count >= 2 && page != count - 1)
        target = page + 1;
    else if (button == BTN_LAST && count > 0 && page != count - 1)
        target = count - 1;
    if (target < 0)
        return;
    store.setCurrentPage(target);
    // lParam 1 makes pageChanged announce the new page to the peers.
    postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 1);
}

void CDlgClbrBoard::pageBoxEdited()
{
    // toInt gives 0 for text that is not a number, which fails the range check; the page then
    // stays, but the posted change still rewrites the box with the current page.
    const int number = pageBox_->text().toInt();
    if (number == pageBox_->shownIndex() + 1)
        return;
    if (number >= 1 && number <= module_.store.GetPageCount())
        module_.store.setCurrentPage(number - 1);
    postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 1);
}

void CDlgClbrBoard::pageCommand(int id)
{
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    DrawingStore& store = module_.store;
    const int page = store.currentPage();
    auto ask = [&](const char* text) {
        return prompter().messageBox(0, text, "kavuno", MB_ICONQUESTION | MB_YESNO) == IDYES;
    };
    auto clearHistory = [&] {
        module_.history.ClearUndo();
        module_.history.ClearRedo();
    };
    // Each command has two ids, and both run the same case.
    switch (id) {
    case cmd::kPageClear:
    case 32807:
        if (!ask("Do you want to delete the current page contents?"))
            return;
        // The page is emptied locally before the op is sent, so the local board and the peers'
        // boards change in the same order.
        store.ClearPage(page, 1);
        canvas_->ClearSelection();
        canvas_->invalidate();
        clearHistory();
        module_.messages.SendBoardOp(OP_CLEAR_PAGE, nullptr, page);
        break;
    case cmd::kPageDelete:
    case 32810:
        // Nothing is sent when the user answers no or the store refuses the delete.
        if (!ask("Do you want to delete the current page?") || !store.DeletePage(page))
            return;
        clearHistory();
        postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 0);
        module_.messages.SendBoardOp(OP_DELETE_PAGE, nullptr, page);
        break;
    case cmd::kPageInsert:
    case 32805:
        // The new page takes the current index, so setCurrentPage(page) shows the new, empty page.
        if (!store.InsertPage(page, 0))
            return;
        store.setCurrentPage(page);
        clearHistory();
        postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 0);
        module_.messages.SendBoardOp(OP_INSERT_PAGE, nullptr, page);
        break;
    case cmd::kPageAdd:
    case 32822:
        // The page goes after the last one; the op carries the current page index, not the new
        // page's.
        if (!store.InsertPage(store.GetPageCount() - 1, 1))
            return;
        clearHistory();
        postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 0);
        module_.messages.SendBoardOp(OP_APPEND_PAGE, nullptr, page);
        break;
    default:
        break;
    }
}

void CDlgClbrBoard::undoRedo(bool redo)
{
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    if (redo)
        module_.history.PerformRedo();
    else
        module_.history.PerformUndo();
    canvas_->ClearSelection();
    canvas_->invalidate();
}

void CDlgClbrBoard::selectAll()
{
    canvas_->ClearSelection();
    // The rectangle reaches 1000 units past every side of the board, so objects that hang off the
    // board are selected as well.
    canvas_->SelectObjectsInRect(-1000, -1000, canvas_->boardWidth() + 1000, canvas_->boardHeight() + 1000);
}

void CDlgClbrBoard::keyCommand(int vk)
{
    // An administrator's keys do nothing, and no canvas means no target.
    if (!canvas_ || module_.selfAdministrator())
        return;
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    switch (vk) {
    case VK_PRIOR:
    case VK_NEXT: {
        // Page Up and Page Down scroll by one viewport height.
        QScrollBar* bar = canvas_->verticalScrollBar();
        const int by = canvas_->viewport()->height();
        bar->setValue(bar->value() + (vk == VK_PRIOR ? -by : by));
        break;
    }
    case VK_DELETE:
        canvas_->DeleteSelection();
        canvas_->ClearSelection();
        break;
    case 'A':
        if (module_.currentTool == TOOL_SELECT)
            selectAll();
        break;
    case 'C':
    case 'X':
        // The flag is 1 for Ctrl+X (cut) and 0 for Ctrl+C (copy).
        canvas_->CopySelection(vk == 'X' ? 1 : 0);
        canvas_->ClearSelection();
        break;
    case 'V':
        canvas_->Paste();
        break;
    case 'Z':
    case 'R':
        // Ctrl+Z undoes and Ctrl+R redoes, as the menu messages do.
        if (vk == 'Z')
            module_.history.PerformUndo();
        else
            module_.history.PerformRedo();
        canvas_->ClearSelection();
        canvas_->invalidate();
        break;
    default:
        break;
    }
}

void CDlgClbrBoard::keyReleaseEvent(QKeyEvent* event)
{
    const int vk = virtualKeyOf(event);
    if (!vk)
        return QDialog::keyReleaseEvent(event);
    // Letters and digits act only with Ctrl held; the page keys and Delete act without it.
    if ((event->modifiers() & Qt::ControlModifier) || vk == VK_PRIOR || vk == VK_NEXT || vk == VK_DELETE)
        sendMessage(hwnd_, WM_WBRDDLG_KEY, 0, vk);
}

void CDlgClbrBoard::buttonAction(int index)
{
    switch (index) {
    case BTN_FONT:
        canvas_->ChooseFont();
        break;
    case BTN_CAPTURE:
        startScreenCapture();
        break;
    case BTN_ROTATE_LEFT:
        // A rotation of 270 degrees turns the selection left, and 90 turns it right.
        canvas_->RotateSelection(270);
        break;
    case BTN_ROTATE_RIGHT:
        canvas_->RotateSelection(90);
        break;
    case BTN_ZOOM_IN:
        zoom(1);
        break;
    case BTN_ZOOM_OUT:
        zoom(-1);
        break;
    case BTN_FIRST:
    case BTN_PREVIOUS:
    case BTN_NEXT:
    case BTN_LAST:
        navigate(index);
        break;
    case BTN_ADD_PAGE:
        // Adding a page is posted, so it runs through pageCommand under the busy guard.
        postMessage(hwnd_, WM_WBRDDLG_PAGE_COMMAND, 0, cmd::kPageAdd);
        break;
    default:
        break;
    }
}

void CDlgClbrBoard::refreshScannerAndCapture()
{
    if (module_.selfAdministrator())
        return;
    // Both are switched on first; a requested scan then disables both, and a running capture
    // disables only Scan.
    fileHost_->EnableCommand(kFileScan, true);
    buttons_[BTN_CAPTURE]->setEnabled(true);
    if (module_.scannerRequested) {
        fileHost_->EnableCommand(kFileScan, false);
        buttons_[BTN_CAPTURE]->setEnabled(false);
    }
    if (module_.captureRunning)
        fileHost_->EnableCommand(kFileScan, false);
}

// ---- closing ----

void CDlgClbrBoard::closeBoard()
{
    // When savePrompt returns false, the window stays open and the board is untouched.
    if (!savePrompt(true))
        return;
    destroyBoard();
    hide();
    deleteLater();
}

void CDlgClbrBoard::closeForProgram()
{
    // destroyed_ set here means an earlier close is still inside destroyBoard's question.
    if (destroyed_) {
        // Closed again while its closing still asks its question: that closing goes on once the
        // question returns and lets the window go then; letting it go now would free it under
        // the question. An end that comes meanwhile may never return to the question (the
        // process ends from inside its loop), so what nobody gave up is kept now.
        if (programEnding())
            keepRecovery();
        return;
    }
    // Unlike closeBoard, this closes without a question of its own; destroyBoard decides whether
    // to ask.
    destroyBoard();
    // A program that ends may be ending because its display went: the window then goes with
    // the others, untouched until then.
    if (!programEnding())
        hide();
    deleteLater();
}

void CDlgClbrBoard::accept() { closeBoard(); }
void CDlgClbrBoard::reject() { closeBoard(); }

void CDlgClbrBoard::closeEvent(QCloseEvent* event)
{
    // Qt's close is refused, so closeBoard alone decides whether the window goes.
    event->ignore();
    closeBoard();
}

void CDlgClbrBoard::destroyBoard()
{
    // Runs once; every later call, including the destructor's, returns here.
    if (destroyed_)
        return;
    destroyed_ = true;
    if (pushTimer_) {
        killTimer(pushTimer_);
        pushTimer_ = 0;
    }
    // The pushes are dropped first, so none sends any more after the lists are cleared below.
    push_.reset();
    newcomerPushes_.clear();
    // Closed by something outside the user (the server, a peer, a timer), the board cannot wait
    // for his answer: it asks nothing and keeps what is unsaved, as an ending program does.
    const bool userCanAnswer = !programEnding() && !fromOutsideNow();
    if (userCanAnswer) {
        savePrompt(false);
        // Answered: what the user did not save, he gave up.
        if (!programEnding())
            module_.setModified(false);
    }
    // Ending, or ended while the question stood (which then answered for the user), or closed
    // from outside: nobody gave the board up, so what is unsaved is kept.
    if (programEnding() || !userCanAnswer)
        keepRecovery();
    // What the room emptied and is still held outlives the window: it is tried now, and
    // again until the disk takes it.
    module_.keeper.tryNow();
    // The clipboard, deleted objects, selection, pages and both histories are emptied once
    // recovery has been dealt with.
    module_.clearLists();
    if (module_.uiParent)
        postMessage(module_.uiParent, WM_HUB_WBRD_CLOSED, 0, 0);
    if (module_.window == this)
        module_.window = nullptr;
}

void CDlgClbrBoard::startPushTimer()
{
    // One timer serves the push to every peer and all newcomer pushes, and it is started only if
    // none is running.
    if (!pushTimer_)
        pushTimer_ = startTimer(int(intervalMs(kBoardPushSpacing)));
}

bool CDlgClbrBoard::offerBoardTo(int slot)
{
    // Slots outside 0 to 8 are refused, the same range that leaveOut accepts.
    if (slot < 0 || slot > 8)
        return false;
    // A member who connects again in the same slot (or another member in it) starts afresh.
    std::erase_if(newcomerPushes_, [slot](const std::unique_ptr<BoardPush>& p) { return p->slot() == slot; });
    // The rest of a push to every peer would add its objects to the board the newcomer is
    // given now, or empty its pages again.
    if (push_)
        push_->leaveOut(slot);
    // The slot is given and replaces is left at its default of true, so the newcomer's pages are
    // shaped like this board's first.
    auto push = std::make_unique<BoardPush>(module_.store, module_.link, slot);
    push->followChangesOf(module_.messages);
    // The page messages and the first bundle go out at once, and the push is kept only when more
    // remains to send.
    if (push->sendNextBundle()) {
        newcomerPushes_.push_back(std::move(push));
        startPushTimer();
    }
    // True whenever the slot was valid, even when the whole board fitted in the first bundle.
    return true;
}

void CDlgClbrBoard::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != pushTimer_)
        return QDialog::timerEvent(event);
    // The push to every peer is dropped once its last bundle has gone.
    if (push_ && !push_->sendNextBundle())
        push_.reset();
    // Each newcomer push sends one bundle per tick and is removed when nothing remains.
    std::erase_if(newcomerPushes_, [](const std::unique_ptr<BoardPush>& p) { return !p->sendNextBundle(); });
    // With no push left, the timer stops; startPushTimer starts it again on demand.
    if (!push_ && newcomerPushes_.empty()) {
        killTimer(pushTimer_);
        pushTimer_ = 0;
    }
}

int boardNewcomer(BoardModule& module, int slot)
{
    // Returns 0 when this member is not the board owner and 1 when the window is missing or
    // hidden; otherwise it returns what SendBoardOp returns.
    if (!module.boardOwner)
        return 0;
    if (!module.window || !module.window->isVisible())
        return 1;
    // Its pages are shaped before the announcement reaches it: adding pages moves a board's
    // current page.
    module.window->offerBoardTo(slot);
    // Announcing the current page afterwards puts the newcomer on the page shown here.
    return module.messages.SendBoardOp(OP_SELECT_PAGE, nullptr, module.store.currentPage());
}

} // namespace kvo::wboard
