#pragma once
// The whiteboard's main window: the canvas, the tool panels, the command buttons, the page
// number box, the status line and "Auto Run". It turns its messages, menu commands, button
// clicks and keys into operations on the board, announces page-level changes to the peers and
// opens, saves and prints boards. One exists at a time. Owner: the user-interface thread.
#include "board_canvas.h"
#include "board_messages.h"
#include "board_push.h"
#include "drawing_keeper.h"
#include "kvo/skin/skin_button.h"
#include "kvo/drawing/tool_panels.h"
#include "drawing_kit.h"
#include "kvo/window.h"

#include <QDialog>
#include <QLineEdit>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;

namespace kvo::wboard {

struct BoardModule;

class CDlgClbrBoard;

// Menu and command ids.
namespace cmd {
inline constexpr int kNew = 32772, kOpen = 32773, kSave = 32774, kSaveAs = 32771, kPrint = 32786, kScanner = 32787,
                     kExit = 32800;
inline constexpr int kDelete = 32775, kUndo = 32776, kRedo = 32823, kCut = 32777, kCopy = 32778, kPaste = 32779,
                     kSelectAll = 32780, kFront = 32781, kBack = 32782, kPageClear = 32783, kPageDelete = 32784,
                     kPageInsert = 32785, kPageAdd = 32821, kEditTitle = 32809;
inline constexpr int kMousePoint = 32811, kGridLine = 32812, kZoomIn = 32813, kZoomOut = 32814;
inline constexpr int kToolSelect = 32788, kToolDelete = 32789, kToolText = 32790, kToolHighlighter = 32791,
                     kToolPen = 32792, kToolLine = 32793, kToolRectangle = 32794, kToolFilledRectangle = 32795,
                     kToolEllipse = 32796, kToolFilledEllipse = 32797, kScreenCapture = 32816, kRotateLeft = 32817,
                     kRotateRight = 32818, kColor = 32798, kFont = 32799;
inline constexpr int kAutoRun = 32824;
} // namespace cmd

// Virtual keys of the key command.
inline constexpr int VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_DELETE = 0x2E;

class CBoardCommandButton : public CSkinButton {
public:
    CBoardCommandButton(CDlgClbrBoard* owner, int index, QWidget* parent);
    int index() const { return index_; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    CDlgClbrBoard* owner_;
    int index_;
};

class CPageNumberBox : public QLineEdit {
public:
    explicit CPageNumberBox(QWidget* parent);
    void showPage(int index);
    int shownIndex() const { return shown_; }
    std::function<void()> keyReleased;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    int shown_ = 0;
};

class CDlgClbrBoard : public QDialog, public MessageTarget {
public:
    static constexpr int kMinWidth = 600, kMinHeight = 540;
    enum Button { BTN_START, BTN_FONT, BTN_CAPTURE, BTN_ROTATE_LEFT, BTN_ROTATE_RIGHT, BTN_ZOOM_IN, BTN_ZOOM_OUT,
                  BTN_FIRST, BTN_PREVIOUS, BTN_NEXT, BTN_LAST, BTN_ADD_PAGE, BTN_COUNT };

    explicit CDlgClbrBoard(BoardModule& module);
    ~CDlgClbrBoard() override;

    KvoHWnd hwnd() const { return hwnd_; }
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    CScrlViewClbrBoard* canvas() const { return canvas_; }
    CToolsHostWnd* toolsHost() const { return toolsHost_; }
    CFileHostWnd* fileHost() const { return fileHost_; }
    CWidthPicker* widthPicker() const { return widthPicker_; }
    CColorPaletteWnd* palette() const { return palette_; }
    CBoardCommandButton* button(int index) const { return buttons_[std::size_t(index)]; }
    CPageNumberBox* pageBox() const { return pageBox_; }
    QCheckBox* autoRunBox() const { return autoRun_; }
    QMenuBar* menuBar() const { return menuBar_; }
    const QString& statusText() const { return statusText_; }
    const std::string& filePath() const { return filePath_; }
    void setFilePath(const std::string& path) { filePath_ = path; }

