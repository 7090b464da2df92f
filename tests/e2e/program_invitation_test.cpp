// Invitations between real programs through the directory fake, which moves a user wherever he
// asks to enter. A room's captain invites a friend from his friend list into the room where a
// third member waits, and the friend accepts: all three see and hear one another, each Users
// list holds all three, the server keeps the friend in the room, a member who comes later
// connects to him, and the captain can put him out. A program whose invitation box is open when
// further invitations come enters the room it accepted, not the room of one it declined.
#include "fake_community.h"
#include "fake_directory.h"
#include "voice_tones.h"

#include "kvo/server_protocol.h"
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr const char* kPassword = "pass";
constexpr int kLobby = 1;   // the top room of the demo directory
constexpr int kMeeting = 5; // the captain's room
constexpr int kStudy = 6;   // a secret room
constexpr int kTeaRoom = 1; // the demo's public room
// The community's list panels, named by their templates.
constexpr const char* kRoomPanel = "16040";
constexpr const char* kUserPanel = "16041";
constexpr const char* kFriendPanel = "16054";
// The main panel's layout with five remote panes: room for everyone here.
constexpr int kFivePaneLayout = 2;

// The programs' peer ports are fixed, so each address may be bound by one program only: the
// scenario's addresses lie in this process's lane of its block, apart from another copy of this
// test program (a second clone's run, a hand run beside the test command).
constexpr int kBlock = 240;

std::string address(int place, int host) { return loopbackAddress(kBlock, host, place); }

// The requests a program sent, as "NAME a,b,c" lines, for the failure texts and the log.
std::string requestLine(const ServerFrame& frame)
{
    static const std::map<uint8_t, const char*> names = {
        {0x17, "SRV_ENTER_ROOM"}, {0x1A, "SRV_ADDRESS_INFO"}, {0x3E, "SRV_FORCE_OUT"}, {0x40, "SRV_ROOM_LIST"},
        {0x51, "SRV_CONNECT"},    {0x53, "SRV_INVITE"},       {0x4B, "SRV_TOP_ROOM_LIST"}};
    const auto name = names.find(frame.code);
    char code[8];
    std::snprintf(code, sizeof code, "0x%02X", unsigned(frame.code));
    std::string line = name == names.end() ? code : name->second;
    std::string sep = " ";
    for (const std::string& field : fake::frameFields(frame)) {
        line += sep + field;
        sep = ",";
    }
    return line;
}

class Person {
public:
    Person(std::string id, double tone) : id_(std::move(id)), tone_(tone) {}

    const std::string& id() const { return id_; }
    double tone() const { return tone_; }
    std::string speaker() const { return home_.path() + "/speaker.wav"; }
    ProgramClient& program() { return *program_; }

    // Started with its own microphone tone and speaker file, logged in up to its main panel.
    // Empty when it got there, else where it stopped.
    std::string start(const std::string& serverAddress, const std::string& ownAddress)
    {
        const std::string home = home_.path();
        std::filesystem::create_directories(home + "/system/config");
        std::ofstream(home + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << serverAddress << "\n";
        writeTone(home + "/microphone.wav", tone_);
        auto env = kvo::test::programEnvironment(home, ownAddress);
        env["KAVUNO_WAVE_MICROPHONE"] = home + "/microphone.wav";
        env["KAVUNO_WAVE_SPEAKER"] = speaker();
        process_ = std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{}, env);
        program_ = std::make_unique<ProgramClient>(*process_);
        if (!program_->started())
            return id_ + ": the control channel did not start";
        if (std::string failed = logIn(*program_, id_, kPassword, {{"layout", kFivePaneLayout}}); !failed.empty())
            return id_ + ": " + failed;
        if (std::string failed = readLoginNotices(*program_); !failed.empty())
            return id_ + ": " + failed;
        return {};
    }

    // At the room lists of the lobby: its room list shows rooms.
    bool enterLobby()
    {
        return enterTopRoom(*program_).empty() &&
               program_->until("list.rows", {{"panel", kRoomPanel}},
                               [](const QJsonObject& r) { return !r.value("rows").toArray().isEmpty(); }, 30000);
    }

