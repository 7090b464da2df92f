/*
 * Hosts one peer slot's remote video in a skinned child window that the video library draws into
 * through hwnd_. RemotePaneLogic holds the state and is asked for everything shown. The window
 * pulls button looks and wanted timers from it in refresh(), and passes each timer tick, menu
 * choice and connect result back to it. Create must run before Reskin places the pane, because it
 * makes hwnd_ and the buttons. The floating enlarged video is a CFloatVideoDlg held through a
 * QPointer, so a dialog deleted elsewhere reads as closed.
 */
#include "panes/remote_video_wnd.h"

#include "dialogs/float_video_dlg.h"
#include "panel/view_layouts.h"

#include "kvo/picture_draw.h"
#include "kvo/skin/skin_button.h"
#include "kvo/skin/skin_resources.h"

#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>

using namespace kvo::app;

namespace {
// Skin cursor resource id used while the pane is dragged; when it fails to load, the grab keeps
// the current cursor.
constexpr int kDragCursor = 187;
// Entry i of kTimerIds, kTimerPeriods and timersOn_ describes the same timer; for example, index 1
// is kTrafficTimer at 3000 ms.
constexpr int kTimerIds[4] = {kTalkerTimer, kTrafficTimer, kBlinkTimer, kRepaintTimer};
constexpr int kTimerPeriods[4] = {1000, 3000, 500, 500};
} // namespace

CRemoteVideoWnd::CRemoteVideoWnd(const QString& picturePath, RemotePaneLogic& logic, LibraryPorts libs,
                                 PaneDragHost& drag)
    : CSkinWnd(picturePath, false), logic_(logic), libs_(libs), drag_(drag)
{
}

CRemoteVideoWnd::~CRemoteVideoWnd()
{
    // The logic is detached first, so nothing it does during teardown reaches this half-destroyed
    // window.
    logic_.setUi(nullptr);
    // The floating dialog was handed hwnd_, so it is closed before that window is destroyed.
    closeFloating();
    kvo::destroyWindow(hwnd_);
}

bool CRemoteVideoWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    // hwnd_ must exist before the buttons and before logic_.setUi, because refresh() sets its
    // timers on it.
    hwnd_ = kvo::createWindow(this, 0, controlId);
    for (int i = 0; i < kPaneButtonCount; ++i) {
        const ButtonSpec& spec = kRemotePaneButtons[static_cast<std::size_t>(i)];
        auto* button = new CRemotePaneButton(i, *this);
        // Buttons start at 0,0 and are only positioned by placeButtons during Reskin; a spec
        // cursor of 0 is passed on as -1.
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, 0, 0, spec.bitmap, spec.frames, 1,
                       spec.cursor ? spec.cursor : -1, this, kRemoteButtonBaseId + i);
        button->CreateToolTip(i, QString::fromLatin1(spec.tooltip));
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    // The logic can only call back once the buttons exist; refresh then applies its initial looks
    // and starts whatever timers it wants.
    logic_.setUi(this);
    refresh();
    return true;
}

void CRemoteVideoWnd::placeButtons(int layout)
{
    // Null entries are skipped, so this is harmless before Create has filled buttons_.
    const ViewLayout& l = viewLayout(layout);
    for (int i = 0; i < kPaneButtonCount; ++i)
        if (CRemotePaneButton* b = buttons_[static_cast<std::size_t>(i)])
            b->move(l.remoteButtons[static_cast<std::size_t>(i)].x, l.remoteButtons[static_cast<std::size_t>(i)].y);
}

