// The part of the control channel that reads the Web Escort's browser: a module of its own,
// linked to the browser engine, that the channel loads only once the program has loaded its
// browser, so that the channel itself brings no library into the program that it would not
// have loaded anyway.
#include "control_web.h"

#include <QPointer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

namespace {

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

} // namespace

extern "C" __attribute__((visibility("default"))) bool kvoControlWeb_PageState(QWidget* widget, QJsonObject* state)
{
    auto* view = qobject_cast<QWebEngineView*>(widget);
    if (!view || !state)
        return false;
    QWebEnginePage* page = view->page();
    PageText& last = lastText();
    const QUrl url = page->url();
    const bool current = last.page == page && last.url == url;
    state->insert("url", url.toString());
    state->insert("title", page->title());
    state->insert("text", current ? last.text : QString());
    page->toPlainText([page = QPointer<QWebEnginePage>(page), url](const QString& plain) {
        lastText() = {page, url, plain};
    });
    return true;
}
