/*
 * Sets up one room of real programs for the whole test program and gives the tests ways to drive
 * it. A global gtest Environment, registered during static initialisation, runs SetUp before any
 * test. SetUp makes a temporary folder, seeds the fake community directory and starts its server,
 * and optionally starts the lossy link. It then starts each member's program with an environment
 * shaped by the registered Preparations, walks the members in one after another and waits until
 * each sees every other connected. TearDown finishes the programs, the link and the server.
 * Environment variables, read on each call, choose the room's size, layout, address block, link
 * and heartbeat.
 */
#include "room.h"

#include "kvo/ini.h"
#include "kvo/program_path.h"
#include "kvo/testing/loopback.h"

#include <QJsonDocument>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>
#include <unistd.h>

namespace kvo::room {
namespace {

// The one password every user is added with in SetUp and every login in walkIn uses.
constexpr const char* kPassword = "pass";
// kTopRoom and kRoomIndex place the meeting both in addRoom and in seat; kRoomName is what
// enterRoom looks for in the lists.
constexpr int kTopRoom = 1;
constexpr int kRoomIndex = 5;
constexpr const char* kRoomName = "Meeting";
// The layout of the main panel with nine remote panes.
constexpr int kNinePaneLayout = 4;
// A member's face on the link: 127.B.L.(kFirstFace + i).
constexpr int kFirstFace = 30;
// A peer that stops answering is given up after forty missed heartbeats; at the program's two
// seconds apiece the room would wait eighty for a killed member. $KVO_ROOM_HEARTBEAT=system keeps
// the program's own period, for what only shows at it.
constexpr int kHeartbeatPeriodMs = 500;
// Used as the reported period only under $KVO_ROOM_HEARTBEAT=system; then no peer.heartbeat_period
// is passed, so the programs keep their own.
constexpr int kSystemHeartbeatPeriodMs = 2000;

// True only for exactly "system"; an unset variable or any other text gives the shortened
// heartbeat.
bool systemHeartbeat()
{
    const char* value = std::getenv("KVO_ROOM_HEARTBEAT");
    return value && std::string(value) == "system";
}

// A function-local static, so a RoomPreparation built during another file's static initialisation
// finds the vector constructed whatever order the files initialise in.
std::vector<Preparation>& preparations()
{
    static std::vector<Preparation> list;
    return list;
}

// No range check here; a non-numeric value makes atoi return 0.
int block()
{
    const char* value = std::getenv("KVO_ROOM_BLOCK");
    return value ? std::atoi(value) : 220;
}

Room* theRoom = nullptr;
// theRoom is assigned inside the same initialiser that registers it, so Room::get is null-safe
// only after this runs; gtest owns the Room from here on.
const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(theRoom = new Room);

// Ten programs and their browsers share the machine: a failed test says which of them took it
// meanwhile, since a program starved of time fails as a broken one does.
class BusiestOnFailure : public ::testing::EmptyTestEventListener {
    // Runs after each test; only a failed one prints the busiest processes under this one.
    void OnTestEnd(const ::testing::TestInfo& test) override
    {
        if (test.result()->Failed())
            std::cerr << "the room's busiest processes: " << kvo::test::busiestBelow(::getpid()) << "\n";
    }
};
// The comma expression appends the listener (gtest takes ownership) during static initialisation
// and stores true so the statement can initialise a constant.
const bool reportsBusiest = (::testing::UnitTest::GetInstance()->listeners().Append(new BusiestOnFailure), true);

} // namespace

// A value outside 2 to 10, or one atoi cannot read (giving 0), falls back to ten: "3" gives 3, "1"
// or "abc" gives 10. It is read on every call, so a setenv before SetUp changes the room.
int roomSize()
{
    const char* value = std::getenv("KVO_ROOM_MEMBERS");
    const int size = value ? std::atoi(value) : 10;
    return size >= 2 && size <= 10 ? size : 10;
}

// Only 0 to 4 pass; others fall back to nine panes. "7" gives 4, but "abc" gives 0, since atoi's 0
// is in range.
int roomLayout()
{
    const char* value = std::getenv("KVO_ROOM_LAYOUT");
    const int layout = value ? std::atoi(value) : kNinePaneLayout;
    return layout >= 0 && layout <= kNinePaneLayout ? layout : kNinePaneLayout;
}

namespace {
// The link is used only for exactly "1".
bool throughLink()
{
    const char* value = std::getenv("KVO_ROOM_LINK");
    return value && std::string(value) == "1";
}
} // namespace

// Turns the stretched wait back into a plain int, for the timeout arguments of callUntil.
int roomWait(int ms) { return static_cast<int>(kvo::test::scaledWait(ms).count()); }

// Only appends; SetUp runs every preparation in registration order for each member, after the
// room's own settings and before that member's program starts.
RoomPreparation::RoomPreparation(Preparation prepare) { preparations().push_back(std::move(prepare)); }

// The ids are built as SetUp adds users to the directory: index 3 gives "m3" and "Member 3".
Member::Member(int index, std::string address, std::string home)
    : index_(index), userId_("m" + std::to_string(index)), alias_("Member " + std::to_string(index)),
      address_(std::move(address)), home_(std::move(home))
{
}

// With no process (start never called) or a dead one, the client is never touched and the answer
// says so.
QJsonObject Member::call(const std::string& command, QJsonObject arguments, int timeoutMs)
{
    if (!alive())
        return {{"ok", false}, {"error", "the program is not running"}};
    return client_->call(command, std::move(arguments), timeoutMs);
}

bool Member::callUntil(const std::string& command, const QJsonObject& arguments,
                       const std::function<bool(const QJsonObject&)>& done, int timeoutMs, QJsonObject* last)
{
    if (!alive())
        return false;
    // A program that has gone answers no more: the wait ends there.
    bool held = false;
    // held records only done's result, so a program that dies ends the poll early but still yields
    // false.
    client_->until(command, arguments, [&](const QJsonObject& answer) { return (held = done(answer)) || !alive(); },
                   timeoutMs, last);
    return held;
}

// Only connected slots count and the first match wins; an answer with no "slots" array, such as a
// failed call, gives -1.
int slotIn(const QJsonObject& panes, const std::string& userId)
{
    for (const QJsonValue& slot : panes.value("slots").toArray()) {
        const QJsonObject s = slot.toObject();
        if (s.value("connected").toBool() && s.value("userId").toString().toStdString() == userId)
            return s.value("slot").toInt();
    }
    return -1;
}

int Member::slotOf(const std::string& userId) { return slotIn(call("panes"), userId); }

// Each start replaces the process and its client; the environment is kept so startAgain can repeat
// it.
void Member::start(const std::map<std::string, std::string>& environment)
{
    environment_ = environment;
    process_ = std::make_unique<kvo::test::ChildProcess>("kavuno", std::vector<std::string>{}, environment);
    client_ = std::make_unique<kvo::test::ProgramClient>(*process_);
}

// Does nothing before the first start.
void Member::kill9()
{
    if (process_)
        process_->kill9();
}

Room& Room::get() { return *theRoom; }

// host is the last octet: address(1) is the fake, address(10 + i) member i.
std::string Room::address(int host) const { return kvo::test::loopbackAddress(block(), host); }

// With the link, member i is reached at his face: member 2 at host 32 rather than 12.
std::string Room::reachedAt(const Member& m) const { return link_ ? address(kFirstFace + m.index()) : m.address(); }

// Sends one command line to the link and waits up to 15 s for the event that confirms it; without
// a link, or with no confirmation, it is false.
bool Room::tellLink(const std::string& line, const std::string& event)
{
    if (!link_)
        return false;
    link_->send(line);
    return link_->waitFor(kvo::test::isEvent(event), 15000).has_value();
}

bool Room::cutOff(const Member& m) { return tellLink("cut " + std::to_string(m.index()), "cut"); }

bool Room::mend(const Member& m) { return tellLink("mend " + std::to_string(m.index()), "mended"); }

bool Room::isolate(const Member& m) { return tellLink("isolate " + std::to_string(m.index()), "isolated"); }

bool Room::dropNext(int code, int count)
{
    return tellLink("drop " + std::to_string(code) + " " + std::to_string(count), "dropping");
}

bool everyConnectedPaneMoves(Member& m, std::string* why)
{
    // The first snapshot is the baseline each later poll is compared with, slot by slot.
    const QJsonObject first = m.call("panes");
    QJsonObject last;
    const bool moving = m.callUntil(
        "panes", {},
        [&](const QJsonObject& now) {
            const QJsonArray before = first.value("slots").toArray();
            const QJsonArray after = now.value("slots").toArray();
            for (int s = 0; s < after.size(); ++s) {
                const QJsonObject b = before[s].toObject(), a = after[s].toObject();
                // Disconnected slots are skipped; one connected slot with an unchanged picture, or
                // fewer than 50 colours, keeps the poll going until 60 s.
                if (!a.value("connected").toBool())
                    continue;
                if (a.value("picture") == b.value("picture") || a.value("colours").toInt() < 50)
                    return false;
            }
            return true;
        },
        60000, &last);
    // why is filled only on failure, with the last answer on one line.
    if (!moving && why)
        *why = QJsonDocument(last).toJson(QJsonDocument::Compact).toStdString();
    return moving;
}

bool Room::seat(const std::string& userId, const std::string& alias, const std::string& address)
{
    return directory_.seat(userId, alias, address, kTopRoom, kRoomIndex);
}

bool Room::unseat(const std::string& userId) { return directory_.unseat(userId); }

void Room::SetUp()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kvo-room-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the buffer itself, so the string's data is passed and the
    // created path is taken from its return.
    root_ = ::mkdtemp(pattern.data());
    directory_.seedDemo();
    fake::CommunityDirectory::Room meeting;
    meeting.topRoom = kTopRoom;
    meeting.index = kRoomIndex;
    meeting.name = kRoomName;
    meeting.captain = "m0";
    // One seat more than the programs: a wire peer of the test kit comes in like any member.
    meeting.maxUsers = roomSize() + 1;
    // These ids and aliases are the ones each Member builds for itself, so every login finds its
    // user.
    for (int i = 0; i < roomSize(); ++i)
        directory_.addUser("m" + std::to_string(i), kPassword, "Member " + std::to_string(i));
    directory_.addRoom(meeting);
    // The fake listens where the programs are told it is, whatever bind address this test
    // process was started with (ctest gives it 127.0.0.1).
    ::setenv("KAVUNO_BIND_ADDRESS", address(1).c_str(), 1);
    // Port 0 lets the system choose one; server_.address() later gives the real one, which each
    // program's ini is given.
    ASSERT_TRUE(server_.start(address(1) + ":0"));
    if (throughLink()) {
        std::vector<std::string> clients;
        for (int i = 0; i < roomSize(); ++i) {
            // Each member gets a pair such as 127.B.L.10=127.B.L.30 for member 0: the link carries
            // what reaches the face to his own address.
            clients.insert(clients.end(), {"--client", address(10 + i) + "=" + address(kFirstFace + i)});
            directory_.setReachedAt("m" + std::to_string(i), address(kFirstFace + i));
        }
        link_ = std::make_unique<kvo::test::ChildProcess>("lossy_link", clients);
        ASSERT_TRUE(link_->waitFor(kvo::test::isEvent("ready"))) << "the link did not start";
    }
    // In step with the room's own waits: on a busy machine a peer is given up later, as a test
    // waits longer for anything.
    heartbeatPeriodMs_ = systemHeartbeat() ? kSystemHeartbeatPeriodMs
                                           : static_cast<int>(kHeartbeatPeriodMs * kvo::test::waitStretch());

