#include "kvo/application.h"
#include "kvo/event_origin.h"

#include <QEvent>

namespace kvo {
namespace {

thread_local EventOrigin origin = EventOrigin::User;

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

} // namespace

EventOrigin currentOrigin() { return origin; }

OriginScope::OriginScope(EventOrigin next) : previous_(origin) { origin = next; }
OriginScope::~OriginScope() { origin = previous_; }

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}
Application::~Application() = default;

bool Application::notify(QObject* receiver, QEvent* event)
{
    EventOrigin decided = origin;
    if (event)
        originOf(*event, decided);
    const OriginScope scope(decided);
    return QApplication::notify(receiver, event);
}

} // namespace kvo