    // Into the room of that name through the lobby's room list; empty when in, else where it
    // stopped.
    std::string enterRoom(const QString& room)
    {
        const std::string failed = kvo::test::enterRoom(*program_, room.toStdString());
        if (failed.empty())
            return {};
        return id_ + ": " + failed + " " + jsonLine(program_->call("list.rows", {{"panel", kRoomPanel}})) + " " +
               jsonLine(program_->call("messageboxes"));
    }

    // The user ids of the connected peers.
    std::set<std::string> peers()
    {
        std::set<std::string> ids;
        for (const QJsonValue& slot : program_->call("panes").value("slots").toArray())
            if (slot.toObject().value("connected").toBool())
                ids.insert(slot.toObject().value("userId").toString().toStdString());
        return ids;
    }
    bool waitForPeers(const std::set<std::string>& ids, std::string* why)
    {
        const bool held = program_->until("status", [&](const QJsonObject&) { return peers() == ids; }, 60000);
        if (!held)
            *why = id_ + " is connected to " + joined(peers());
        return held;
    }

    // The user ids of the Users list, in its order.
    std::set<std::string> users()
    {
        std::set<std::string> ids;
        for (const QJsonValue& row : program_->call("list.rows", {{"panel", kUserPanel}}).value("rows").toArray())
            ids.insert(row.toArray().at(1).toString().toStdString());
        return ids;
    }
    bool waitForUsers(const std::set<std::string>& ids, std::string* why)
    {
        const bool held = program_->until("status", [&](const QJsonObject&) { return users() == ids; }, 30000);
        if (!held)
            *why = id_ + "'s Users list holds " + joined(users());
        return held;
    }

    // Answers the box that says text once it is open; false when none came.
    bool answer(const char* button, const std::string& text)
    {
        return program_->until("box.answer", {{"text", QString::fromStdString(text)}, {"button", button}},
                               [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000);
    }

    // Opens the menu of a row of a list and chooses the item (the menu opens after the answer).
    bool chooseFromRow(const char* list, const std::string& row, const QString& item)
    {
        const std::string failed =
            chooseFromMenu(*program_, "list.menu", {{"panel", list}, {"text", QString::fromStdString(row)}}, {item}, 30000);
        EXPECT_EQ(failed, "") << id_;
        return failed.empty();
    }

    static std::string joined(const std::set<std::string>& ids)
    {
        std::string text = "{";
        for (const std::string& id : ids)
            text += (text.size() > 1 ? "," : "") + id;
        return text + "}";
    }

    void end()
    {
        if (process_)
            process_->finish(5000);
    }

private:
    std::string id_;
    double tone_;
    kvo::test::TempDir home_;
    std::unique_ptr<ChildProcess> process_;
    std::unique_ptr<ProgramClient> program_;
};

class Invitations : public ::testing::Test {
protected:
    void startServer(int place)
    {
        place_ = place;
        directory.seedDemo();
        for (const char* id : {"ann", "bob", "cid", "dan"})
            directory.addUser(id, kPassword, std::string(1, char(std::toupper(id[0]))) + (id + 1));
        fake::CommunityDirectory::Room meeting;
        meeting.topRoom = kLobby;
        meeting.index = kMeeting;
        meeting.name = "Meeting";
        meeting.captain = meeting.creator = "ann";
        directory.addRoom(meeting);
        fake::CommunityDirectory::Room study;
        study.topRoom = kLobby;
        study.index = kStudy;
        study.name = "Study";
        study.kind = "0";
        study.password = "owl";
        study.captain = study.creator = "dan";
        directory.addRoom(study);
        directory.addFriend("ann", "cid");
        ::setenv("KAVUNO_BIND_ADDRESS", address(place, 1).c_str(), 1);
        ASSERT_TRUE(server.start(address(place, 1) + ":0"));
    }

