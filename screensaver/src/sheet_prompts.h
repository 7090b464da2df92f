#pragma once
// What the configuration sheet asks of the user outside its own pages: message boxes, the
// folder picker, the colour chooser, and opening a web link. Tests install scripted ones.
// Owner: the GUI thread.
#include <QColor>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace vistrelle {

struct SheetPrompts {
    std::function<void(QWidget* parent, const QString& text)> message;
    // The chosen folder; empty when cancelled.
    std::function<QString(QWidget* parent, const QString& title, const QString& initial)> pickFolder;
    std::function<bool(QWidget* parent, QColor& colour)> pickColor;
    std::function<bool(const QUrl& url)> openUrl;
};

// The desktop's dialogs.
SheetPrompts desktopPrompts();

} // namespace vistrelle
