#include "notice_handlers.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "connect_decision.h"
#include "kvo/comm_messages.h"
#include "kvo/debug.h"
#include "kvo/event_origin.h"
#include "kvo/outside_boxes.h"
#include "kvo/peer_messages.h"
#include "kvo/prompter.h"
#include "kvo/server_protocol.h"
#include "kvo/text_codec.h"
#include "out_of_room.h"
#include "pending_connects.h"
#include "room_membership.h"
#include "room_operations.h"
#include "state_routines.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvo::comm {
namespace {

constexpr unsigned kNotice = MB_OK | MB_ICONINFORMATION;

// The server is gone for this session: the user is logged out and every peer disconnected at
// once. Told once a session: the duplicate login is followed by the connection's loss, and its
// reason stays the one shown. false when it was told already.
bool serverGone(CommCore& core)
{
    core.state.captain = 0;
    core.state.loggedIn = false;
    core.peer.serverLoggedOut();
    noteEnded(core, -1);
    onWhereaboutsChanged(core);
    return !std::exchange(core.serverLossTold, true);
}

// The user reads why before the program ends: the hub hears of the loss (and ends the program)
// only once he has answered the notice. It stands at once, past the other boxes, as the last
// thing the program shows.
void onDuplicateLogin(CommCore& core)
{
    if (!serverGone(core))
        return;
    core.boxes.show({std::string(SERVER_LOST_NOTICE), {},
                     fromAnsi("Disconnected from server\ndue to duplicated using of your ID by someone else."), "kavuno",
                     kNotice, [&core](int) { core.post(WM_HUB_SERVER_LOST); }, true});
}

void onServerLost(CommCore& core)
{
    if (core.state.status == COMM_STATUS_OUTSIDE) {
        core.state.loggedIn = false;
        return;
    }
    // As on every other loss of the server, the hub hears first (it ends the program), then the
    // user is told why; neither waits for the box to be shown or read.
    if (!serverGone(core))
        return;
    core.post(WM_HUB_SERVER_LOST);
    core.boxes.show({std::string(SERVER_LOST_NOTICE), {}, fromAnsi("Disconnected from server."), "kavuno", kNotice, {},
                     true});
}

void onOwnershipReceived(CommCore& core)
{
    if (!core.takePush(false))
        return;
    // Told again while the user already owns the room, it changes nothing the hub must hear.
    if (core.state.captain != 1) {
        core.state.captain = 1;
        core.post(WM_HUB_CAPTAIN_CHANGED, 1);
    }
    core.outside.refreshRoom();
    core.boxes.show({std::string(OWNERSHIP_NOTICE), {}, fromAnsi("Now, You are the owner of this room."), "kavuno",
                     kNotice, {}});
}

void onForcedOut(CommCore& core)
{
    if (!core.takePush(false))
        return;
    // Out is out: until the user is in a room again, the same word has nothing to leave, and
    // leaving costs the hub requests to the server.
    if (core.forcedOut)
        return;
    core.forcedOut = true;
    leaveForLobby(core);
    core.post(WM_HUB_FORCED_OUT);
    core.boxes.show({std::string(FORCED_OUT_NOTICE), {}, fromAnsi("Sorry, you are forced out by the owner of this room."),
                     "kavuno", kNotice, {}});
}

void onRoomUsers(CommCore& core)
{
    if (!core.takePush(true))
        return;
    core.state.fillRoomUsers(core.requests.fields());
    core.post(WM_HUB_ROOM_USERS_CHANGED);
    if (core.hasPanel(PanelKind::User))
        core.panels().refill(PanelKind::User);
    onRoomListReplaced(core, RoomWord{});
}

void onRoomChanged(CommCore& core)
{
    if (!core.takePush(false))
        return;
    CommState& s = core.state;
    // Taken in every case, so that the next push is read from the right frame.
    if (s.status != COMM_STATUS_IN_ROOM)
        return;
    CReplyFieldList& push = core.requests.fields();
    push.Parse(core.pushFrame);
    RoomRecord& room = s.currentRoom.room;
    room.name = push.Field(0);
    room.captain = push.Field(1);
    room.maxUsers = push.Field(2);
    room.kind = push.Field(3);
    s.currentRoom.password = push.Field(4);
    s.roomChanged = 1;
    s.roomPassword = push.Field(4);
    s.roomKind = push.Field(3);
    core.post(WM_HUB_ROOM_CHANGED);
}

void onRoomHidden(CommCore& core)
{
    if (!core.takePush(true))
        return;
    core.post(WM_HUB_ROOM_HIDDEN);
}

void onFriendLogin(CommCore& core)
{
    if (!core.takePush(true) || core.state.status == COMM_STATUS_OUTSIDE)
        return;
    CommState& s = core.state;
    if (s.addLoginAlarm(core.requests.fields().Field(0)) && s.settings)
        core.post(WM_HUB_FRIEND_LOGIN, static_cast<intptr_t>(s.loginAlarms.size()));
    if (core.hasPanel(PanelKind::Friend))
        core.panels().refill(PanelKind::Friend);
}

void onFriendLogout(CommCore& core)
{
    if (!core.takePush(true))
        return;
    CommState& s = core.state;
    if (auto found = s.loginAlarms.remove(core.requests.fields().Field(0))) {
        // The hub takes one per notice; what it never takes goes first.
        if (s.logoutAlarms.size() >= LoginAlarmList::kLimit)
            s.logoutAlarms.pop_front();
        s.logoutAlarms.push_back(std::move(*found));
        core.post(WM_HUB_FRIEND_LOGOUT, static_cast<intptr_t>(s.logoutAlarms.size()));
    }
    if (core.hasPanel(PanelKind::Friend))
        core.panels().refill(PanelKind::Friend);
}

void onInvitation(CommCore& core)
{
    if (!core.takePush(true))
        return;
    const CReplyFieldList& push = core.requests.fields();
    const std::string inviter(push.Field(0));
    const int topRoom = push.Number(1), room = push.Number(2);
    const std::string password(push.Field(3));
    if (topRoom < 0 || room < 0)
        return;
    // Each inviter has a box of his own beside whatever else is open; his repeats merge into it,
    // and its Yes enters the room of his newest invitation. What the box carries is what is
    // entered: no other invitation changes it.
    CommCore* invited = &core;
    const Invitation invitation{topRoom, room, password};
    core.boxes.show({std::string(INVITATION_NOTICE), lowerAscii(inviter),
                     CommMessageText("(%s) invites you. Will you accept?", inviter), "kavuno", MB_YESNO | MB_ICONQUESTION,
                     [invited, invitation](int answer) {
                         if (answer == IDNO)
                             return;
                         // The entry takes the room from here, and sets the top room index once
                         // it is in: a failed entry leaves the user's own where it was.
                         invited->acceptedInvitation = invitation;
                         // The user's own answer: straight to the hub, through nothing that drops.
                         invited->post(WM_HUB_INVITATION_ACCEPTED);
                     }});
}

void onPeersChanged(CommCore& core)
{
    CommState& s = core.state;
    RemoteClientStatusTable table{};
    core.peer.getStatus(&table);
    s.peerStatus = table;
    reviewConnections(core);
    if (s.status == COMM_STATUS_IN_ROOM && static_cast<int>(s.roomUsers.size()) != s.connectedCount())
        core.outside.refreshRoom();
    redrawUserList(core);
    core.post(WM_HUB_PEERS_CHANGED);
}

// The user whose connection on slot just ended without success.
std::string keepBusyUser(CommCore& core, int slot)
{
    auto& entry = core.state.busyUsers[static_cast<std::size_t>(slot)];
    entry.fill('\0');
    core.peer.busyUserId(slot, entry.data());
    entry.back() = '\0';
    return entry.data();
}

void onRequestTimeout(CommCore& core, intptr_t slot)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS) {
        onAskOutcome(core, {}, AskOutcome::Unnamed);
        return;
    }
    const std::string user = keepBusyUser(core, static_cast<int>(slot));
    debugOutput("kvoComm: the connect request to %s on slot %d timed out\n", user.c_str(), static_cast<int>(slot));
    // A member not yet tried through the relay gets his second try there; otherwise the user
    // hears that his lines are busy (once), and he is asked again at his pace.
    if ((core.state.isRelayTried(user) || !core.state.isRoomMember(user)) && tellOnce(core, user, AskOutcome::LinesBusy))
        core.post(WM_HUB_PEER_LINES_BUSY, slot);
    onAskOutcome(core, user, AskOutcome::TimedOut);
}

