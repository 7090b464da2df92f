// Nothing from outside runs an event loop of its own, whatever loop it starts: a modal dialog, a
// static getter of a standard dialog, a QEventLoop or a processEvents pass that begins while code
// from outside runs is reported naming that code, a modal window it showed is closed at once with
// its safe answer, and the user's own steps, deferred with their origin, still ask.
#include "kvo/application.h"
#include "kvo/event_origin.h"
#include "kvo/window.h"

#include "kvo/testing/event_loop.h"
#include "kvo/testing/user_input.h"

#include <QColorDialog>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kvo {
namespace {

using namespace std::chrono_literals;

// The guard's reports while it lives, in place of the test program's handler (which fails the
// test).
class Reports {
public:
    Reports()
        : previous_(setNestedLoopHandler([this](const std::string& report) { seen.push_back(report); }))
    {
    }
    ~Reports() { setNestedLoopHandler(std::move(previous_)); }
    std::vector<std::string> seen;

private:
    NestedLoopHandler previous_;
};

class RunningWindow : public HiddenWindow {
public:
    std::function<void()> run;
    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t) override
    {
        if (message == WM_TIMER)
            killTimer(hwnd(), wParam);
        if (run && (message == WM_TIMER || message == WM_USER + 1))
            run();
        return 0;
    }
};

using test::clickSpontaneously;

// Ways code from outside comes to run: each runs the step on a later turn, and says what the
// report names it by.
struct Outside {
    const char* name;
    const char* namedAs;
    std::function<void(std::function<void()>)> schedule;
};

// What code may start that runs events: each returns whether its answer is the safe one.
struct Loop {
    const char* name;
    const char* namedAs;
    std::function<bool()> start;
};

std::vector<Outside> outsides(RunningWindow& window, int fds[2], QSocketNotifier*& notifier)
{
    return {
        {"a timer", "a timer", [](std::function<void()> step) { QTimer::singleShot(1, std::move(step)); }},
        {"a queued call", "a queued call",
         [](std::function<void()> step) {
             QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(step), Qt::QueuedConnection);
         }},
        {"a window's timer", "a window's timer 7",
         [&window](std::function<void()> step) {
             window.run = std::move(step);
             setTimer(window.hwnd(), 7, 1);
         }},
        {"a message posted from another thread", "a posted window message 1025",
         [&window](std::function<void()> step) {
             window.run = std::move(step);
             std::thread([h = window.hwnd()] { postMessage(h, WM_USER + 1, 0, 0); }).join();
         }},
        {"a socket's notice", "a socket's notice",
         [fds, &notifier](std::function<void()> step) {
             delete notifier;
             notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
             QObject::connect(notifier, &QSocketNotifier::activated, [fds, &notifier, step = std::move(step)] {
                 char drained[8];
                 ASSERT_GT(::read(fds[0], drained, sizeof drained), 0);
                 notifier->setEnabled(false);
                 step();
             });
             ASSERT_EQ(::write(fds[1], "x", 1), 1);
         }},
    };
}

std::vector<Loop> loops()
{
    return {
        {"a modal dialog's exec", "QDialog",
         [] {
             QDialog dialog;
             dialog.setWindowTitle("Settings");
             return dialog.exec() == QDialog::Rejected;
         }},
        {"a message box's static question", "QMessageBox",
         [] {
             return QMessageBox::question(nullptr, "kavuno", "Join the room?") != QMessageBox::Yes;
         }},
        {"a file dialog's static getter", "QFileDialog",
         [] {
             return QFileDialog::getSaveFileName(nullptr, "Save", QString(), QString(), nullptr,
                                                 QFileDialog::DontUseNativeDialog)
                 .isEmpty();
         }},
        {"a colour dialog's static getter", "QColorDialog",
         [] {
             return !QColorDialog::getColor(Qt::red, nullptr, "Colour", QColorDialog::DontUseNativeDialog).isValid();
         }},
        {"a popup menu's exec", "QMenu",
         [] {
             QMenu menu;
             menu.addAction("Join the room");
             return menu.exec(QPoint(10, 10)) == nullptr;
         }},
        {"a nested QEventLoop", "a nested event loop",
         [] {
             QEventLoop loop;
             QTimer::singleShot(0, &loop, &QEventLoop::quit);
             loop.exec();
             return true;
         }},
        {"a processEvents pass", "processEvents",
         [] {
             QCoreApplication::processEvents();
             return true;
         }},
    };
}

