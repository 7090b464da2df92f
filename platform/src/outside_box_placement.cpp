/*
 * Works out where windows from outside stand on the primary screen's available area by reading the
 * visible windows each time it is asked, turning their frames into boxes::Rect obstacles and
 * handing them to boxes::freePlace or boxes::placeGivingWay. The state it shares sits in
 * function-local statics: the places held for withdrawn questions with their expiry times, the
 * single-shot timer that lets them go, the place the user's click freed, and the user's own focus.
 * leavePlace adds a held place and leftPlaceFor takes it back. The timer drops expired places and
 * calls outsideRoomChanged so that waiting boxes may be placed.
 */
#include "outside_box_placement.h"

#include "kvo/clock.h"
#include "kvo/outside_boxes.h"
#include "outside_box_marks.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace kvo::detail {

// Before the window manager has framed a window, frameGeometry is invalid, so an unshown window is
// measured by its bare geometry.
QRect frameOf(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    return frame.isValid() ? frame : window->geometry();
}

// The user's own modal dialog and the window he works in: no box from outside lies over them.
const QWidget* usersModal()
{
    const QWidget* modal = QApplication::activeModalWidget();
    // A modal box from outside is not counted here; boxes from outside are collected by
    // outsideWindowWidgetsBut instead.
    return modal && !fromOutside(modal) ? modal : nullptr;
}

namespace {

// The window the user works in: where his keys go, which a box that took the window manager's
// focus does not change (his keys are handed back there).
const QWidget* usersWindow()
{
    // The remembered focus wins over activeWindow because a box that took the window manager's
    // focus becomes the active window itself; a hidden focus widget, or one inside a window from
    // outside, is passed over.
    if (const QWidget* focus = usersFocus(); focus && focus->isVisible() && !fromOutside(focus->window()))
        return focus->window();
    const QWidget* active = QApplication::activeWindow();
    return active && !fromOutside(active) ? active : nullptr;
}

} // namespace

namespace {

std::vector<QWidget*> outsideWindowWidgetsBut(const QWidget* except)
{
    std::vector<QWidget*> taken;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && w->isVisible() && fromOutside(w))
            taken.push_back(w);
    // Boxes that stand as a modal dialog's own are its children, no longer top-level.
    if (const QWidget* modal = QApplication::activeModalWidget())
        for (QWidget* w : modal->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != except && w->isWindow() && w->isVisible() && fromOutside(w))
                taken.push_back(w);
    return taken;
}

} // namespace

std::vector<boxes::Rect> outsideWindowsBut(const QWidget* except)
{
    std::vector<boxes::Rect> taken;
    for (const QWidget* w : outsideWindowWidgetsBut(except))
        taken.push_back(rectOf(frameOf(w)));
    return taken;
}

QRect screenArea()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the rectangle is empty, and placeFor and placeGivingWay then find no
    // place.
    return screen ? screen->availableGeometry() : QRect();
}

namespace {

// A place left by a withdrawn question, keyed by sender and kind; until is when the hold lapses,
// and clicksFrom is handed to the next question asked into it.
struct HeldPlace {
    std::string sender, kind;
    QRect frame;
    std::chrono::steady_clock::time_point until;
    std::chrono::steady_clock::time_point clicksFrom;
};

std::vector<HeldPlace>& heldPlaces()
{
    static std::vector<HeldPlace> places;
    return places;
}

// A QPointer, so the handle turns null if the timer dies with the application object;
// wakeAtNextLetGo then makes a new one.
QPointer<QTimer>& letGoTimer()
{
    static QPointer<QTimer> timer;
    return timer;
}

void letGoOfOldPlaces();

// Wakes when the first held place is let go, and not before: a place let go may let what waits
// stand.
void wakeAtNextLetGo()
{
    QPointer<QTimer>& timer = letGoTimer();
    const auto& places = heldPlaces();
    // With nothing held, or no application to parent a timer to, any pending wake is stopped.
    if (places.empty() || !QCoreApplication::instance()) {
        if (timer)
            timer->stop();
        return;
    }
    if (!timer) {
        timer = new QTimer(QCoreApplication::instance());
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [] { letGoOfOldPlaces(); });
    }
    const auto first = std::min_element(places.begin(), places.end(),
                                        [](const HeldPlace& a, const HeldPlace& b) { return a.until < b.until; })->until;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(first - std::chrono::steady_clock::now());
    timer->start(static_cast<int>(std::max<int64_t>(0, wait.count()) + 1));
}

void letGoOfOldPlaces()
{
    const auto now = std::chrono::steady_clock::now();
    const std::size_t before = heldPlaces().size();
    std::erase_if(heldPlaces(), [&](const HeldPlace& p) { return p.until <= now; });
    wakeAtNextLetGo();
    // The keeper is told only when a place was actually dropped, not on every wake.
    if (heldPlaces().size() != before)
        outsideRoomChanged();
}

