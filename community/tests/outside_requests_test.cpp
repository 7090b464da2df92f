// The requests that outside news causes (a peer's connect-back, the room's refresh): asked off
// the window's thread, once per asking peer and bounded, applied back on the window's thread
// only while they still fit, and never once the community has gone.
#include "comm_protocol.h"
#include "comm_test_support.h"
#include "kvo/server_protocol.h"
#include "notice_handlers.h"
#include "room_operations.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kvo::comm::test {
namespace {

namespace srv = kvo::server;

// Holds the server's answers until the test lets them go, and says where and when they were asked.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // On the exchanging thread: waits (a bounded while) until the gate is open.
    void pass()
    {
        std::unique_lock lock(mutex_);
        askedOn_.push_back(std::this_thread::get_id());
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return open_; });
    }
    std::size_t asked() const
    {
        const std::lock_guard lock(mutex_);
        return askedOn_.size();
    }
    std::vector<std::thread::id> askedOn() const
    {
        const std::lock_guard lock(mutex_);
        return askedOn_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    std::vector<std::thread::id> askedOn_;
};

// A thread of the server's side that lets the gate go once a request of the window's waits for its
// turn behind what the gate holds, or after a bound; saw says which.
class OpenWhenTheWindowWaits {
public:
    OpenWhenTheWindowWaits(Gate& gate, const ExchangeTurns& turns)
        : thread_([this, &gate, &turns] {
              const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
              while (!turns.windowWaiting() && std::chrono::steady_clock::now() < bound)
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              saw_ = turns.windowWaiting();
              gate.open();
          })
    {
    }
    ~OpenWhenTheWindowWaits() { join(); }
    // Joined: whether the window's request was seen waiting before the gate opened.
    bool sawTheWindowWait()
    {
        join();
        return saw_;
    }

private:
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    std::atomic<bool> saw_{false};
    std::thread thread_;
};

class Outside : public CommFixture {
protected:
    Outside()
    {
        withEventLoop();
        server.connected = true;
        core.state.userId = "alice";
        core.state.localAddress = core.state.publicAddress = "203.0.113.7";
        inRoom(1, 4, {member("alice", "203.0.113.7", "203.0.113.7")});
        server.answer(SRV_ADDRESS_INFO, 1, [this](const ServerFrame& request) {
            gate.pass();
            const std::string asker = fake::frameFields(request).at(0);
            return std::optional<ServerFrame>(fake::makeFrame(SRV_ADDRESS_INFO, 3, {"198.51.100." + asker, "x"}));
        });
    }
    void connectBack(CommCore& to, const std::string& asker)
    {
        server.push(0x51, 10, {asker});
        ASSERT_TRUE(handleServerNotice(to, srv::WM_COMMMNGR_CONNECT_BACK_REQUEST));
    }
    std::vector<std::string> askedAddresses() const
    {
        std::vector<std::string> out;
        for (const auto& fields : server.fieldsSentWith(SRV_ADDRESS_INFO))
            out.push_back(fields.at(0));
        return out;
    }
    PeerConnect connectBackTo(const std::string& asker) const { return {4, "198.51.100." + asker, 0, 0, asker}; }

    Gate gate;
};

// The panels as the user would read them: at each creation and refill, the member ids or room
// names they show from the state.
class ShownPanels final : public PanelHost {
public:
    explicit ShownPanels(const CommState& state) : state_(state) {}
    bool create(PanelKind kind) override
    {
        show(kind);
        return true;
    }
    void refill(PanelKind kind) override { show(kind); }
    void destroy(PanelKind kind) override { shown.erase(kind); }
    void show(PanelKind, int) override {}
    bool isVisible(PanelKind kind) const override { return shown.count(kind) != 0; }
    void enable(PanelKind, bool) override {}
    void redrawUserList() override {}
    void setTransparency(PanelKind, unsigned) override {}
    void clearTransparency(PanelKind) override {}
    std::map<PanelKind, std::vector<std::string>> shown;

private:
    void show(PanelKind kind)
    {
        std::vector<std::string>& rows = shown[kind];
        rows.clear();
        if (kind == PanelKind::User)
            for (const RoomUserRecord& user : state_.roomUsers)
                rows.emplace_back(user.userId());
        if (kind == PanelKind::Room)
            for (const RoomRecord& room : state_.rooms)
                rows.push_back(room.name);
    }
    const CommState& state_;
};