void onRequestEnded(CommCore& core, intptr_t slot, AskOutcome outcome)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS) {
        onAskOutcome(core, {}, AskOutcome::Unnamed);
        return;
    }
    const std::string user = keepBusyUser(core, static_cast<int>(slot));
    // However often he is asked again, the user is told once.
    if (tellOnce(core, user, outcome))
        core.post(outcome == AskOutcome::Rejected ? WM_HUB_PEER_REJECTED : WM_HUB_PEER_LINES_BUSY, slot);
    onAskOutcome(core, user, outcome);
}

void onConnectFailed(CommCore& core)
{
    std::array<char, KVO_USER_ID_SIZE> user{};
    core.peer.takeRetryUser(user.data());
    user.back() = '\0';
    onAskOutcome(core, user.data(), AskOutcome::ConnectFailed);
}

} // namespace

bool handleServerNotice(CommCore& core, uint32_t message)
{
    using namespace kvo::server;
    // What the server pushed: a box it leads to, however deep down (the reason of a refused
    // refresh), goes through the notice queue.
    const FromOutside pushed;
    switch (message) {
    case WM_COMMMNGR_DUPLICATE_LOGIN:
        onDuplicateLogin(core);
        return true;
    case WM_COMMMNGR_SERVER_LOST:
        onServerLost(core);
        return true;
    case WM_COMMMNGR_OWNERSHIP_RECEIVED:
        onOwnershipReceived(core);
        return true;
    case WM_COMMMNGR_FORCED_OUT:
        onForcedOut(core);
        return true;
    case WM_COMMMNGR_CONNECT_BACK_REQUEST:
        onConnectBackRequest(core);
        return true;
    case WM_COMMMNGR_RELAY_CONNECT:
        onRelayConnect(core);
        return true;
    case WM_COMMMNGR_ROOM_USERS:
        onRoomUsers(core);
        return true;
    case WM_COMMMNGR_ROOM_CHANGED:
        onRoomChanged(core);
        return true;
    case WM_COMMMNGR_ROOM_HIDDEN:
        onRoomHidden(core);
        return true;
    case WM_COMMMNGR_FRIEND_LOGIN:
        onFriendLogin(core);
        return true;
    case WM_COMMMNGR_FRIEND_LOGOUT:
        onFriendLogout(core);
        return true;
    case WM_COMMMNGR_INVITATION:
        onInvitation(core);
        return true;
    default:
        return false;
    }
}

