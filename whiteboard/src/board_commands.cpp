// The board window's menu, its commands, and the opening, saving and closing of board files.
#include "board_module.h"
#include "board_recovery.h"
#include "board_window.h"
#include "kvo/debug.h"
#include "kvo/outside_boxes.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/wave_file.h"
#include "kvo/wboard/board_window_messages.h"
#include "wbd_file.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvo::wboard {

namespace {

// One row of a popup table: the label holds its mnemonic after "&", and an id of 0 makes buildMenu
// add a separator instead of an action.
struct MenuItem {
    const char* label;
    int id; // 0: a separator
};

// Each table lists one popup's items in display order. The id goes into the action's data, so
// actionOf can find the item later and command receives it when the item is triggered. Several
// items are removed again when their menu opens.
const MenuItem kFileMenu[] = {{"New", cmd::kNew},       {"Open(&O)", cmd::kOpen},       {"Save(&S)", cmd::kSave},
                              {"Save As...(&A)", cmd::kSaveAs}, {"Ptint(&P)", cmd::kPrint},
                              {"Scanner(&C)           ", cmd::kScanner}, {"", 0}, {"Exit(&X)", cmd::kExit}};
const MenuItem kEditMenu[] = {{"Delete(&D)", cmd::kDelete},         {"Undo(&U)", cmd::kUndo},
                              {"Redo(&B)", cmd::kRedo},             {"Cut(&T)", cmd::kCut},
                              {"Copy(&C)", cmd::kCopy},             {"Paste(&P)", cmd::kPaste},
                              {"Select All(&L)", cmd::kSelectAll},  {"Front(&R)", cmd::kFront},
                              {"Back(&E)", cmd::kBack},             {"", 0},
                              {"Page Clear(&A)", cmd::kPageClear},  {"Page Delete(&G)", cmd::kPageDelete},
                              {"Page Insert(&I)", cmd::kPageInsert}, {"Page Add(&N)", cmd::kPageAdd},
                              {"Edit Title(&H)", cmd::kEditTitle}};
const MenuItem kViewMenu[] = {{"Mouse Point(&M)", cmd::kMousePoint}, {"Grid Line(&G)", cmd::kGridLine},
                              {"Zoon In(&Z)", cmd::kZoomIn},         {"Zoom Out(&X)", cmd::kZoomOut}};
const MenuItem kToolsMenu[] = {{"Select(&S)", cmd::kToolSelect},
                               {"Delete(&A)", cmd::kToolDelete},
                               {"Color Drawing(&H)", cmd::kToolHighlighter},
                               {"Pen Drawing(&P)", cmd::kToolPen},
                               {"Draw Line(&L)", cmd::kToolLine},
                               {"Text(&T)", cmd::kToolText},
                               {"Rectangle(&R)", cmd::kToolRectangle},
                               {"Filled Rectangle(&F)", cmd::kToolFilledRectangle},
                               {"Draw Ellipse(&U)", cmd::kToolEllipse},
                               {"Draw Filled Ellipse(&D)", cmd::kToolFilledEllipse},
                               {"Screen Capture", cmd::kScreenCapture},
                               {"Rotate Left", cmd::kRotateLeft},
                               {"Rotate Right", cmd::kRotateRight},
                               {"", 0},
                               {"Color(&C)", cmd::kColor},
                               {"Font(&O)", cmd::kFont}};
const MenuItem kOptionsMenu[] = {{"Auto Run", cmd::kAutoRun}};

// The tool a Tools menu item selects.
int toolOfCommand(int id)
{
    // Only the items that pick a drawing tool map to a tool. Every other id, including Delete,
    // Screen Capture, the rotations, Color and Font, gives -1, which command reads as "not a tool"
    // and the Tools menu reads as "not checkable".
    switch (id) {
    case cmd::kToolSelect: return TOOL_SELECT;
    case cmd::kToolText: return TOOL_TEXT;
    case cmd::kToolHighlighter: return TOOL_HIGHLIGHTER;
    case cmd::kToolPen: return TOOL_PEN;
    case cmd::kToolLine: return TOOL_LINE;
    case cmd::kToolRectangle: return TOOL_RECTANGLE;
    case cmd::kToolFilledRectangle: return TOOL_FILLED_RECTANGLE;
    case cmd::kToolEllipse: return TOOL_ELLIPSE;
    case cmd::kToolFilledEllipse: return TOOL_FILLED_ELLIPSE;
    default: return -1;
    }
}

// Looks an item up by the command id stored in its data. Returns null when the item was never
// added or has already been removed, so callers skip it.
QAction* actionOf(QMenu* menu, int id)
{
    for (QAction* a : menu->actions())
        if (a->data().toInt() == id)
            return a;
    return nullptr;
}

// Ids that are no longer in the menu are skipped, so the calls made at every opening change
// nothing after the first removal.
void removeItems(QMenu* menu, std::initializer_list<int> ids)
{
    for (int id : ids)
        if (QAction* a = actionOf(menu, id))
            menu->removeAction(a);
}

// Does nothing when the id is not in the menu, for example because it was removed at an earlier
// opening.
void enable(QMenu* menu, int id, bool on)
{
    if (QAction* a = actionOf(menu, id))
        a->setEnabled(on);
}

// Both separators count, so "C:\boards\plan.wbd" gives "plan.wbd". A path with neither separator
// comes back whole.
std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Errors from create_directories land in ec and are not checked, so the folder path is returned
// whether or not it could be made.
std::string whiteboardFolder()
{
    const std::string folder = GetProgramPath(FOLDER_WHITEBOARD);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return folder;
}

// An empty result means the user cancelled. When the fileDialog hook is set, it replaces both Qt
// dialogs and its answer is returned unchanged, without the extension rule below.
std::string askForBoardFile(bool save, const std::string& folder, QWidget* parent)
{
    if (CDlgClbrBoard::fileDialog)
        return CDlgClbrBoard::fileDialog(save, folder);
    const QString filter = QStringLiteral("Whiteboard (*.wbd)");
    QString path = save ? QFileDialog::getSaveFileName(parent, QStringLiteral("Save"), QString::fromStdString(folder), filter)
                        : QFileDialog::getOpenFileName(parent, QStringLiteral("Open"), QString::fromStdString(folder), filter);
    // Only a save adds the extension: "plan" becomes "plan.wbd", while "PLAN.WBD" is kept as typed
    // because the test ignores case.
    if (save && !path.isEmpty() && !path.endsWith(QStringLiteral(".wbd"), Qt::CaseInsensitive))
        path += QStringLiteral(".wbd");
    return path.toStdString();
}

} // namespace