// The first asker's request waits for the server while the window goes on taking pushes: the
// same asker again (in any case), while his request waits or runs, costs nothing more.
TEST_F(Outside, ConnectBacksAskOncePerAskerWithoutHoldingTheWindow)
{
    for (const char* asker : {"dave", "DAVE", "erin", "dave", "frank", "Erin"})
        connectBack(core, asker);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return gate.asked() == 1; })) << "the first request was not sent";
    EXPECT_TRUE(peer.connects.empty());
    gate.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(askedAddresses(), (std::vector<std::string>{"dave", "erin", "frank"}));
    EXPECT_EQ(peer.connects, (std::vector<PeerConnect>{connectBackTo("dave"), connectBackTo("erin"),
                                                       connectBackTo("frank")}));
    for (const std::thread::id& thread : gate.askedOn())
        EXPECT_NE(thread, std::this_thread::get_id()) << "asked on the window's thread";

    // Once answered, the same asker asks again.
    connectBack(core, "dave");
    ASSERT_TRUE(settle());
    EXPECT_EQ(askedAddresses().size(), 4u);
    EXPECT_EQ(peer.connects.size(), 4u);
}

// While an outside request is with the server and more wait, the user's own request goes next:
// the window waits for the one already asked, not for the queue.
TEST_F(Outside, TheWindowsOwnRequestGoesBeforeTheWaitingOnes)
{
    std::mutex mutex;
    std::vector<std::string> answered; // guarded by mutex
    server.answer(SRV_ADDRESS_INFO, 1, [&](const ServerFrame& request) {
        gate.pass();
        const std::string asker = fake::frameFields(request).at(0);
        const std::lock_guard lock(mutex);
        answered.push_back(asker);
        return std::optional<ServerFrame>(fake::makeFrame(SRV_ADDRESS_INFO, 3, {"198.51.100.1"}));
    });
    server.answer(SRV_USER_INFO, 1, [&](const ServerFrame&) {
        const std::lock_guard lock(mutex);
        answered.push_back("the user's own");
        return std::optional<ServerFrame>(fake::makeFrame(SRV_USER_INFO, 3, {"zed"}));
    });
    for (const char* asker : {"dave", "erin", "frank"})
        connectBack(core, asker);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return gate.asked() == 1; })) << "the first request was not sent";
    OpenWhenTheWindowWaits serverSide(gate, core.outside.turns());
    EXPECT_EQ(core.requests.userInfo("zed"), 1);
    ASSERT_TRUE(serverSide.sawTheWindowWait()) << "the user's own request never waited for its turn";
    ASSERT_TRUE(settle());
    const std::lock_guard lock(mutex);
    EXPECT_EQ(answered, (std::vector<std::string>{"dave", "the user's own", "erin", "frank"}));
}

// A flood of distinct askers: a bounded number wait, the rest are dropped; ids no user can
// have ask nothing; one whose address the server does not give connects nowhere; one answered
// after the user logged out is not connected.
TEST_F(Outside, ConnectBacksStayBoundedAndConnectOnlyWhileLoggedIn)
{
    connectBack(core, "");
    connectBack(core, std::string(KVO_USER_ID_SIZE, 'x'));
    const int flood = int(kConnectBacksWaiting) + 10;
    for (int i = 0; i < flood; ++i)
        connectBack(core, "u" + std::to_string(i));
    gate.open();
    ASSERT_TRUE(settle());
    EXPECT_EQ(askedAddresses().size(), kConnectBacksWaiting);
    EXPECT_EQ(askedAddresses().front(), "u0");
    EXPECT_EQ(peer.connects.size(), kConnectBacksWaiting);

    peer.connects.clear();
    server.reply(SRV_ADDRESS_INFO, 1, 4, {"{offline}"});
    connectBack(core, "gus");
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.connects.empty());

    server.reply(SRV_ADDRESS_INFO, 1, 3, {"198.51.100.9"});
    connectBack(core, "hal");
    core.state.loggedIn = false;
    ASSERT_TRUE(settle());
    EXPECT_EQ(askedAddresses().back(), "hal");
    EXPECT_TRUE(peer.connects.empty());
}

