#pragma once
// Moving a window without a caption bar by pressing anywhere on it: the window system moves it
// where it can, otherwise the window follows the mouse itself. The community's panels and
// dialogs and the main program's skinned windows move this way.
//
// The move starts only once the pointer moves with the button held: a window system that is
// asked to move on the press itself keeps moving after a quick click (a touchpad tap delivers
// press and release together), leaving the window stuck to a pointer with no button down.
#include <QPoint>

#include <functional>

class QMouseEvent;
class QWidget;

namespace kvo {

class WindowDrag {
public:
    // Asks the window system to move the window; false where it cannot.
    using SystemMove = std::function<bool(QWidget* window)>;

    explicit WindowDrag(QWidget* window);
    // For tests: the window system's move replaced.
    WindowDrag(QWidget* window, SystemMove systemMove);

    // A left-button press on the window; true when it is taken as the start of a drag.
    bool press(QMouseEvent* event);
    // While the button is held; true when the window moves (by the window system or itself).
    bool move(QMouseEvent* event);
    void release();
    // True while the window follows the mouse itself.
    bool active() const { return following_; }

private:
    QWidget* window_;
    SystemMove systemMove_;
    bool pressed_ = false;
    bool following_ = false;
    QPoint pressAt_;
    QPoint grabOffset_;
};

} // namespace kvo