// Builds one popup per table and connects each action's trigger to command with its id. The
// enabled, checked and removed state of the items is not fixed here; it is worked out again every
// time a popup is about to show.
void CDlgClbrBoard::buildMenu()
{
    struct Popup {
        const char* title;
        const MenuItem* items;
        std::size_t count;
    };
    const Popup popups[] = {{"File(&F)", kFileMenu, std::size(kFileMenu)},
                            {"Edit(&E)", kEditMenu, std::size(kEditMenu)},
                            {"View(&V)", kViewMenu, std::size(kViewMenu)},
                            {"Tools(&T)", kToolsMenu, std::size(kToolsMenu)},
                            {"Options(&O)", kOptionsMenu, std::size(kOptionsMenu)}};
    for (const Popup& popup : popups) {
        QMenu* menu = menuBar_->addMenu(QString::fromUtf8(popup.title).replace(QStringLiteral("(&"), QStringLiteral("(&")));
        // The object name is the title up to "(", so "File(&F)" gives "File". The aboutToShow
        // handler compares against that name to know which popup it is refreshing.
        menu->setObjectName(QString::fromUtf8(popup.title).left(QString::fromUtf8(popup.title).indexOf(u'(')));
        for (std::size_t i = 0; i < popup.count; ++i) {
            if (!popup.items[i].id) {
                menu->addSeparator();
                continue;
            }
            QAction* a = menu->addAction(QString::fromUtf8(popup.items[i].label));
            a->setData(popup.items[i].id);
            const int id = popup.items[i].id;
            // The id is copied into the lambda, so each action keeps its own command after the
            // loop moves on.
            connect(a, &QAction::triggered, this, [this, id] { command(id); });
        }
        const QString name = menu->objectName();
        // Selection, tool and page contents are read at each opening, so the items always match
        // the board as it is when the menu drops down.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, name] {
            const bool hasSelection = canvas_->HasSelection();
            const int tool = module_.currentTool;
            // This looks at the current page only, while Save and Save As look at every page
            // through anyPageHasObjects.
            const bool pageHasObjects = module_.store.GetBoardObjectCount(module_.store.currentPage()) > 0;
            if (name == QStringLiteral("File")) {
                enable(menu, cmd::kSave, module_.anyPageHasObjects());
                enable(menu, cmd::kSaveAs, module_.anyPageHasObjects());
                removeItems(menu, {cmd::kNew, cmd::kPrint, cmd::kScanner});
            } else if (name == QStringLiteral("Edit")) {
                enable(menu, cmd::kDelete, hasSelection);
                enable(menu, cmd::kCut, hasSelection);
                enable(menu, cmd::kCopy, hasSelection);
                enable(menu, cmd::kPaste, module_.history.HasClipboardObjects() != 0);
                enable(menu, cmd::kSelectAll, pageHasObjects && tool == TOOL_SELECT);
                enable(menu, cmd::kPageClear, pageHasObjects);
                removeItems(menu, {cmd::kUndo, cmd::kRedo, cmd::kFront, cmd::kBack, cmd::kPageDelete,
                                   cmd::kPageInsert, cmd::kPageAdd, cmd::kEditTitle});
            } else if (name == QStringLiteral("View")) {
                enable(menu, cmd::kZoomIn, tool != TOOL_TEXT);
                enable(menu, cmd::kZoomOut, tool != TOOL_TEXT);
                removeItems(menu, {cmd::kMousePoint, cmd::kGridLine});
            } else if (name == QStringLiteral("Tools")) {
                // An item is checkable only when it maps to a tool, and only the current tool's
                // item is checked. Color, Font and the other commands stay plain actions.
                for (QAction* a : menu->actions()) {
                    const int t = toolOfCommand(a->data().toInt());
                    a->setCheckable(t >= 0);
                    a->setChecked(t >= 0 && t == tool);
                }
                // Color is enabled for any drawing tool, in select mode only while something is
                // selected, and never in text mode.
                enable(menu, cmd::kColor, (tool != TOOL_SELECT || hasSelection) && tool != TOOL_TEXT);
                enable(menu, cmd::kFont, tool == TOOL_TEXT);
                enable(menu, cmd::kRotateLeft, tool == TOOL_SELECT);
                enable(menu, cmd::kRotateRight, tool == TOOL_SELECT);
                // Text is offered only at the first zoom step, index 0.
                enable(menu, cmd::kToolText, canvas_->zoomIndex() == 0);
                removeItems(menu, {cmd::kScreenCapture});
            } else if (name == QStringLiteral("Options")) {
                // kOptionsMenu holds kAutoRun and nothing removes it, so the lookup finds the
                // action.
                QAction* a = actionOf(menu, cmd::kAutoRun);
                a->setCheckable(true);
                a->setChecked(module_.autoRun != 0);
            }
        });
    }
}

