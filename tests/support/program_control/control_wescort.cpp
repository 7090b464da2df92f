// The web escort as a member meets it: the window opened with the main panel's button, the address
// typed into its URL box by the controller, and what the window shows (the box's address, the
// browser's page, its title and its text), and the window closed by its close box.
#include "control.h"
#include "control_web.h"

#include "kvoWescort.h"

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <filesystem>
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

QJsonObject state(const QJsonObject&)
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
    return success(state);
}

const CommandRegistration registrations[] = {
    {"wescort.open", open},
    {"wescort.go", go},
    {"wescort.close", close},
    {"wescort.state", state},
};

} // namespace
} // namespace kvo::control
