// What a user sees of the program on a real desktop: each visible window as the X server shows
// it (read back from the screen, so that what the window system, the graphics and the window
// manager made of it counts, not only what the window would paint), and the main panel's buttons
// pressed as a user presses them.
#include "control.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QPointer>
#include <QWindow>
#include <QWidget>

#include <set>

namespace kvo::control {
namespace {

// {"path"?}: every visible top-level window, read back from the screen where it stands: its
// class, object name, title, place, X window and how many colours it shows (a blank or black
// window shows one). With path, each picture is saved there as <class>-<n>.png.
QJsonObject look(const QJsonObject& a)
{
    const QString folder = a.value("path").toString();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    QJsonArray windows;
    int n = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->windowHandle() || !widget->windowHandle()->isExposed())
            continue;
        QScreen* screen = widget->screen();
        if (!screen)
            continue;
        const QRect at = widget->geometry();
        // Read where the X server has the window, not where the program believes it is: a
        // window manager may place a new window elsewhere (evilwm, under the pointer) without
        // telling the program, and the region the program names then shows other windows.
        const QImage picture = screen->grabWindow(widget->winId()).toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < picture.height() && colours.size() < 1000; y += 2)
            for (int x = 0; x < picture.width() && colours.size() < 1000; x += 2)
                colours.insert(picture.pixel(x, y));
        QJsonObject window{{"class", programClassName(widget)},
                           {"name", widget->objectName()},
                           {"title", widget->windowTitle()},
                           {"x", at.x()},
                           {"y", at.y()},
                           {"w", at.width()},
                           {"h", at.height()},
                           {"id", static_cast<qint64>(widget->winId())},
                           {"colours", static_cast<int>(colours.size())}};
        if (!folder.isEmpty()) {
            const QString file = folder + "/" + programClassName(widget) + "-" + QString::number(++n) + ".png";
            picture.save(file);
            window.insert("file", file);
        }
        windows.append(window);
    }
    return success({{"windows", windows}});
}

// {"tip"}: the main panel's button with that tip, pressed once this answer is out (the button
// may open a window with a loop of its own).
QJsonObject pressPanelButton(const QJsonObject& a)
{
    const QString tip = a.value("tip").toString();
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->isVisible() || widget->toolTip() != tip || qstrcmp(widget->metaObject()->className(), "CPanelButton") != 0)
            continue;
        if (!widget->isEnabled())
            return failure("the button " + tip + " is disabled");
        soon(widget, [button = QPointer<QWidget>(widget)] {
            if (button)
                click(button);
        });
        return success();
    }
    return failure("the main panel has no button " + tip);
}

// {"tip"}: where the screen shows the main panel's button with that tip: its middle in the
// screen's coordinates ("x", "y"), for a click through the X server as a user's hand gives it.
QJsonObject wherePanelButton(const QJsonObject& a)
{
    const QString tip = a.value("tip").toString();
    for (QWidget* widget : QApplication::allWidgets()) {
        if (!widget->isVisible() || widget->toolTip() != tip || qstrcmp(widget->metaObject()->className(), "CPanelButton") != 0)
            continue;
        const QPoint middle = widget->mapToGlobal(widget->rect().center());
        return success({{"x", middle.x()}, {"y", middle.y()}, {"enabled", widget->isEnabled()}});
    }
    return failure("the main panel has no button " + tip);
}

// {"class", "name"?}: the visible top-level window closed as its close box closes it.
QJsonObject closeWindow(const QJsonObject& a)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && programClassName(widget) == a.value("class").toString() &&
            (!a.contains("name") || widget->objectName() == a.value("name").toString())) {
            soon(widget, [window = QPointer<QWidget>(widget)] {
                if (window)
                    window->close();
            });
            return success();
        }
    return failure("no window " + a.value("class").toString());
}

// {"class", "menu"}: on the visible top-level window of that class, the menu bar's menu whose
// title begins with menu, opened with a click as its user opens it and left open.
QJsonObject openMenuBarMenu(const QJsonObject& a)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || programClassName(widget) != a.value("class").toString())
            continue;
        auto* bar = widget->findChild<QMenuBar*>();
        if (!bar)
            return failure("the window " + a.value("class").toString() + " has no menu bar");
        for (QAction* action : bar->actions())
            if (action->menu() && action->text().startsWith(a.value("menu").toString())) {
                mouseClick(bar, Qt::LeftButton, bar->actionGeometry(action).center());
                return action->menu()->isVisible() ? success() : failure("the menu did not open");
            }
        return failure("no menu " + a.value("menu").toString());
    }
    return failure("no window " + a.value("class").toString());
}

const CommandRegistration registrations[] = {
    {"windows.look", look},
    {"menubar.open", openMenuBarMenu},
    {"panel.press", pressPanelButton},
    {"panel.where", wherePanelButton},
    {"window.close", closeWindow},
};

} // namespace
} // namespace kvo::control
