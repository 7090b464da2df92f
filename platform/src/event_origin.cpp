#include "kvo/application.h"
#include "kvo/debug.h"
#include "kvo/event_origin.h"

#include <QAbstractEventDispatcher>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <execinfo.h>
#include <mutex>
#include <string>

namespace kvo {
namespace {

thread_local EventOrigin originNow = EventOrigin::User;
thread_local OriginScope* innermost = nullptr;

// The origin an event of this kind gives the code it runs, when it decides one.
bool originOf(const QEvent& event, EventOrigin& out)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Close:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchEnd:
        // Only as the window system delivers it: a close or a key the program sends itself runs
        // with the origin of its sender.
        if (!event.spontaneous())
            return false;
        out = EventOrigin::User;
        return true;
    case QEvent::Timer:
    case QEvent::SockAct:
    case QEvent::SockClose:
    case QEvent::MetaCall:
        out = EventOrigin::Outside;
        return true;
    default:
        if (event.type() >= QEvent::User) {
            out = EventOrigin::Outside;
            return true;
        }
        return false;
    }
}

std::mutex handlerMutex;
NestedLoopHandler handler;
std::atomic<int> caught{0};

std::string demangled(const char* name)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && plain ? plain : name;
    std::free(plain);
    return out;
}

// The calls that led here, as far as the binaries name them: each line the function (or the
// binary and offset, for addr2line), without the frames of Qt's own loop and of the guard.
std::string callsHere()
{
    void* frames[48];
    const int count = ::backtrace(frames, 48);
    char** symbols = ::backtrace_symbols(frames, count);
    if (!symbols)
        return {};
    std::string out;
    int shown = 0;
    for (int i = 1; i < count && shown < 16; ++i) {
        std::string line = symbols[i];
        if (line.find("libQt6Core") != std::string::npos || line.find("libglib") != std::string::npos ||
            line.find("kvo::NestedLoopGuard") != std::string::npos)
            continue;
        // "binary(mangled+0x12) [0x...]": the mangled name read as C++.
        const auto open = line.find('(');
        const auto plus = line.find('+', open == std::string::npos ? 0 : open);
        if (open != std::string::npos && plus != std::string::npos && plus > open + 1)
            line = demangled(line.substr(open + 1, plus - open - 1).c_str()) + "  [" + line + "]";
        out += "    " + line + "\n";
        ++shown;
    }
    std::free(symbols);
    return out;
}

const char* eventName(std::uintptr_t type)
{
    switch (type) {
    case QEvent::Timer: return "a timer";
    case QEvent::SockAct: return "a socket's notice";
    case QEvent::SockClose: return "a socket's close";
    case QEvent::MetaCall: return "a queued call";
    default: return type >= QEvent::User ? "a posted event" : "an event";
    }
}

std::string windowName(const QWidget& window)
{
    std::string out = window.metaObject()->className();
    if (!window.objectName().isEmpty())
        out += " \"" + window.objectName().toStdString() + "\"";
    if (!window.windowTitle().isEmpty())
        out += " titled \"" + window.windowTitle().toStdString() + "\"";
    return out;
}

// A modal or popup window that code from outside showed, and the scope that showed it: the loop
// it runs is ended at once.
thread_local QPointer<QWidget> shownFromOutside;
thread_local const OriginScope* shownUnder = nullptr;

} // namespace

// Watches the event passes of the user-interface thread (see kvo/event_origin.h).
class NestedLoopGuard {
public:
    static void watch(QAbstractEventDispatcher* dispatcher)
    {
        if (!dispatcher)
            return;
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &passBegins,
                         Qt::DirectConnection);
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &passBegins,
                         Qt::DirectConnection);
    }

    static void eventBegins(OriginScope& scope, QObject* receiver, QEvent* event, bool decided)
    {
        // Asked here, where a Qt thread dispatches: a scope made on a thread of its own (a
        // kernel's) takes its outer scope's level and makes Qt adopt no thread.
        scope.loopLevel_ = currentLoopLevel();
        if (decided) {
            scope.what_ = receiver ? receiver->metaObject()->className() : nullptr;
            scope.detail_ = event->type();
            scope.event_ = true;
        }
        if (event->type() != QEvent::Show || scope.origin() != EventOrigin::Outside || !receiver ||
            !receiver->isWidgetType())
            return;
        auto* widget = static_cast<QWidget*>(receiver);
        if (widget->isWindow() && (widget->isModal() || widget->windowType() == Qt::Popup)) {
            shownFromOutside = widget;
            shownUnder = scope.outer();
        }
    }

    static void ends(const OriginScope& scope)
    {
        if (shownUnder == &scope) {
            shownUnder = nullptr;
            shownFromOutside = nullptr;
        }
    }