    Person& login(const std::string& id, int host, double tone)
    {
        people_.push_back(std::make_unique<Person>(id, tone));
        Person& p = *people_.back();
        const std::string failed = p.start(server.address(), address(place_, host));
        EXPECT_EQ(failed, "");
        return p;
    }

    std::vector<std::string> members(int room)
    {
        const auto r = directory.room(kLobby, room);
        return r ? r->members : std::vector<std::string>{};
    }
    bool isMember(int room, const std::string& id)
    {
        const auto m = members(room);
        return std::find(m.begin(), m.end(), id) != m.end();
    }

    // Every request the user's program sent from the index-th on, one a line.
    std::vector<std::string> requestsOf(const std::string& id, std::size_t from = 0)
    {
        std::vector<std::string> lines;
        const auto session = directory.sessionOf(id);
        if (!session)
            return lines;
        const std::vector<ServerFrame> frames = server.requests(*session);
        for (std::size_t i = from; i < frames.size(); ++i)
            lines.push_back(requestLine(frames[i]));
        return lines;
    }
    std::size_t requestCount(const std::string& id)
    {
        const auto session = directory.sessionOf(id);
        return session ? server.requests(*session).size() : 0;
    }

    void TearDown() override
    {
        for (auto& p : people_)
            p->end();
        server.stop();
    }

    fake::FakeDirectory server;
    fake::CommunityDirectory directory{server};

private:
    int place_ = 0;
    std::vector<std::unique_ptr<Person>> people_;
};

std::string lines(const std::vector<std::string>& list)
{
    std::string text;
    for (const std::string& line : list)
        text += "  " + line + "\n";
    return text;
}

// Whether the speaker has played every tone of the others in its latest second (bounded wait).
bool hears(const Person& listener, const std::vector<const Person*>& talkers, std::string* why)
{
    const auto end = std::chrono::steady_clock::now() + scaledWait(30000);
    std::vector<int16_t> s;
    std::size_t from = speakerSamples(listener.speaker()).size();
    for (;;) {
        s = speakerSamples(listener.speaker());
        if (s.size() >= from + 2 * kToneRate) {
            bool all = true;
            for (const Person* t : talkers)
                all = all && toneShare(s, s.size() - kToneRate, s.size(), t->tone()) >= 0.1;
            if (all)
                return true;
            from = s.size() - kToneRate;
        }
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    *why = listener.id() + " did not hear";
    for (const Person* t : talkers)
        *why += " " + t->id() + ":" +
                std::to_string(s.size() < std::size_t(kToneRate) ? 0 : toneShare(s, s.size() - kToneRate, s.size(), t->tone()));
    return false;
}

TEST_F(Invitations, AnAcceptedFriendJoinsTheWholeRoom)
{
    startServer(1);
    Person& cid = login("cid", 12, 700);
    Person& bob = login("bob", 11, 900);
    Person& ann = login("ann", 10, 500);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(ann.enterRoom("Meeting"), "");
    ASSERT_EQ(bob.enterRoom("Meeting"), "");
    ASSERT_TRUE(cid.enterLobby());
    std::string why;
    ASSERT_TRUE(ann.waitForPeers({"bob"}, &why)) << why;

    // The captain opens his friend list and invites cid from it.
    ASSERT_EQ(chooseFromMenu(ann.program(), "menu.open", {{"panel", true}}, {"Friend List..."}, 30000), "");
    ASSERT_TRUE(ann.chooseFromRow(kFriendPanel, "cid", "Invite..."));
    ASSERT_TRUE(ann.answer("yes", "Will you invite (cid) to your room?"));
    const std::size_t before = requestCount("cid");
    ASSERT_TRUE(cid.answer("yes", "(ann) invites you. Will you accept?"));
    ASSERT_TRUE(cid.program().until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 2; }, 30000));