    const std::string preload = kvo::test::testBuildDir() + "/lib/libkvo_program_control.so";
    // A missing control library stops SetUp before any program starts; tests then see ready()
    // false.
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    for (int i = 0; i < roomSize(); ++i) {
        const std::string home = root_ + "/m" + std::to_string(i);
        const std::string config = GetProgramPathUnder(home + "/", FOLDER_CONFIG);
        std::filesystem::create_directories(config);
        // Each program's config names the fake at its real address, port included.
        writeProfileString("Init", "server 1", "Fake," + server_.address(), config + "kavuno_server.ini");
        // On the disk before the program that reads it starts.
        flushProfiles();
        std::map<std::string, std::string> env = kvo::test::programEnvironment(home, address(10 + i));
        env["QT_QUICK_BACKEND"] = "software";
        env["XDG_DATA_HOME"] = home + "/.local/share";
        env["KAVUNO_WAVE_BACKEND"] = "none";
        env["KAVUNO_MIDI_OUT"] = "record:" + home + "/midi-out.txt";
        if (!systemHeartbeat())
            env["KAVUNO_INTERVALS"] = "peer.heartbeat_period=" + std::to_string(heartbeatPeriodMs_);
        if (std::getenv("KVO_ROOM_DEBUG"))
            env["KAVUNO_DEBUG"] = "1";
        for (const Preparation& prepare : preparations())
            prepare(i, home, env);
        members_.push_back(std::make_unique<Member>(i, address(10 + i), home));
        members_.back()->start(env);
    }
    // All programs are started before any is waited on, so they start side by side.
    for (auto& m : members_)
        ASSERT_TRUE(m->process().waitFor(kvo::test::isEvent("control"), 60000))
            << m->userId() << " has no control channel";
    // One after the other, as people come into a room: each newcomer connects to everyone in it.
    for (auto& m : members_) {
        const std::string failed = walkIn(*m);
        ASSERT_TRUE(failed.empty()) << m->userId() << " did not get into the room: " << failed;
    }
    for (auto& m : members_) {
        // After stopAtPanel the members are at their panels with no peers, so there is nothing to
        // count.
        if (stopAtPanel_)
            break;
        QJsonObject last;
        const bool all = m->callUntil(
            "panes", {},
            [](const QJsonObject& a) {
                int connected = 0;
                for (const QJsonValue& s : a.value("slots").toArray())
                    connected += s.toObject().value("connected").toBool() ? 1 : 0;
                // Each member must show every other program connected: in a room of ten, nine
                // slots. The wire peer's extra seat is not counted.
                return connected == roomSize() - 1;
            },
            120000, &last);
        ASSERT_TRUE(all) << m->userId() << " does not see every other member: "
                         << QJsonDocument(last).toJson(QJsonDocument::Compact).toStdString();
    }
    // Reached only if no ASSERT above returned early, which is why every test checks ready()
    // first.
    ready_ = true;
}

