#include "outside_box_window.h"

#include "box_places.h"
#include "kvo/outside_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <dlfcn.h>

#include <algorithm>
#include <deque>
#include <vector>

namespace kvo {
namespace {

// Properties the windows from outside carry; tests read them through the program's control
// channel. "kvoOutsideBox": a box of the prompter's. "kvoFromOutside": any window that something
// outside opened (a box among them). "kvoKeysCount": the user clicked into it, so the keys it
// gets are his answer to it. "kvoClicksCount": it stood in sight long enough for a click on it
// to count.
constexpr const char* kOutsideBoxProperty = "kvoOutsideBox";
constexpr const char* kFromOutsideProperty = "kvoFromOutside";
constexpr const char* kKeysCountProperty = "kvoKeysCount";
constexpr const char* kClicksCountProperty = "kvoClicksCount";
// Where a box stood, with its frame, before the user's modal dialog pushed it aside.
constexpr const char* kStoodAtProperty = "kvoStoodAt";

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

bool fromOutside(const QWidget* window) { return window && window->property(kFromOutsideProperty).toBool(); }

bool guarded(const QWidget* window) { return fromOutside(window) && !window->property(kKeysCountProperty).toBool(); }

// Puts the window over every other on the screen without making it active. Under X the stacking
// request goes to the X server and is flushed at once, before whatever the program does next
// (QWidget::raise() sends the same request but leaves it in the connection's buffer). The
// request comes from the X library the xcb platform has loaded: on other platforms the program
// loads none, and there is no screen whose windows stack.
void putOnTop(QWidget* window)
{
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    using ConfigureWindow = xcb_void_cookie_t (*)(xcb_connection_t*, xcb_window_t, uint16_t, const void*);
    using Flush = int (*)(xcb_connection_t*);
    static const auto configure = reinterpret_cast<ConfigureWindow>(::dlsym(RTLD_DEFAULT, "xcb_configure_window"));
    static const auto flush = reinterpret_cast<Flush>(::dlsym(RTLD_DEFAULT, "xcb_flush"));
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection() && configure && flush) {
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        configure(x11->connection(), static_cast<xcb_window_t>(window->winId()), XCB_CONFIG_WINDOW_STACK_MODE, &above);
        flush(x11->connection());
        return;
    }
#endif
    window->raise();
}

boxes::Rect rectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Where a window stands on the screen with the window manager's frame, once it has one.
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

QPointer<QWidget>& usersFocus();

// The window the user works in: where his keys go, which a box that took the window manager's
// focus does not change (his keys are handed back there).
const QWidget* usersWindow()
{
    if (const QWidget* focus = usersFocus(); focus && focus->isVisible() && !fromOutside(focus->window()))
        return focus->window();
    const QWidget* active = QApplication::activeWindow();
    return active && !fromOutside(active) ? active : nullptr;
}

// Every window from outside on the screen, but one.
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

// A place for the window clear of every other window from outside and of the user's modal
// dialog; clear of the window he works in too where the screen has room for that.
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

// The frame's size for a window not yet shown: its own size with the frame the window manager
// gives windows (read from one on the screen), else a small allowance.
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

// The user's own focus: where the keys a window from outside was not meant to take go back to.
QPointer<QWidget>& usersFocus()
{
    static QPointer<QWidget> focus;
    return focus;
}

// Watches the whole program for what concerns every window from outside at once: where the
// user's keys belong, the user's own modal dialogs that open over boxes, and the places that free.
class OutsideDesk final : public QObject {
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

private:
    OutsideDesk()
    {
        if (QWidget* now = QApplication::focusWidget(); now && !guarded(now->window()))
            usersFocus() = now;
        connect(qApp, &QApplication::focusChanged, this, [](QWidget*, QWidget* now) {
            if (now && !guarded(now->window()))
                usersFocus() = now;
        });
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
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
            if (widget->isWindow() && (widget->isModal() || fromOutside(widget)))
                QMetaObject::invokeMethod(this, [this] { placeParked(); }, Qt::QueuedConnection);
            return false;
        default:
            return false;
        }
    }

