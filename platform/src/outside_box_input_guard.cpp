#include "outside_box_input_guard.h"

#include "kvo/clock.h"
#include "kvo/outside_boxes.h"
#include "outside_box_marks.h"
#include "outside_box_stacking.h"

#include <QAbstractButton>
#include <QChildEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <optional>

namespace kvo::detail {
namespace {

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
        if (delayClicks)
            enableButtons(false);
    }

    void stoodAgain()
    {
        if (!delayClicks_ || !window_)
            return;
        const auto now = std::chrono::steady_clock::now();
        countsFrom_ = inherited_ ? std::max(now, *inherited_) : now + std::chrono::milliseconds(intervalMs(kOutsideBoxClickDelay));
        inherited_.reset();
        if (countsFrom_ <= now) {
            standing_.stop();
            takeClicks();
            return;
        }
        window_->setProperty(kClicksCountProperty, false);
        enableButtons(false);
        standing_.start(std::chrono::ceil<std::chrono::milliseconds>(countsFrom_ - now));
    }

    std::chrono::steady_clock::time_point countsFrom() const
    {
        return delayClicks_ ? countsFrom_ : std::chrono::steady_clock::time_point{};
    }

    void countFrom(std::chrono::steady_clock::time_point from) { inherited_ = from; }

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
                // Sent before the window is mapped: the window manager reads what it is as it
                // maps it, and gives it no keyboard until the user clicks into it.
                if (!window_->property(kKeysCountProperty).toBool())
                    askForNoKeyboard(window_, true);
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
        // A timer may fire a little early: clicks count from now.
        countsFrom_ = std::min(countsFrom_, std::chrono::steady_clock::now());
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
        askForNoKeyboard(window_, false);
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
    // When clicks count in the standing now, and, until it shows, when they counted on the box
    // whose place it took.
    std::chrono::steady_clock::time_point countsFrom_{};
    std::optional<std::chrono::steady_clock::time_point> inherited_;
};

} // namespace

void guardInput(QWidget* window, bool delayClicks, QPushButton* answersReturn)
{
    new OutsideInputGuard(window, delayClicks, answersReturn);
}

namespace {

// The guard has no meta-object of its own, so it is told from the box's other children by its
// C++ type.
OutsideInputGuard* guardOf(const QWidget* box)
{
    for (QObject* child : box->children())
        if (auto* guard = dynamic_cast<OutsideInputGuard*>(child))
            return guard;
    return nullptr;
}

} // namespace

void stoodAgain(QWidget* box)
{
    if (OutsideInputGuard* guard = guardOf(box))
        guard->stoodAgain();
}

std::chrono::steady_clock::time_point clicksCountFrom(const QWidget* box)
{
    const OutsideInputGuard* guard = guardOf(box);
    return guard ? guard->countsFrom() : std::chrono::steady_clock::time_point{};
}

void takeClicksFrom(QWidget* box, std::chrono::steady_clock::time_point from)
{
    if (OutsideInputGuard* guard = guardOf(box))
        guard->countFrom(from);
}

} // namespace kvo::detail
