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

struct PendingConnectEntry {
    std::string userId;
    int explicitRequest = 0; // 1 from the user list's Connect command or a second try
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
    std::deque<PendingConnectEntry> pending;
    // The queue's timer runs for an attempt: a member queued later starts the queue only when
    // it is idle, so that it keeps its pace of one member a step.
    bool connectQueueArmed = false;
    // Members whose connections this side ended while the kernel still showed them: until their
    // slots are gone those connections are closing, not standing.
    std::vector<std::string> closingPeers;
    // Members that Connect to All found shown only through a closing connection: each is queued
    // once that slot is gone, since he waits for this side to connect again.
    std::vector<std::string> awaitingClose;
    // The member the queue asked last, until the attempt's outcome is reported or the next one
    // starts. A member's side answers "already connected" while it still hears his old
    // connection, and the kernel reports no such answer: the queue's step finding him still
    // unconnected is how this side learns of it.
    std::optional<PendingConnectEntry> lastAsked;
    // How often each member was asked again since the queue was filled.
    std::vector<std::pair<std::string, int>> askedAgain;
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
