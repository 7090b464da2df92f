#pragma once
// Moving a window without a caption bar by pressing anywhere on it: the window system moves it
// where it can, otherwise the window follows the mouse itself. The community's panels and
// dialogs and the main program's skinned windows move this way.
#include <QPoint>

class QMouseEvent;
class QWidget;

namespace kvo::comm {

class WindowDrag {
public:
    explicit WindowDrag(QWidget* window) : window_(window) {}

    // A left-button press on the window; true when a move started.
    bool press(QMouseEvent* event);
    // While the button is held; true when the window moved.
    bool move(QMouseEvent* event);
    void release();
    bool active() const { return active_; }

private:
    QWidget* window_;
    bool active_ = false;
    QPoint grabOffset_;
};

} // namespace kvo::comm
