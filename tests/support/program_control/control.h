#pragma once
// A control channel loaded into a running kavuno program for scenarios (LD_PRELOAD): it reads
// one JSON command per line from the program's standard input and answers each on its standard
// output, on the program's user-interface thread. Commands act through the program's own
// windows (found by class and object name) and the libraries' exports, as a user or the hub
// would. Each feature file registers its commands with a static CommandRegistration.
//
// Command: {"id": N, "cmd": "name", ...arguments}
// Answer:  {"reply": N, "ok": true, ...results} or {"reply": N, "ok": false, "error": "why"}
// A command never blocks (but "hold", which stands for a long task on the user-interface
// thread): a scenario repeats a query until its answer is what it waits for.
// Owner thread: the user-interface thread.
#include "kvo/event_origin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <functional>

class QWidget;
class QAbstractButton;

namespace kvo::control {

using Command = std::function<QJsonObject(const QJsonObject& arguments)>;

struct CommandRegistration {
    CommandRegistration(const char* name, Command command);
};

// An answer that says the command failed and why (the scenario prints it).
QJsonObject failure(const QString& why);
// An answer that says the command was done, with results.
QJsonObject success(QJsonObject results = {});

// Prints one JSON line on the standard output at once (events a command starts report later).
void printLine(const QJsonObject& line);

// Runs work on a later turn of the event loop as the user's own doing: what the channel does
// stands for a user's hand, so that a box it leads to runs as a user's box does (a click that
// opens a modal box goes from there, so that the command's answer goes out first).
template <typename Work>
void soon(QObject* context, Work work)
{
    QTimer::singleShot(0, context, [work = std::move(work)]() mutable {
        const OriginScope user(EventOrigin::User);
        work();
    });
}

// The first visible (or any, when visibleOnly is false) widget whose class name ends with
// className (namespaces left out) and, when objectName is given, has that object name.
QWidget* findWidget(const QString& className, const QString& objectName = {}, bool visibleOnly = true);
// Inside parent: the first child of that class (and object name).
QWidget* findChild(QWidget* parent, const QString& className, const QString& objectName = {});
// The class an object's meta-object data names (namespaces left out): a class without data of
// its own goes by its nearest base's name.
QString shortClassName(const QObject* object);
// The class of a widget as the program's code names it (namespaces left out), from its C++ type:
// not every window class has meta-object data of its own.
QString programClassName(QWidget* widget);
// Class names of the visible top-level windows, for failure texts.
QJsonArray visibleWindows();

// What a user does with a mouse and keys, delivered to the widget as the window system's own
// input events are (spontaneous, through the application's notify). A point left out is the
// widget's middle.
void click(QWidget* widget);
void typeText(QWidget* widget, const QString& text);
void pressKey(QWidget* widget, int key, int modifiers = 0);
void mousePress(QWidget* widget, Qt::MouseButton button, QPoint at = {});
void mouseRelease(QWidget* widget, Qt::MouseButton button, QPoint at = {});
void mouseClick(QWidget* widget, Qt::MouseButton button, QPoint at = {});
// The pointer moved to at, with whatever buttons are held.
void mouseMove(QWidget* widget, QPoint at);

// A 64-bit FNV-1a hash of the widget's picture as it is drawn now, and how many colours it has
// (a blank area has one).
struct Picture {
    quint64 hash = 0;
    int colours = 0;
};
Picture pictureOf(QWidget* widget);

} // namespace kvo::control