// The community goes (its core freed, or its clean-up dropping what was asked) while a request
// is with the server: nothing is delivered, nothing connects, and nothing new is asked.
TEST_F(Outside, NothingArrivesOnceTheCommunityHasGone)
{
    enum class Going { FreedAfterTheAnswer, FreedDuringTheAnswer, Dropped };
    struct Case {
        const char* name;
        Going going;
    };
    const Case cases[] = {{"freed once the server answered", Going::FreedAfterTheAnswer},
                          {"freed while the server answers", Going::FreedDuringTheAnswer},
                          {"dropped by the clean-up", Going::Dropped}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate held;
        server.answer(SRV_ADDRESS_INFO, 1, [&held](const ServerFrame&) {
            held.pass();
            return std::optional<ServerFrame>(fake::makeFrame(SRV_ADDRESS_INFO, 3, {"198.51.100.7"}));
        });
        // The core's freeing says when it has begun, so that the answer can come while it runs.
        std::atomic<bool> freeing{false};
        auto free = [&freeing](CommCore* core) {
            freeing = true;
            delete core;
        };
        std::unique_ptr<CommCore, decltype(free)> going(new CommCore(server, peer, hub, timer), free);
        going->state = core.state;
        connectBack(*going, "dave");
        ASSERT_TRUE(kvo::test::waitUntil([&] { return held.asked() == 1; })) << "the request was not sent";
        std::thread late;
        std::atomic<bool> answeredWhileFreeing{false};
        switch (c.going) {
        case Going::FreedAfterTheAnswer:
            held.open();
            going.reset();
            break;
        case Going::FreedDuringTheAnswer:
            late = std::thread([&] {
                const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!freeing && std::chrono::steady_clock::now() < bound)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                answeredWhileFreeing = freeing.load();
                held.open();
            });
            going.reset(); // returns once the answer came
            break;
        case Going::Dropped:
            held.open();
            going->outside.drop();
            connectBack(*going, "erin");
            break;
        }
        if (late.joinable())
            late.join();
        if (c.going == Going::FreedDuringTheAnswer) {
            EXPECT_TRUE(answeredWhileFreeing) << "the answer came before the core's freeing began";
        }
        // The requests' thread has been joined (the core's end or drop waits for it): a result it
        // sent is among the posted events, which this delivers.
        kvo::test::pumpPosted();
        EXPECT_TRUE(peer.connects.empty());
        EXPECT_EQ(held.asked(), 1u);
        if (going) {
            EXPECT_EQ(going->outside.unfinished(), 0u);
        }
    }
}

// A refresh that outside news asks for goes to the server off the window's thread, and what it
// brings is taken only while the user is still where it was asked.
TEST_F(Outside, ARefreshIsTakenOnlyWhereItWasAsked)
{
    struct Case {
        const char* name;
        std::function<void(CommState&)> meanwhile;
        bool taken;
    };
    const Case cases[] = {
        {"still in the room", [](CommState&) {}, true},
        {"in another room by then", [](CommState& s) { s.roomIndex = 5; }, false},
        {"back at the room list by then", [](CommState& s) { s.status = COMM_STATUS_LISTS; }, false},
        {"logged out by then", [](CommState& s) { s.loggedIn = false; }, false},
    };
    std::vector<std::string> fields{"0"};
    for (const char* id : {"alice", "bob", "carol"}) {
        const auto m = member(id, "a", "a");
        fields.insert(fields.end(), m.begin(), m.end());
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inRoom(1, 4, {member("alice", "a", "a")});
        core.state.roomPassword = "pw";
        Gate held;
        server.answer(SRV_ENTER_ROOM, 1, [&held, fields](const ServerFrame&) {
            held.pass();
            return std::optional<ServerFrame>(fake::makeFrame(SRV_ENTER_ROOM, 3, fields));
        });
        const std::size_t before = server.sentWith(SRV_ENTER_ROOM).size();
        server.push(0x44, 6);
        ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED));
        refreshTimerGoesOff(); // spaced from the case before
        ASSERT_TRUE(kvo::test::waitUntil([&] { return held.asked() == 1; })) << "the refresh was not sent";
        EXPECT_NE(held.askedOn().at(0), std::this_thread::get_id());
        c.meanwhile(core.state);
        held.open();
        ASSERT_TRUE(settle());
        const auto sent = server.fieldsSentWith(SRV_ENTER_ROOM);
        ASSERT_EQ(sent.size(), before + 1);
        EXPECT_EQ(sent.back(), (std::vector<std::string>{"1", "4", "pw"}));
        EXPECT_EQ(core.state.roomUsers.size(), c.taken ? 3u : 1u);
    }
}