// Tool items are handled first and return early. Most editing commands run only when
// BoardBusyGuard obtains module_.busy; when it is already held, the command is dropped without a
// message.
void CDlgClbrBoard::command(int id)
{
    if (const int tool = toolOfCommand(id); tool >= 0) {
        toolsHost_->SelectTool(tool);
        return;
    }
    switch (id) {
    case cmd::kOpen:
        openBoard();
        return;
    case cmd::kSave:
        if (BoardBusyGuard lock{module_.busy}; lock && module_.anyPageHasObjects())
            saveBoard();
        return;
    case cmd::kSaveAs:
        // Forgetting the path and marking the board modified stops saveBoard from returning early
        // and makes it ask for a new name. If the user cancels, filePath_ stays empty and the
        // board stays modified.
        if (BoardBusyGuard lock{module_.busy}; lock && module_.anyPageHasObjects()) {
            filePath_.clear();
            module_.setModified(true);
            saveBoard();
        }
        return;
    case cmd::kPrint:
        if (BoardBusyGuard lock{module_.busy})
            printBoard();
        return;
    case cmd::kScanner:
        scanner();
        return;
    case cmd::kNew:
        newBoard();
        return;
    case cmd::kExit:
        closeBoard();
        return;
    case cmd::kDelete:
        if (BoardBusyGuard lock{module_.busy}) {
            // The selection is emptied after the delete, and also when nothing was selected.
            canvas_->DeleteSelection();
            canvas_->ClearSelection();
        }
        return;
    case cmd::kToolDelete:
        canvas_->DeleteSelection();
        canvas_->ClearSelection();
        return;
    case cmd::kUndo:
        // Undo and redo are posted to the window and handled later in its message loop, not inside
        // this call.
        postMessage(hwnd_, WM_WBRDDLG_UNDO, 0, 0);
        return;
    case cmd::kRedo:
        postMessage(hwnd_, WM_WBRDDLG_REDO, 0, 0);
        return;
    case cmd::kCut:
    case cmd::kCopy:
        if (BoardBusyGuard lock{module_.busy}) {
            canvas_->CopySelection(id == cmd::kCut ? 1 : 0);
            canvas_->ClearSelection();
        }
        return;
    case cmd::kPaste:
        if (BoardBusyGuard lock{module_.busy})
            canvas_->Paste();
        return;
    case cmd::kSelectAll:
        if (BoardBusyGuard lock{module_.busy})
            selectAll();
        return;
    case cmd::kFront:
    case cmd::kBack:
        if (BoardBusyGuard lock{module_.busy})
            canvas_->ReorderSelection(id == cmd::kFront ? 1 : 0);
        return;
    case cmd::kPageClear:
    case cmd::kPageDelete:
    case cmd::kPageInsert:
    case cmd::kPageAdd:
        // The four page commands share one message; lParam carries the command id that tells them
        // apart.
        postMessage(hwnd_, WM_WBRDDLG_PAGE_COMMAND, 0, id);
        return;
    case cmd::kGridLine:
        postMessage(hwnd_, WM_WBRDDLG_TOGGLE_GRID, 0, 0);
        return;
    case cmd::kZoomIn:
    case cmd::kZoomOut:
        zoom(id == cmd::kZoomIn ? 1 : -1);
        return;
    case cmd::kScreenCapture:
        startScreenCapture();
        return;
    case cmd::kRotateLeft:
    case cmd::kRotateRight:
        // Left turns by 90 degrees and right by 270, which is a quarter turn the other way.
        canvas_->RotateSelection(id == cmd::kRotateLeft ? 90 : 270);
        return;
    case cmd::kColor: {
        const QColor chosen = QColorDialog::getColor(colourOf(palette_->GetCurrentColor()), this);
        if (chosen.isValid())
            palette_->SetCurrentColor(uint32_t(chosen.red() | chosen.green() << 8 | chosen.blue() << 16), 1);
        return;
    }
    case cmd::kFont:
        canvas_->ChooseFont();
        return;
    case cmd::kAutoRun:
        // Toggles between 0 and 1 and mirrors the new state on the Auto Run check box.
        module_.autoRun = module_.autoRun ? 0 : 1;
        autoRun_->setChecked(module_.autoRun != 0);
        return;
    default:
        return;
    }
}

