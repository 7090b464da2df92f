// The community as a user reads and answers it: the rows a list panel shows, the context menu
// of one row (its items are then picked with "menu.choose"), and the box that says a given text.
// And what the community took of the server's pushes, with the boxes that stood open as it took
// each: the channel stands in front of the server kernel's export the community takes them with.
#include "control.h"

#include "kvoSKernel.h"

#include <QApplication>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <dlfcn.h>

#include <mutex>
#include <vector>

namespace kvo::control {
namespace {

// The pushes the community has taken, oldest first (the first 1,000: a flood is not kept).
std::mutex takenMutex;
std::vector<QJsonObject> taken;

QJsonArray openBoxTexts()
{
    QJsonArray texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts.append(box->text());
    return texts;
}

void noteTaken(const ServerFrame& frame)
{
    QJsonArray fields;
    QByteArray field;
    for (std::size_t i = 0; i < frame.length && i < sizeof frame.payload; ++i) {
        const uint8_t byte = frame.payload[i];
        if (byte == kvo::server::FIELD_SEP || byte == kvo::server::FIELD_END) {
            fields.append(QString::fromUtf8(field));
            field.clear();
            if (byte == kvo::server::FIELD_END)
                break;
        } else {
            field.append(static_cast<char>(byte));
        }
    }
    // The boxes are looked at only on the windows' own thread, where the community takes its pushes.
    const bool onWindowsThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    QJsonObject push{{"code", frame.code}, {"sub", frame.sub}, {"fields", fields}};
    if (onWindowsThread)
        push.insert("boxes", openBoxTexts());
    std::lock_guard lock(takenMutex);
    if (taken.size() < 1000)
        taken.push_back(push);
}

// The pushes the community took so far: each its code, sub, fields and the texts of the message
// boxes open as it was taken.
QJsonObject takenPushes(const QJsonObject&)
{
    QJsonArray pushes;
    std::lock_guard lock(takenMutex);
    for (const QJsonObject& push : taken)
        pushes.append(push);
    return success({{"pushes", pushes}});
}

// The list of the panel whose window is named by its template id ("16041" the user list,
// "16040" the room list, "16054" the friend list).
QTreeWidget* listOf(const QJsonObject& a)
{
    const QString panel = a.value("panel").toString();
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == panel)
            if (auto* list = window->findChild<QTreeWidget*>())
                return list;
    return nullptr;
}

// {"panel"}: every row of that panel's list, each its cells' texts.
QJsonObject listRows(const QJsonObject& a)
{
    QTreeWidget* list = listOf(a);
    if (!list)
        return failure("no list in panel " + a.value("panel").toString());
    QJsonArray rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QJsonArray cells;
        const QTreeWidgetItem* item = list->topLevelItem(i);
        for (int c = 0; c < item->columnCount(); ++c)
            cells.append(item->text(c));
        rows.append(cells);
    }
    return success({{"rows", rows}, {"visible", list->isVisible()}});
}

// {"panel", "text"}: the row with a cell that equals text selected, and its context menu opened
// as a right click opens it. The menu runs its own loop, so it opens after the answer.
QJsonObject openRowMenu(const QJsonObject& a)
{
    QTreeWidget* list = listOf(a);
    if (!list)
        return failure("no list in panel " + a.value("panel").toString());
    const QString text = a.value("text").toString();
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        for (int c = 0; c < item->columnCount(); ++c) {
            if (item->text(c) != text)
                continue;
            list->setCurrentItem(item);
            item->setSelected(true);
            const QPoint at = list->visualItemRect(item).center();
            soon(list, [list = QPointer<QTreeWidget>(list), at] {
                if (!list)
                    return;
                QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
                QApplication::sendEvent(list->viewport(), &event);
            });
            return success();
        }
    }
    return failure("no row " + text);
}

// {"text", "button": "yes"|"no"|"ok"}: the open box that says exactly text answered with the
// button (clicked after the answer: the box runs its own loop).
QJsonObject answerBox(const QJsonObject& a)
{
    const QString text = a.value("text").toString(), name = a.value("button").toString();
    const QMessageBox::StandardButton which = name == "yes" ? QMessageBox::Yes
                                              : name == "no" ? QMessageBox::No
                                                             : QMessageBox::Ok;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() || box->text() != text)
            continue;
        QAbstractButton* button = box->button(which);
        if (!button)
            return failure("the box has no button " + name);
        soon(button, [button = QPointer<QAbstractButton>(button)] {
            if (button)
                click(button);
        });
        return success();
    }
    return failure("no box says " + text);
}

// Whether a box from outside takes a click on its buttons ("clicksCount") and keys
// ("keysCount") yet, as the box says of itself; absent when the box does not say.
void addWhatCounts(const QWidget* box, QJsonObject& into)
{
    for (const auto& [property, key] : {std::pair{"kvoClicksCount", "clicksCount"}, std::pair{"kvoKeysCount", "keysCount"}}) {
        const QVariant value = box->property(property);
        if (value.isValid())
            into.insert(key, value.toBool());
    }
}

// {"text"} or {"kind"}, "button": the open box that says exactly text (or of that kind): its X
// window, its kind, where on the screen the button's middle is (for a click through the window
// system), and whether a click and a key count on it yet (see addWhatCounts).
QJsonObject whereIsBox(const QJsonObject& a)
{
    const QString name = a.value("button").toString();
    const QMessageBox::StandardButton which = name == "yes" ? QMessageBox::Yes
                                              : name == "no" ? QMessageBox::No
                                                             : QMessageBox::Ok;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (!box || !box->isVisible() ||
            (a.contains("text") ? box->text() != a.value("text").toString() : box->objectName() != a.value("kind").toString()))
            continue;
        QAbstractButton* button = box->button(which);
        if (!button)
            return failure("the box has no button " + name);
        const QPoint middle = button->mapToGlobal(button->rect().center());
        QJsonObject where{{"id", static_cast<qint64>(box->winId())}, {"kind", box->objectName()}, {"text", box->text()},
                          {"x", middle.x()}, {"y", middle.y()}};
        addWhatCounts(box, where);
        return success(where);
    }
    return failure("no such box open");
}

const CommandRegistration registrations[] = {
    {"pushes.taken", takenPushes},
    {"list.rows", listRows},
    {"list.menu", openRowMenu},
    {"box.answer", answerBox},
    {"box.where", whereIsBox},
};

} // namespace
} // namespace kvo::control

// In front of the server kernel's export: the program's community takes its pushes through here.
KVO_API int BvSKernel_GetRcvCommSegment(ServerFrame* frame)
{
    using Take = int (*)(ServerFrame*);
    static const auto next = reinterpret_cast<Take>(::dlsym(RTLD_NEXT, "BvSKernel_GetRcvCommSegment"));
    const int result = next ? next(frame) : 0;
    if (result == 1 && frame)
        kvo::control::noteTaken(*frame);
    return result;
}