// Forced out, the user stands in the lobby's lists at once, without the room's members: the push
// returns while the server still holds the lobby's answer, asked off the window's thread at once
// (the server hears he left the room), once however often the push comes. The lobby's rooms and members fill the lists when the answer
// comes, and only while the user is still there: entered another room by then (his own request
// waiting behind the lobby's), or logged out, he keeps what he has.
TEST_F(Outside, AForcedExitListsTheLobbyWithoutHoldingTheWindow)
{
    auto roomFields = [](const std::string& name, const std::string& index, const std::vector<std::string>& members) {
        std::vector<std::string> fields{"1", "2", name, "10", std::to_string(members.size()), members[0], index, "0",
                                        members[0]};
        for (const std::string& id : members) {
            const auto m = member(id, "198.51.100.2", "198.51.100.2");
            fields.insert(fields.end(), m.begin(), m.end());
        }
        return fields;
    };
    const std::vector<std::string> lobby = roomFields("Garden hall", "7", {"bob", "carol"});
    const std::vector<std::string> meeting = roomFields("Meeting", "5", {"dave", "alice"});
    struct Case {
        const char* name;
        std::function<void(CommCore&, Gate& held)> meanwhile;
        bool taken;
    };
    const Case cases[] = {
        {"still in the lobby", [](CommCore&, Gate&) {}, true},
        {"entered another room by then",
         [](CommCore& core, Gate& held) {
             core.state.roomIndex = 5;
             // The user's own entry waits for the lobby's answer, which comes meanwhile.
             OpenWhenTheWindowWaits serverSide(held, core.outside.turns());
             EXPECT_EQ(enterRoom(core, nullptr), 1);
             EXPECT_TRUE(serverSide.sawTheWindowWait()) << "the user's entry never waited for the lobby's answer";
         },
         false},
        {"logged out by then", [](CommCore& core, Gate&) { core.state.loggedIn = false; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate held;
        server.answer(SRV_ENTER_ROOM, 1, [&held, lobby, meeting](const ServerFrame& request) {
            const bool toLobby = fake::frameFields(request).at(1) == "0";
            if (toLobby)
                held.pass();
            return std::optional<ServerFrame>(fake::makeFrame(SRV_ENTER_ROOM, 3, toLobby ? lobby : meeting));
        });
        ShownPanels panels(core.state);
        core.setPanelHost(&panels);
        core.forcedOut = false;
        core.state.topRooms = {{1, "Lobby", "N", 3}};
        inRoom(1, 4, {member("alice", "a", "a"), member("erin", "b", "b")});
        core.markPanel(PanelKind::User, true);
        core.state.rooms = {};
        RoomRecord known;
        known.kind = "2";
        known.name = "Meeting";
        known.maxUsers = "10";
        known.currentUsers = "1";
        known.captain = "dave";
        known.index = 5;
        core.state.rooms.push_back(known);
        hub.posted.clear();
        const std::size_t asked = server.fieldsSentWith(SRV_ENTER_ROOM).size();

        for (int i = 0; i < 3; ++i) {
            server.push(0x3E, 6);
            ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_FORCED_OUT));
        }
        EXPECT_EQ(hub.posted, (std::vector<Posted>{{WM_HUB_FORCED_OUT, 0}}));
        EXPECT_EQ(core.state.status, COMM_STATUS_LISTS);
        EXPECT_TRUE(core.hasPanel(PanelKind::Room));
        EXPECT_EQ(panels.shown[PanelKind::User], std::vector<std::string>{}) << "the room's members still listed";
        EXPECT_EQ(panels.shown[PanelKind::Room], std::vector<std::string>{"Meeting"});
        // At once, also right after the case before refreshed: no spacing holds it back.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return held.asked() == 1; })) << "the lobby was not asked for";
        EXPECT_NE(held.askedOn().at(0), std::this_thread::get_id()) << "asked on the window's thread";

        c.meanwhile(core, held);
        held.open();
        ASSERT_TRUE(settleWithTimers());
        const auto sent = server.fieldsSentWith(SRV_ENTER_ROOM);
        ASSERT_GE(sent.size(), asked + 1);
        EXPECT_EQ(sent.at(asked), (std::vector<std::string>{"1", "0", std::string(NoPasswordMarker)}));
        std::size_t toLobby = 0;
        for (std::size_t i = asked; i < sent.size(); ++i)
            toLobby += sent[i].at(1) == "0";
        EXPECT_EQ(toLobby, 1u) << "the lobby asked for more than once";
        if (c.taken) {
            EXPECT_EQ(panels.shown[PanelKind::User], (std::vector<std::string>{"bob", "carol"}));
            EXPECT_EQ(panels.shown[PanelKind::Room], std::vector<std::string>{"Garden hall"});
        } else {
            for (const RoomUserRecord& user : core.state.roomUsers)
                EXPECT_NE(user.userId(), "bob") << "the lobby's members taken";
            EXPECT_EQ(panels.shown[PanelKind::Room], std::vector<std::string>{"Meeting"}) << "the lobby's rooms shown";
        }
        core.setPanelHost(nullptr);
        core.markPanel(PanelKind::User, false);
        core.markPanel(PanelKind::Room, false);
    }
}