// Returns true when there is nothing to save or the write succeeded, and false when the dialog is
// cancelled or the write fails. A chosen path stays in filePath_ even after a failed write, so the
// next Save tries it again without asking.
bool CDlgClbrBoard::saveBoard()
{
    if (!module_.boardModified())
        return true;
    if (filePath_.empty()) {
        const std::string chosen = askForBoardFile(true, whiteboardFolder(), this);
        if (chosen.empty())
            return false;
        filePath_ = chosen;
    }
    if (!SaveWbdFile(module_.store, &module_.pictures, filePath_)) {
        // The board stays modified, so closing asks again instead of losing it.
        char text[1200];
        std::snprintf(text, sizeof text, "The board could not be saved to %s.", filePath_.c_str());
        prompter().messageBox(0, text, "kavuno", MB_OK | MB_ICONERROR);
        return false;
    }
    module_.setModified(false);
    return true;
}

std::vector<std::string> CDlgClbrBoard::keepingFolders() const
{
    // Beside the board's own file; where that folder takes nothing, in the board folder, then
    // the program's own folder, then the home folder.
    std::vector<std::string> folders{whiteboardFolder(), programRoot()};
    // HOME is added only when it is set and not empty.
    if (const char* home = std::getenv("HOME"); home && *home)
        folders.emplace_back(home);
    return folders;
}

