#include "outside_box_desk.h"

#include "box_places.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "outside_box_input_guard.h"
#include "outside_box_keeper.h"
#include "outside_box_marks.h"
#include "outside_box_placement.h"
#include "outside_box_stacking.h"
#include "outside_box_window.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <deque>
#include <vector>

namespace kvo::detail {
namespace {

// Watches the whole program for what concerns every window from outside at once: where the
// user's keys belong, the user's own modal dialogs that open over boxes, and the places that free.
class OutsideDesk final : public QObject, public QAbstractNativeEventFilter {
public:
    static OutsideDesk& instance()
    {
        static QPointer<OutsideDesk> desk;
        if (!desk) {
            desk = new OutsideDesk;
            desk->setParent(qApp);
        }
        return *desk;
    }

    // A box the user's modal dialog pushed aside: it waits, hidden, until a place frees, and
    // comes back before any box that waits in the keeper's turn.
    void park(QWidget* window) { parked_.emplace_back(window); }
    bool anyParked()
    {
        std::erase_if(parked_, [](const QPointer<QWidget>& w) { return !w; });
        return !parked_.empty();
    }
    void forgetParked() { parked_.clear(); }

    std::vector<QWidget*> all()
    {
        std::vector<QWidget*> boxes;
        for (const QPointer<QWidget>& w : parked_)
            if (w)
                boxes.push_back(w);
        return boxes;
    }

    int turnOf(const QWidget* w) const
    {
        int turn = 0;
        for (const QPointer<QWidget>& p : parked_) {
            if (p == w)
                return turn;
            turn += p ? 1 : 0;
        }
        return -1;
    }

    void showAt(QWidget* w, const QPoint& at)
    {
        std::erase_if(parked_, [w](const QPointer<QWidget>& p) { return !p || p == w; });
        w->setProperty(kStoodAtProperty, QVariant());
        w->move(at);
        w->show();
        stoodAgain(w);
    }

private:
    OutsideDesk()
    {
        if (QWidget* now = QApplication::focusWidget(); now && !guarded(now->window()))
            usersFocus() = ownFocus() = now;
        connect(qApp, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
            if (now && !guarded(now->window()))
                usersFocus() = now;
            if (now && !fromOutside(now->window()))
                ownFocus() = now;
        });
        qApp->installEventFilter(this);
        qApp->installNativeEventFilter(this);
        // A dialog dragged aside moves many times a second: once it rests, the boxes it now
        // reaches over move off it, and the keeper hears.
        dialogRested_.setSingleShot(true);
        dialogRested_.setInterval(kDialogRests);
        connect(&dialogRested_, &QTimer::timeout, this, [this] {
            clearOf(restingDialog_);
            outsideRoomChanged();
        });
        auto watchScreen = [this](QScreen* screen) {
            if (screen)
                connect(screen, &QScreen::availableGeometryChanged, this, [] { outsideRoomChanged(); });
        };
        for (QScreen* screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [watchScreen](QScreen* screen) {
            watchScreen(screen);
            outsideRoomChanged();
        });
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, [] { outsideRoomChanged(); });
    }

    static constexpr int kDialogRests = 100;
    // How long the keyboard given back to the user's window is kept there against the window
    // system's fallback.
    static constexpr std::chrono::milliseconds kKeepKeyboard{1000};

    ~OutsideDesk() override
    {
        if (qApp)
            qApp->removeNativeEventFilter(this);
    }

    // Gives the keyboard to the user's window now, and keeps it there for a moment: once the box
    // under the pointer goes, a window manager whose focus follows the pointer gives the keyboard
    // to whatever the pointer now rests on, the desktop (no window at all) or a window his own
    // dialog blocks, and his next keys are lost there.
    void handKeyboardTo(QWidget* window)
    {
        keyboardFor_ = window;
        keepKeyboardUntil_ = std::chrono::steady_clock::now() + kKeepKeyboard;
        giveKeyboardTo(window);
    }

