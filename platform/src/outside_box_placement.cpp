#include "outside_box_placement.h"

#include "kvo/clock.h"
#include "kvo/outside_boxes.h"
#include "outside_box_marks.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <chrono>

namespace kvo::detail {

QRect frameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return frame.isValid() ? frame : window->geometry();
}

// The user's own modal dialog and the window he works in: no box from outside lies over them.
const QWidget* usersModal()
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && !fromOutside(modal) ? modal : nullptr;
}

namespace {

// The window the user works in: where his keys go, which a box that took the window manager's
// focus does not change (his keys are handed back there).
const QWidget* usersWindow()
{
    if (const QWidget* focus = usersFocus(); focus && focus->isVisible() && !fromOutside(focus->window()))
        return focus->window();
    const QWidget* active = QApplication::activeWindow();
    return active && !fromOutside(active) ? active : nullptr;
}

} // namespace

std::vector<boxes::Rect> outsideWindowsBut(const QWidget* except)
{
    std::vector<boxes::Rect> taken;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && fromOutside(w))
            taken.push_back(rectOf(frameOf(w)));
    // Boxes that stand as a modal dialog's own are its children, no longer top-level.
    if (const QWidget* modal = QApplication::activeModalWidget())
        for (QWidget* w : modal->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != except && w->isWindow() && w->isVisible() && fromOutside(w))
                taken.push_back(rectOf(frameOf(w)));
    return taken;
}

QRect screenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

std::optional<QPoint> placeFor(const QWidget* window, const QSize& frameSize)
{
    const QRect area = screenArea();
    if (area.isEmpty())
        return std::nullopt;
    std::vector<boxes::Rect> obstacles = outsideWindowsBut(window);
    if (const QWidget* modal = usersModal())
        obstacles.push_back(rectOf(frameOf(modal)));
    std::optional<boxes::Rect> place;
    if (const QWidget* working = usersWindow(); working && working != usersModal()) {
        std::vector<boxes::Rect> clearOfWork = obstacles;
        clearOfWork.push_back(rectOf(frameOf(working)));
        place = boxes::freePlace(rectOf(area), frameSize.width(), frameSize.height(), clearOfWork);
    }
    if (!place)
        place = boxes::freePlace(rectOf(area), frameSize.width(), frameSize.height(), obstacles);
    if (!place)
        return std::nullopt;
    return QPoint(place->x, place->y);
}

namespace {

struct LeftPlace {
    std::string kind;
    QRect frame;
    std::chrono::steady_clock::time_point at;
};

std::vector<LeftPlace>& leftPlaces()
{
    static std::vector<LeftPlace> places;
    return places;
}

// As long as the keeper keeps such a place for its asker's next question.
void forgetOldPlaces()
{
    const auto keep = std::chrono::milliseconds(2 * intervalMs(kFullScreenRetry));
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(leftPlaces(), [&](const LeftPlace& p) { return now - p.at > keep; });
}

} // namespace

void leavePlace(const std::string& kind, const QRect& frame)
{
    forgetOldPlaces();
    if (frame.isValid())
        leftPlaces().push_back({kind, frame, std::chrono::steady_clock::now()});
}

std::optional<QPoint> leftPlaceFor(const QWidget* window, const std::string& kind, const QSize& frameSize)
{
    forgetOldPlaces();
    auto& places = leftPlaces();
    std::vector<boxes::Rect> obstacles = outsideWindowsBut(window);
    if (const QWidget* modal = usersModal())
        obstacles.push_back(rectOf(frameOf(modal)));
    const QRect area = screenArea();
    for (auto it = places.rbegin(); it != places.rend(); ++it) {
        if (it->kind != kind)
            continue;
        const QRect there(it->frame.topLeft(), frameSize);
        if (!area.contains(there) ||
            std::any_of(obstacles.begin(), obstacles.end(), [&](const boxes::Rect& r) { return rectOf(there).overlaps(r); }))
            continue;
        places.erase(std::next(it).base());
        return there.topLeft();
    }
    return std::nullopt;
}

QSize frameSizeOf(const QWidget* window)
{
    QSize frame(8, 30);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->frameGeometry().isValid() && w->frameGeometry() != w->geometry()) {
            frame = w->frameGeometry().size() - w->geometry().size();
            break;
        }
    return window->size() + frame;
}

QPointer<QWidget>& usersFocus()
{
    static QPointer<QWidget> focus;
    return focus;
}

} // namespace kvo::detail
