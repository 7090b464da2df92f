#include "outside_box_window.h"

#include "box_places.h"
#include "kvo/outside_boxes.h"
#include "outside_box_desk.h"
#include "outside_box_escort.h"
#include "outside_box_input_guard.h"
#include "outside_box_keeper.h"
#include "outside_box_marks.h"
#include "outside_box_placement.h"
#include "outside_box_stacking.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace kvo {
namespace {

bool onGuiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

// The box reaches over another window from outside or over the user's own dialog.
bool coversAnother(const QWidget* box)
{
    const boxes::Rect now = detail::rectOf(detail::frameOf(box));
    const auto others = detail::outsideWindowsBut(box);
    const QWidget* modal = detail::usersModal();
    return (modal && now.overlaps(detail::rectOf(detail::frameOf(modal)))) ||
           std::any_of(others.begin(), others.end(), [&](const boxes::Rect& r) { return now.overlaps(r); });
}

// The withdrawal a box's question was asked with, kept by the box: the keeper knows its questions
// by it. Once its asker and the keeper let it go, the box names none.
class AskedWith : public QObject {
public:
    AskedWith(QObject* box, std::weak_ptr<PromptWithdrawal> withdrawal) : QObject(box), withdrawal_(std::move(withdrawal))
    {
        setObjectName(QLatin1String(detail::kAskedWithName));
    }
    const PromptWithdrawal* withdrawal() const { return withdrawal_.lock().get(); }

private:
    std::weak_ptr<PromptWithdrawal> withdrawal_;
};

const PromptWithdrawal* askedWith(const QWidget* box)
{
    const auto* asked = box->findChild<const AskedWith*>(QLatin1String(detail::kAskedWithName), Qt::FindDirectChildrenOnly);
    return asked ? asked->withdrawal() : nullptr;
}

bool keptInSight(const QWidget* w) { return detail::broughtIntoSight(askedWith(w)); }

// The boxes this layer shows, and whether each may stand over others for want of a place.
struct ShownBox {
    QPointer<QWidget> box;
    bool overOthers = false;
};

std::vector<ShownBox>& shownBoxes()
{
    static std::vector<ShownBox> shown;
    std::erase_if(shown, [](const ShownBox& s) { return !s.box; });
    return shown;
}

// A box that has grown (its words changed, the window manager's frame) or was placed before its
// last layout: where it now reaches over another window from outside, the user's dialog or off
// the screen, it moves where it does not. One that may stand over others for want of a place (the
// notice of what waits, the program's last word) moves at least off the user's dialog, off what
// his answer brought into sight and back onto the screen, where the screen has room for that.
void standClearAgain(QWidget* box, bool mayStandOverOthers)
{
    if (!box || !box->isVisible())
        return;
    const QRect now = detail::frameOf(box);
    if (!coversAnother(box) && detail::screenArea().contains(now))
        return;
    std::optional<QPoint> at = detail::placeFor(box, now.size());
    // Off the user's dialog and onto the screen first; off what was kept in sight only to a place
    // that is off it too.
    if (!at && mayStandOverOthers && detail::overWhatMustStayInSight(box, now, keptInSight))
        if (const std::optional<QPoint> clear = detail::placeClearOfUsersDialog(now.size(), keptInSight);
            clear && (detail::overWhatMustStayInSight(box, now, {}) ||
                      !detail::overWhatMustStayInSight(box, QRect(*clear, now.size()), keptInSight)))
            at = clear;
    if (at && *at != now.topLeft()) {
        box->move(*at);
        detail::stoodAgain(box);
    }
}

// Where what the user's answer to another brings into sight stands when the place it freed is too
// small: questions their senders asked anew beside it give way, still asked, and wait; not one he
// has clicked into, which he is answering.
std::optional<QPoint> placeGivingWayToWhatTheUserBrought(const QWidget* box, const QSize& size)
{
    std::optional<detail::PlaceGivenWay> given = detail::placeGivingWay(box, size, [](const QWidget* w) {
        return !w->property(detail::kKeysCountProperty).toBool() && detail::mayGiveWay(askedWith(w));
    });
    if (!given)
        return std::nullopt;
    for (const QPointer<QWidget>& giving : given->givingWay)
        if (giving) {
            detail::giveWay(askedWith(giving));
            if (auto* dialog = qobject_cast<QDialog*>(giving.data()))
                dialog->reject();
        }
    return given->at;
}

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
    if (request.withdrawal)
        new AskedWith(box, request.withdrawal);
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
    if (!anywhere && !request.atOnce && anyBoxParked()) {
        delete box;
        return false;
    }
    openOutsideDesk();
    guardInput(box, true, answersReturn);
    // Set last: the box takes its final size from its text, with its face, icon and buttons.
    box->setText(QString::fromStdString(request.text));
    box->adjustSize();
    std::chrono::steady_clock::time_point clicksFrom{};
    std::optional<QPoint> at =
        request.atOnce ? leftPlaceFor(box, request.sender, request.kind, frameSizeOf(box), &clicksFrom) : std::nullopt;
    // Asked anew into the place of the one its sender took back: a click aimed there counts as
    // it did on that one.
    if (at)
        takeClicksFrom(box, clicksFrom);
    else
        at = placeFor(box, frameSizeOf(box));
    // What the user's answer to another brings into sight, where the place it freed is too small:
    // questions their senders asked anew beside it give way, still asked, and wait; not one he
    // has clicked into, which he is answering.
    if (!at && !anywhere && placingWhatTheUserBrought())
        at = placeGivingWayToWhatTheUserBrought(box, frameSizeOf(box));
    // Where no free place is left: the keeper's notice of what waits and the program's last word
    // stand over other boxes, clear of the user's dialog where the screen has room beside it; the
    // program's last word, which nothing after it would show, in the middle if it has none.
    if (!at && anywhere)
        at = placeClearOfUsersDialog(frameSizeOf(box), keptInSight);
    if (!at && anywhere && !request.atOnce) {
        const QRect area = screenArea();
        at = area.center() - QPoint(box->width() / 2, box->height() / 2);
    }
    if (!at) {
        delete box;
        return false;
    }
    box->move(*at);

