/*
 * Shows a frameless, resizable window into which the video library draws one source. The source is
 * registered with setExtendWindow on construction and released in the destructor before the window
 * handle is destroyed. Painting asks the library to redraw the source and alias it into this
 * handle. Closing only posts a message chosen by the variant; the owner destroys the window.
 */
#include "float_video_dlg.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

using namespace kvo::app;

CFloatVideoDlg::CFloatVideoDlg(Variant variant, int source, KvoHWnd owner, FloatVideoPort& video,
                               std::function<bool()> peerShown, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint), variant_(variant), source_(source), owner_(owner),
      video_(video), peerShown_(std::move(peerShown))
{
    setSizeGripEnabled(true);
    hwnd_ = kvo::createWindow(this);
    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("Original Size"), this, [this] { OriginalSize(); });
    menu_->addAction(QStringLiteral("Full Screen"), this, [this] { FullScreen(); });
    menu_->addAction(QStringLiteral("Close(Double Click)"), this, [this] { PostClose(); });
    video_.setExtendWindow(source_, hwnd_);
}

CFloatVideoDlg::~CFloatVideoDlg()
{
    video_.resetExtendWindow(source_);
    kvo::destroyWindow(hwnd_);
}

void CFloatVideoDlg::OriginalSize()
{
    int width = 0, height = 0;
    // Nothing changes while the source reports no picture or a zero size.
    if (video_.videoSize(source_, width, height) && width > 0 && height > 0)
        resize(width, height);
}

void CFloatVideoDlg::FullScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, a 640 x 480 window at the origin is used.
    setGeometry(screen ? screen->availableGeometry() : QRect(0, 0, 640, 480));
    show();
}

void CFloatVideoDlg::PostClose()
{
    kvo::postMessage(owner_, variant_ == OwnVideo ? WM_LOCALPANE_FLOAT_CLOSED : WM_REMOTEPANE_FLOAT_CLOSED, 0, 0);
}

void CFloatVideoDlg::paintEvent(QPaintEvent*)
{
    // The peer variant paints nothing unless a peerShown callback was given and it reports a shown
    // peer.
    if (variant_ == PeerVideo && (!peerShown_ || !peerShown_()))
        return;
    video_.redraw(source_);
    video_.aliasDisplay(hwnd_, source_);
}

void CFloatVideoDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton) {
        menu_->popup(event->globalPosition().toPoint());
        return;
    }
    if (event->button() == Qt::LeftButton)
        grab_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void CFloatVideoDlg::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - grab_);
}

void CFloatVideoDlg::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        PostClose();
}

void CFloatVideoDlg::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // The peer variant asks for a repaint after every resize, which reruns the library drawing in
    // paintEvent.
    if (variant_ == PeerVideo)
        update();
}