    // Every Users list holds all three, the server keeps cid in the room, and everybody is
    // connected to everybody.
    for (Person* p : {&ann, &bob, &cid})
        EXPECT_TRUE(p->waitForUsers({"ann", "bob", "cid"}, &why)) << why;
    EXPECT_TRUE(isMember(kMeeting, "cid"));
    ASSERT_TRUE(cid.waitForPeers({"ann", "bob"}, &why)) << why << "\ncid sent:\n" << lines(requestsOf("cid", before));
    ASSERT_TRUE(ann.waitForPeers({"bob", "cid"}, &why)) << why;
    ASSERT_TRUE(bob.waitForPeers({"ann", "cid"}, &why)) << why;
    const std::vector<std::string> accepted = requestsOf("cid", before);
    std::printf("cid's requests after accepting:\n%s", lines(accepted).c_str());
    // Every entry (the first, and the room's refreshes as peers come) is into the room itself.
    const std::string into = "SRV_ENTER_ROOM " + std::to_string(kLobby) + "," + std::to_string(kMeeting) + ",";
    EXPECT_TRUE(std::all_of(accepted.begin(), accepted.end(), [&](const std::string& l) {
        return l.rfind("SRV_ENTER_ROOM", 0) != 0 || l.rfind(into, 0) == 0;
    })) << lines(accepted);

    // They hear one another: each talks in Always Mode with a tone of its own.
    for (Person* p : {&ann, &bob, &cid})
        ASSERT_TRUE(p->program().call("voice.talk", {{"on", true}}).value("ok").toBool()) << p->id();
    EXPECT_TRUE(hears(ann, {&bob, &cid}, &why)) << why;
    EXPECT_TRUE(hears(bob, {&ann, &cid}, &why)) << why;
    EXPECT_TRUE(hears(cid, {&ann, &bob}, &why)) << why;

    // A member who comes later connects to cid too.
    Person& dan = login("dan", 13, 1300);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(dan.enterRoom("Meeting"), "");
    EXPECT_TRUE(dan.waitForPeers({"ann", "bob", "cid"}, &why)) << why;
    EXPECT_TRUE(cid.waitForPeers({"ann", "bob", "dan"}, &why)) << why;

    // The captain puts cid out: cid is back at the lobby, and nobody is connected to him.
    ASSERT_TRUE(ann.chooseFromRow(kUserPanel, "cid", "Force Out..."));
    ASSERT_TRUE(ann.answer("yes", "Do you want to force out (cid)?"));
    ASSERT_TRUE(cid.answer("ok", "Sorry, you are forced out by the owner of this room."));
    EXPECT_TRUE(cid.program().until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 1; }, 30000))
        << "cid is still in the room";
    EXPECT_TRUE(ann.waitForPeers({"bob", "dan"}, &why)) << why;
    EXPECT_TRUE(bob.waitForPeers({"ann", "dan"}, &why)) << why;
    // The server has him leave once his program asks for the lobby, which it does off its window's thread.
    EXPECT_TRUE(cid.program().until("status", [&](const QJsonObject&) { return !isMember(kMeeting, "cid"); }, 30000))
        << "the server still holds cid in the room";
}

