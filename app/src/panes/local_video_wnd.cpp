/*
 * Builds the local pane's window, binds it to LocalPaneLogic as that logic's LocalPaneUi, and
 * carries the logic's state to the screen. Create makes the native handle and the skinned buttons,
 * registers the window with the logic and connects the capture window. refresh copies the logic's
 * bitmaps into the buttons and starts or kills the native talker timer; that timer's ticks arrive
 * in onMessage and go to TalkerStep. The viewfinder and the floating own-video dialog are held
 * through QPointer, so one already deleted reads as null.
 */
#include "panes/local_video_wnd.h"

#include "dialogs/float_video_dlg.h"
#include "panes/screen_finder_wnd.h"

#include "kvo/picture_draw.h"
#include "kvo/skin/skin_button.h"

#include <QMouseEvent>

using namespace kvo::app;

CLocalVideoWnd::CLocalVideoWnd(const QString& picturePath, LocalPaneLogic& logic, LibraryPorts libs,
                               LocalPaneHost& host)
    : CSkinWnd(picturePath, false), logic_(logic), libs_(libs), host_(host)
{
}

CLocalVideoWnd::~CLocalVideoWnd()
{
    // The logic is unbound first, so nothing it does during the rest of teardown calls back into
    // this window.
    logic_.setUi(nullptr);
    closeViewfinder();
    // The QPointer is null when the dialog has already gone, so it is never deleted twice.
    if (floating_)
        delete floating_.data();
    kvo::destroyWindow(hwnd_);
}

bool CLocalVideoWnd::Create(QWidget* parent, int controlId)
{
    if (!CSkinWnd::Create(parent, controlId))
        return false;
    // The native handle comes after the skin window exists; the capture window, drawing and timers
    // all use it.
    hwnd_ = kvo::createWindow(this, 0, controlId);
    for (int i = 0; i < kPaneButtonCount; ++i) {
        const ButtonSpec& spec = kLocalPaneButtons[static_cast<std::size_t>(i)];
        auto* button = new CLocalPaneButton(i, *this);
        // A button spec with cursor 0 passes -1 instead.
        button->Create(kvo::skin::WS_CHILD | kvo::skin::WS_VISIBLE, 0, 0, spec.bitmap, spec.frames, 1,
                       spec.cursor ? spec.cursor : -1, this, kLocalButtonBaseId + i);
        button->CreateToolTip(i, QString::fromLatin1(spec.tooltip));
        buttons_[static_cast<std::size_t>(i)] = button;
    }
    // The logic is bound before the capture setup and UpdateIndicators, so the refresh it triggers
    // reaches the buttons just made.
    logic_.setUi(this);
    // Without a capture window the pane stays empty and the camera is not connected.
    if (libs_.video.createCapWindow(hwnd_) > 0) {
        // layout_ is whatever SetLayout stored before Create, 2 otherwise.
        const LayoutRect& v = viewLayout(layout_).videoRect;
        libs_.video.setLocalWindow(hwnd_, v.left, v.top, v.right, v.bottom);
        libs_.video.connectCapWindow(1, 0);
    }
    // The constructor's UpdateIndicators ran with no window; this call pushes the bitmaps into the
    // new buttons.
    logic_.UpdateIndicators();
    return true;
}

void CLocalVideoWnd::placeButtons(int layout)
{
    const ViewLayout& l = viewLayout(layout);
    for (int i = 0; i < kPaneButtonCount; ++i)
        if (CLocalPaneButton* b = buttons_[static_cast<std::size_t>(i)])
            b->move(l.localButtons[static_cast<std::size_t>(i)].x, l.localButtons[static_cast<std::size_t>(i)].y);
}

