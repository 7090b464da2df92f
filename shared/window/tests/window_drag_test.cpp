// Dragging a window by its body: the window system is asked to move it only once the pointer
// moves with the button held, so that a tap (press and release together) never leaves the
// window following a pointer with no button down.
#include "kvo/window_drag.h"
#include "kvo/testing/widget_app.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using kvo::WindowDrag;

QMouseEvent mouse(QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons held)
{
    // The local position is the global one minus (100, 100), the window's origin; WindowDrag reads
    // only the global one.
    return QMouseEvent(type, QPointF(global - QPoint(100, 100)), QPointF(global), button, held, Qt::NoModifier);
}

QMouseEvent press(QPoint at) { return mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
QMouseEvent moveHeld(QPoint at) { return mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
QMouseEvent moveFree(QPoint at) { return mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }

class WindowDragTest : public ::testing::Test, public kvo::test::WithApp {
protected:
    WindowDragTest()
    {
        window.setGeometry(100, 100, 200, 150);
        // Beyond the drag distance from the press at (150, 150), so the first held move starts a
        // drag.
        far = QPoint(150, 150) + QPoint(QApplication::startDragDistance() + 20, 7);
    }

    // The window system's move, counted; it moves the window when systemMoves says so.
    WindowDrag drag(bool systemMoves)
    {
        // The window has no parent, so it is its own top-level window; the stub counts each call
        // and returns systemMoves without moving anything.
        return WindowDrag(&window, [this, systemMoves](QWidget* w) {
            EXPECT_EQ(w, &window);
            ++systemMoveCalls;
            return systemMoves;
        });
    }

    QWidget window;
    int systemMoveCalls = 0;
    QPoint far;
};

TEST_F(WindowDragTest, ATapNeverStartsAMoveEvenWhenAMoveEventFollowsIt)
{
    for (const bool systemMoves : {true, false}) {
        SCOPED_TRACE(systemMoves ? "window system moves" : "window follows itself");
        systemMoveCalls = 0;
        WindowDrag d = drag(systemMoves);
        auto down = press({150, 150});
        EXPECT_TRUE(d.press(&down));
        // The release clears the press, so no later move counts as a drag, even one that still
        // claims the button is held.
        d.release();
        // The pointer goes on without a button, then a late move still claiming the button.
        auto free = moveFree(far);
        EXPECT_FALSE(d.move(&free));
        auto stale = moveHeld(far + QPoint(30, 30));
        EXPECT_FALSE(d.move(&stale));
        EXPECT_EQ(systemMoveCalls, 0);
        EXPECT_FALSE(d.active());
        EXPECT_EQ(window.pos(), QPoint(100, 100));
    }
}

TEST_F(WindowDragTest, APressAndAJitterUnderTheDragDistanceLeaveTheWindow)
{
    WindowDrag d = drag(true);
    auto down = press({150, 150});
    d.press(&down);
    // One pixel each way is a Manhattan length of 2, under the drag distance.
    auto jitter = moveHeld({151, 151});
    EXPECT_FALSE(d.move(&jitter));
    d.release();
    EXPECT_EQ(systemMoveCalls, 0);
    EXPECT_EQ(window.pos(), QPoint(100, 100));
}

TEST_F(WindowDragTest, MovingWithTheButtonHeldHandsTheMoveToTheWindowSystemOnce)
{
    WindowDrag d = drag(true);
    auto down = press({150, 150});
    d.press(&down);
    auto first = moveHeld(far);
    // Once the window system accepts, the press is cleared, so the second move neither calls it
    // again nor moves the window.
    EXPECT_TRUE(d.move(&first));
    auto second = moveHeld(far + QPoint(40, 0));
    d.move(&second);
    d.release();
    EXPECT_EQ(systemMoveCalls, 1);
    // The stub leaves the window where it was.
    EXPECT_EQ(window.pos(), QPoint(100, 100)) << "the window system moves it, not the window";
}

TEST_F(WindowDragTest, WithoutTheWindowSystemTheWindowFollowsUntilTheRelease)
{
    WindowDrag d = drag(false);
    // The grab offset is the press point minus this corner, so the window moves by exactly the
    // pointer's displacement.
    const QPoint grab = window.frameGeometry().topLeft();
    auto down = press({150, 150});
    d.press(&down);
    auto first = moveHeld(far);
    EXPECT_TRUE(d.move(&first));
    EXPECT_TRUE(d.active());
    EXPECT_EQ(window.frameGeometry().topLeft(), grab + (far - QPoint(150, 150)));
    d.release();
    const QPoint left = window.pos();
    auto after = moveFree(far + QPoint(80, 80));
    EXPECT_FALSE(d.move(&after));
    EXPECT_EQ(window.pos(), left);
    // The single call is the refused system move made before the window began following.
    EXPECT_EQ(systemMoveCalls, 1);
}

TEST_F(WindowDragTest, OtherButtonsAreNotDrags)
{
    WindowDrag d = drag(true);
    auto right = mouse(QEvent::MouseButtonPress, {150, 150}, Qt::RightButton, Qt::RightButton);
    // A right press is not taken, and a move without the left button held is rejected.
    EXPECT_FALSE(d.press(&right));
    auto moved = mouse(QEvent::MouseMove, far, Qt::NoButton, Qt::RightButton);
    EXPECT_FALSE(d.move(&moved));
    EXPECT_EQ(systemMoveCalls, 0);
}

} // namespace