// A refresh that outside news asks for refills the lists. In a room, a room list still open beside
// it (the one he was invited from) stays as it is: a refill selects a row, and the selected row
// becomes the room index, which in a room names the room the user is in, so his next request
// would ask for another room. In the lobby the room list is refilled.
TEST_F(Outside, ARefreshInARoomLeavesAnOpenRoomListAndTheUsersRoomAlone)
{
    // The panels as they behave: a refill of the room list selects its first row.
    struct SelectingPanels final : PanelHost {
        explicit SelectingPanels(CommState& s) : state(s) {}
        bool create(PanelKind) override { return true; }
        void destroy(PanelKind) override {}
        void show(PanelKind, int) override {}
        bool isVisible(PanelKind) const override { return true; }
        void enable(PanelKind, bool) override {}
        void refill(PanelKind kind) override
        {
            ++refills[kind];
            if (kind == PanelKind::Room && !state.rooms.empty())
                state.roomIndex = state.rooms.front().index;
        }
        void redrawUserList() override {}
        void setTransparency(PanelKind, unsigned) override {}
        void clearTransparency(PanelKind) override {}
        CommState& state;
        std::map<PanelKind, int> refills;
    };
    struct Case {
        const char* name;
        int status, roomIndex;
        int roomListRefills, roomIndexAfter;
    };
    const Case cases[] = {
        {"in a room", COMM_STATUS_IN_ROOM, 4, 0, 4},
        {"in the lobby", COMM_STATUS_LISTS, 0, 1, 8},
    };
    // The answer lists another room before the user's.
    std::vector<std::string> answer{"2", "2", "Other", "10", "1", "bob", "8", "0", "bob",
                                    "2", "Tea", "10", "2", "bob", "4", "0", "bob"};
    for (const char* id : {"alice", "bob"}) {
        const auto m = member(id, "a", "a");
        answer.insert(answer.end(), m.begin(), m.end());
    }
    server.reply(SRV_ENTER_ROOM, 1, 3, answer);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectingPanels panels(core.state);
        core.setPanelHost(&panels);
        core.markPanel(PanelKind::Room, true);
        core.markPanel(PanelKind::User, true);
        inRoom(1, c.roomIndex, {member("alice", "a", "a")});
        core.state.status = c.status;
        server.push(0x44, 6);
        ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED));
        refreshTimerGoesOff(); // spaced from the case before
        ASSERT_TRUE(settle());
        EXPECT_EQ(panels.refills[PanelKind::User], 1) << "the members were not refilled";
        EXPECT_EQ(core.state.roomUsers.size(), 2u);
        EXPECT_EQ(panels.refills[PanelKind::Room], c.roomListRefills);
        EXPECT_EQ(core.state.roomIndex, c.roomIndexAfter);
        core.setPanelHost(nullptr);
        core.markPanel(PanelKind::Room, false);
        core.markPanel(PanelKind::User, false);
    }
}