void CLocalVideoWnd::Reskin(int layout, const QString& picturePath)
{
    const ViewLayout& l = viewLayout(layout);
    SetPicturePath(picturePath);
    // When the picture fails to load, the pane keeps its old size, place and buttons.
    if (!ReloadPicture())
        return;
    setFixedSize(Picture().size());
    move(l.localPane.x, l.localPane.y);
    ApplyRegion();
    placeButtons(layout);
    // Nothing drawn for the old layout stays; the own picture is drawn again at the new video
    // rectangle when the pane is painted.
    kvo::eraseDrawings(hwnd_);
    libs_.video.setLocalWindow(hwnd_, l.videoRect.left, l.videoRect.top, l.videoRect.right, l.videoRect.bottom);
    update();
}

void CLocalVideoWnd::refresh()
{
    for (int i = 0; i < kPaneButtonCount; ++i)
        if (CLocalPaneButton* b = buttons_[static_cast<std::size_t>(i)])
            b->SetBitmap(logic_.buttonBitmap(i));
    // talkerTimerOn_ mirrors the native timer, so the timer is set or killed only when the wanted
    // state changes; it ticks every 1000 ms.
    const bool want = logic_.talkerTimerActive();
    if (want && !talkerTimerOn_)
        kvo::setTimer(hwnd_, kLocalTalkerTimer, 1000);
    else if (!want && talkerTimerOn_)
        kvo::killTimer(hwnd_, kLocalTalkerTimer);
    talkerTimerOn_ = want;
}

intptr_t CLocalVideoWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == kvo::WM_TIMER && wParam == static_cast<uintptr_t>(kLocalTalkerTimer)) {
        logic_.TalkerStep();
        return 0;
    }
    // The floating dialog reports its close here; the dialog is deleted and 1 marks the message as
    // handled.
    if (message == WM_LOCALPANE_FLOAT_CLOSED) {
        if (floating_)
            delete floating_.data();
        return 1;
    }
    return 0;
}

void CLocalVideoWnd::paintEvent(QPaintEvent* event)
{
    CSkinWnd::paintEvent(event);
    // After the skin is painted, own channel 9 is redrawn and shown into the pane's handle.
    libs_.video.redraw(9);
    libs_.video.aliasDisplay(hwnd_, 9);
}

void CLocalVideoWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
        ContextMenuAt(event->position().toPoint());
}

void CLocalVideoWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        ToggleEnlarge();
}

// The host takes panel client coordinates, so the pane point is mapped to the parent.
void CLocalVideoWnd::ContextMenuAt(QPoint inPane) { host_.PanelMenuAt(mapToParent(inPane)); }

void CLocalVideoWnd::ToggleEnlarge()
{
    // A second toggle closes the open enlarged window instead of opening another.
    if (floating_) {
        delete floating_.data();
        return;
    }
    int width = 0, height = 0;
    // With no positive size from the library, nothing opens.
    if (!libs_.video.getSize(9, width, height) || width <= 0 || height <= 0)
        return;
    auto* dlg = new CFloatVideoDlg(CFloatVideoDlg::OwnVideo, 9, hwnd_, floatPort_, {}, this);
    floating_ = dlg;
    // The dialog opens 30 pixels right of and below the pane's top-left, in screen coordinates, at
    // the video's own size.
    dlg->setGeometry(QRect(mapToGlobal(QPoint(30, 30)), QSize(width, height)));
    dlg->show();
}

void CLocalVideoWnd::ShowChildren(bool show)
{
    if (viewfinder_)
        viewfinder_->setVisible(show);
    if (floating_)
        floating_->setVisible(show);
}

void CLocalVideoWnd::openViewfinder()
{
    // Only one viewfinder exists at a time.
    if (viewfinder_)
        return;
    auto* finder = new CScreenFinderWnd(libs_);
    finder->Create();
    viewfinder_ = finder;
    finder->show();
    // The hollow region is applied after show.
    finder->ApplyHollowRegion();
}

void CLocalVideoWnd::closeViewfinder()
{
    if (viewfinder_)
        delete viewfinder_.data();
}

void CLocalVideoWnd::invalidate()
{
    // Drawings are erased before update, so the paint draws the picture afresh.
    kvo::eraseDrawings(hwnd_);
    update();
}
