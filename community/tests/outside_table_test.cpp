// Everything the kernels bring the community from outside, posted to its window from their own
// threads as they do, against what the user has open: each of the server's pushes that leads to a
// box or to the hub, the reason the server gives for refusing what a push caused, its connect
// requests, and the peer kernel's news about connections. None runs a loop of its own; an
// invitation is answered with a click whatever stands, and the server's loss reaches the hub
// without one.
#include "comm_fakes.h"
#include "comm_message.h"
#include "comm_mngr_wnd.h"
#include "comm_protocol.h"
#include "kvo/comm_messages.h"
#include "kvo/peer_messages.h"
#include "kvo/server_protocol.h"
#include "kvo/window.h"

#include "kvo/testing/outside_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kvo::comm::test {
namespace {

namespace srv = kvo::server;

std::vector<std::string> member(const std::string& id, const std::string& address)
{
    return {"Y", "Y", id, address, address, id + " alias", "M", "KR", "Seoul", "ko"};
}

// The community with its window, the kernels faked behind it, logged in and in a room with bob.
struct Community {
    FakeServerKernel server;
    FakePeerKernel peer;
    RecordingHub hub;
    RecordingTimer timer;
    CommCore core{server, peer, hub, timer};
    std::unique_ptr<CCommMngrWnd> window;
    kvo::test::OutsideSource made;

    Community()
    {
        core.state.reset();
        core.state.settings = CommSettingsRecord{};
        server.connected = true;
        CommState& s = core.state;
        s.userId = "alice";
        s.localAddress = s.publicAddress = "203.0.113.7";
        s.loggedIn = true;
        s.status = 2;
        s.topRoomIndex = 1;
        s.roomIndex = 4;
        for (const auto& fields : {member("alice", "203.0.113.7"), member("bob", "198.51.100.4")}) {
            RoomUserRecord user;
            for (std::size_t k = 0; k < fields.size(); ++k)
                user.field[k] = fields[k];
            s.roomUsers.push_back(user);
        }
        server.reply(SRV_ENTER_ROOM, 1, 3, {"0"});
        server.reply(SRV_ADDRESS_INFO, 1, 3, {"198.51.100.9", "198.51.100.9"});
        server.reply(SRV_CONNECT, 13, 3, {"31", "relay.example", "bob"});
        window = std::make_unique<CCommMngrWnd>(core, 0);
    }
    const kvo::test::OutsideSource& source() const { return made; }

