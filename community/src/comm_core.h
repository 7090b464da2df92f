#pragma once
// Everything the community's operations share: the state, the request layer, the manager
// window's own members and the ports to the world. One instance lives from the library's
// start-up to its clean-up; tests make their own around fakes.
#include "comm_dialogs.h"
#include "comm_message.h"
#include "comm_requests.h"
#include "comm_state.h"
#include "kernel_ports.h"
#include "outside_requests.h"
#include "panel_host.h"

#include "kvo/clock.h"
#include "kvo/outside_boxes.h"

#include <array>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvo::comm {

// Why the last interactive login did not get the user in: the words he is shown and whether
// registering a new user is worth offering depend on it.
enum class LoginFailure {
    None,
    Unreachable,     // no connection to the server's address (closed port, unknown host)
    NoAnswer,        // connected, but a request got no reply in time
    Refused,         // the server answered and refused the user id or password
    UpgradeRequired, // the server asks for a newer client
};

// Where an invitation asks the user in: its own top room, room and password.
struct Invitation {
    int topRoom = -1;
    int room = -1;
    std::string password;
};

// A member of the room whom this side is to connect to, and how he is being asked.
struct MemberAsks {
    std::string userId;
    // This side asks him at once: he was in the room's list when the user came in, or the user
    // asked for him. Otherwise he came later, asks this side himself, and is asked here only once
    // kNewcomerGrace passed without a connection.
    bool ours = false;
    uint32_t firstDueAt = 0;  // not asked before this (a newcomer's grace)
    int asked = 0;            // asks since he was last connected
    uint32_t askedAt = 0;     // the last ask
    bool underWay = false;    // the last ask waits for its outcome (at most a step)
    uint32_t nextAskAt = 0;   // the pace: not asked again before this
    int throughRelay = 0;     // the next ask goes through the relay (the second try)
    bool secondTryDone = false;
    bool absent = false;      // missing from a pushed list; the room's refresh says whether he left
    bool connected = false;   // as last looked at
    bool lastThroughRelay = false;
    bool toldBusy = false, toldRejected = false;
    // His side refused (7): not asked again in this stay, only once he or the user comes into
    // the room anew or the user asks for him by hand.
    bool refused = false;
};

// A connection the peer kernel shows on one slot, as the room's list has spoken of it since it
// came up. Which connections stand is judged from these (room_membership.h).
struct ConnectionWatch {
    std::string userId;   // "" while the slot shows no connection
    uint64_t seenAt = 0;  // when it was first seen, on the room word clock (CommCore::roomWordClock)
    bool listed = false;  // the room's list named him since (or when) it was seen
    bool cutAsked = false; // the kernel was asked to end it
};

class CommCore {
public:
    CommCore(ServerKernelPort& server, PeerKernelPort& peer, HubPort& hub, TimerPort& timer);
    CommCore(const CommCore&) = delete;
    CommCore& operator=(const CommCore&) = delete;

    ServerKernelPort& server;
    PeerKernelPort& peer;
    HubPort& hub;
    TimerPort& timer;
    CommState state;
    CCommRequests requests;

    // The manager window's members.
    // The invitation the user said Yes to last, as its own box carried it: what the hub's entry
    // by invitation takes once (enterAcceptedInvitation), and no push or list selection changes.
    std::optional<Invitation> acceptedInvitation;
    ServerFrame pushFrame{};
    // The room's members this side is to connect to, each with how he is being asked. Worked
    // over anew whenever anything changes (pending_connects.h).
    std::vector<MemberAsks> asks;
    // The hub was told the queue runs (WM_HUB_CONNECT_ALL_STATE 1) and not yet that it ran empty.
    bool queueRunning = false;
    bool connectQueueArmed = false;
    bool reviewing = false, reviewAgain = false;
    // One watch per slot, and the clock that orders what was seen against what the server was
    // asked: a count, moved on by each connection seen and each request for the room's list.
    std::array<ConnectionWatch, MAX_REMOTE_CLIENTS> watches{};
    uint64_t roomWordClock = 0;
    const Clock* clock = &systemClock();
    bool addFriendBusy = false;
    bool deleteFriendBusy = false;
    // The server has forced the user out and the hub was told; cleared when he is in a room again.
    bool forcedOut = false;
    // The hub was told that the server is gone; cleared by the next login.
    bool serverLossTold = false;
    LoginFailure loginFailure = LoginFailure::None;
    // The boxes that pushes and peers cause: they go with the core, and their answers with them.
    OutsideBoxes boxes;

    PanelHost& panels() { return *panels_; }
    CommDialogs& dialogs() { return *dialogs_; }
    // Replace the screenless stand-ins; null restores them.
    void setPanelHost(PanelHost* host) { panels_ = host ? host : &headlessPanels_; }
    void setDialogs(CommDialogs* dialogs) { dialogs_ = dialogs ? dialogs : &noDialogs_; }

    // A panel exists from its creation until it is destroyed.
    bool hasPanel(PanelKind kind) const { return panelExists_[static_cast<std::size_t>(kind)]; }
    void markPanel(PanelKind kind, bool exists) { panelExists_[static_cast<std::size_t>(kind)] = exists; }
    void post(uint32_t message, intptr_t lParam = 0) { hub.post(message, lParam); }
    // Takes the next frame the server kernel queued for the community into pushFrame, and
    // with parse splits it into the shared field list. False when the queue was empty.
    bool takePush(bool parse);
    // The community status, also handed to the peer kernel.
    void setStatus(int status);

    // The requests that pushes and the peers' news cause, off the window's thread. Its end waits
    // for the one being exchanged and drops every outcome on its way: nothing is applied to a core
    // that is going.
    OutsideRequests outside;

private:
    HeadlessPanels headlessPanels_;
    NoDialogs noDialogs_;
    PanelHost* panels_ = &headlessPanels_;
    CommDialogs* dialogs_ = &noDialogs_;
    std::array<bool, kPanelCount> panelExists_{};
};

} // namespace kvo::comm