    // Keys that reached a window from outside before the user clicked into it were typed for
    // where he was typing: they go there. The keyboard itself is left where the window manager
    // put it: asking for it back would restack the user's window over the boxes.
    static void handBack(QEvent* event)
    {
        QWidget* target = usersFocus();
        if (!target || guarded(target->window()))
            return;
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                           key->nativeModifiers(), key->text(), key->isAutoRepeat(), static_cast<quint16>(key->count()));
            QCoreApplication::sendEvent(target, &copy);
        }
    }

    // The user's own modal dialog came up: boxes that would lie over it move where they cover
    // nothing, or wait hidden until a place frees.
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
            if (const std::optional<QPoint> at = placeFor(w, frameOf(w).size())) {
                w->move(*at);
                stoodAgain(w);
            } else {
                w->hide();
                park(w);
            }
        }
    }

    // Boxes go back where they stood before the user's dialog pushed them aside, those it moved
    // and those it hid alike: together they stood clear of one another then, so each goes back
    // unless a box that stayed where it was now stands there.
    void backWhereTheyStood()
    {
        if (QApplication::activeModalWidget())
            return;
        std::vector<QWidget*> pushedAside;
        std::vector<boxes::Rect> stayed;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!fromOutside(w))
                continue;
            if (w->property(kStoodAtProperty).isValid())
                pushedAside.push_back(w);
            else if (w->isVisible())
                stayed.push_back(rectOf(frameOf(w)));
        }
        for (QWidget* w : pushedAside) {
            const QRect there = w->property(kStoodAtProperty).toRect();
            if (std::any_of(stayed.begin(), stayed.end(), [&](const boxes::Rect& r) { return rectOf(there).overlaps(r); }))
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

    void placeParked()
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
        outsideRoomChanged();
    }

public:
    // A box that moved or came back must stand in sight anew before a click on it counts.
    static void stoodAgain(QWidget* box);

private:
    std::deque<QPointer<QWidget>> parked_;
};

// What a box takes of the pointer: nothing until it has stood in sight for the delay (a click
// aimed at what was there before it is not its answer), its buttons drawn disabled meanwhile so
// that the user sees when they start to count; a click into it gives it the keys, and its
// default button (answersReturn, if it has one) then takes Return.
class OutsideInputGuard final : public QObject {
public:
    OutsideInputGuard(QWidget* window, bool delayClicks, QPushButton* answersReturn = nullptr)
        : QObject(window), window_(window), delayClicks_(delayClicks), answersReturn_(answersReturn)
    {
        window->setProperty(kFromOutsideProperty, true);
        window->setProperty(kKeysCountProperty, false);
        window->setProperty(kClicksCountProperty, !delayClicks);
        window->setAttribute(Qt::WA_ShowWithoutActivating);
        window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        window->installEventFilter(this);
        for (QWidget* child : window->findChildren<QWidget*>())
            child->installEventFilter(this);
        standing_.setSingleShot(true);
        connect(&standing_, &QTimer::timeout, this, [this] { takeClicks(); });
        OutsideDesk::instance();
        if (delayClicks)
            enableButtons(false);
    }

