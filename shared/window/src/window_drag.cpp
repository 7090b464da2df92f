#include "kvo/window_drag.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kvo {

namespace {

bool startSystemMove(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle && handle->startSystemMove();
}

} // namespace

WindowDrag::WindowDrag(QWidget* window) : WindowDrag(window, startSystemMove) {}

WindowDrag::WindowDrag(QWidget* window, SystemMove systemMove) : window_(window), systemMove_(std::move(systemMove)) {}

bool WindowDrag::press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    pressed_ = true;
    following_ = false;
    pressAt_ = event->globalPosition().toPoint();
    return true;
}

bool WindowDrag::move(QMouseEvent* event)
{
    // A move without the button, or after the release, is never the start of a drag.
    if (!pressed_ || !(event->buttons() & Qt::LeftButton)) {
        pressed_ = false;
        following_ = false;
        return false;
    }
    QWidget* top = window_->window();
    const QPoint at = event->globalPosition().toPoint();
    if (!following_) {
        if ((at - pressAt_).manhattanLength() < QApplication::startDragDistance())
            return false;
        if (systemMove_ && systemMove_(top)) {
            // The window system holds the pointer until the button comes up.
            pressed_ = false;
            return true;
        }
        following_ = true;
        grabOffset_ = pressAt_ - top->frameGeometry().topLeft();
    }
    top->move(at - grabOffset_);
    return true;
}

void WindowDrag::release()
{
    pressed_ = false;
    following_ = false;
}

} // namespace kvo