    // Offered to the receive side and the exports.
    void SetZoomIndex(int index);
    void ClearBoard();
    void ShowWarningMessage(const char*, int) {}
    void buttonAction(int index);
    void command(int id);
    void keyCommand(int virtualKey);
    // The save prompt; false when the user cancelled (withCancel) or a chosen save failed. Only
    // the prompt before closing (with Cancel) marks the board saved when the user goes on.
    bool savePrompt(bool withCancel, bool closing = true);
    // The save step; false when the board stays unsaved.
    bool saveBoard();
    // When the program is ended from outside: an unsaved board goes to a recovery file
    // (board_recovery.h) instead of asking.
    void keepRecovery();
    // Writes the board as a recovery file where the program keeps unsaved boards; its path, or
    // empty when no folder took it.
    std::string keepBoardAside();
    // When a peer's message is about to empty a page holding what this member drew and has not
    // saved: all of his unsaved drawing goes to the program's keeper of it (drawing_keeper.h),
    // which writes it and tells the user where.
    void keepBeforeEmptied();
    void printBoard();
    void startScreenCapture();
    void refreshScannerAndCapture();
    // Sizing: the proposed rectangle after the minimum size, given the edge being dragged.
    static QRect limitSizing(QRect proposed, int edge);
    // Closes as Exit does: the save prompt with Cancel, then the window goes away.
    void closeBoard();
    // Closes for the main program (leaving the room, exit): a modified board is offered Yes or
    // No only, since the window goes away whatever the answer. Called again while that question
    // stands, it leaves the window to the closing that asks (and keeps the unsaved work at once
    // when the program is ending).
    void closeForProgram();
    // Text drawn over the first part of the status bar.
    void setStatusText(const QString& text);

    // The whole board to the member who has just connected in slot, alone, as Open sends it to
    // every peer; a push to every peer still under way sends that member nothing more. Its
    // pages are shaped now (with the first bundle), so that a page announcement made next
    // reaches it after them. False when slot is not one.
    bool offerBoardTo(int slot);

    // Where Open and Save ask for a board file; tests replace it. Empty: cancelled.
    static std::function<std::string(bool save, const std::string& folder)> fileDialog;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void accept() override;
    void reject() override;

private:
    void create();
    void initialise();
    void layoutChildren(int cx, int cy);
    void buildMenu();
    void pageChanged(intptr_t announce);
    void toolSelected(int tool);
    void widthChanged();
    void colourChanged();
    void toggleGrid();
    void pageCommand(int id);
    void zoom(int step);
    void navigate(int button);
    void pageBoxEdited();
    void openBoard();
    void newBoard();
    void scanner();
    void selectAll();
    void undoRedo(bool redo);
    void destroyBoard();

    BoardModule& module_;
    KvoHWnd hwnd_ = 0;
    QMenuBar* menuBar_ = nullptr;
    QWidget* client_ = nullptr;
    CScrlViewClbrBoard* canvas_ = nullptr;
    CFileHostWnd* fileHost_ = nullptr;
    CToolsHostWnd* toolsHost_ = nullptr;
    CWidthPicker* widthPicker_ = nullptr;
    CColorPaletteWnd* palette_ = nullptr;
    std::array<CBoardCommandButton*, BTN_COUNT> buttons_{};
    CPageNumberBox* pageBox_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusLabel_ = nullptr;
    QCheckBox* autoRun_ = nullptr;
    bool layoutReady_ = false;
    bool destroyed_ = false;
    std::string filePath_;
    // Where the recovery files go, in the order they are tried.
    std::vector<std::string> keepingFolders() const;
    QString statusText_;
    void startPushTimer();

    // A push to every peer (after Open), and the pushes to members who have just connected,
    // one a slot; one timer spaces the bundles of all.
    std::unique_ptr<BoardPush> push_;
    std::vector<std::unique_ptr<BoardPush>> newcomerPushes_;
    int pushTimer_ = 0;
};

// What the board does when a member connects in slot (the export of the same purpose): the
// board owner with its board open offers that member its board, then announces its page to
// every peer. 0 when this member is not the owner; 1 without sending while the board is
// missing or hidden; else the announcement's result.
int boardNewcomer(BoardModule& module, int slot);

} // namespace kvo::wboard
