/*
 * Keeps a topmost frameless viewfinder over the screen and reports the rectangle inside its frame
 * to the video library on a timer. CFinderFrameWnd handles the window: a nine-part frame drawn
 * from one skin bitmap, a mask that cuts out the hollow, dragging through kvo::WindowDrag, and
 * grip resizing. During a resize, BeginResize, ResizeTo and EndResize swap the mask for a plain
 * outline and restore it afterwards. CScreenFinderWnd loads the frame, places the window and
 * starts the send timer, whose ticks call SendViewData.
 */
#include "panes/screen_finder_wnd.h"

#include "kvo/skin/skin_resources.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

using namespace kvo::app;

namespace {
constexpr int kFrameBitmap = 224;
// Id 0 is the only timer on hwnd_, and it is the one onMessage checks.
constexpr uintptr_t kSendTimer = 0;

// FinderRect edges are exclusive on the right and bottom, so width and height convert directly to
// a QRect.
QRect qrect(const FinderRect& r) { return QRect(r.left, r.top, r.width(), r.height()); }

void setCursorId(QWidget* w, int id)
{
    // If the cursor resource fails to load, the widget keeps its current cursor.
    if (const auto cursor = kvo::skin::loadCursorResource(id))
        w->setCursor(*cursor);
}
} // namespace

CFinderFrameWnd::CFinderFrameWnd()
{
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(QStringLiteral("Screen View Finder"));
    // Tracking delivers moves with no button held, so the cursor can follow the grip and edges.
    setMouseTracking(true);
}

CFinderFrameWnd::~CFinderFrameWnd() { kvo::destroyWindow(hwnd_); }

FinderRect CFinderFrameWnd::WindowRect() const
{
    const QRect g = frameGeometry();
    // Built from frameGeometry, so it is in screen coordinates with right and bottom one past the
    // last pixel.
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CFinderFrameWnd::ApplyHollowRegion()
{
    const FinderRect client{0, 0, width(), height()};
    // The window keeps only the frame ring; the hollow is cut out, so the screen beneath shows
    // through it.
    setMask(QRegion(qrect(client)).subtracted(QRegion(qrect(finderHollow(client)))));
}

void CFinderFrameWnd::BeginResize()
{
    resizing_ = true;
    setCursorId(this, 185);
    // The mask is dropped while resizing so the whole rectangle can show the outline drawn in
    // paintEvent.
    clearMask();
    // The grab keeps moves and the release coming here even when the pointer leaves the window.
    grabMouse();
}

void CFinderFrameWnd::ResizeTo(QPoint global)
{
    const FinderRect before = WindowRect();
    const FinderRect after = finderResize(before, global.x(), global.y());
    // finderResize steps the size, so small moves often give the same rectangle and nothing is
    // done.
    if (after == before)
        return;
    // Only the size changes; the top-left corner stays put.
    resize(after.width(), after.height());
    raise();
    update();
}

void CFinderFrameWnd::EndResize()
{
    releaseMouse();
    resizing_ = false;
    // The hollow region is rebuilt for the new size.
    ApplyHollowRegion();
    update();
}

void CFinderFrameWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (resizing_) {
        p.fillRect(rect(), QColor(0, 0, 0, 0));
        p.setPen(Qt::white);
        // The outline is inset by one pixel; in a 200-pixel-wide window its right edge falls at
        // x=198.
        p.drawRect(1, 1, width() - 3, height() - 3);
        return;
    }
    // Without a loaded frame bitmap, the normal state paints nothing.
    if (!frameLoaded_)
        return;
    const FrameParts& f = kFrameParts;
    auto part = [&](const FinderRect& r) { return frame_.copy(qrect(r)); };
    const int w = width();
    const int h = height();
    // Edges are tiled between the corners; if topLeft and topRight are each 10 wide, a 200-wide
    // window gets a 180-wide top strip starting at x=10.
    p.drawTiledPixmap(QRect(f.topLeft.width(), 0, w - f.topLeft.width() - f.topRight.width(), f.top.height()),
                      QPixmap::fromImage(part(f.top)));
    p.drawTiledPixmap(QRect(0, f.topLeft.height(), f.left.width(), h - f.topLeft.height() - f.bottomLeft.height()),
                      QPixmap::fromImage(part(f.left)));
    p.drawTiledPixmap(QRect(w - f.right.width(), f.topRight.height(), f.right.width(),
                            h - f.topRight.height() - f.bottomRight.height()),
                      QPixmap::fromImage(part(f.right)));
    p.drawTiledPixmap(QRect(f.bottomLeft.width(), h - f.bottom.height(),
                            w - f.bottomLeft.width() - f.bottomRight.width(), f.bottom.height()),
                      QPixmap::fromImage(part(f.bottom)));
    // Corners are drawn last and unscaled, anchored to each corner of the window.
    p.drawImage(0, 0, part(f.topLeft));
    p.drawImage(w - f.topRight.width(), 0, part(f.topRight));
    p.drawImage(0, h - f.bottomLeft.height(), part(f.bottomLeft));
    p.drawImage(w - f.bottomRight.width(), h - f.bottomRight.height(), part(f.bottomRight));
}

void CFinderFrameWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    // Pressing inside the grip starts a resize; anywhere else moves the window.
    if (finderInGrip(FinderRect{0, 0, width(), height()}, at.x(), at.y()))
        BeginResize();
    else
        drag_.press(event);
}

void CFinderFrameWnd::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // The cursor is recomputed on every move, so it changes as the pointer crosses between grip
    // and frame.
    setCursorId(this, finderCursor(FinderRect{0, 0, width(), height()}, at.x(), at.y(), resizing_));
    if (resizing_)
        ResizeTo(event->globalPosition().toPoint());
    else
        drag_.move(event);
}

void CFinderFrameWnd::mouseReleaseEvent(QMouseEvent*)
{
    // Any button's release ends whichever action is under way.
    if (resizing_)
        EndResize();
    else
        drag_.release();
}

CScreenFinderWnd::CScreenFinderWnd(LibraryPorts libs) : libs_(libs) { frameBitmapId_ = kFrameBitmap; }

bool CScreenFinderWnd::Create()
{
    hwnd_ = kvo::createWindow(this, 0, kViewfinderId);
    // Paint checks frameLoaded_, which is set from whether this load worked.
    frame_ = kvo::skin::loadBitmapResource(frameBitmapId_);
    frameLoaded_ = !frame_.isNull();
    setGeometry(kFinderStart.left, kFinderStart.top, kFinderStart.width(), kFinderStart.height());
    // From here on, each tick of the period reaches onMessage and then SendViewData.
    kvo::setTimer(hwnd_, kSendTimer, kFinderSendPeriodMs);
    // Every step above runs unconditionally, so the result is always true.
    return true;
}

void CScreenFinderWnd::SendViewData()
{
    if (resizing_)
        return;
    // The hollow is taken from the screen-space window rectangle, so the library gets screen
    // coordinates.
    const FinderRect hollow = finderHollow(WindowRect());
    libs_.video.sendScreenViewData(hollow.left, hollow.top, hollow.right, hollow.bottom);
}

intptr_t CScreenFinderWnd::onMessage(uint32_t message, uintptr_t wParam, intptr_t)
{
    if (message == kvo::WM_TIMER && wParam == kSendTimer)
        SendViewData();
    return 0;
}