    void stoodAgain()
    {
        if (!delayClicks_ || !window_)
            return;
        window_->setProperty(kClicksCountProperty, false);
        enableButtons(false);
        standing_.start(static_cast<int>(intervalMs(kOutsideBoxClickDelay)));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!window_)
            return false;
        switch (event->type()) {
        case QEvent::ChildAdded:
            if (watched == window_)
                if (auto* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
                    child->installEventFilter(this);
            return false;
        case QEvent::Show:
            if (watched == window_) {
                // A dialog's button box has just made its first accepting button (a notice's OK)
                // the default, as it shows.
                if (answersReturn_ && !window_->property(kKeysCountProperty).toBool())
                    for (auto* push : window_->findChildren<QPushButton*>())
                        push->setDefault(false);
                stoodAgain();
            }
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (!window_->property(kClicksCountProperty).toBool()) {
                swallowedPress_ = true;
                return true;
            }
            swallowedPress_ = false;
            takeKeys();
            return false;
        case QEvent::MouseButtonRelease:
            if (swallowedPress_ || !window_->property(kClicksCountProperty).toBool()) {
                swallowedPress_ = false;
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void enableButtons(bool enabled)
    {
        for (auto* button : window_->findChildren<QAbstractButton*>())
            button->setEnabled(enabled);
    }

    void takeClicks()
    {
        if (!window_)
            return;
        enableButtons(true);
        window_->setProperty(kClicksCountProperty, true);
        // Disabled while it stood anew, the button that had the keys lost them.
        if (window_->property(kKeysCountProperty).toBool() && !window_->focusWidget())
            focusDefault();
    }

    // The keys answer the box as a dialog's do: Return the default button, or the button that
    // has the focus (which the default has first, Tab moves it), Space the button that has it.
    void takeKeys()
    {
        if (window_->property(kKeysCountProperty).toBool())
            return;
        window_->setProperty(kKeysCountProperty, true);
        for (auto* button : window_->findChildren<QAbstractButton*>()) {
            button->setFocusPolicy(Qt::StrongFocus);
            if (auto* push = qobject_cast<QPushButton*>(button))
                push->setAutoDefault(true);
        }
        if (answersReturn_)
            answersReturn_->setDefault(true);
        focusDefault();
        if (QWindow* handle = window_->windowHandle())
            handle->setFlag(Qt::WindowDoesNotAcceptFocus, false);
        window_->activateWindow();
    }

    void focusDefault()
    {
        if (answersReturn_)
            answersReturn_->setFocus(Qt::MouseFocusReason);
    }

    QPointer<QWidget> window_;
    bool delayClicks_;
    QPointer<QPushButton> answersReturn_;
    bool swallowedPress_ = false;
    QTimer standing_;
};

void OutsideDesk::stoodAgain(QWidget* box)
{
    // The guard has no meta-object of its own, so it is told from the box's other children by
    // its C++ type.
    for (QObject* child : box->children())
        if (auto* guard = dynamic_cast<OutsideInputGuard*>(child))
            guard->stoodAgain();
}

// A box (or another window) that runs no event loop of its own stays answerable whatever else
// is open: a dialog the user opened for himself (a Save As) blocks the other windows, so the box
// stands as that dialog's own while it is open and goes back to standing alone when it closes.
// And no window of the program that opens later covers it: not every window manager keeps a
// window that asks to stay on top there, and most put a window that opens over every other, so
// the box goes back on top once such a window is shown.
class ModelessEscort final : public QObject {
public:
    explicit ModelessEscort(QWidget* box) : QObject(box), box_(box)
    {
        box->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched != box_ && opensOver(watched))
            // After the window's own map request, which the window manager answers first.
            QMetaObject::invokeMethod(this, [this] {
                if (box_ && box_->isVisible())
                    putOnTop(box_);
            }, Qt::QueuedConnection);
        else if (watched == box_ && event->type() == QEvent::WindowBlocked)
            QMetaObject::invokeMethod(this, [this] { standBeside(QApplication::activeModalWidget()); },
                                      Qt::QueuedConnection);
        else if (watched != box_ && watched == modal_ && event->type() == QEvent::Hide)
            standBeside(nullptr);
        return false;
    }

    void standBeside(QWidget* modal)
    {
        if (!box_ || modal == box_->parentWidget() || modal == box_.data())
            return;
        if (modal_)
            modal_->removeEventFilter(this);
        modal_ = modal;
        if (modal_)
            modal_->installEventFilter(this);
        const QPoint at = box_->pos();
        const bool shown = box_->isVisible();
        box_->setParent(modal, box_->windowFlags());
        box_->move(at);
        if (shown)
            box_->show();
    }

private:
    // A window or dialog of the program's own, a window another thing from outside opened among
    // them (a received file's Save dialog); not a menu or a tip, which stand over everything for
    // as long as the user looks at them, nor another box, which has a place of its own.
    static bool opensOver(QObject* watched)
    {
        if (!watched->isWidgetType())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        return window->isWindow() && (window->windowType() == Qt::Window || window->windowType() == Qt::Dialog) &&
               !window->property(kOutsideBoxProperty).toBool();
    }

    // A widget, not the box: the filter still sees events while the box is being destroyed, when
    // it is a box no longer.
    QPointer<QWidget> box_;
    QPointer<QWidget> modal_;
};

void setButtonText(QMessageBox* box, QMessageBox::StandardButton which, const std::string& text)
{
    if (!text.empty())
        if (QAbstractButton* button = box->button(which))
            button->setText(QString::fromStdString(text));
}

} // namespace

namespace detail {

bool showOutsideBox(const PromptRequest& request, std::function<void(PromptAnswer)> finish, bool anywhere)
{
    const bool notice = (request.style & 0x0F) == MB_OK;
    auto* box = new QMessageBox(QMessageBox::NoIcon, QString::fromStdString(request.caption),
                                QString::fromStdString(request.text),
                                notice ? QMessageBox::Ok : QMessageBox::Yes | QMessageBox::No);
    switch (request.style & 0xF0) {
    case MB_ICONERROR: box->setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box->setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box->setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box->setIcon(QMessageBox::Information); break;
    default: break;
    }
    box->setTextFormat(Qt::PlainText);
    // The questions asked this way (a connect request, a file offer) are dialogs of the
    // program's own, in its dialogs' face.
    box->setFont(QFont(QStringLiteral("Arial"), 9));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box->setObjectName(QString::fromStdString(request.kind));
    box->setProperty(kOutsideBoxProperty, true);
    setButtonText(box, notice ? QMessageBox::Ok : QMessageBox::Yes, request.yesText);
    setButtonText(box, QMessageBox::No, request.noText);
    // The button that takes Return once the user has clicked into the box: the first (OK, Yes)
    // unless the style names the second.
    const bool secondIsDefault = !notice && (request.style & 0xF00) == MB_DEFBUTTON2;
    auto* answersReturn = qobject_cast<QPushButton*>(
        box->button(notice ? QMessageBox::Ok : secondIsDefault ? QMessageBox::No : QMessageBox::Yes));
    // No button answers a key the user did not type for it: none is the default, and none takes
    // the focus until he clicks into the box.
    for (QAbstractButton* button : box->buttons()) {
        if (auto* push = qobject_cast<QPushButton*>(button)) {
            push->setAutoDefault(false);
            push->setDefault(false);
        }
        button->setFocusPolicy(Qt::NoFocus);
    }
    if (!anywhere && !request.atOnce && OutsideDesk::instance().anyParked()) {
        delete box;
        return false;
    }
    new OutsideInputGuard(box, true, answersReturn);
    // Set last: the box takes its final size from its text, with its face, icon and buttons.
    box->setText(QString::fromStdString(request.text));
    box->adjustSize();
    std::optional<QPoint> at = placeFor(box, frameSizeOf(box));
    if (!at && anywhere) {
        const QRect area = screenArea();
        at = area.center() - QPoint(box->width() / 2, box->height() / 2);
    }
    if (!at) {
        delete box;
        return false;
    }
    box->move(*at);

    // Closing the box without a button, letting it time out or withdrawing it is no answer.
    QObject::connect(box, &QDialog::finished, box, [box, finish] {
        QAbstractButton* button = box->clickedButton();
        if (!button)
            finish(PromptAnswer::Silent);
        else
            finish(box->standardButton(button) == QMessageBox::No ? PromptAnswer::No : PromptAnswer::Yes);
        outsideRoomChanged();
    });
    if (request.timeoutMs > 0)
        QTimer::singleShot(static_cast<int>(request.timeoutMs), box, [box] { box->reject(); });
    if (request.withdrawal) {
        QPointer<QMessageBox> shown(box);
        request.withdrawal->onWithdraw([shown] {
            auto close = [shown] {
                if (shown && shown->isVisible())
                    shown->reject();
                else if (shown)
                    shown->deleteLater();
            };
            if (onGuiThread())
                close();
            else
                QMetaObject::invokeMethod(qApp, close, Qt::QueuedConnection);
        });
    }
    if (request.liveText) {
        QPointer<QMessageBox> shown(box);
        request.liveText->onChange([shown](const std::string& text) {
            if (!shown)
                return;
            shown->setText(QString::fromStdString(text));
            shown->adjustSize();
            // Grown over another window from outside: it moves where it covers none.
            const QRect now = frameOf(shown);
            const auto others = outsideWindowsBut(shown);
            if (std::any_of(others.begin(), others.end(), [&](const boxes::Rect& r) { return rectOf(now).overlaps(r); }))
                if (const std::optional<QPoint> at = placeFor(shown, now.size())) {
                    shown->move(*at);
                    OutsideDesk::stoodAgain(shown);
                }
        });
    }
    auto* escort = new ModelessEscort(box);
    escort->standBeside(QApplication::activeModalWidget());
    box->show();
    putOnTop(box);
    // Where the window manager's frame or the box's own last layout made it larger than measured
    // and it now reaches over another window from outside, it moves where it covers none.
    QMetaObject::invokeMethod(box, [shown = QPointer<QMessageBox>(box)] {
        if (!shown || !shown->isVisible())
            return;
        const auto others = outsideWindowsBut(shown);
        const boxes::Rect now = rectOf(frameOf(shown));
        if (std::any_of(others.begin(), others.end(), [&](const boxes::Rect& r) { return now.overlaps(r); }))
            if (const std::optional<QPoint> at = placeFor(shown, frameOf(shown).size())) {
                shown->move(*at);
                OutsideDesk::stoodAgain(shown);
            }
    }, Qt::QueuedConnection);
    return true;
}

} // namespace detail

void keepAnswerableBesideModals(QWidget* window)
{
    new OutsideInputGuard(window, false);
    if (const std::optional<QPoint> at = placeFor(window, frameSizeOf(window)))
        window->move(*at);
    auto* escort = new ModelessEscort(window);
    escort->standBeside(QApplication::activeModalWidget());
}

} // namespace kvo