// Where a box must not stand: over another window from outside, the user's modal dialog, a
// place held for another question, or the pointer (a window manager whose focus follows the
// pointer would give it the keyboard). Windows from outside that may give way, and with them the
// held places, are left to the caller.
std::vector<boxes::Rect> obstaclesFor(const QWidget* window, const std::function<bool(const QWidget*)>& mayGiveWay = {})
{
    std::vector<boxes::Rect> obstacles;
    for (const QWidget* w : outsideWindowWidgetsBut(window))
        if (!mayGiveWay || !mayGiveWay(w))
            obstacles.push_back(rectOf(frameOf(w)));
    if (const QWidget* modal = usersModal())
        obstacles.push_back(rectOf(frameOf(modal)));
    const auto now = std::chrono::steady_clock::now();
    // When a give-way test is passed, held places are left out here because placeGivingWay hands
    // them over as places that may give way.
    if (!mayGiveWay)
        for (const HeldPlace& p : heldPlaces())
            if (p.until > now)
                obstacles.push_back(rectOf(p.frame));
    // The pointer rests on the box the user just answered with a click: what his answer brings
    // into sight stands in the place it freed, which would otherwise stay empty until he moves it.
    const boxes::Rect pointer = pointerArea();
    // The pointer is an obstacle except when it lies inside the place the user's click freed. For
    // example, with the freed place at (100,100,300x120) and the pointer at (150,140), the pointer
    // is not added.
    if (!placeTheUserFreed().isValid() || !rectOf(placeTheUserFreed()).overlaps(pointer))
        obstacles.push_back(pointer);
    return obstacles;
}

} // namespace

boxes::Rect pointerArea()
{
    const QPoint at = QCursor::pos();
    return {at.x(), at.y(), 1, 1};
}

std::optional<QPoint> placeFor(const QWidget* window, const QSize& frameSize)
{
    const QRect area = screenArea();
    if (area.isEmpty())
        return std::nullopt;
    const std::vector<boxes::Rect> obstacles = obstaclesFor(window);
    std::optional<boxes::Rect> place;
    // The working window is added as an extra obstacle only when it is not the modal dialog, which
    // obstaclesFor already includes; if no place is left clear of it, the second try drops it.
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

// The indices in place->givingWay refer to givingRects, with the windows that may give way first
// and the held places after them. With 2 windows and 3 held places, index 3 maps to held[3 - 2],
// which is held[1].
std::optional<PlaceGivenWay> placeGivingWay(const QWidget* window, const QSize& frameSize,
                                            const std::function<bool(const QWidget*)>& mayGiveWay)
{
    const QRect area = screenArea();
    const QRect freed = placeTheUserFreed();
    if (area.isEmpty() || !freed.isValid() || !mayGiveWay)
        return std::nullopt;
    std::vector<QWidget*> giving;
    std::vector<boxes::Rect> givingRects;
    for (QWidget* w : outsideWindowWidgetsBut(window))
        if (mayGiveWay(w)) {
            giving.push_back(w);
            givingRects.push_back(rectOf(frameOf(w)));
        }
    // A place held for a sender who took his question back gives way too: his next question is
    // one asked anew, which would give way if it stood there.
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::size_t> held;
    for (std::size_t i = 0; i < heldPlaces().size(); ++i)
        if (heldPlaces()[i].until > now) {
            held.push_back(i);
            givingRects.push_back(rectOf(heldPlaces()[i].frame));
        }
    // With nothing that may give way, no place is offered.
    if (givingRects.empty())
        return std::nullopt;
    const std::optional<boxes::PlaceGivenWay> place = boxes::placeGivingWay(
        rectOf(area), frameSize.width(), frameSize.height(), rectOf(freed), obstaclesFor(window, mayGiveWay), givingRects);
    if (!place)
        return std::nullopt;
    PlaceGivenWay given{QPoint(place->place.x, place->place.y), {}};
    std::vector<std::size_t> letGo;
    for (const std::size_t i : place->givingWay) {
        if (i < giving.size())
            given.givingWay.emplace_back(giving[i]);
        else
            letGo.push_back(held[i - giving.size()]);
    }
    // Erasing from the last collected index backwards keeps the earlier indices pointing at their
    // entries, provided givingWay lists them in ascending order.
    for (auto i = letGo.rbegin(); i != letGo.rend(); ++i)
        heldPlaces().erase(heldPlaces().begin() + static_cast<std::ptrdiff_t>(*i));
    if (!letGo.empty())
        wakeAtNextLetGo();
    return given;
}

// Only the pointer and the user's modal dialog are obstacles, so the box may land over other
// boxes. The windows kept in sight are avoided first, and dropped only if no place is clear of
// them.
std::optional<QPoint> placeClearOfUsersDialog(const QSize& frameSize, const std::function<bool(const QWidget*)>& keptInSight)
{
    const QRect area = screenArea();
    std::vector<boxes::Rect> obstacles{pointerArea()};
    if (const QWidget* modal = usersModal())
        obstacles.push_back(rectOf(frameOf(modal)));
    std::optional<boxes::Rect> place;
    if (keptInSight) {
        std::vector<boxes::Rect> clearOfKept = obstacles;
        for (const QWidget* w : outsideWindowWidgetsBut(nullptr))
            if (keptInSight(w))
                clearOfKept.push_back(rectOf(frameOf(w)));
        place = boxes::freePlace(rectOf(area), frameSize.width(), frameSize.height(), clearOfKept);
    }
    if (!place)
        place = boxes::freePlace(rectOf(area), frameSize.width(), frameSize.height(), obstacles);
    if (!place)
        return std::nullopt;
    return QPoint(place->x, place->y);
}

bool overWhatMustStayInSight(const QWidget* window, const QRect& frame,
                             const std::function<bool(const QWidget*)>& keptInSight)
{
    const QWidget* modal = usersModal();
    // Leaving the screen area or touching the user's modal dialog always counts. Other boxes count
    // only through keptInSight, so an empty function checks just the screen and the dialog.
    if (!screenArea().contains(frame) || (modal && frame.intersects(frameOf(modal))))
        return true;
    const std::vector<QWidget*> others = outsideWindowWidgetsBut(window);
    return keptInSight && std::any_of(others.begin(), others.end(), [&](const QWidget* w) {
               return keptInSight(w) && frame.intersects(frameOf(w));
           });
}

void leavePlace(const std::string& sender, const std::string& kind, const QRect& frame,
                std::chrono::steady_clock::time_point clicksFrom)
{
    // An empty sender or an invalid frame holds nothing.
    if (sender.empty() || !frame.isValid())
        return;
    // Any earlier hold for the same sender and kind is replaced, so at most one place is held per
    // pair.
    std::erase_if(heldPlaces(), [&](const HeldPlace& p) { return p.sender == sender && p.kind == kind; });
    heldPlaces().push_back({sender, kind, frame,
                            std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs(kTakenBackHold)),
                            clicksFrom});
    wakeAtNextLetGo();
}