void CRemoteVideoWnd::Reskin(int layout, const QString& picturePath)
{
    // layout_ keeps the clamped value, and both the lookup and placeButtons use it rather than the
    // raw argument.
    layout_ = clampLayout(layout);
    const ViewLayout& l = viewLayout(layout_);
    const int slot = logic_.slot();
    SetPicturePath(picturePath);
    // Size, position, region and buttons change only when the new picture loads; otherwise the
    // pane keeps its old geometry.
    if (ReloadPicture()) {
        setFixedSize(Picture().size());
        if (slot < l.paneCount)
            move(l.remotePanes[static_cast<std::size_t>(slot)].x, l.remotePanes[static_cast<std::size_t>(slot)].y);
        ApplyRegion();
        placeButtons(layout_);
    }
    // Visibility is decided even when the reload failed: a slot at or past the layout's paneCount
    // hides the pane, for example slot 3 when paneCount is 2.
    setVisible(slot < l.paneCount);
    // Nothing drawn for the old layout stays: a connected peer's picture is drawn again at the
    // new video rectangle when the pane is painted.
    kvo::eraseDrawings(hwnd_);
    // The library always gets the layout's video rectangle for this slot, even while the pane is
    // hidden.
    libs_.video.setRemoteWindow(slot, hwnd_, l.videoRect.left, l.videoRect.top, l.videoRect.right, l.videoRect.bottom);
    update();
}

void CRemoteVideoWnd::syncTimer(int id, int periodMs)
{
    // Only the entry whose id matches is touched; an unknown id changes nothing.
    for (int i = 0; i < 4; ++i) {
        if (kTimerIds[i] != id)
            continue;
        const bool want = logic_.timerActive(id);
        // A timer call is made only when the wanted state differs from the recorded one, so
        // repeated refreshes leave a running timer alone.
        if (want && !timersOn_[static_cast<std::size_t>(i)])
            kvo::setTimer(hwnd_, static_cast<uintptr_t>(id), static_cast<uint32_t>(periodMs));
        else if (!want && timersOn_[static_cast<std::size_t>(i)])
            kvo::killTimer(hwnd_, static_cast<uintptr_t>(id));
        // The recorded state follows the logic's wish even when no call was needed.
        timersOn_[static_cast<std::size_t>(i)] = want;
    }
}

void CRemoteVideoWnd::refresh()
{
    for (int i = 0; i < kPaneButtonCount; ++i) {
        CRemotePaneButton* b = buttons_[static_cast<std::size_t>(i)];
        if (!b)
            continue;
        const PaneButtonLook& look = logic_.button(i);
        b->SetBitmap(look.bitmap);
        b->SetToolTipText(QString::fromStdString(look.tooltip));
        // Every button shares the one enabled flag from the logic.
        b->setEnabled(logic_.buttonsEnabled());
    }
    // Each of the four timers is brought in line with logic_.timerActive after every refresh.
    for (int i = 0; i < 4; ++i)
        syncTimer(kTimerIds[i], kTimerPeriods[i]);
}

intptr_t CRemoteVideoWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case kvo::WM_TIMER:
        // The timer id arrives in wParam; ids not in kTimerIds are ignored.
        switch (static_cast<int>(wParam)) {
        case kTalkerTimer:
            logic_.TalkerStep();
            break;
        case kTrafficTimer:
            logic_.ReadTraffic();
            break;
        case kBlinkTimer:
            logic_.UpdateTrafficIcon();
            break;
        case kRepaintTimer:
            // The logic hears that the repaint timer fired before refresh runs, so refresh can
            // stop that timer when it is no longer wanted; invalidate then erases and repaints.
            logic_.repaintTimerDone();
            refresh();
            invalidate();
            break;
        default:
            break;
        }
        return 0;
    // The two application messages return 1; timers and anything else return 0.
    case WM_REMOTEPANE_FLOAT_CLOSED:
        closeFloating();
        return 1;
    case WM_RMTCONREQ_CONNECT_RESULT:
        logic_.HeadConnectResult(static_cast<int>(lParam));
        return 1;
    default:
        return 0;
    }
}

void CRemoteVideoWnd::paintEvent(QPaintEvent* event)
{
    // The skin background is painted first, so the library's video and alias for a connected slot
    // land on top of it.
    CSkinWnd::paintEvent(event);
    if (logic_.connected()) {
        libs_.video.redraw(logic_.slot());
        libs_.video.aliasDisplay(hwnd_, logic_.slot());
    }
}

void CRemoteVideoWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        ContextMenuAt(event->position().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    // The drag ends only in mouseReleaseEvent, which checks this flag.
    dragging_ = true;
    if (const auto cursor = kvo::skin::loadCursorResource(kDragCursor))
        grabMouse(*cursor);
    else
        grabMouse();
    drag_.PaneDragStarted(logic_.slot());
}

// Moves are not tracked here; the drag host receives only the start slot and the release point.
void CRemoteVideoWnd::mouseMoveEvent(QMouseEvent*) {}

void CRemoteVideoWnd::mouseReleaseEvent(QMouseEvent* event)
{
    // A release without a left-button press on this pane is not a drop.
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    dragging_ = false;
    releaseMouse();
    drag_.PaneDragEnded(logic_.slot(), event->globalPosition().toPoint());
}

void CRemoteVideoWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ToggleEnlarge();
}

void CRemoteVideoWnd::ToggleEnlarge()
{
    if (floating_) {
        closeFloating();
        return;
    }
    if (!logic_.connected())
        return;
    int width = 0, height = 0;
    // The floating window is sized to the peer's video, so a zero or failed size means nothing
    // opens.
    if (!libs_.video.getSize(logic_.slot(), width, height) || width <= 0 || height <= 0)
        return;
    // The lambda lets the dialog ask whether the slot is still connected after it opens.
    auto* dlg = new CFloatVideoDlg(CFloatVideoDlg::PeerVideo, logic_.slot(), hwnd_, floatPort_,
                                   [this] { return logic_.connected(); }, this);
    floating_ = dlg;
    // The dialog is placed 30,30 inside the pane's top-left in screen coordinates; a 320 by 240
    // video gives a 320 by 240 dialog.
    dlg->setGeometry(QRect(mapToGlobal(QPoint(30, 30)), QSize(width, height)));
    dlg->show();
}

void CRemoteVideoWnd::closeFloating()
{
    // The QPointer is null if the dialog was already deleted, so delete never runs on a freed
    // object.
    if (floating_)
        delete floating_.data();
    floating_ = nullptr;
}

void CRemoteVideoWnd::ShowFloating(bool show)
{
    // When nothing floats only the visibility step is skipped; the comm status call always runs.
    if (floating_)
        floating_->setVisible(show);
    libs_.comm.showCommStatus(logic_.slot(), 0);
}

void CRemoteVideoWnd::ContextMenuAt(QPoint inParent)
{
    QMenu menu(this);
    // Each action carries its menu id in data(), so the chosen id is read back after exec.
    for (const MenuItemState& item : logic_.MenuState()) {
        QAction* action = menu.addAction(QString::fromStdString(item.text));
        action->setEnabled(!item.grayed);
        action->setData(item.id);
    }
    // The point is in the pane: its buttons report their release in their parent, the pane.
    QAction* chosen = menu.exec(mapToGlobal(inParent));
    if (!chosen)
        return;
    const int id = chosen->data().toInt();
    // Enlarge is handled by the window itself; every other id goes to the logic together with
    // hwnd_.
    if (id == kMenuEnlarge)
        ToggleEnlarge();
    else
        logic_.MenuCommand(id, hwnd_);
}

std::string CRemoteVideoWnd::askRecordingPath(const std::string& folder, const std::string& defaultName)
{
    // The folder is created first so the dialog can open in it.
    QDir().mkpath(QString::fromStdString(folder));
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDirectory(QString::fromStdString(folder));
    // A name typed without an extension gets ".bvv" appended; cancelling yields an empty string.
    dialog.setDefaultSuffix(QStringLiteral("bvv"));
    dialog.setNameFilter(QStringLiteral("file(*.bvv) (*.bvv)"));
    dialog.selectFile(QString::fromStdString(defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first().toStdString();
}

void CRemoteVideoWnd::invalidate()
{
    kvo::eraseDrawings(hwnd_);
    update();
}