bool handlePeerNotice(CommCore& core, uint32_t message, intptr_t lParam)
{
    const FromOutside peersNews;
    switch (message) {
    case WM_COMMMNGR_PEERS_CHANGED:
        onPeersChanged(core);
        return true;
    case WM_COMMMNGR_PEER_DEAD:
    case WM_COMMMNGR_ALL_PEERS_LOST:
        return true;
    case WM_COMMMNGR_REQUEST_SENT:
        core.post(WM_HUB_CONNECT_REQUEST_SENT, 1);
        return true;
    case WM_COMMMNGR_REQUEST_ANSWERED:
        core.post(WM_HUB_CONNECT_REQUEST_ANSWERED);
        return true;
    case WM_COMMMNGR_REQUEST_RECEIVED:
        core.post(WM_HUB_CONNECT_REQUEST_RECEIVED, 1);
        return true;
    case WM_COMMMNGR_REQUEST_CLOSED:
        core.post(WM_HUB_CONNECT_REQUEST_CLOSED);
        return true;
    case WM_COMMMNGR_REQUEST_REFUSED:
        core.post(WM_HUB_PEER_REFUSED);
        return true;
    case WM_COMMMNGR_FILE_TRANSFER_MODE:
        core.post(WM_HUB_FILE_TRANSFER_MODE, lParam);
        return true;
    case WM_COMMMNGR_REQUEST_TIMEOUT:
        onRequestTimeout(core, lParam);
        return true;
    case WM_COMMMNGR_REQUEST_REJECTED:
        onRequestEnded(core, lParam, AskOutcome::Rejected);
        return true;
    case WM_COMMMNGR_LINES_BUSY:
        onRequestEnded(core, lParam, AskOutcome::LinesBusy);
        return true;
    case WM_COMMMNGR_CONNECT_FAILED:
        onConnectFailed(core);
        return true;
    default:
        return false;
    }
}

} // namespace kvo::comm