std::optional<QPoint> leftPlaceFor(const QWidget* window, const std::string& sender, const std::string& kind,
                                   const QSize& frameSize, std::chrono::steady_clock::time_point* clicksFrom)
{
    auto& places = heldPlaces();
    const auto now = std::chrono::steady_clock::now();
    const auto held = std::find_if(places.begin(), places.end(), [&](const HeldPlace& p) {
        return p.until > now && p.sender == sender && p.kind == kind;
    });
    // Expired holds that the timer has not yet dropped are ignored, because of the until > now
    // test.
    if (sender.empty() || held == places.end())
        return std::nullopt;
    // The new box keeps the old top-left corner with its own frame size, so a larger box may no
    // longer fit there.
    const QRect there(held->frame.topLeft(), frameSize);
    if (clicksFrom)
        *clicksFrom = held->clicksFrom;
    // The hold is erased before the obstacles are gathered. Otherwise its own frame would be an
    // obstacle and block its reuse. It is also gone when the fit check below fails.
    places.erase(held);
    wakeAtNextLetGo();
    const std::vector<boxes::Rect> obstacles = obstaclesFor(window);
    if (!screenArea().contains(there) ||
        std::any_of(obstacles.begin(), obstacles.end(), [&](const boxes::Rect& r) { return rectOf(there).overlaps(r); }))
        return std::nullopt;
    return there.topLeft();
}

void forgetHeldPlaces()
{
    heldPlaces().clear();
    wakeAtNextLetGo();
}

QSize frameSizeOf(const QWidget* window)
{
    // The frame margins are borrowed from the first visible framed window, or 8x30 if there is
    // none. For example, a window whose geometry is 400x300 and whose frame is 402x330 gives
    // margins of 2x30, so a 300x120 box measures 302x150.
    QSize frame(8, 30);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->frameGeometry().isValid() && w->frameGeometry() != w->geometry()) {
            frame = w->frameGeometry().size() - w->geometry().size();
            break;
        }
    return window->size() + frame;
}

// Invalid by default; the box's finished handler sets it just for the duration of the finish call.
QRect& placeTheUserFreed()
{
    static QRect place;
    return place;
}

// A QPointer, so it turns null when the focused widget is deleted.
QPointer<QWidget>& usersFocus()
{
    static QPointer<QWidget> focus;
    return focus;
}

} // namespace kvo::detail