    // A window of the program lost the keyboard: where it went is looked at on the next turn.
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (keyboardFor_ && !keyboardLookAsked_ && lostKeyboard(message, eventType)) {
            keyboardLookAsked_ = true;
            QMetaObject::invokeMethod(this, [this] { keepKeyboard(); }, Qt::QueuedConnection);
        }
        return false;
    }

    // Worked out from where the keyboard is now: while the moment lasts, if no window has it, or
    // one of the program's that the user's dialog blocks, it goes back to his window; another
    // program's window, or one of his that takes keys, keeps it.
    void keepKeyboard()
    {
        keyboardLookAsked_ = false;
        if (!keyboardFor_ || !keyboardFor_->isVisible() || std::chrono::steady_clock::now() >= keepKeyboardUntil_) {
            keyboardFor_ = nullptr;
            return;
        }
        const KeyboardHolder holder = keyboardHolder();
        const QWidget* with = holder.window ? QWidget::find(static_cast<WId>(holder.window)) : nullptr;
        const QWidget* modal = QApplication::activeModalWidget();
        const bool blocked = with && modal && !fromOutside(with->window()) && with->window() != modal &&
                             !modal->isAncestorOf(with->window());
        if (holder.nowhere || blocked)
            giveKeyboardTo(keyboardFor_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        // A box of the keeper's that shows, hides or moves: what the notice of what is out of
        // sight names is worked out anew.
        if (widget->isWindow() && (event->type() == QEvent::Show || event->type() == QEvent::Hide ||
                                   event->type() == QEvent::Move || event->type() == QEvent::Resize) &&
            widget->property(kOutsideBoxProperty).toBool())
            outsideSightChanged();
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
            if (!guarded(widget->window()))
                return false;
            handBack(event);
            return true;
        case QEvent::Show:
            if (widget->isWindow() && widget->isModal() && !fromOutside(widget))
                QMetaObject::invokeMethod(this, [this, modal = QPointer<QWidget>(widget)] { clearOf(modal); },
                                          Qt::QueuedConnection);
            return false;
        case QEvent::Hide:
            // A window from outside the user clicked into and answered goes with the keyboard:
            // it goes back to the window he had it in before, rather than to whatever stands
            // under the pointer as the window manager sees fit, where his next keys would be lost.
            // Only on his own input: one that times out while he works elsewhere takes nothing.
            if (widget->isWindow() && fromOutside(widget) && widget->property(kKeysCountProperty).toBool() &&
                currentOrigin() == EventOrigin::User &&
                (!QApplication::activeWindow() || fromOutside(QApplication::activeWindow())))
                if (QWidget* own = ownFocus(); own && own->isVisible() && !fromOutside(own->window()))
                    handKeyboardTo(own->window());
            // One he never clicked into that has the keyboard all the same (a window manager whose
            // focus follows the pointer gave it, his pointer resting where it appeared) gives it
            // back to where he types as it goes, whatever made it go: else the window system
            // falls back on the window under the pointer, and his next keys are lost there (one
            // that his own dialog blocks takes none).
            if (widget == keyboardBox_) {
                keyboardBox_ = nullptr;
                if (QWidget* target = whereTheUserTypes(); target && target->isVisible() && guarded(widget))
                    handKeyboardTo(target->window());
            }
            // A box of the keeper's that closes tells the keeper itself (and one taken back
            // leaves a place held for its sender): any other window that goes may free a place.
            if (widget->isWindow() && (widget->isModal() || fromOutside(widget))) {
                const bool tellKeeper = !widget->property(kOutsideBoxProperty).toBool();
                QMetaObject::invokeMethod(this, [this, tellKeeper] { placeParked(tellKeeper); }, Qt::QueuedConnection);
            }
            return false;
        case QEvent::WindowActivate:
            // The window that has the keyboard now; a box from outside counts while it has it.
            if (widget->isWindow())
                keyboardBox_ = fromOutside(widget) ? widget : nullptr;
            return false;
        case QEvent::WindowDeactivate:
            // The keyboard left the box while it stood (for another window, another program):
            // it is not the box's to give back. A box that is going loses it as it hides.
            if (widget == keyboardBox_ && !widget->testAttribute(Qt::WA_WState_Hidden))
                keyboardBox_ = nullptr;
            return false;
        case QEvent::Move:
        case QEvent::Resize:
            // The user's dialog moved or changed its size (he dragged it, the window manager
            // placed it, its own layout settled): what waits may have a place now, and what it
            // reaches over moves.
            if (widget->isWindow() && widget->isModal() && !fromOutside(widget) && widget->isVisible()) {
                restingDialog_ = widget;
                dialogRested_.start();
            }
            return false;
        default:
            return false;
        }
    }

    // Keys that reached a window from outside before the user clicked into it were typed for
    // where he was typing: they go there. While the box stands the keyboard itself is left where
    // the window manager put it: asking for it back would restack the user's window over the
    // boxes.
    static void handBack(QEvent* event)
    {
        QWidget* target = whereTheUserTypes();
        if (!target)
            return;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                           key->nativeModifiers(), key->text(), key->isAutoRepeat(), static_cast<quint16>(key->count()));
            QCoreApplication::sendEvent(target, &copy);
        }
    }

    // Where he typed last; where he typed in his own windows once that has gone (the box he
    // clicked into and answered closes, and what his answer brought into sight gets the keyboard
    // from a window manager whose focus follows the pointer). Null when neither stands.
    static QWidget* whereTheUserTypes()
    {
        QWidget* target = usersFocus();
        if (!target || guarded(target->window()) || !target->isVisible())
            target = ownFocus();
        return target && !guarded(target->window()) ? target : nullptr;
    }

    // The user's own modal dialog came up, moved or grew: boxes that would lie over it move
    // where they cover nothing, or wait hidden until a place frees.
    void clearOf(const QPointer<QWidget>& modal)
    {
        if (!modal || !modal->isVisible())
            return;
        const QRect dialog = frameOf(modal);
        for (QWidget* w : QApplication::topLevelWidgets() + modal->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isWindow() || !w->isVisible() || !w->property(kOutsideBoxProperty).toBool() ||
                !frameOf(w).intersects(dialog))
                continue;
            if (!w->property(kStoodAtProperty).isValid())
                w->setProperty(kStoodAtProperty, QRect(w->pos(), frameOf(w).size()));
            std::optional<QPoint> at = placeFor(w, frameOf(w).size());
            // The notice of what waits names what is hidden: it stands over other boxes rather
            // than be hidden itself.
            if (!at && standsOverOthers(w))
                at = placeClearOfUsersDialog(frameOf(w).size());
            if (at) {
                w->move(*at);
                stoodAgain(w);
            } else {
                w->hide();
                park(w);
            }
        }
    }

    // Boxes go back where they stood before the user's dialog pushed them aside, those it moved
    // and those it hid alike, each unless another box now stands there (one placed meanwhile,
    // or one gone back there before it).
    void backWhereTheyStood()
    {
        if (QApplication::activeModalWidget())
            return;
        std::vector<QWidget*> pushedAside;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (fromOutside(w) && w->property(kStoodAtProperty).isValid())
                pushedAside.push_back(w);
        for (QWidget* w : pushedAside) {
            const QRect there = w->property(kStoodAtProperty).toRect();
            const std::vector<boxes::Rect> others = outsideWindowsBut(w);
            if (std::any_of(others.begin(), others.end(), [&](const boxes::Rect& r) { return rectOf(there).overlaps(r); }) ||
                rectOf(there).overlaps(pointerArea()))
                continue;
            w->setProperty(kStoodAtProperty, QVariant());
            w->move(there.topLeft());
            if (!w->isVisible()) {
                std::erase_if(parked_, [w](const QPointer<QWidget>& p) { return p == w; });
                w->show();
            }
            stoodAgain(w);
        }
    }

    void placeParked(bool tellKeeper)
    {
        backWhereTheyStood();
        std::deque<QPointer<QWidget>> still;
        for (const QPointer<QWidget>& w : parked_) {
            if (!w)
                continue;
            if (!still.empty()) {
                still.push_back(w);
                continue;
            }
            const QVariant stood = w->property(kStoodAtProperty);
            const auto others = outsideWindowsBut(w);
            // The size it had on the screen: a hidden window's frame is not known until it shows.
            const QRect there = stood.toRect();
            const bool stoodFree = stood.isValid() && !QApplication::activeModalWidget() &&
                                   !rectOf(there).overlaps(pointerArea()) &&
                                   std::none_of(others.begin(), others.end(),
                                                [&](const boxes::Rect& r) { return rectOf(there).overlaps(r); });
            const std::optional<QPoint> at =
                stoodFree ? std::optional<QPoint>(there.topLeft()) : placeFor(w, stood.isValid() ? there.size() : frameSizeOf(w));
            if (at) {
                w->setProperty(kStoodAtProperty, QVariant());
                w->move(*at);
                w->show();
                stoodAgain(w);
            } else {
                still.push_back(w);
            }
        }
        parked_.swap(still);
        if (tellKeeper)
            outsideRoomChanged();
    }

    // The focus the user last had in a window of his own.
    static QPointer<QWidget>& ownFocus()
    {
        static QPointer<QWidget> focus;
        return focus;
    }

    std::deque<QPointer<QWidget>> parked_;
    // The box from outside that has the keyboard, until it goes or the keyboard leaves it.
    QPointer<QWidget> keyboardBox_;
    // The user's window the keyboard was given back to, and until when it is kept there.
    QPointer<QWidget> keyboardFor_;
    std::chrono::steady_clock::time_point keepKeyboardUntil_{};
    bool keyboardLookAsked_ = false;
    QTimer dialogRested_;
    QPointer<QWidget> restingDialog_;
};

} // namespace

namespace {

// Boxes are parked only where they are widgets: a program (or a test) whose prompter builds no
// windows has no desk, and nothing parked.
bool deskCanExist() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

} // namespace

void openOutsideDesk() { OutsideDesk::instance(); }

bool anyBoxParked() { return deskCanExist() && OutsideDesk::instance().anyParked(); }

void forgetParkedBoxes()
{
    if (deskCanExist())
        OutsideDesk::instance().forgetParked();
}

std::vector<QWidget*> parkedBoxes() { return deskCanExist() ? OutsideDesk::instance().all() : std::vector<QWidget*>{}; }

int parkedTurn(const QWidget* box) { return deskCanExist() ? OutsideDesk::instance().turnOf(box) : -1; }

void showParkedAt(QWidget* box, const QPoint& at) { OutsideDesk::instance().showAt(box, at); }


} // namespace kvo::detail