private:
    static std::string describe(const OriginScope& scope)
    {
        if (scope.event_)
            return std::string(eventName(scope.detail())) + " (event " + std::to_string(scope.detail()) + ") to " +
                   (scope.what() ? scope.what() : "?");
        std::string out = scope.what() ? scope.what() : "code marked from outside";
        if (scope.detail())
            out += " " + std::to_string(scope.detail());
        return out;
    }

    static int currentLoopLevel()
    {
        QThread* thread = QThread::currentThread();
        return thread ? thread->loopLevel() : 0;
    }

    static void passBegins()
    {
        OriginScope* scope = innermost;
        if (originNow != EventOrigin::Outside || !scope)
            return;
        const int level = currentLoopLevel();
        // Each window shown from outside that runs a loop is ended; other passes are reported
        // once for each dispatch, as a loop of many passes would repeat them.
        QPointer<QWidget> window;
        if (shownUnder == scope && shownFromOutside && shownFromOutside->isVisible() && level > scope->loopLevel_)
            window = shownFromOutside;
        shownFromOutside = nullptr;
        shownUnder = nullptr;
        if (scope->reported_ && !window)
            return;
        scope->reported_ = true;
        caught.fetch_add(1, std::memory_order_relaxed);

        std::string report = "An event pass began while code from outside the user ran: ";
        if (window)
            report += "the window " + windowName(*window) + " runs a loop of its own";
        else if (level > scope->loopLevel_)
            report += "a nested event loop (level " + std::to_string(level) + ")";
        else
            report += "processEvents";
        report += ", under ";
        std::string chain;
        for (const OriginScope* s = scope; s && s->origin() == EventOrigin::Outside; s = s->outer_)
            if (s->what())
                chain = chain.empty() ? describe(*s) : describe(*s) + " > " + chain;
        report += chain.empty() ? std::string("code marked from outside") : chain;
        report += window ? ". The window was closed with its safe answer.\n" : ".\n";
        report += "  called from:\n" + callsHere();

        NestedLoopHandler call;
        {
            std::lock_guard lock(handlerMutex);
            call = handler;
        }
        if (call)
            call(report);
        else
            debugOutput("%s", report.c_str());
        // The loop ends in its first pass: the caller gets the answer of a user who said no.
        if (!window)
            return;
        if (auto* dialog = qobject_cast<QDialog*>(window.data())) {
            dialog->reject();
            return;
        }
        // A popup's or a plain window's loop ends when it closes.
        window->close();
        if (window && window->isVisible())
            window->hide();
    }
};

EventOrigin currentOrigin() { return originNow; }

OriginScope::OriginScope(EventOrigin next, const char* what, std::uintptr_t detail)
    : origin_(next), previous_(originNow), outer_(innermost), what_(what), detail_(detail),
      loopLevel_(innermost ? innermost->loopLevel_ : 0)
{
    originNow = next;
    innermost = this;
}

OriginScope::~OriginScope()
{
    if (origin_ == EventOrigin::Outside)
        NestedLoopGuard::ends(*this);
    originNow = previous_;
    innermost = const_cast<OriginScope*>(outer_);
}

NestedLoopHandler setNestedLoopHandler(NestedLoopHandler next)
{
    std::lock_guard lock(handlerMutex);
    std::swap(handler, next);
    return next;
}

int nestedLoopsCaught() { return caught.load(std::memory_order_relaxed); }

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    NestedLoopGuard::watch(QAbstractEventDispatcher::instance(thread()));
}

Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event)
{
    EventOrigin decided = originNow;
    const bool decides = event && originOf(*event, decided);
    OriginScope scope(decided);
    if (event)
        NestedLoopGuard::eventBegins(scope, receiver, event, decides && decided == EventOrigin::Outside);
    return QApplication::notify(receiver, event);
}

} // namespace kvo
