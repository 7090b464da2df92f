#include "connect_decision.h"

#include "comm_protocol.h"
#include "kvo/debug.h"
#include "room_membership.h"

namespace kvo::comm {
namespace {

// Only the start of an address is looked at, as far as its first two numbers reach.
constexpr std::size_t kAddressHead = 20;

} // namespace

int isBehindNatOrPrivate(std::string_view publicAddress, std::string_view localAddress)
{
    if (publicAddress != localAddress)
        return 1;
    const std::string_view head = localAddress.substr(0, kAddressHead);
    const std::size_t firstDot = head.find('.');
    const std::size_t secondDot = firstDot == std::string_view::npos ? std::string_view::npos : head.find('.', firstDot + 1);
    const std::string first = std::string(trimText(head.substr(0, firstDot)));
    const std::string prefix = std::string(trimText(head.substr(0, secondDot)));
    if (first == "10" || prefix == "192.168")
        return 1;
    if (first == "172" && firstDot != std::string_view::npos) {
        const std::string_view secondText =
            head.substr(firstDot + 1, secondDot == std::string_view::npos ? std::string_view::npos : secondDot - firstDot - 1);
        const int second = CReplyFieldList::ReadNumber(secondText);
        if (second >= 16 && second <= 31)
            return 1;
    }
    return 0;
}

int chooseConnectMode(std::string_view ownLocal, std::string_view ownPublic, std::string_view memberLocal,
                      std::string_view memberPublic)
{
    const int own = isBehindNatOrPrivate(ownPublic, ownLocal);
    const int member = isBehindNatOrPrivate(memberPublic, memberLocal);
    if (own == 0)
        return member ? 4 : 1;
    if (member == 0)
        return 3;
    if (ownPublic == ownLocal && memberPublic == memberLocal)
        return 2;
    return ownPublic == memberPublic ? 2 : 5;
}

std::optional<int> boundedRelayNumber(const CReplyFieldList& fields, std::size_t field)
{
    const long long number = fields.WideNumber(field);
    if (number < 0 || number > kMaxRelayNumber)
        return std::nullopt;
    return static_cast<int>(number);
}

bool connectToUser(CommCore& core, std::string_view userId, std::string_view memberLocal,
                   std::string_view memberPublic, bool clearRelayMark, bool forceRelay)
{
    CommState& s = core.state;
    if (s.status != COMM_STATUS_IN_ROOM || equalsNoCase(userId, s.userId) || s.connectedCount() >= s.maxConnections) {
        debugOutput("kvoComm: no connection to %s: status %d, %d connected of %d\n", std::string(userId).c_str(), s.status,
                    s.connectedCount(), s.maxConnections);
        return false;
    }
    if (clearRelayMark)
        s.removeRelayTried(userId);
    if (s.isConnected(userId) || s.isBlocked(userId) || s.isRelayTried(userId)) {
        debugOutput("kvoComm: no new connection to %s: %s\n", std::string(userId).c_str(),
                    s.isConnected(userId) ? "connected" : s.isBlocked(userId) ? "blocked" : "its relay was tried");
        return false;
    }
    const auto address = fixedBuffer<KVO_ADDRESS_SIZE>(memberLocal);
    const auto id = fixedBuffer<KVO_USER_ID_SIZE>(userId);
    const int direct = chooseConnectMode(s.localAddress, s.publicAddress, memberLocal, memberPublic);
    const int mode = forceRelay ? 5 : direct;
    debugOutput("kvoComm: connecting to %s in mode %d\n", std::string(userId).c_str(), mode);
    switch (mode) {
    case 4:
        // The member cannot be reached: the server asks him to connect to us.
        core.requests.askConnectBack(id.data());
        return true;
    case 5: {
        const std::string member(userId);
        if (!core.requests.relayConnect(member) || core.requests.status() != SRV_STATUS_OK) {
            // Without a relay the member would stay unconnected for good: a direct request that
            // went unanswered on a busy machine is asked once more. The mark makes that try the
            // last one: its time-out tells the user the member's lines are busy.
            if (direct == 5 || !forceRelay) {
                debugOutput("kvoComm: the server gave no relay for %s, and no direct way leads there\n", member.c_str());
                return true;
            }
            debugOutput("kvoComm: the server gave no relay for %s, asking once more in mode %d\n", member.c_str(), direct);
            s.relayTried.push_back(member);
            if (direct == 4)
                core.requests.askConnectBack(id.data());
            else
                core.peer.connect(direct, address.data(), 0, 1, id.data());
            return true;
        }
        const CReplyFieldList& reply = core.requests.fields();
        const std::optional<int> relay = boundedRelayNumber(reply, 0);
        if (!relay) {
            debugOutput("kvoComm: relay number out of range, no relay connection\n");
            return true;
        }
        const auto relayAddress = fixedBuffer<KVO_ADDRESS_SIZE>(reply.Field(1));
        const auto relayId = fixedBuffer<KVO_USER_ID_SIZE>(reply.Field(2));
        // The kernel learns where the relay is before a connection of his may come from it.
        s.nameRelay(member, reply.Field(1));
        tellKernelRoomMembers(core);
        core.peer.connect(5, relayAddress.data(), *relay, 1, relayId.data());
        s.relayTried.push_back(member);
        return true;
    }
    default:
        core.peer.connect(mode, address.data(), 0, 1, id.data());
        return true;
    }
}

void onConnectBackRequest(CommCore& core)
{
    if (!core.takePush(true) || !core.state.loggedIn)
        return;
    // The address costs a request, which the window does not wait for. Its answer connects only
    // while the user is in a room: out of one he connects to nobody, whoever asks.
    core.outside.connectBack(core.requests.fields().Field(0));
}

void onRelayConnect(CommCore& core)
{
    if (!core.takePush(true) || !core.state.loggedIn || core.state.status != COMM_STATUS_IN_ROOM)
        return;
    const CReplyFieldList& push = core.requests.fields();
    const std::optional<int> relay = boundedRelayNumber(push, 0);
    if (!relay) {
        debugOutput("kvoComm: relay notice with a relay number out of range ignored\n");
        return;
    }
    // The relay id is the asking member's own: the kernel learns where the relay is first.
    if (core.state.isRoomMember(push.Field(2))) {
        core.state.nameRelay(push.Field(2), push.Field(1));
        tellKernelRoomMembers(core);
    }
    core.peer.connect(5, fixedBuffer<KVO_ADDRESS_SIZE>(push.Field(1)).data(), *relay, 0,
                      fixedBuffer<KVO_USER_ID_SIZE>(push.Field(2)).data());
}

} // namespace kvo::comm
