// The accessories as a user works them: a peer pane's menu, the message, mail and file sending
// dialogs (found by their titles and the names of their boxes and buttons), the question a file
// offer asks, the file chooser, and the mail box.
#include "control.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <optional>

namespace kvo::control {
namespace {

constexpr int kRemotePaneBaseId = 90002;

// The dialog's own children of a type, not those of the windows it opened.
template <typename T>
QList<T*> ownChildren(QDialog* dialog)
{
    QList<T*> own;
    for (T* child : dialog->findChildren<T*>())
        if (child->window() == dialog)
            own.append(child);
    return own;
}

template <typename T>
T* ownChild(QDialog* dialog, const QString& name)
{
    for (T* child : ownChildren<T>(dialog))
        if (child->objectName() == name)
            return child;
    return nullptr;
}

// The visible dialogs with that title that have a child of that object name (any when empty).
QList<QDialog*> dialogs(const QString& title, const QString& childName)
{
    QList<QDialog*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (!dialog || !dialog->isVisible() || dialog->windowTitle() != title)
            continue;
        if (!childName.isEmpty() && !ownChild<QWidget>(dialog, childName))
            continue;
        found.append(dialog);
    }
    return found;
}

// The dialog a command names: its title, the child it acts on and, when "where" is given, the
// text its other boxes show ({"userId": "m1"}).
QDialog* namedDialog(const QJsonObject& a, const QString& childName)
{
    const QJsonObject where = a.value("where").toObject();
    for (QDialog* dialog : dialogs(a.value("title").toString(), childName)) {
        bool all = true;
        for (auto it = where.begin(); it != where.end() && all; ++it) {
            auto* line = ownChild<QLineEdit>(dialog, it.key());
            all = line && line->text() == it.value().toString();
        }
        if (all)
            return dialog;
    }
    return nullptr;
}

// A click that may open a modal window runs after the answer, so that the command never waits
// for that window's loop.
void clickLater(QAbstractButton* button)
{
    soon(button, [button] { click(button); });
}

QJsonObject describe(QDialog* dialog)
{
    QJsonObject fields, buttons;
    for (QLineEdit* line : ownChildren<QLineEdit>(dialog))
        if (!line->objectName().isEmpty())
            fields.insert(line->objectName(), line->text());
    for (QPlainTextEdit* text : ownChildren<QPlainTextEdit>(dialog))
        if (!text->objectName().isEmpty())
            fields.insert(text->objectName(), text->toPlainText());
    for (QAbstractButton* button : ownChildren<QAbstractButton>(dialog))
        if (!button->objectName().isEmpty())
            buttons.insert(button->objectName(),
                           QJsonObject{{"text", button->text()}, {"enabled", button->isEnabled()}});
    for (QLabel* label : ownChildren<QLabel>(dialog))
        if (!label->objectName().isEmpty() && !label->isHidden())
            fields.insert(label->objectName(), label->text());
    QJsonArray rows;
    for (QListWidget* list : ownChildren<QListWidget>(dialog))
        for (int i = 0; i < list->count(); ++i)
            rows.append(QJsonArray{list->item(i)->text()});
    if (auto* list = ownChild<QTreeWidget>(dialog, "list"))
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QJsonArray cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells.append(list->topLevelItem(i)->text(c));
            rows.append(cells);
        }
    return {{"title", dialog->windowTitle()}, {"fields", fields}, {"buttons", buttons}, {"rows", rows}};
}

// A point of the main panel that no child covers, where its own menu opens.
std::optional<QPoint> barePanelPoint(QWidget* panel)
{
    for (int y = 4; y < panel->height(); y += 8)
        for (int x = 4; x < panel->width(); x += 8)
            if (!panel->childAt(x, y))
                return QPoint(x, y);
    return std::nullopt;
}

// {"slot"}: a right click on that peer's pane; {"panel": true}: on the main panel. The menu runs
// its own loop, so the click comes after the answer; "menu.choose" then picks an item.
QJsonObject openMenu(const QJsonObject& a)
{
    QWidget* target = nullptr;
    QPoint at;
    if (a.value("panel").toBool()) {
        target = findWidget("CMainPanelWnd");
        const auto bare = target ? barePanelPoint(target) : std::nullopt;
        if (!bare)
            return failure("no main panel with a bare point");
        at = *bare;
    } else {
        target = findWidget("CRemoteVideoWnd", QString::number(kRemotePaneBaseId + a.value("slot").toInt()));
        if (!target)
            return failure("no pane shows slot " + QString::number(a.value("slot").toInt()));
        at = target->rect().center();
    }
    soon(target, [target = QPointer<QWidget>(target), at] {
        mousePress(target, Qt::RightButton, at);
        if (target)
            mouseRelease(target, Qt::RightButton, at);
    });
    return success();
}