    // Closing the box without a button, letting it time out or withdrawing it is no answer.
    // The place it leaves is the point it was moved to, not its frame read back: under a window
    // manager that frame may stand a pixel off that point, and a box moved to it would stand a
    // pixel further off, each question asked anew creeping over its neighbour's margin.
    QObject::connect(box, &QDialog::finished, box, [box, finish, kind = request.kind, sender = request.sender,
                                                    atOnce = request.atOnce, placed = *at,
                                                    withdrawal = std::weak_ptr<PromptWithdrawal>(request.withdrawal)] {
        QAbstractButton* button = box->clickedButton();
        // Taken back by its sender: the place stays his until he asks anew or the hold ends, and
        // only then may what waits have it.
        const auto w = withdrawal.lock();
        const bool held = atOnce && !button && w && w->withdrawn() && !sender.empty();
        if (held)
            leavePlace(sender, kind, QRect(placed, frameOf(box).size()), clicksCountFrom(box));
        if (!button) {
            finish(PromptAnswer::Silent);
        } else {
            placeTheUserFreed() = QRect(placed, frameOf(box).size());
            finish(box->standardButton(button) == QMessageBox::No ? PromptAnswer::No : PromptAnswer::Yes);
            placeTheUserFreed() = QRect();
        }
        if (!held)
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
    // The notice of what waits stands wherever it can once no place is free, though it found one
    // free when it opened.
    const bool mayStandOverOthers = anywhere || request.kind == kNotShownNotice;
    if (request.liveText) {
        QPointer<QMessageBox> shown(box);
        request.liveText->onChange([shown, mayStandOverOthers](const std::string& text) {
            if (!shown)
                return;
            shown->setText(QString::fromStdString(text));
            shown->adjustSize();
            standClearAgain(shown, mayStandOverOthers);
        });
    }
    shownBoxes().push_back({box, mayStandOverOthers});
    escortModeless(box);
    box->show();
    putOnTop(box);
    // The window manager's frame or the box's own last layout may have made it larger than
    // measured.
    QMetaObject::invokeMethod(
        box, [shown = QPointer<QMessageBox>(box), mayStandOverOthers] { standClearAgain(shown, mayStandOverOthers); },
        Qt::QueuedConnection);
    return true;
}

int hiddenTurn(const PromptWithdrawal* asked)
{
    const std::vector<ShownBox>& shown = shownBoxes();
    const auto it = std::find_if(shown.begin(), shown.end(), [asked](const ShownBox& s) { return askedWith(s.box) == asked; });
    return asked && it != shown.end() ? parkedTurn(it->box) : -1;
}

bool standsOverOthers(const QWidget* box)
{
    const std::vector<ShownBox>& shown = shownBoxes();
    return std::any_of(shown.begin(), shown.end(), [box](const ShownBox& s) { return s.box == box && s.overOthers; });
}

const PromptWithdrawal* showFirstHidden()
{
    for (QWidget* box : parkedBoxes()) {
        const QVariant stood = box->property(kStoodAtProperty);
        const QSize size = stood.isValid() ? stood.toRect().size() : frameSizeOf(box);
        std::optional<QPoint> at = placeFor(box, size);
        if (!at && placingWhatTheUserBrought())
            at = placeGivingWayToWhatTheUserBrought(box, size);
        if (at) {
            showParkedAt(box, *at);
            return askedWith(box);
        }
    }
    return nullptr;
}

Sight sightOf(const PromptWithdrawal* asked)
{
    if (!asked)
        return Sight::InSight;
    const std::vector<ShownBox>& shown = shownBoxes();
    const auto it = std::find_if(shown.begin(), shown.end(), [asked](const ShownBox& s) { return askedWith(s.box) == asked; });
    if (it == shown.end())
        return Sight::InSight;
    const QWidget* box = it->box;
    const QRect frame = frameOf(box);
    if (!box->isVisible() || !QGuiApplication::screenAt(frame.center()))
        return Sight::Hidden;
    const bool covered = std::any_of(shown.begin(), shown.end(), [&](const ShownBox& s) {
        return s.box != box && s.overOthers && s.box->isVisible() && frameOf(s.box).intersects(frame);
    });
    return covered ? Sight::Covered : Sight::InSight;
}

} // namespace detail

void startOutsideBoxesAfresh()
{
    detail::forgetEveryBox();
    detail::forgetHeldPlaces();
    detail::forgetParkedBoxes();
}

void keepAnswerableBesideModals(QWidget* window)
{
    detail::openOutsideDesk();
    detail::guardInput(window, false);
    if (const std::optional<QPoint> at = detail::placeFor(window, detail::frameSizeOf(window)))
        window->move(*at);
    detail::escortModeless(window);
}

} // namespace kvo
