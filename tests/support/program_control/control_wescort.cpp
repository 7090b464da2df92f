// The web escort as a member meets it: the window opened with the main panel's button, the address
// typed into its URL box by the controller, and what the window shows (the box's address, the
// browser's page, its title and its text), and the window closed by its close box.
#include "control.h"

#include "kvoWescort.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace kvo::control {
namespace {

// The window is the URL box's: the box has a name of its own, the window's class has none.
QWidget* escortWindow()
{
    QWidget* box = findWidget("QLineEdit", "urlBox", false);
    return box ? box->window() : nullptr;
}

// The page's text is only handed over later: each state query asks for it anew and answers with
// what the last one got, so that a repeated query sees the page that is shown.
struct PageText {
    QPointer<QWebEnginePage> page;
    QUrl url;
    QString text;
};
PageText& lastText()
{
    static PageText text;
    return text;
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
    auto* view = qobject_cast<QWebEngineView*>(findChild(window, "QWebEngineView"));
    if (!box || !view)
        return success({{"open", false}});
    QWebEnginePage* page = view->page();
    PageText& last = lastText();
    const bool current = last.page == page && last.url == page->url();
    const QString text = current ? last.text : QString();
    const QUrl url = page->url();
    page->toPlainText([page = QPointer<QWebEnginePage>(page), url](const QString& plain) {
        lastText() = {page, url, plain};
    });
    return success({{"open", true},
                    {"visible", window->isVisible()},
                    {"leads", box->isEnabled()},
                    {"urlBox", box->text()},
                    {"url", url.toString()},
                    {"title", page->title()},
                    {"text", text}});
}

const CommandRegistration registrations[] = {
    {"wescort.open", open},
    {"wescort.go", go},
    {"wescort.close", close},
    {"wescort.state", state},
};

} // namespace
} // namespace kvo::control