std::string Room::walkIn(Member& m)
{
    kvo::test::ProgramClient& program = m.client();
    // Each step runs only while the previous one returned empty; after stopAtPanel the member
    // stops once the login notices are read.
    std::string failed = kvo::test::logIn(program, m.userId(), kPassword,
                                          {{"alias", QString::fromStdString(m.alias())}, {"layout", roomLayout()}});
    if (failed.empty())
        failed = kvo::test::readLoginNotices(program);
    if (failed.empty() && !stopAtPanel_)
        failed = kvo::test::enterRoom(program, kRoomName);
    return failed;
}

std::string Room::walkInAgain(Member& m)
{
    // The control channel is awaited again because a restarted program opens a new one.
    if (!m.alive())
        return "the program is not running";
    if (!m.process().waitFor(kvo::test::isEvent("control"), 60000))
        return "the program has no control channel";
    return walkIn(m);
}

void Room::TearDown()
{
    // Only live programs are finished, with 5 s each, before the link and the server go.
    for (auto& m : members_)
        if (m->alive())
            m->process().finish(5000);
    members_.clear();
    if (link_)
        link_->finish(5000);
    link_.reset();
    server_.stop();
    // Any value of $KVO_ROOM_KEEP keeps the folders.
    if (!std::getenv("KVO_ROOM_KEEP") && !root_.empty())
        std::filesystem::remove_all(root_);
}

} // namespace kvo::room