std::string CDlgClbrBoard::keepBoardAside()
{
    // The saver writes the whole store and its pictures to each candidate path that
    // keepRecoveredBoard tries, and a nonzero SaveWbdFile result counts as kept. An empty return
    // means no candidate took the file.
    return keepRecoveredBoard(filePath_, keepingFolders(), [this](const std::string& candidate) {
        return SaveWbdFile(module_.store, &module_.pictures, candidate) != 0;
    });
}

void CDlgClbrBoard::keepRecovery()
{
    // A board with nothing drawn is simply marked unmodified, so nothing is written or recorded.
    if (!module_.boardModified() || !module_.anyPageHasObjects()) {
        module_.setModified(false); // nothing drawn: nothing to keep
        return;
    }
    const std::string path = keepBoardAside();
    if (path.empty()) {
        // Still unsaved: a bound that ends the process now says so.
        debugOutput("whiteboard: the unsaved board could not be kept\n");
        return;
    }
    module_.setModified(false);
    // The kept path is noted in the user ini file in the config folder, and the flag is cleared
    // only once the file exists.
    noteRecoveredBoard(path, GetProgramPath(FOLDER_CONFIG) + "kavuno_user.ini");
    debugOutput("whiteboard: the unsaved board was kept in %s\n", path.c_str());
}

void CDlgClbrBoard::keepBeforeEmptied()
{
    // takeOwnWork also empties the list of unsaved marks, so a second call before anything new is
    // drawn returns here with nothing to keep.
    const std::vector<OwnWorkPage> work = module_.messages.takeOwnWork();
    if (work.empty())
        return;
    module_.keeper.keep(work, &module_.pictures, {filePath_, keepingFolders()});
}

// True means the caller may go on. With withCancel false this always returns true, even when the
// save fails. Only a Yes whose save fails, or Cancel, returns false.
bool CDlgClbrBoard::savePrompt(bool withCancel, bool closing)
{
    if (!module_.boardModified() || !module_.anyPageHasObjects())
        return true;
    // A board never saved is shown as "noname.wbd".
    const std::string name = filePath_.empty() ? "noname.wbd" : baseName(filePath_);
    char text[1200];
    std::snprintf(text, sizeof text, "Do you want to save the current file(%s) ?", name.c_str());
    const int answer =
        prompter().messageBox(0, text, "kavuno", MB_ICONQUESTION | (withCancel ? MB_YESNOCANCEL : MB_YESNO));
    if (answer == IDCANCEL && withCancel)
        return false;
    if (answer == IDYES && !saveBoard() && withCancel)
        return false; // an unsaved board is not given up behind the user's back
    // Only a board about to close is given up here; Open and New clear the flag once they have
    // replaced the drawing, so a cancelled file dialog leaves it unsaved and asked about again.
    if (withCancel && closing)
        module_.setModified(false);
    return true;
}

