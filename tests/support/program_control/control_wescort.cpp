// The web escort as a member meets it: the window opened with the main panel's button, the address
// typed into its URL box by the controller, and what the window shows (the box's address, the
// browser's page, its title and its text), Draw Mode with its tools and strokes, and the window
// closed by its close box.
#include "control.h"
#include "control_web.h"

#include "kvoWescort.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

#include <filesystem>
#include <set>
#include <string>

#include <dlfcn.h>

namespace kvo::control {
namespace {

// The window is the URL box's: the box has a name of its own, the window's class has none.
QWidget* escortWindow()
{
    QWidget* box = findWidget("QLineEdit", "urlBox", false);
    return box ? box->window() : nullptr;
}

// The page of drawings over the browser, there only in Draw Mode. Its class has no meta-object
// data of its own: it is known by its C++ type's name.
QWidget* drawingOverlay(QWidget* window)
{
    if (!window)
        return nullptr;
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (programClassName(widget) == "EscortOverlay" && widget->isVisible())
            return widget;
    return nullptr;
}

std::string besideLibrary(const void* symbol, const char* file)
{
    Dl_info info{};
    if (!dladdr(symbol, &info) || !info.dli_fname)
        return {};
    return (std::filesystem::path(info.dli_fname).parent_path() / file).string();
}

// The channel's browser module, loaded once the program has loaded the browser it reads (the
// escort's module beside the escort's library); null until then.
ControlWebPageState pageState()
{
    static ControlWebPageState entry = nullptr;
    if (entry)
        return entry;
    const std::string browser =
        besideLibrary(reinterpret_cast<const void*>(&kvoWescort_IsShowWebescort), "libkvoWescortBrowser.so");
    void* loaded = browser.empty() ? nullptr : dlopen(browser.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!loaded)
        return nullptr;
    dlclose(loaded);
    const std::string own = besideLibrary(reinterpret_cast<const void*>(&pageState), kControlWebModuleFile);
    if (void* module = dlopen(own.c_str(), RTLD_NOW | RTLD_LOCAL))
        entry = reinterpret_cast<ControlWebPageState>(dlsym(module, kControlWebPageState));
    return entry;
}

// The main panel's button whose tip says "Webescort", pressed as its user presses it.
QJsonObject open(const QJsonObject&)
{
    QWidget* button = nullptr;
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->isVisible() && widget->toolTip() == QLatin1String("Webescort") &&
            qstrcmp(widget->metaObject()->className(), "CPanelButton") == 0)
            button = widget;
    if (!button)
        return failure("the main panel has no Web Escort button");
    if (!button->isEnabled())
        return failure("the Web Escort button is disabled");
    click(button);
    return success({{"open", kvoWescort_IsShowWebescort() != 0}});
}

// {"url"}: typed into the URL box and entered, as the controller's user does.
QJsonObject go(const QJsonObject& a)
{
    QWidget* window = escortWindow();
    auto* box = qobject_cast<QLineEdit*>(findChild(window, "QLineEdit", "urlBox"));
    if (!box || !window->isVisible())
        return failure("the Web Escort window is not open");
    if (!box->isEnabled())
        return failure("the URL box is disabled: this member does not lead");
    box->selectAll();
    typeText(box, a.value("url").toString());
    pressKey(box, Qt::Key_Return);
    return success();
}

// Closed with the window's close box, as its user closes it.
QJsonObject close(const QJsonObject&)
{
    QWidget* window = escortWindow();
    if (window)
        window->close();
    return success({{"wasOpen", window != nullptr}});
}

QJsonObject state(const QJsonObject& a)
{
    QWidget* window = escortWindow();
    auto* box = qobject_cast<QLineEdit*>(findChild(window, "QLineEdit", "urlBox"));
    QWidget* view = findChild(window, "QWebEngineView");
    if (!box || !view)
        return success({{"open", false}});
    const ControlWebPageState read = pageState();
    if (!read)
        return failure("the program has a browser view but has not loaded its browser");
    QJsonObject state{{"open", true},
                      {"visible", window->isVisible()},
                      {"leads", box->isEnabled()},
                      {"urlBox", box->text()}};
    if (!read(view, &state))
        return failure("the browser view is not one");
    // How many colours the page shows on the screen, read back from it: a browser that cannot
    // draw on this desktop shows one (or none, when the window is not on the screen).
    if (QScreen* screen = view->screen(); screen && view->isVisible()) {
        // Within the window where the X server has it (see windows.look).
        const QPoint at = view->mapTo(view->window(), QPoint(0, 0));
        const QImage shown =
            screen->grabWindow(view->window()->winId(), at.x(), at.y(), view->width(), view->height()).toImage();
        std::set<QRgb> colours;
        for (int y = 0; y < shown.height() && colours.size() < 100; y += 2)
            for (int x = 0; x < shown.width() && colours.size() < 100; x += 2)
                colours.insert(shown.pixel(x, y));
        state.insert("pageColours", static_cast<int>(colours.size()));
    }
    QWidget* overlay = drawingOverlay(window);
    state.insert("drawMode", overlay != nullptr);
    // {"x", "y"}: how opaque the drawing is there (0 where nothing is drawn over the page).
    if (overlay && a.contains("x"))
        state.insert("alpha", qAlpha(overlay->grab(QRect(a.value("x").toInt(), a.value("y").toInt(), 1, 1))
                                         .toImage()
                                         .pixel(0, 0)));
    return success(state);
}

// The Draw Mode button, pressed as the controller presses it.
QJsonObject drawMode(const QJsonObject&)
{
    QWidget* window = escortWindow();
    auto* button = qobject_cast<QAbstractButton*>(findChild(window, "QPushButton", "drawMode"));
    if (!button || !window->isVisible())
        return failure("the Web Escort window is not open");
    if (!button->isEnabled())
        return failure("the Draw Mode button is disabled");
    click(button);
    return success({{"drawMode", drawingOverlay(window) != nullptr}});
}

// {"text"}: the drawing tool whose menu item begins with text, chosen from the window's menu.
QJsonObject tool(const QJsonObject& a)
{
    QWidget* window = escortWindow();
    if (!window || !window->isVisible())
        return failure("the Web Escort window is not open");
    for (QAction* action : window->findChildren<QAction*>())
        if (action->text().startsWith(a.value("text").toString())) {
            if (!action->isEnabled())
                return failure("grayed: " + action->text());
            action->trigger();
            return success();
        }
    return failure("no tool " + a.value("text").toString());
}

// {"x1", "y1", "x2", "y2"}: a drag with the left button over the drawing, in its coordinates.
QJsonObject stroke(const QJsonObject& a)
{
    QWidget* overlay = drawingOverlay(escortWindow());
    if (!overlay)
        return failure("the Web Escort window is not in Draw Mode");
    const QPoint from(a.value("x1").toInt(), a.value("y1").toInt());
    const QPoint to(a.value("x2").toInt(), a.value("y2").toInt());
    mousePress(overlay, Qt::LeftButton, from);
    for (int i = 1; i <= 10; ++i)
        mouseMove(overlay, from + (to - from) * i / 10);
    mouseRelease(overlay, Qt::LeftButton, to);
    return success();
}

const CommandRegistration registrations[] = {
    {"wescort.open", open},
    {"wescort.go", go},
    {"wescort.close", close},
    {"wescort.state", state},
    {"wescort.drawmode", drawMode},
    {"wescort.tool", tool},
    {"wescort.stroke", stroke},
};

} // namespace
} // namespace kvo::control
