#pragma once
// A room of ten real kavuno programs: the directory server fake in this process, ten programs
// on their own loopback addresses and program folders, each with the control channel loaded
// (tests/support/program_control), logged in through their login windows and walked into one
// room through the community's lists. The room is set up once for the whole test program;
// every feature's tests drive its members.
//
// Addresses: 127.B.L.1 the fake, 127.B.L.(10 + i) member i; B is $KVO_ROOM_BLOCK or 220, L the
// lane of B this process holds (kvo/testing/loopback.h), apart from any other run on the machine.
// $KVO_ROOM_DEBUG=1 turns on the programs' debug output; $KVO_ROOM_KEEP=1 keeps their folders.
//
// $KVO_ROOM_LAYOUT (0 to 4, the login window's view layouts; 4, nine panes, unless set) bounds
// the peers each program lets in. With $KVO_ROOM_LINK=1 the members' datagrams go through a link
// (tests/support/lossy_link), the network between them: member i is reached at 127.B.L.(30 + i),
// as the directory tells everyone, and the link carries what is sent there to his own address, so
// that a test can cut a member off the network for a while. The programs' heartbeat is shortened
// to half a second unless $KVO_ROOM_HEARTBEAT=system keeps their own two seconds.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kvo::room {

// Ten, or $KVO_ROOM_MEMBERS (2 or more) for a smaller room while a feature is being worked on
// and for the benchmark's two-program room.
int roomSize();
// The view layout every member logs in with.
int roomLayout();

class Member {
public:
    Member(int index, std::string address, std::string home);

    int index() const { return index_; }
    const std::string& userId() const { return userId_; }
    const std::string& alias() const { return alias_; }
    const std::string& address() const { return address_; }
    // The program folder ($KAVUNO_HOME).
    const std::string& home() const { return home_; }
    bool alive() const { return process_ && process_->running(); }
    kvo::test::ChildProcess& process() { return *process_; }
    kvo::test::ProgramClient& client() { return *client_; }

    // Sends a command to the program's control channel and returns its answer (ok false with an
    // error when none came within the bound).
    QJsonObject call(const std::string& command, QJsonObject arguments = {}, int timeoutMs = 30000);
    // Repeats the command until done(answer) holds; the last answer when it never did.
    bool callUntil(const std::string& command, const QJsonObject& arguments,
                   const std::function<bool(const QJsonObject&)>& done, int timeoutMs = 60000,
                   QJsonObject* last = nullptr);
    // The slot in which this member's program shows the member with that user id, or -1.
    int slotOf(const std::string& userId);

    void start(const std::map<std::string, std::string>& environment);
    // Starts the program again as it was started first.
    void startAgain() { start(environment_); }
    void kill9();

private:
    int index_;
    std::string userId_, alias_, address_, home_;
    std::map<std::string, std::string> environment_;
    std::unique_ptr<kvo::test::ChildProcess> process_;
    std::unique_ptr<kvo::test::ProgramClient> client_;
};

// What a feature needs of a member's program before it starts: environment variables and files
// in its program folder. Registered with a static RoomPreparation in the feature's test file.
using Preparation = std::function<void(int index, const std::string& home, std::map<std::string, std::string>& env)>;
struct RoomPreparation {
    explicit RoomPreparation(Preparation prepare);
};

class Room : public ::testing::Environment {
public:
    static Room& get();

    Member& member(int index) { return *members_.at(static_cast<std::size_t>(index)); }
    int size() const { return static_cast<int>(members_.size()); }
    fake::FakeDirectory& server() { return server_; }
    fake::CommunityDirectory& directory() { return directory_; }
    // 127.B.L.host
    std::string address(int host) const;
    // True once every member was in the room and saw every other connected (or, after
    // stopAtPanel, was logged in at its main panel).
    bool ready() const { return ready_; }
    // The members log in and stay at their main panels, in no room and with no peer.
    void stopAtPanel() { stopAtPanel_ = true; }
    // A member whose program was started again: once it has its control channel, he logs in and
    // walks into the room as at the start. Empty once in, else what did not happen.
    std::string walkInAgain(Member& m);
    // The address at which the others reach the member: his own, or his face on the link.
    std::string reachedAt(const Member& m) const;
    // With the link: everything the member sends is lost from when this returns (true) until
    // the link is mended for him.
    bool cutOff(const Member& m);
    bool mend(const Member& m);
    // With the link: everything the member sends and everything sent to him is lost from when
    // this returns (true) until the link is mended for him.
    bool isolate(const Member& m);
    // With the link: the next count control commands with code, whoever sends them, are lost.
    bool dropNext(int code, int count);
    // A member of the test kit that speaks only the peers' protocol (no server session) enters
    // the room on the directory as anyone does, listed at his bind address, or leaves it. The
    // room keeps one seat for him. False when the directory refused (he is in or out already).
    bool seat(const std::string& userId, const std::string& alias, const std::string& address);
    bool unseat(const std::string& userId);
    // The programs' heartbeat period in ms: a peer silent for forty of them is given up.
    int heartbeatPeriodMs() const { return heartbeatPeriodMs_; }

    void SetUp() override;
    void TearDown() override;

private:
    std::string walkIn(Member& m);
    bool tellLink(const std::string& line, const std::string& event);

    std::string root_;
    std::unique_ptr<kvo::test::ChildProcess> link_;
    int heartbeatPeriodMs_ = 0;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    std::vector<std::unique_ptr<Member>> members_;
    bool ready_ = false;
    bool stopAtPanel_ = false;
};

// In an answer to "panes": the slot that shows the member with that user id, or -1.
int slotIn(const QJsonObject& panes, const std::string& userId);

// True once every connected pane of the member's program has shown a new picture of many
// colours (a camera's moving picture); why says which pane did not, when none came in time.
bool everyConnectedPaneMoves(Member& m, std::string* why);

// A command's answer on one line, for failure texts.
using kvo::test::jsonLine;

// A bound for the room's own polls of the programs (a child's waits stretch theirs): ten of them
// on a small or busy machine are slow to settle.
int roomWait(int ms);

} // namespace kvo::room
