// The whiteboard as a user works it: the board window the panel's Whiteboard command opens, a
// tool from the tools bar, a colour from the palette, gestures of the mouse on the canvas; and
// what the canvas shows.
#include "control.h"

#include "kvoWboard.h"
#include "kvo/whole_file.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include <unistd.h>

namespace kvo::control {
namespace {

QWidget* boardWindow() { return findWidget("QDialog", "whiteboard"); }

QWidget* canvasView()
{
    auto* canvas = qobject_cast<QAbstractScrollArea*>(findChild(boardWindow(), "QAbstractScrollArea", "boardCanvas"));
    return canvas ? canvas->viewport() : nullptr;
}

// Opens the board window as the panel's Whiteboard command does.
QJsonObject open(const QJsonObject&)
{
    if (!boardWindow()) {
        kvoClbrBoard_CreateClbrBoard(0, 0, 64);
        kvoClbrBoard_RequestPageInfo();
    }
    return boardWindow() ? success() : failure("the board window did not open");
}

// {"tool"}: the tools bar's button with that tooltip ("Draw Line", "Rectangle", ...).
QJsonObject tool(const QJsonObject& a)
{
    QWidget* window = boardWindow();
    if (!window)
        return failure("no board window");
    const QString tip = a.value("tool").toString();
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        if (b->toolTip() == tip && b->isVisible()) {
            if (!b->isEnabled())
                return failure("the tool " + tip + " is disabled");
            click(b);
            return success();
        }
    return failure("no tool " + tip);
}

// {"colour": "#rrggbb"}: the palette cell that shows that colour.
QJsonObject colour(const QJsonObject& a)
{
    QWidget* palette = findChild(boardWindow(), "QWidget", "palette");
    if (!palette)
        return failure("no palette");
    const QColor wanted(a.value("colour").toString());
    for (QWidget* cell : palette->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!cell->isVisible() || cell->width() < 3 || cell->height() < 3)
            continue;
        const QImage shown = cell->grab().toImage();
        if (QColor(shown.pixel(shown.width() / 2, shown.height() / 2)) == wanted) {
            click(cell);
            return success();
        }
    }
    return failure("no palette cell of " + a.value("colour").toString());
}

// {"points": [[x, y], ...]}: the left button pressed at the first point of the canvas, moved
// through the others and released at the last.
QJsonObject drag(const QJsonObject& a)
{
    QWidget* view = canvasView();
    if (!view)
        return failure("no board canvas");
    const QJsonArray list = a.value("points").toArray();
    if (list.size() < 2)
        return failure("a drag needs two points");
    auto point = [&](int i) { return QPoint(list[i].toArray()[0].toInt(), list[i].toArray()[1].toInt()); };
    mousePress(view, Qt::LeftButton, point(0));
    for (int i = 1; i < list.size(); ++i)
        mouseMove(view, point(i));
    mouseRelease(view, Qt::LeftButton, point(static_cast<int>(list.size()) - 1));
    return success();
}

// {"menu", "item"}: the menu opened with a click on the board window's menu bar and its item
// chosen with the keys. The item may open a modal dialog, whose loop must not run inside the
// command: it is chosen after the answer.
QJsonObject menu(const QJsonObject& a)
{
    auto* bar = qobject_cast<QMenuBar*>(findChild(boardWindow(), "QMenuBar"));
    if (!bar)
        return failure("no board window with a menu bar");
    QMenu* popup = nullptr;
    for (QAction* action : bar->actions())
        if (action->menu() && action->menu()->objectName() == a.value("menu").toString()) {
            popup = action->menu();
            mouseClick(bar, Qt::LeftButton, bar->actionGeometry(action).center());
            break;
        }
    if (!popup || !popup->isVisible())
        return failure("the menu " + a.value("menu").toString() + " did not open");
    for (QAction* action : popup->actions())
        if (action->text() == a.value("item").toString()) {
            if (!action->isEnabled())
                return failure("the item " + action->text() + " is disabled");
            popup->setActiveAction(action);
            soon(popup, [popup] { pressKey(popup, Qt::Key_Return); });
            return success();
        }
    return failure("no item " + a.value("item").toString());
}

// {"path"}: typed into the open file dialog's name box, and its Save (or Open) button clicked;
// answers whether the dialog closed. The dialog settles after it opens (its folder is read in
// the background) and may let a first click go by: the scenario repeats the command, as a user
// clicks again, and the name is typed only once.
QJsonObject file(const QJsonObject& a)
{
    QWidget* dialog = findWidget("QFileDialog");
    auto* name = qobject_cast<QLineEdit*>(findChild(dialog, "QLineEdit", "fileNameEdit"));
    auto* buttons = qobject_cast<QDialogButtonBox*>(findChild(dialog, "QDialogButtonBox", "buttonBox"));
    QAbstractButton* accept = nullptr;
    for (QAbstractButton* b : buttons ? buttons->buttons() : QList<QAbstractButton*>{})
        if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
            accept = b;
    if (!name || !accept)
        return failure("no file dialog");
    const QString path = a.value("path").toString();
    // Pasted whole, as the accessories' chooser is given its path: typed a key at a time, the
    // dialog selects in its list each folder the name passes through, and where the name's
    // field lacks the keyboard focus (windows never activated) it keeps them selected, so the
    // accepting button opened a folder instead of the file.
    if (name->text() != path)
        name->setText(path);
    // The list of names the box offers while typing is put away, as a user does, else the
    // click on the button would only close it.
    if (name->completer() && name->completer()->popup()->isVisible())
        pressKey(name->completer()->popup(), Qt::Key_Escape);
    if (!accept->isEnabled())
        return failure("the file dialog does not take " + name->text());
    click(accept);
    // What stands when the dialog stays: a failure's message says why the click did not take.
    const QWidget* modal = QApplication::activeModalWidget();
    const QWidget* popup = QApplication::activePopupWidget();
    return success({{"closed", !dialog->isVisible()},
                    {"typed", name->text()},
                    {"modal", modal ? QString::fromLatin1(modal->metaObject()->className()) + " " + modal->windowTitle() : QString()},
                    {"popup", popup ? QString::fromLatin1(popup->metaObject()->className()) : QString()}});
}

// {"count": ["#rrggbb", ...]}: whether the board is open, the canvas's picture and, for each
// colour asked for, how many of its pixels have it.
QJsonObject state(const QJsonObject& a)
{
    QWidget* view = canvasView();
    if (!view)
        return success({{"open", false}});
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const Picture picture = pictureOf(view);
    QJsonArray counts;
    for (const QJsonValue& c : a.value("count").toArray()) {
        const QRgb wanted = QColor(c.toString()).rgb();
        int n = 0;
        for (int y = 0; y < shown.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
            for (int x = 0; x < shown.width(); ++x)
                n += row[x] == wanted;
        }
        counts.append(n);
    }
    // The page number the board window shows, as the user reads it (1 for the first page).
    const auto* pageNumber = qobject_cast<QLineEdit*>(findChild(boardWindow(), "QLineEdit", "pageNumber"));
    // Where the canvas's top-left corner is on the screen, for a mouse that works it there.
    const QPoint onScreen = view->mapToGlobal(QPoint(0, 0));
    return success({{"open", true},
                    {"page", pageNumber ? pageNumber->text().toInt() : 0},
                    {"x", onScreen.x()},
                    {"y", onScreen.y()},
                    {"fileDialog", findWidget("QFileDialog") != nullptr},
                    {"picture", QString::number(picture.hash, 16)},
                    {"colours", picture.colours},
                    {"width", shown.width()},
                    {"height", shown.height()},
                    {"counts", counts}});
}

// Whether board files find the disk full: their syncs fail with ENOSPC, as on a disk with no room
// left, while the settings and other small files still fit.
std::atomic<bool> boardFilesRefused{false};

int syncUnlessFull(int fd)
{
    if (boardFilesRefused.load()) {
        char link[64], path[4096] = {};
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = ::readlink(link, path, sizeof path - 1);
        if (n > 0 && std::string(path, std::size_t(n)).find(".wbd") != std::string::npos) {
            errno = ENOSPC;
            return -1;
        }
    }
    return ::fsync(fd);
}

// {"full": bool}: the disk has no room for board files, or has again.
QJsonObject diskFull(const QJsonObject& arguments)
{
    static const bool installed = (setWholeFileCalls({{}, syncUnlessFull}), true);
    (void)installed;
    boardFilesRefused = arguments.value("full").toBool();
    return success();
}

const CommandRegistration registrations[] = {
    {"disk.full", diskFull},
    {"board.open", open}, {"board.tool", tool}, {"board.colour", colour}, {"board.drag", drag}, {"board.state", state},
    {"board.menu", menu}, {"board.file", file},
};

} // namespace
} // namespace kvo::control