    // What a kernel's thread does: posts the notice to the community's window.
    void kernelPosts(uint32_t message, intptr_t lParam = 0)
    {
        const KvoHWnd to = window->hwnd();
        std::thread([to, message, lParam] { postMessage(to, message, 0, lParam); }).join();
    }
    bool shows(const std::string& text) const { return kvo::test::standingBoxWithText(QString::fromStdString(text)); }
    bool settled() const { return core.outside.unfinished() == 0; }
};

struct Push {
    const char* name;
    uint8_t code, sub;
    std::vector<std::string> fields;
    uint32_t notice;
    const char* shown;    // the text of the box it leads to, if any
    uint32_t hubHears;    // what the hub is told, if anything
    bool refreshRefused;  // the refresh it causes is refused, with the server's reason
    bool hubHearsOnOk = false; // the hub is told only once the user clicked the box's OK
};

const Push kPushes[] = {
    {"duplicate login", 0, 0, {}, srv::WM_COMMMNGR_DUPLICATE_LOGIN,
     "Disconnected from server\ndue to duplicated using of your ID by someone else.", WM_HUB_SERVER_LOST, false, true},
    {"server lost", 0, 0, {}, srv::WM_COMMMNGR_SERVER_LOST, "Disconnected from server.", WM_HUB_SERVER_LOST, false},
    {"owner handed", 0x44, 6, {}, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED, "Now, You are the owner of this room.",
     WM_HUB_CAPTAIN_CHANGED, false},
    {"owner handed, its refresh refused", 0x44, 6, {}, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED, "The room is closed.",
     WM_HUB_CAPTAIN_CHANGED, true},
    {"forced out", 0x3E, 6, {}, srv::WM_COMMMNGR_FORCED_OUT, "Sorry, you are forced out by the owner of this room.",
     WM_HUB_FORCED_OUT, false},
};

TEST(OutsideTable, TheServersPushesRunNoLoopWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    for (const Push& push : kPushes) {
        table.runEveryColumn([&push] {
            auto c = std::make_unique<Community>();
            Community* w = c.get();
            if (push.refreshRefused)
                w->server.reply(SRV_ENTER_ROOM, 1, SRV_STATUS_FAILED, {"{The room is closed.}"});
            w->made = {push.name,
                       [w, &push] {
                           if (push.code != 0)
                               w->server.push(push.code, push.sub, push.fields);
                           w->kernelPosts(push.notice);
                       },
                       [w, &push] {
                           return w->settled() && w->shows(push.shown) &&
                                  (push.hubHears == 0 || w->hub.count(push.hubHears) == (push.hubHearsOnOk ? 0 : 1));
                       },
                       {},
                       {}};
            if (push.hubHearsOnOk) {
                // Its OK, clicked as the user clicks it, is what tells the hub.
                w->made.answeredYes = [w, &push] { return w->hub.count(push.hubHears) == 1; };
                w->made.yesButton = [&push]() -> QAbstractButton* {
                    QMessageBox* box = kvo::test::standingBoxWithText(QString::fromStdString(push.shown));
                    return box ? box->button(QMessageBox::Ok) : nullptr;
                };
            }
            return c;
        });
    }
}

TEST(OutsideTable, AnInvitationIsAnsweredWithAClickWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    table.runEveryColumn([] {
        auto c = std::make_unique<Community>();
        Community* w = c.get();
        w->made = {"an invitation",
                   [w] {
                       w->server.push(0x53, 6, {"carol", "2", "6", "pw6"});
                       w->kernelPosts(srv::WM_COMMMNGR_INVITATION);
                   },
                   [w] { return w->shows("(carol) invites you. Will you accept?"); }, std::string(INVITATION_NOTICE),
                   [w] {
                       return w->hub.count(WM_HUB_INVITATION_ACCEPTED) == 1 && w->core.acceptedInvitation &&
                              w->core.acceptedInvitation->room == 6;
                   }};
        return c;
    });
}

// The server's requests to connect to a member and the peer kernel's news of how a connection
// went: what they cause is asked of the server and the peer kernel, and what the user must hear
// goes to the hub, which tells him.
TEST(OutsideTable, ConnectRequestsAndPeerNoticesRunNoLoopWhateverIsOpen)
{
    struct Case {
        const char* name;
        uint8_t code, sub;
        std::vector<std::string> fields;
        uint32_t notice;
        intptr_t slot;
        std::string busyUser;
        uint32_t hubHears;   // or 0
        std::size_t connects; // the connections asked of the peer kernel
    };
    const Case cases[] = {
        {"the server's connect-back request", 0x51, 10, {"bob"}, srv::WM_COMMMNGR_CONNECT_BACK_REQUEST, 0, "", 0, 1},
        {"the server's relay request", 0x51, 13, {"21", "relay.example", "bob"}, srv::WM_COMMMNGR_RELAY_CONNECT, 0, "",
         0, 1},
        {"a peer's lines busy", 0, 0, {}, WM_COMMMNGR_LINES_BUSY, 1, "bob", WM_HUB_PEER_LINES_BUSY, 0},
        {"a peer rejects the connection", 0, 0, {}, WM_COMMMNGR_REQUEST_REJECTED, 1, "bob", WM_HUB_PEER_REJECTED, 0},
        {"a peer's request timed out", 0, 0, {}, WM_COMMMNGR_REQUEST_TIMEOUT, 2, "carol", WM_HUB_PEER_LINES_BUSY, 0},
        {"a peer's connect failed: connect back through the relay", 0, 0, {}, WM_COMMMNGR_CONNECT_FAILED, 0, "", 0, 1},
    };
    kvo::test::OutsideTable table;
    for (const Case& k : cases) {
        table.runEveryColumn([&k] {
            auto c = std::make_unique<Community>();
            Community* w = c.get();
            if (!k.busyUser.empty())
                w->peer.busy[k.slot] = k.busyUser;
            w->peer.retry = {"bob"};
            w->made = {k.name,
                       [w, &k] {
                           if (k.code != 0)
                               w->server.push(k.code, k.sub, k.fields);
                           w->kernelPosts(k.notice, k.slot);
                       },
                       [w, &k] {
                           return w->settled() && (k.hubHears == 0 || w->hub.count(k.hubHears) == 1) &&
                                  w->peer.connects.size() == k.connects;
                       },
                       {},
                       {}};
            return c;
        });
    }
}

} // namespace
} // namespace kvo::comm::test