// Every loop started from every way outside comes in is caught: reported once, naming the loop
// and the dispatch that ran it; a modal window is closed at once with its safe answer, so the
// call returns without anyone answering.
TEST(NestedLoopGuard, CatchesEveryLoopStartedFromOutside)
{
    RunningWindow window;
    int fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(fds), 0);
    QSocketNotifier* notifier = nullptr;
    for (const Outside& outside : outsides(window, fds, notifier)) {
        for (const Loop& loop : loops()) {
            SCOPED_TRACE(std::string(loop.name) + " from " + outside.name);
            Reports reports;
            std::optional<bool> safe;
            // A loop the guard missed would wait for an answer nobody gives, inside the test's
            // own wait: the watchdog ends it and says so.
            bool endedByWatchdog = false;
            QTimer watchdog;
            watchdog.setSingleShot(true);
            QObject::connect(&watchdog, &QTimer::timeout, [&] {
                if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    endedByWatchdog = true;
                    dialog->reject();
                }
                if (QWidget* popup = QApplication::activePopupWidget()) {
                    endedByWatchdog = true;
                    popup->close();
                }
            });
            watchdog.start(5s);
            outside.schedule([&] { safe = loop.start(); });
            ASSERT_TRUE(test::waitUntil([&] { return safe.has_value(); }, 10s))
                << loop.name << " from " << outside.name << " did not return";
            ASSERT_FALSE(endedByWatchdog) << loop.name << " from " << outside.name
                                          << " ran a loop of its own until the test ended it";
            EXPECT_TRUE(*safe) << "the caller was given an answer nobody gave";
            ASSERT_EQ(reports.seen.size(), 1u);
            const std::string& report = reports.seen.front();
            EXPECT_NE(report.find(loop.namedAs), std::string::npos) << report;
            EXPECT_NE(report.find(outside.namedAs), std::string::npos) << report;
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        }
    }
    delete notifier;
    ::close(fds[0]);
    ::close(fds[1]);
}

// The user's own click runs its dialog's loop, and so does his step deferred with its origin
// through a timer; the same step deferred without it is from outside and is caught.
TEST(NestedLoopGuard, TheUsersOwnStepsKeepTheirLoops)
{
    struct Case {
        const char* name;
        std::function<void(std::function<void()>)> fromClick;
        bool caught;
    };
    const std::vector<Case> cases = {
        {"at the click", [](std::function<void()> step) { step(); }, false},
        {"deferred through a timer with its origin",
         [](std::function<void()> step) { QTimer::singleShot(1, keepingOrigin(std::move(step))); }, false},
        {"deferred through a queued call with its origin",
         [](std::function<void()> step) {
             QMetaObject::invokeMethod(QCoreApplication::instance(), keepingOrigin(std::move(step)),
                                       Qt::QueuedConnection);
         },
         false},
        {"deferred through a timer without it",
         [](std::function<void()> step) { QTimer::singleShot(1, std::move(step)); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reports reports;
        QPushButton button("Save");
        button.show();
        std::optional<int> result;
        bool answered = false;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            c.fromClick([&] {
                QDialog dialog;
                // The user answers OK once the dialog's loop runs, if it still stands for him.
                QTimer::singleShot(1, &dialog, [&] {
                    answered = dialog.isVisible() && QApplication::activeModalWidget() == &dialog;
                    if (answered)
                        dialog.accept();
                });
                result = dialog.exec();
            });
        });
        clickSpontaneously(&button);
        ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 10s)) << "the dialog never returned";
        EXPECT_EQ(*result, c.caught ? QDialog::Rejected : QDialog::Accepted) << "the dialog's answer";
        EXPECT_EQ(answered, !c.caught) << (c.caught ? "the user answered a dialog from outside"
                                                    : "the user's own dialog was closed before he answered");
        EXPECT_EQ(reports.seen.size(), c.caught ? 1u : 0u) << "the guard's reports";
    }
}

} // namespace
} // namespace kvo