// The user enters another room while the refresh that outside news asked for, or the lobby entry
// after a forced exit, still waits behind a connect-back: his own entry goes first and the one
// asked before it is not sent, so the server is asked only for the room he entered and never
// moves him back. Client and server both have him there.
TEST_F(Outside, ARequestMadeStaleByTheUsersOwnMoveIsNotSent)
{
    struct Case {
        const char* name;
        uint8_t code;
        uint32_t notice;
    };
    const Case cases[] = {
        {"the room's refresh for its new owner", 0x44, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED},
        {"the lobby's entry after a forced exit", 0x3E, srv::WM_COMMMNGR_FORCED_OUT},
    };
    server.reply(SRV_ENTER_ROOM, 1, 3, {"0"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.forcedOut = false;
        core.state.topRooms = {{1, "Lobby", "N", 3}};
        inRoom(1, 4, {member("alice", "a", "a")});
        core.state.roomPassword = "pw4";
        RoomRecord meeting;
        meeting.kind = "2";
        meeting.name = "Meeting";
        meeting.maxUsers = "10";
        meeting.currentUsers = "1";
        meeting.captain = "dave";
        meeting.index = 5;
        core.state.rooms = {meeting};
        Gate held;
        server.answer(SRV_ADDRESS_INFO, 1, [&held](const ServerFrame&) {
            held.pass();
            return std::optional<ServerFrame>(fake::makeFrame(SRV_ADDRESS_INFO, 3, {"198.51.100.7"}));
        });
        const std::size_t before = server.fieldsSentWith(SRV_ENTER_ROOM).size();
        connectBack(core, "dave");
        ASSERT_TRUE(kvo::test::waitUntil([&] { return held.asked() == 1; })) << "the connect-back was not sent";
        server.push(c.code, 6);
        ASSERT_TRUE(handleServerNotice(core, c.notice));

        core.state.roomIndex = 5;
        {
            OpenWhenTheWindowWaits serverSide(held, core.outside.turns());
            EXPECT_EQ(enterRoom(core, nullptr), 1);
            ASSERT_TRUE(serverSide.sawTheWindowWait()) << "the user's entry never waited behind the connect-back";
        }
        // Settled: the request asked before the user's entry has had its turn.
        ASSERT_TRUE(settleWithTimers());
        const auto sent = server.fieldsSentWith(SRV_ENTER_ROOM);
        const std::vector<std::vector<std::string>> since(sent.begin() + static_cast<std::ptrdiff_t>(before), sent.end());
        EXPECT_EQ(since, (std::vector<std::vector<std::string>>{{"1", "5", std::string(NoPasswordMarker)}}))
            << "the server was asked for more than the room the user entered";
        EXPECT_EQ(core.state.status, COMM_STATUS_IN_ROOM);
        EXPECT_EQ(core.state.roomIndex, 5);
    }
}

// The owner's hand-over asks for the room again, and the request waits behind a connect-back when
// the owner forces the user out: the room he was put out of is not entered again, only the lobby.
TEST_F(Outside, ARefreshAskedBeforeAForcedExitIsNotSent)
{
    server.reply(SRV_ENTER_ROOM, 1, 3, {"0"});
    core.state.topRooms = {{1, "Lobby", "N", 3}};
    inRoom(1, 4, {member("alice", "a", "a")});
    core.state.roomPassword = "pw4";
    connectBack(core, "dave");
    ASSERT_TRUE(kvo::test::waitUntil([&] { return gate.asked() == 1; })) << "the connect-back was not sent";
    server.push(0x44, 6);
    ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_OWNERSHIP_RECEIVED));
    server.push(0x3E, 6);
    ASSERT_TRUE(handleServerNotice(core, srv::WM_COMMMNGR_FORCED_OUT));
    gate.open();
    // Settled: both the refresh and the lobby's entry have had their turns.
    ASSERT_TRUE(settleWithTimers());
    EXPECT_EQ(server.fieldsSentWith(SRV_ENTER_ROOM),
              (std::vector<std::vector<std::string>>{{"1", "0", std::string(NoPasswordMarker)}}))
        << "the room the user was forced out of entered again";
    EXPECT_EQ(core.state.status, COMM_STATUS_LISTS);
}

} // namespace
} // namespace kvo::comm::test
