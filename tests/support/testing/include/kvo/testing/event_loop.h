#pragma once
// Waiting for what arrives through the calling thread's event loop: posted window messages,
// timers, socket notices. The thread needs a QCoreApplication (or QApplication).
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <chrono>

namespace kvo::test {

// Runs the thread's event loop until done() holds; false after the (generous) time-out. done()
// is also checked while nothing arrives, so it may watch state that other threads change.
template <typename Done>
bool waitUntil(Done done, std::chrono::milliseconds timeout = std::chrono::seconds(30))
{
    QDeadlineTimer deadline(timeout);
    QTimer tick; // wakes the blocking wait so that done() and the deadline are seen
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs every message already posted to the thread's windows, and what handling them posts.
inline void pumpPosted()
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

} // namespace kvo::test