void CDlgClbrBoard::openBoard()
{
    BoardBusyGuard lock(module_.busy);
    if (!lock)
        return;
    // The prompt comes before the file dialog, so Cancel leaves the current board untouched.
    if (module_.boardModified() && module_.anyPageHasObjects() && !savePrompt(true, false))
        return;
    const std::string path = askForBoardFile(false, whiteboardFolder(), this);
    if (path.empty())
        return;
    // The file is read and judged before the board is emptied: a file that cannot be read or is
    // not a board file leaves the board, its file name and the file as they were.
    const auto bytes = readWholeFile(path);
    if (!bytes || !isBoardFile(path, *bytes)) {
        char text[1200];
        std::snprintf(text, sizeof text,
                      bytes ? "%s is not a board file (*.wbd), so it was not opened." : "The board file %s could not be read.",
                      path.c_str());
        prompter().messageBox(0, text, "kavuno", MB_OK | MB_ICONERROR);
        return;
    }
    // Deleted objects, selection, pages and both histories are cleared before the load, so no undo
    // step or selection can refer to the old board.
    module_.store.ClearDeletedObjects();
    canvas_->ClearSelection();
    module_.store.ClearAllPages();
    module_.history.ClearUndo();
    module_.history.ClearRedo();
    // After ClearAllPages, MAX_BOARD_PAGES empty pages are each inserted at GetPageCount() - 1,
    // before loadWbd reads the file into the store.
    for (int i = 0; i < MAX_BOARD_PAGES; ++i)
        module_.store.InsertPage(module_.store.GetPageCount() - 1, 1);
    loadWbd(module_.store, *bytes, &module_.pictures);
    filePath_ = path;
    module_.store.setCurrentPage(module_.store.GetPageCount() - 1);
    module_.store.setCurrentPage(0);
    // Page 0 ends up current, and the window hears of the page change through a posted message.
    postMessage(hwnd_, WM_DRAWDLG_PAGE_CHANGED, 0, 1);
    // The push to every peer reaches those who have just connected too: their own pushes, which
    // would go on with the board that was replaced, end here. Only the room's board owner
    // replaces the peers' boards; another member's file is added to theirs.
    newcomerPushes_.clear();
    // The new push follows the board's messages, so drawing done while it runs reaches it. When
    // the first bundle cannot be sent, the push is dropped and no timer starts.
    push_ = std::make_unique<BoardPush>(module_.store, module_.link, kEveryPeer, module_.boardOwner != 0);
    push_->followChangesOf(module_.messages);
    if (push_->sendNextBundle())
        startPushTimer();
    else
        push_.reset();
    // Cleared only after the load, when the board matches the file on disk.
    module_.setModified(false);
    canvas_->invalidate();
}

void CDlgClbrBoard::newBoard()
{
    BoardBusyGuard lock(module_.busy);
    // savePrompt runs only once the busy lock is held, so no other command can change the board
    // while the question is open.
    if (!lock || !savePrompt(true, false))
        return;
    filePath_.clear();
    module_.store.ClearDeletedObjects();
    canvas_->ClearSelection();
    module_.store.ClearAllPages();
    module_.history.ClearUndo();
    module_.history.ClearRedo();
    // The new board starts with the grid off and a single page inserted at -1.
    canvas_->setGridOn(false);
    module_.store.InsertPage(-1, 1);
    module_.setModified(false);
}

void CDlgClbrBoard::scanner()
{
    // The request flag stays set here, so repeated choices send the hub one request. Without
    // uiParent, nothing is posted, but the scanner and capture state is still refreshed.
    if (module_.scannerRequested)
        return;
    module_.scannerRequested = 1;
    if (module_.uiParent)
        postMessage(module_.uiParent, WM_HUB_WBRD_SCANNER, 0, 1);
    refreshScannerAndCapture();
}

} // namespace kvo::wboard
