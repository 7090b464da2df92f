#include "outside_box_escort.h"

#include "kvo/outside_boxes.h"
#include "outside_box_input_guard.h"
#include "outside_box_marks.h"
#include "outside_box_stacking.h"

#include <QApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace kvo::detail {
namespace {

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
        // Where its own window stands, without the frame: the window made anew for the new parent
        // knows no frame until the window manager has framed it, and moved by its frame's corner
        // it would creep by the frame's width each time.
        const QPoint at = box_->geometry().topLeft();
        const bool shown = box_->isVisible();
        // Shown anew only for the window system's sake: it stays where it stood, in sight, so a
        // click counts on it from when it counted before.
        const auto clicksFrom = clicksCountFrom(box_);
        // The window is made anew from the widget's flags: one the user clicked into takes the
        // keyboard still.
        Qt::WindowFlags flags = box_->windowFlags();
        if (box_->property(kKeysCountProperty).toBool())
            flags &= ~Qt::WindowDoesNotAcceptFocus;
        box_->setParent(modal, flags);
        box_->move(at - (box_->geometry().topLeft() - box_->pos()));
        if (shown) {
            takeClicksFrom(box_, clicksFrom);
            box_->show();
        }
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

} // namespace

void escortModeless(QWidget* window)
{
    auto* escort = new ModelessEscort(window);
    escort->standBeside(QApplication::activeModalWidget());
}


} // namespace kvo::detail
