#include "kvo/window_drag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace kvo::comm {

bool WindowDrag::press(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    QWidget* top = window_->window();
    if (QWindow* handle = top->windowHandle(); handle && handle->startSystemMove())
        return true;
    active_ = true;
    grabOffset_ = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    return true;
}

bool WindowDrag::move(QMouseEvent* event)
{
    if (!active_ || !(event->buttons() & Qt::LeftButton))
        return false;
    window_->window()->move(event->globalPosition().toPoint() - grabOffset_);
    return true;
}

void WindowDrag::release() { active_ = false; }

} // namespace kvo::comm
