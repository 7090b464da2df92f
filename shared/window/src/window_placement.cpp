/*
 * Chooses where a new window first appears. PlaceNewWindow takes the window's current frame, the
 * frames of the program's other visible top-level windows and the work area of the screen under
 * the window's centre, and moves the window to the place FreePlaceNear returns. FreePlaceNear
 * keeps the wanted place when it covers nothing or cannot fit the area. Otherwise it tries
 * positions lined up with the area's edges and with each other window, and picks the one covering
 * least, nearest first. A dynamic property marks each window once it is placed, so later calls
 * leave it where it is.
 */
#include "kvo/window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>

#include <limits>
#include <vector>

namespace kvo {
namespace {

constexpr const char* kPlacedProperty = "kvoWindowPlaced";

long long coveredArea(const QRect& place, const QList<QRect>& others)
{
    long long area = 0;
    for (const QRect& other : others) {
        const QRect common = place.intersected(other);
        if (!common.isEmpty())
            area += static_cast<long long>(common.width()) * common.height();
    }
    return area;
}

// The windows of this program that a new window should leave uncovered: the visible top-level
// ones, menus, tooltips and the like aside.
QList<QRect> programWindows(const QWidget* except)
{
    QList<QRect> rects;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == except || !w->isVisible() || w->isMinimized())
            continue;
        const Qt::WindowType type = w->windowType();
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen || type == Qt::Desktop)
            continue;
        rects.append(w->frameGeometry());
    }
    return rects;
}

QRect workAreaAt(QPoint point)
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without any screen, a fixed 1024 by 768 area is assumed.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

QRect FreePlaceNear(const QRect& wanted, const QList<QRect>& others, const QRect& area)
{
    // A place that covers nothing, or a window too large for the area, is returned unchanged.
    if (coveredArea(wanted, others) == 0 || wanted.width() > area.width() || wanted.height() > area.height())
        return wanted;
    // Candidates line the window up with the work area's edges and beside each other window.
    std::vector<int> xs{wanted.left(), area.left(), area.right() + 1 - wanted.width()};
    std::vector<int> ys{wanted.top(), area.top(), area.bottom() + 1 - wanted.height()};
    for (const QRect& o : others) {
        // For a panel spanning x 610 to 1309 and a width of 330, this adds 1310, 280 and 610.
        xs.insert(xs.end(), {o.right() + 1, o.left() - wanted.width(), o.left()});
        ys.insert(ys.end(), {o.bottom() + 1, o.top() - wanted.height(), o.top()});
    }
    QRect best = wanted;
    long long bestCovered = std::numeric_limits<long long>::max();
    long long bestDistance = std::numeric_limits<long long>::max();
    for (const int x : xs) {
        for (const int y : ys) {
            const QRect place(QPoint(x, y), wanted.size());
            // Only places wholly inside the work area count.
            if (!area.contains(place))
                continue;
            const long long covered = coveredArea(place, others);
            const long long dx = x - wanted.left(), dy = y - wanted.top();
            const long long distance = dx * dx + dy * dy;
            // Less coverage wins, and ties go to the smaller squared distance; among equal
            // candidates the first one found stays.
            if (covered < bestCovered || (covered == bestCovered && distance < bestDistance)) {
                best = place;
                bestCovered = covered;
                bestDistance = distance;
            }
        }
    }
    // Nothing inside the work area covers less than where the caller put it: it stays there.
    return bestCovered < coveredArea(wanted, others) ? best : wanted;
}

void PlaceNewWindow(QWidget* window)
{
    if (!window || window->property(kPlacedProperty).toBool())
        return;
    // Marked before moving, so a later call after hiding and showing keeps wherever the user moved
    // it.
    window->setProperty(kPlacedProperty, true);
    // Frame geometry includes the decoration, matching the frames collected for the other windows.
    const QRect wanted = window->frameGeometry();
    const QRect chosen = FreePlaceNear(wanted, programWindows(window), workAreaAt(wanted.center()));
    window->move(chosen.topLeft());
}

} // namespace kvo