// The last item "menu.choose" picked, and whether its key press reached the open menu with that
// item active: a scenario waits on it before it looks for what the item opens.
struct MenuChoice {
    int number = 0;
    QString text;
    bool taken = false;
    QString why;
};

MenuChoice& lastMenuChoice()
{
    static MenuChoice choice;
    return choice;
}

// {"number"}: how the choice of that number went: "taken" once its key was pressed on the open
// menu, "why" once it could not be.
QJsonObject menuChosen(const QJsonObject& a)
{
    const MenuChoice& choice = lastMenuChoice();
    if (choice.number != a.value("number").toInt())
        return failure("choice " + QString::number(a.value("number").toInt()) + " is not the last one (" +
                       QString::number(choice.number) + ")");
    return success({{"text", choice.text}, {"taken", choice.taken}, {"why", choice.why}});
}

// {"text"}: the item of the open menu whose text begins with text, chosen with the keys. A grayed
// item closes the menu and fails, so that the scenario opens it again later.
QJsonObject chooseMenuItem(const QJsonObject& a)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return failure("no menu is open");
    QJsonArray texts;
    for (QAction* action : menu->actions()) {
        texts.append(action->text());
        if (!action->text().startsWith(a.value("text").toString()))
            continue;
        if (!action->isEnabled()) {
            pressKey(menu, Qt::Key_Escape);
            return failure("grayed: " + action->text());
        }
        menu->setActiveAction(action);
        MenuChoice& choice = lastMenuChoice();
        choice = MenuChoice{choice.number + 1, action->text(), false, {}};
        // Pressed once this answer is out: the item may open a dialog with a loop of its own.
        soon(menu, [menu = QPointer<QMenu>(menu), action = QPointer<QAction>(action), number = choice.number] {
            MenuChoice& pressed = lastMenuChoice();
            if (pressed.number != number)
                return;
            if (!menu || !action || !menu->isVisible())
                pressed.why = "the menu had closed before its item was pressed";
            else if (menu->activeAction() != action)
                pressed.why = "another item was active when the key was pressed: " +
                              (menu->activeAction() ? menu->activeAction()->text() : QStringLiteral("none"));
            if (!pressed.why.isEmpty())
                return;
            pressed.taken = true;
            pressKey(menu, Qt::Key_Return);
        });
        return success({{"number", choice.number}});
    }
    pressKey(menu, Qt::Key_Escape);
    return failure("the menu has no such item");
}

// The items of the open menu (the innermost, when a submenu is open), each its text, whether it
// can be chosen and whether it is checked: the state the menu's owner gave it as it opened.
QJsonObject menuItems(const QJsonObject&)
{
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return failure("no menu is open");
    QJsonArray items;
    for (QAction* action : menu->actions())
        if (!action->isSeparator())
            items.append(QJsonObject{{"text", action->text()}, {"enabled", action->isEnabled()}, {"checked", action->isChecked()}});
    return success({{"items", items}});
}

// Every open menu closed, as Escape pressed until none is left closes them.
QJsonObject closeMenus(const QJsonObject&)
{
    int closed = 0;
    for (; closed < 8; ++closed) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            break;
        menu->close();
    }
    return success({{"closed", closed}});
}

// {"title", "has"?, "where"?}: every visible dialog of that title, with its boxes' texts, its
// buttons and the rows of its list.
QJsonObject dialogState(const QJsonObject& a)
{
    QJsonArray list;
    for (QDialog* dialog : dialogs(a.value("title").toString(), a.value("has").toString()))
        list.append(describe(dialog));
    return success({{"dialogs", list}, {"windows", visibleWindows()}});
}

// {"title", "field", "text", "where"?}: the box emptied and the text typed into it.
QJsonObject typeInto(const QJsonObject& a)
{
    const QString name = a.value("field").toString();
    QDialog* dialog = namedDialog(a, name);
    if (!dialog)
        return failure("no dialog " + a.value("title").toString() + " with " + name);
    QWidget* field = ownChild<QWidget>(dialog, name);
    if (auto* line = qobject_cast<QLineEdit*>(field))
        line->clear();
    else if (auto* text = qobject_cast<QPlainTextEdit*>(field))
        text->clear();
    else
        return failure(name + " is no text box");
    field->setFocus();
    typeText(field, a.value("text").toString());
    return success(describe(dialog));
}

// {"title", "button", "where"?}: clicks the button (after the answer) when it is enabled.
QJsonObject clickButton(const QJsonObject& a)
{
    const QString name = a.value("button").toString();
    QDialog* dialog = namedDialog(a, name);
    if (!dialog)
        return failure("no dialog " + a.value("title").toString() + " with " + name);
    auto* button = ownChild<QAbstractButton>(dialog, name);
    if (!button || !button->isEnabled())
        return failure(name + " is no enabled button");
    clickLater(button);
    return success();
}

