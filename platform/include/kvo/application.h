#pragma once
// The application object of a program with windows: a QApplication that marks every event it
// dispatches with its origin (kvo/event_origin.h). Input from the window system (mouse buttons,
// keys, the wheel, a window's close) is the user's; timers, socket notices, queued calls and
// posted events of the program's own are from outside; every other event (a paint, a show, a
// shortcut sent by a key press) runs with the origin of whatever caused it. It also watches each
// event pass of its thread: a loop or pass that code from outside starts is reported and a modal
// window that code showed is closed with its safe answer (setNestedLoopHandler).
// Owner: the user-interface thread.
#include "kvo/export.h"

#include <QApplication>

namespace kvo {

class KVO_EXPORT Application : public QApplication {
public:
    Application(int& argc, char** argv);
    ~Application() override;
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kvo
