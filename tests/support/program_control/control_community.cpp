// The community as a user reads and answers it: the rows a list panel shows, the context menu
// of one row (its items are then picked with "menu.choose"), and the box that says a given text.
#include "control.h"

#include <QApplication>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

namespace kvo::control {
namespace {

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

const CommandRegistration registrations[] = {
    {"list.rows", listRows},
    {"list.menu", openRowMenu},
    {"box.answer", answerBox},
};

} // namespace
} // namespace kvo::control
