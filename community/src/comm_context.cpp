#include "comm_context.h"

#include "comm_message.h"
#include "kvo/outside_boxes.h"

#include "comm_protocol.h"
#include "comm_settings.h"
#include "kvo/skin/skin_resources.h"
#include "comm_pictures.h"
#include "out_of_room.h"
#include "room_operations.h"
#include "kvo/net.h"
#include "kvo/program_end.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace kvo::comm {
namespace {

std::unique_ptr<CommContext>& instance()
{
    static std::unique_ptr<CommContext> context;
    return context;
}

// A stopped instance whose window is still handling a notice, and how deep that handling is.
std::unique_ptr<CommContext>& stoppedInstance()
{
    static std::unique_ptr<CommContext> context;
    return context;
}
int handlingDepth = 0;

// The wait cursor while a request waits for the server, where there is a screen to show it.
// Not once the program is ending: no request waits then, and the display may be gone already.
void showBusy(bool busy)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || programEnding())
        return;
    if (busy)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// The peer kernel's data and voice ports. It takes them at start-up and runs without them
// when they are held, so they are tried just before.
constexpr uint16_t kPeerKernelPorts[] = {10010, 10011};

bool peerPortsFree()
{
    for (uint16_t port : kPeerKernelPorts) {
        net::Socket probe = net::Socket::udp();
        if (!probe.valid() || !probe.bindLocal(port))
            return false;
    }
    return true;
}

std::string bindAddressText()
{
    const uint32_t address = net::bindAddress();
    return address ? net::Address{address, 0}.ipText() : std::string("every address");
}

} // namespace

std::string peerPortsTakenText()
{
    return "Another kavuno on this machine already uses the peer ports at " + bindAddressText() +
           ": no peer can reach this one. Give each client its own loopback address in KAVUNO_BIND_ADDRESS "
           "(127.0.0.2, 127.0.0.3, ...).";
}

CommContext::CommContext() : core(server, peer, hub, timer) {}

CommContext* commContext() { return instance().get(); }

int startCommunity(KvoHWnd parent)
{
    if (instance())
        return 0;
    PeerKernelBinding peer;
    if (peer.maxRemoteClientCount() != MAX_REMOTE_CLIENTS)
        return 0;
    instance() = std::make_unique<CommContext>();
    CommContext& context = *instance();
    CommCore& core = context.core;
    core.state.reset();
    core.requests.reset();
    core.requests.setBusyIndicator(showBusy);
    skin::setResourceModule(QStringLiteral("comm"));
    context.userStatusIcons = skin::loadBitmapResource(comm_pictures::kUserStatusIcons);
    context.roomIcons = skin::loadBitmapResource(comm_pictures::kRoomIcons);
    loadCommSettings(core.state, userSettingsPath());
    tellOwedPasswordNotice(userSettingsPath(), prompter());
    context.peerPortsTaken = !peerPortsFree();

    // A start that stops half-way takes back what it had started, so that nothing keeps
    // running without its owner and a later start-up begins from nothing.
    if (!context.server.startup(parent)) {
        instance().reset();
        return 0;
    }
    if (!context.peer.startup(parent)) {
        context.server.cleanup();
        instance().reset();
        return 0;
    }
    context.window = std::make_unique<CCommMngrWnd>(core, parent);
    if (!context.window->hwnd()) {
        context.peer.cleanup();
        context.server.cleanup();
        instance().reset();
        return 0;
    }
    context.timer.setWindow(context.window->hwnd());
    startOutOfRoomLooks(core);
    return 1;
}

int stopCommunity()
{
    std::unique_ptr<CommContext>& context = instance();
    if (!context)
        return 0;
    // First: what pushes asked of the server answers into the core that is going. The
    // program's end fails the exchange on its way, so this waits for nothing then.
    context->core.outside.drop();
    context->ui.reset();
    CommCore& core = context->core;
    // Open invitations would answer into the community that is going.
    core.boxes.closeAll();
    CommState& s = core.state;
    leaveRoomOnServer(core);
    context->hub.setWindow(0);
    context->peer.setManagerWindow(0);
    context->server.setManagerWindow(0);
    saveCommSettings(s, userSettingsPath());
    s.settings.reset();
    core.requests.fields().Reset();
    s.servers.clear();
    s.topRooms.clear();
    s.rooms.clear();
    s.roomUsers.clear();
    s.friends.clear();
    s.friendsKnown = false;
    context->server.cleanup();
    context->peer.cleanup();
    if (handlingDepth > 0) {
        // Out of use now (a start-up may follow); freed by the outermost handler on its way out.
        destroyWindow(context->window->hwnd());
        stoppedInstance() = std::move(context);
        return 1;
    }
    context->window.reset();
    context.reset();
    return 1;
}

HandlingNotice::HandlingNotice() { ++handlingDepth; }

HandlingNotice::~HandlingNotice()
{
    if (--handlingDepth == 0 && stoppedInstance())
        stoppedInstance().reset();
}

} // namespace kvo::comm