// {"kind", "button": "yes"|"no"}: the answer to an open question of that kind (a file offer).
QJsonObject answerQuestion(const QJsonObject& a)
{
    auto* box = qobject_cast<QMessageBox*>(findWidget("QMessageBox", a.value("kind").toString()));
    if (!box)
        return failure("no question " + a.value("kind").toString());
    QAbstractButton* button = box->button(a.value("button").toString() == "yes" ? QMessageBox::Yes : QMessageBox::No);
    if (!button)
        return failure("the question has no such button");
    const QString text = box->text();
    clickLater(button);
    return success({{"text", text}});
}

// The message boxes standing open (each its kind, title, text and X window), for failure texts,
// error checks and where each stands on the screen.
QJsonObject messageBoxes(const QJsonObject&)
{
    QJsonArray boxes;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            boxes.append(QJsonObject{{"kind", box->objectName()},
                                     {"title", box->windowTitle()},
                                     {"text", box->text()},
                                     {"id", static_cast<qint64>(box->winId())}});
    return success({{"boxes", boxes}});
}

// The open file chooser as the screen shows it, for clicks and keys through the window system:
// its X window, the folder it is in, and the middles on the screen of its name box ("name") and
// of its accepting button ("accept").
QJsonObject whereIsFileChooser(const QJsonObject&)
{
    auto* dialog = qobject_cast<QFileDialog*>(findWidget("QFileDialog"));
    auto* name = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    auto* box = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>{})
        if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            accept = b;
    if (!name || !accept)
        return failure("no file chooser with a name box and an accepting button");
    const auto middle = [](const QWidget* w) {
        const QPoint at = w->mapToGlobal(w->rect().center());
        return QJsonObject{{"x", at.x()}, {"y", at.y()}};
    };
    return success({{"id", static_cast<qint64>(dialog->winId())},
                    {"folder", dialog->directory().absolutePath()},
                    {"text", name->text()},
                    {"name", middle(name)},
                    {"accept", middle(accept)}});
}

// {"path"}: in the open file chooser the path put in as its name and the accepting button
// clicked; without a path the chooser is cancelled.
QJsonObject chooseFile(const QJsonObject& a)
{
    auto* dialog = qobject_cast<QFileDialog*>(findWidget("QFileDialog"));
    if (!dialog)
        return failure("no file chooser");
    auto* box = dialog->findChild<QDialogButtonBox*>();
    if (!box)
        return failure("the file chooser has no buttons");
    const QString path = a.value("path").toString();
    QAbstractButton* button = nullptr;
    for (QAbstractButton* b : box->buttons())
        if (box->buttonRole(b) == (path.isEmpty() ? QDialogButtonBox::RejectRole : QDialogButtonBox::AcceptRole))
            button = b;
    if (!button)
        return failure("the file chooser has no such button");
    if (!path.isEmpty()) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name)
            return failure("the file chooser has no name box");
        // Pasted whole: typed, each separator would open the folder before it.
        name->setText(path);
        if (!button->isEnabled())
            return failure("the file chooser does not take " + path);
    }
    clickLater(button);
    return success({{"title", dialog->windowTitle()}});
}

QTreeWidgetItem* itemNamed(QTreeWidget* tree, const QString& text)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text)
            return *it;
    return nullptr;
}

void clickItem(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->scrollToItem(item);
    mouseClick(tree->viewport(), Qt::LeftButton, tree->visualItemRect(item).center());
}

// {"folder", "title"?}: in the mail box, the folder clicked in its tree, then (with a title) the
// mail of that title in its list, as a user picks them.
QJsonObject openMail(const QJsonObject& a)
{
    QDialog* box = namedDialog(QJsonObject{{"title", "MailBox"}}, "list");
    if (!box)
        return failure("no mail box");
    auto* tree = ownChild<QTreeWidget>(box, "tree");
    QTreeWidgetItem* folder = tree ? itemNamed(tree, a.value("folder").toString()) : nullptr;
    if (!folder)
        return failure("no folder " + a.value("folder").toString());
    clickItem(tree, folder);
    if (!a.contains("title"))
        return success(describe(box));
    auto* list = ownChild<QTreeWidget>(box, "list");
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(1) == a.value("title").toString()) {
            clickItem(list, list->topLevelItem(i));
            return success(describe(box));
        }
    return failure("no mail " + a.value("title").toString());
}

const CommandRegistration registrations[] = {
    {"menu.open", openMenu},
    {"menu.choose", chooseMenuItem},
    {"menu.chosen", menuChosen},
    {"menu.items", menuItems},
    {"menu.close", closeMenus},
    {"dialog.state", dialogState},
    {"dialog.type", typeInto},
    {"dialog.click", clickButton},
    {"question.answer", answerQuestion},
    {"messageboxes", messageBoxes},
    {"file.choose", chooseFile},
    {"file.where", whereIsFileChooser},
    {"mail.open", openMail},
};

} // namespace
} // namespace kvo::control