// Three invitations, one box at a time: while the first box is open the second comes, and the
// first is accepted; while the box of the second (to be declined) is open, a third to a secret
// room comes with its password and is declined too. Entering waits for the boxes, and then
// enters the accepted room with its own password.
TEST_F(Invitations, TheAcceptedRoomIsEnteredWhateverComesWhileABoxIsOpen)
{
    startServer(2);
    Person& cid = login("cid", 12, 700);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(cid.enterLobby());
    auto invitation = [&](const char* from, int room, const char* password) {
        return directory.pushTo("cid", fake::makeFrame(kvo::server::PUSH_INVITATION.code, kvo::server::PUSH_INVITATION.sub,
                                                       {from, std::to_string(kLobby), std::to_string(room), password}));
    };
    auto boxShows = [&](const std::string& text) {
        return cid.program().until("messageboxes", [&](const QJsonObject& r) {
            const QJsonArray boxes = r.value("boxes").toArray();
            return boxes.size() == 1 && boxes[0].toObject().value("text").toString().toStdString() == text;
        }, 30000);
    };
    // Each invitation is pushed while the box before it is open, and taken by the program while
    // that box is still open: the box is answered only once the program has taken the push.
    auto takenWhileOpen = [&](const std::string& from, const std::string& openBox) {
        QJsonObject taken;
        const bool came = cid.program().until("pushes.taken", [&](const QJsonObject& r) {
            for (const QJsonValue& push : r.value("pushes").toArray())
                if (push.toObject().value("code").toInt() == kvo::server::PUSH_INVITATION.code &&
                    push.toObject().value("fields").toArray().at(0).toString().toStdString() == from) {
                    taken = push.toObject();
                    return true;
                }
            return false;
        }, 30000);
        EXPECT_TRUE(came) << from << "'s invitation was not taken";
        const bool whileOpen = taken.value("boxes").toArray().contains(QString::fromStdString(openBox));
        EXPECT_TRUE(whileOpen) << from << "'s invitation was not taken while \"" << openBox
                               << "\" was open: " << jsonLine(taken);
        return came && whileOpen;
    };
    ASSERT_TRUE(invitation("ann", kMeeting, "9999"));
    ASSERT_TRUE(boxShows("(ann) invites you. Will you accept?"));
    ASSERT_TRUE(invitation("eve", kTeaRoom, "9999"));
    ASSERT_TRUE(takenWhileOpen("eve", "(ann) invites you. Will you accept?"));
    ASSERT_TRUE(cid.answer("yes", "(ann) invites you. Will you accept?"));
    ASSERT_TRUE(boxShows("(eve) invites you. Will you accept?"));
    ASSERT_TRUE(invitation("dan", kStudy, "owl"));
    ASSERT_TRUE(takenWhileOpen("dan", "(eve) invites you. Will you accept?"));
    ASSERT_TRUE(cid.answer("no", "(eve) invites you. Will you accept?"));
    ASSERT_TRUE(boxShows("(dan) invites you. Will you accept?"));
    ASSERT_TRUE(cid.answer("no", "(dan) invites you. Will you accept?"));

    ASSERT_TRUE(cid.program().until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 2; }, 30000));
    EXPECT_TRUE(isMember(kMeeting, "cid")) << lines(requestsOf("cid"));
    EXPECT_FALSE(isMember(kStudy, "cid")) << lines(requestsOf("cid"));
    EXPECT_FALSE(isMember(kTeaRoom, "cid"));
}

} // namespace
// Accepted at the Top Rooms list, before any top room was entered: the invitation's top room is
// listed first and its room entered. An invitation to a room that is not there says so, and the
// user stays where he was.
TEST_F(Invitations, AnInvitationAcceptedAtTheTopRoomsIsEnteredOrSaysWhyNot)
{
    startServer(3);
    Person& cid = login("cid", 13, 700);
    ASSERT_FALSE(HasFailure());
    auto invite = [&](const char* from, int room) {
        return directory.pushTo("cid", fake::makeFrame(kvo::server::PUSH_INVITATION.code, kvo::server::PUSH_INVITATION.sub,
                                                       {from, std::to_string(kLobby), std::to_string(room), "9999"}));
    };
    ASSERT_TRUE(invite("gus", 77));
    ASSERT_TRUE(cid.answer("yes", "(gus) invites you. Will you accept?"));
    ASSERT_TRUE(cid.program().until("messageboxes", [](const QJsonObject& r) {
        for (const QJsonValue& box : r.value("boxes").toArray())
            if (box.toObject().value("text").toString() == "The room you were invited to could not be found.")
                return true;
        return false;
    }, 30000)) << "an invitation to no room said nothing";
    ASSERT_TRUE(cid.answer("ok", "The room you were invited to could not be found."));

    ASSERT_TRUE(invite("ann", kMeeting));
    ASSERT_TRUE(cid.answer("yes", "(ann) invites you. Will you accept?"));
    ASSERT_TRUE(cid.program().until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 2; }, 30000))
        << lines(requestsOf("cid"));
    EXPECT_TRUE(isMember(kMeeting, "cid")) << lines(requestsOf("cid"));
}

} // namespace kvo::e2e
