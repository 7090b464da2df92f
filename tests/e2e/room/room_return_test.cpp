// A room of real programs, and a member who comes back into it.
//
// RoomReturn (five programs, nine panes each): he goes back to the room list and comes into the
// room again at once: as soon as he is out, and 50, 100 and 200 ms later, while his connections
// to the members may still be closing. Each time every member is connected to every other again,
// and video, chat and the board reach him from the members and the members from him. Then he
// leaves while his board asks whether to save and lets the question stand: out of the room at
// once, connected to nobody while it stands, and seen to come back (enter lines, the owner's
// board).
//
// RoomReturnFull (run with three programs on the two-pane layout, their datagrams through the
// room's link): every table as full as the layout allows, so that a member's old connection holds
// the one slot his new one needs. He comes back after his goodbyes were lost (cut off the network
// for the half second of his leave: the members let him go on the server's word that he left) and
// after his program was killed and started again: every
// pair is connected again before the members' watchdogs could have given up his old connections,
// and video, chat and the board go both ways.
//
// RoomStranger (in RoomRejoin's room): while a member's program stands still for 3 s, or everything
// he sends and is sent is lost for 1 s, a stranger at an address of his own asks the others again
// and again for a connection under that member's user id. The server gives the stranger's address
// for nobody: each request is answered "connected already", the member keeps his place on his own
// connection, and nothing the stranger writes reaches anyone.
//
// RoomClaim (in RoomReturn's room, where every table has free slots): a request to connect under
// a connected member's id, from his address, with the kernel answering by itself and with the
// user asked and refusing: no connection of the room breaks, and video, chat and the board go
// on both ways.
#include "room.h"

#include "kvo/testing/child_process.h"

#include <QJsonArray>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace kvo::room {
namespace {

const bool fivePrograms = (::setenv("KVO_ROOM_MEMBERS", "5", 0), true);

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

int connectedCount(const QJsonObject& panes)
{
    int connected = 0;
    for (const QJsonValue& s : panes.value("slots").toArray())
        connected += s.toObject().value("connected").toBool() ? 1 : 0;
    return connected;
}

// The board asks about an unsaved drawing when it closes with the room: saved each time (to a new
// file, which the dialog does not ask to replace), it asks nothing, and nothing holds his leaving
// up while his connections close.
void saveBoard(Member& m)
{
    static int saved = 0;
    const std::string path = m.home() + "/return-board-" + std::to_string(++saved) + ".wbd";
    QJsonObject answer = m.call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << jsonLine(answer);
    ASSERT_TRUE(m.callUntil("board.file", {{"path", QString::fromStdString(path)}},
                            [](const QJsonObject& a) { return a.value("closed").toBool(); }, roomWait(30000), &answer))
        << m.userId() << ": " << jsonLine(answer);
}

void draw(Member& m, const QString& colour, int round)
{
    const int y = 60 + 80 * round;
    for (const auto& [command, arguments] :
         {std::pair<std::string, QJsonObject>{"board.open", {}}, {"board.tool", {{"tool", "Draw Line"}}},
          {"board.colour", {{"colour", colour}}},
          {"board.drag", {{"points", QJsonArray{QJsonArray{40, y}, QJsonArray{200, y + 20}, QJsonArray{420, y + 40}}}}}}) {
        const QJsonObject answer = m.call(command, arguments);
        ASSERT_TRUE(ok(answer)) << m.userId() << " " << command << ": " << jsonLine(answer);
    }
}

bool showsColour(Member& m, const QString& colour, QJsonObject* last)
{
    return m.callUntil(
        "board.state", {{"count", QJsonArray{colour}}},
        [](const QJsonObject& a) { return a.value("open").toBool() && a.value("counts").toArray().at(0).toInt() > 0; },
        roomWait(60000), last);
}

bool showsLine(Member& m, const QString& line, QJsonObject* last)
{
    return m.callUntil(
        "chat.find", {{"text", line}},
        [](const QJsonObject& a) { return ok(a) && !a.value("found").toArray().isEmpty(); }, roomWait(60000), last);
}

// Every member connected to every other, within the bound.
bool everyPairConnected(Room& room, int timeoutMs, std::string* why)
{
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        QJsonObject answer;
        if (!m.callUntil("panes", {}, [&](const QJsonObject& a) { return connectedCount(a) == room.size() - 1; },
                         timeoutMs, &answer)) {
            *why = m.userId() + " is not connected to every member: " + jsonLine(answer);
            return false;
        }
    }
    return true;
}

// The same, by a deadline of the programs' own time that no busy machine stretches further.
bool everyPairConnectedBy(Room& room, std::chrono::steady_clock::time_point deadline, std::string* why)
{
    for (;;) {
        int short_ = -1;
        QJsonObject answer;
        for (int i = 0; i < room.size() && short_ < 0; ++i) {
            answer = room.member(i).call("panes", {}, roomWait(10000));
            if (connectedCount(answer) != room.size() - 1)
                short_ = i;
        }
        if (short_ < 0)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) {
            *why = room.member(short_).userId() + " is not connected to every member: " + jsonLine(answer);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

struct Colours {
    QString owners, returners;
};

// Video, chat and the board between the member and the room, both ways: his pictures move in
// every member's pane of him and theirs in his, his line reaches every member and the last
// member's reaches him, the owner's drawing reaches him and his reaches the owner and the last
// member. His board is saved at the end, so that nothing asks about it when he leaves again.
void videoMovesEverywhere(Room& room)
{
    for (int i = 0; i < room.size(); ++i) {
        std::string why;
        EXPECT_TRUE(everyConnectedPaneMoves(room.member(i), &why))
            << room.member(i).userId() << " has a pane without moving video: " << why;
    }
}

void chatAndBoardBothWays(Room& room, Member& returner, const std::string& label, const Colours& colours, int round)
{
    Member& owner = room.member(0);
    Member& last = room.member(room.size() - 1);
    QJsonObject answer;
    for (Member* m : {&returner, &last})
        ASSERT_TRUE(m->callUntil("chat.open", {}, ok, roomWait(30000), &answer)) << m->userId() << ": " << jsonLine(answer);
    const QString his = QString("Back again %1, says %2").arg(QString::fromStdString(label), QString::fromStdString(returner.userId()));
    const QString theirs = QString("Welcome back %1, says %2").arg(QString::fromStdString(label), QString::fromStdString(last.userId()));
    ASSERT_TRUE(ok(returner.call("chat.type", {{"text", his}, {"enter", true}})));
    ASSERT_TRUE(ok(last.call("chat.type", {{"text", theirs}, {"enter", true}})));
    EXPECT_TRUE(showsLine(returner, theirs, &answer)) << returner.userId() << " does not show: " << jsonLine(answer);
    for (int i = 0; i < room.size(); ++i)
        if (&room.member(i) != &returner)
            EXPECT_TRUE(showsLine(room.member(i), his, &answer)) << room.member(i).userId() << " does not show: " << jsonLine(answer);

    ASSERT_NO_FATAL_FAILURE(draw(owner, colours.owners, round));
    ASSERT_TRUE(showsColour(returner, colours.owners, &answer))
        << returner.userId() << " does not show the owner's line: " << jsonLine(answer);
    ASSERT_NO_FATAL_FAILURE(draw(returner, colours.returners, round));
    for (Member* m : {&owner, &last})
        EXPECT_TRUE(showsColour(*m, colours.returners, &answer))
            << m->userId() << " does not show " << returner.userId() << "'s line: " << jsonLine(answer);
    ASSERT_NO_FATAL_FAILURE(saveBoard(returner));
}

void meetsTheRoom(Room& room, Member& returner, const std::string& label, const Colours& colours, int round)
{
    videoMovesEverywhere(room);
    chatAndBoardBothWays(room, returner, label, colours, round);
}

// Out of the room, back to the room list, as the user clicks it.
void leaveForTheList(Member& m)
{
    QJsonObject answer = m.call("chat.press", {{"tip", "Go To Sub Room List"}});
    ASSERT_TRUE(ok(answer)) << jsonLine(answer);
    ASSERT_TRUE(m.callUntil("status", {}, [](const QJsonObject& a) { return a.value("comm").toInt() != 2; },
                            roomWait(30000), &answer))
        << m.userId() << " did not leave the room: " << jsonLine(answer);
}

// Into the room again from its list, clicking it until he is in.
void enterAgain(Member& m)
{
    QJsonObject answer;
    ASSERT_TRUE(m.callUntil(
        "status", {},
        [&](const QJsonObject& a) {
            if (a.value("comm").toInt() == 2)
                return true;
            m.call("list.enter", {{"text", "Meeting"}});
            return false;
        },
        roomWait(60000), &answer))
        << m.userId() << " did not come back into the room: " << jsonLine(answer);
}

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

TEST(RoomReturn, AMemberWhoComesBackAtOnceIsConnectedToEveryMemberAgain)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    // In the middle of the room's list: members came in before him and after him.
    Member& returner = room.member(room.size() / 2);

    struct Round {
        int gapMs;
        Colours colours;
    };
    const Round rounds[] = {{0, {"#ff0000", "#ffff00"}},
                            {50, {"#00ff00", "#00ffff"}},
                            {100, {"#0000ff", "#ff0099"}},
                            {200, {"#ff00ff", "#ff9933"}}};
    for (int r = 0; r < int(std::size(rounds)); ++r) {
        const Round& round = rounds[r];
        const std::string label = "after " + std::to_string(round.gapMs) + " ms";
        SCOPED_TRACE("back " + label);
        ASSERT_NO_FATAL_FAILURE(leaveForTheList(returner));
        // The user's own pace, which is what the round is about: not a wait for any state.
        std::this_thread::sleep_for(std::chrono::milliseconds(round.gapMs));
        const auto back = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(enterAgain(returner));

        std::string why;
        ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << why;
        std::cout << "back " << round.gapMs << " ms after leaving: every pair connected " << msSince(back)
                  << " ms after his entry began\n";
        ASSERT_NO_FATAL_FAILURE(meetsTheRoom(room, returner, label, round.colours, r));
        if (HasFailure())
            return;
    }
}

// How long his board's question stands as he leaves: two seconds here; $KVO_ROOM_QUESTION_MS
// for the longer stands measured by hand.
int questionStandsMs()
{
    const char* set = std::getenv("KVO_ROOM_QUESTION_MS");
    return set && std::atoi(set) > 0 ? std::atoi(set) : 2000;
}

bool saveQuestionStands(Member& m)
{
    for (const QJsonValue& box : m.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("text").toString().startsWith("Do you want to save the current file"))
            return true;
    return false;
}

// The lines of the member's chat that hold text.
int linesWith(Member& m, const QString& text)
{
    return int(m.call("chat.find", {{"text", text}}).value("found").toArray().size());
}

// Every connection that came up in the member's program since "peers.watch", with whom.
std::vector<std::string> connectionsMade(Member& m)
{
    std::vector<std::string> made;
    for (const QJsonValue& change : m.call("peers.changes").value("changes").toArray())
        if (change.toObject().value("connected").toBool())
            made.push_back(change.toObject().value("userId").toString().toStdString());
    return made;
}

// He leaves the room while his board asks whether to save, and lets the question stand: from
// the moment he leaves he is out of the room for the server, connected to nobody and nobody to
// him, however long it stands. When he comes back every member writes that he came and he that
// each of them is there, and the owner's board, drawn on while he was out, comes to him.
TEST(RoomReturn, HeIsOutWhileHisBoardAsksAndIsSeenToComeBack)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    Member& owner = room.member(0);
    Member& leaver = room.member(room.size() - 1);
    std::string why;
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << "before he goes: " << why;
    QJsonObject answer;
    // His own drawing, unsaved: his board asks as he leaves.
    ASSERT_NO_FATAL_FAILURE(draw(leaver, "#990000", 4));
    const QString came = QString::fromStdString(leaver.userId()) + " : enter..";
    std::vector<int> cameBefore;
    for (int i = 0; i < room.size(); ++i) {
        cameBefore.push_back(linesWith(room.member(i), came));
        ASSERT_TRUE(ok(room.member(i).call("peers.watch"))) << room.member(i).userId();
    }

    ASSERT_TRUE(ok(leaver.call("chat.press", {{"tip", "Go To Sub Room List"}})));
    ASSERT_TRUE(leaver.callUntil("status", {}, [&](const QJsonObject&) { return saveQuestionStands(leaver); },
                                 roomWait(30000), &answer))
        << leaver.userId() << "'s board did not ask: " << jsonLine(answer);
    const auto asked = std::chrono::steady_clock::now();
    // Out of the room while the question stands: the lists say so, the server no longer has him
    // in the room, and every connection of his ends.
    EXPECT_NE(leaver.call("status").value("comm").toInt(), 2) << leaver.userId() << " is still in the room";
    const auto meeting = room.directory().room(1, 5);
    ASSERT_TRUE(meeting);
    EXPECT_EQ(std::count(meeting->members.begin(), meeting->members.end(), leaver.userId()), 0)
        << "the server still has " << leaver.userId() << " in the room";
    EXPECT_TRUE(leaver.callUntil("panes", {}, [](const QJsonObject& a) { return connectedCount(a) == 0; },
                                 roomWait(30000), &answer))
        << leaver.userId() << " is still connected out of the room: " << jsonLine(answer);
    for (int i = 0; i < room.size() - 1; ++i)
        EXPECT_TRUE(room.member(i).callUntil("panes", {}, [&](const QJsonObject& a) { return slotIn(a, leaver.userId()) < 0; },
                                             roomWait(30000), &answer))
            << room.member(i).userId() << " is still connected to him: " << jsonLine(answer);
    // The owner draws meanwhile: only the owner's board, sent when he comes back, can bring it.
    const QString meanwhile = "#009900";
    ASSERT_NO_FATAL_FAILURE(draw(owner, meanwhile, 1));
    // As long as the user lets it stand: his own pace, not a wait for any state.
    std::this_thread::sleep_until(asked + std::chrono::milliseconds(questionStandsMs()));
    ASSERT_TRUE(saveQuestionStands(leaver)) << "the question went by itself";
    for (const QJsonValue& box : leaver.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("text").toString().startsWith("Do you want to save the current file"))
            leaver.call("box.answer", {{"text", box.toObject().value("text").toString()}, {"button", "no"}});
    ASSERT_TRUE(leaver.callUntil("board.state", {}, [](const QJsonObject& a) { return !a.value("open").toBool(); },
                                 roomWait(30000), &answer))
        << leaver.userId() << "'s board did not close on his answer: " << jsonLine(answer);
    // Nothing connected him to anyone while he was out, not even for a moment.
    EXPECT_EQ(connectionsMade(leaver), std::vector<std::string>{}) << leaver.userId() << " was connected out of the room";
    for (int i = 0; i < room.size() - 1; ++i) {
        const std::vector<std::string> made = connectionsMade(room.member(i));
        EXPECT_EQ(std::count(made.begin(), made.end(), leaver.userId()), 0)
            << room.member(i).userId() << " was connected to him out of the room";
    }

    // What he draws out of the room is his alone: no connection carries it anywhere.
    const QString outside = "#999900";
    ASSERT_NO_FATAL_FAILURE(draw(leaver, outside, 3));
    ASSERT_TRUE(showsColour(leaver, outside, &answer)) << jsonLine(answer);

    ASSERT_NO_FATAL_FAILURE(enterAgain(leaver));
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << why;
    for (int i = 0; i < room.size() - 1; ++i) {
        Member& m = room.member(i);
        EXPECT_TRUE(m.callUntil("chat.find", {{"text", came}},
                                [&](const QJsonObject& a) { return a.value("found").toArray().size() > cameBefore[std::size_t(i)]; },
                                roomWait(30000), &answer))
            << m.userId() << " did not write that he came: " << jsonLine(answer);
        EXPECT_TRUE(showsLine(leaver, QString::fromStdString(m.userId()) + " : enter..", &answer))
            << leaver.userId() << " did not write that " << m.userId() << " is there: " << jsonLine(answer);
    }
    EXPECT_TRUE(showsColour(leaver, meanwhile, &answer))
        << leaver.userId() << " was not given the owner's board: " << jsonLine(answer);
    // The owner's board has come and replaced his: nobody shows what he drew outside.
    for (int i = 0; i < room.size(); ++i)
        EXPECT_EQ(room.member(i).call("board.state", {{"count", QJsonArray{outside}}}).value("counts").toArray().at(0).toInt(), 0)
            << room.member(i).userId() << " shows what " << leaver.userId() << " drew out of the room";
    // He was told where his own drawing was kept; read, the notice goes.
    for (const QJsonValue& box : leaver.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("kind").toString() == "board-emptied")
            leaver.call("box.answer", {{"text", box.toObject().value("text").toString()}, {"button", "ok"}});
    ASSERT_NO_FATAL_FAILURE(saveBoard(leaver));
}

// How the member was gone before he came back.
enum class Gone { GoodbyesLost, KilledAndStartedAgain };

struct FullReturn {
    const char* name;
    Gone gone;
    Colours colours;
};

void PrintTo(const FullReturn& c, std::ostream* out) { *out << c.name; }

class RoomReturnFull : public ::testing::TestWithParam<FullReturn> {};

// The peers the view layouts 0 to 4 let in.
constexpr int kPeersByLayout[] = {1, 2, 5, 8, 9};

bool everyoneLetGo(Room& room, Member& m, const std::vector<Member*>& out, std::string* why);

TEST_P(RoomReturnFull, EveryPairIsConnectedAgainBeforeHisOldConnectionsCouldBeGivenUp)
{
    const FullReturn& c = GetParam();
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    if (kPeersByLayout[roomLayout()] != room.size() - 1 || room.reachedAt(room.member(0)) == room.member(0).address())
        GTEST_SKIP() << "needs every table full and the room's link (KVO_ROOM_LAYOUT, KVO_ROOM_LINK): run as RoomReturnFull";
    Member& returner = room.member(room.size() / 2);
    std::string why;
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << "before he goes: " << why;

    const auto went = std::chrono::steady_clock::now();
    if (c.gone == Gone::GoodbyesLost) {
        // Nothing he sends arrives for the half second of his leave: not his goodbyes, nor
        // anything after them.
        ASSERT_TRUE(room.cutOff(returner)) << "the link did not cut him off";
        const auto cut = std::chrono::steady_clock::now();
        ASSERT_NO_FATAL_FAILURE(leaveForTheList(returner));
        std::this_thread::sleep_until(cut + std::chrono::milliseconds(500));
        ASSERT_TRUE(room.mend(returner)) << "the link did not mend";
        // His goodbyes were lost: the server's word that he left ends his old connections.
        ASSERT_TRUE(everyoneLetGo(room, returner, {&returner}, &why)) << why;
        ASSERT_NO_FATAL_FAILURE(enterAgain(returner));
    } else {
        returner.kill9();
        returner.startAgain();
        const std::string failed = room.walkInAgain(returner);
        ASSERT_TRUE(failed.empty()) << returner.userId() << " did not come back: " << failed;
    }
    const auto back = std::chrono::steady_clock::now();

    // A connection is given up after forty missed heartbeats; well before that, only the
    // members' judgement of a silent connection when he asks again can let him in.
    const auto deadline = back + std::chrono::milliseconds(30 * room.heartbeatPeriodMs());
    ASSERT_TRUE(everyPairConnectedBy(room, deadline, &why)) << why;
    std::cout << c.name << ": every pair connected " << msSince(back) << " ms after he was in the room again, "
              << msSince(went) << " ms after he went\n";
    ASSERT_NO_FATAL_FAILURE(meetsTheRoom(room, returner, c.name, c.colours, int(c.gone)));
}

INSTANTIATE_TEST_SUITE_P(TablesFull, RoomReturnFull,
                         ::testing::Values(FullReturn{"with his goodbyes lost", Gone::GoodbyesLost, {"#990000", "#999900"}},
                                           FullReturn{"killed and started again", Gone::KilledAndStartedAgain,
                                                      {"#009900", "#009999"}}),
                         [](const ::testing::TestParamInfo<FullReturn>& info) {
                             return info.param.gone == Gone::GoodbyesLost ? "GoodbyesLost" : "KilledAndStartedAgain";
                         });

// At the programs' own heartbeat, every table full, their datagrams through the room's link:
// members who come back, alone or two at once, after their goodbyes were lost or delivered, with
// another member coming in a second after them, or with the first request after the return lost
// and the relay the server names dead; and a member whose program was killed, with heartbeats
// forged from his address while he starts again and comes back. Every pair is connected again within the bound
// from when the last of them was in the room again.
struct Rejoin {
    const char* name;
    int returners;      // members 1 (and 2) go and come back at once
    bool goodbyesLost;  // nothing they send arrives while they leave
    bool newcomerAfter; // member 2, out of the room before, comes in a second after member 1
    bool firstLost;     // the first connection request after the return is lost, and the
                        // relay the server names answers nobody
    bool forgedBeats;   // his program is killed, and heartbeats come from his address while it
                        // starts again and he comes back
    int boundMs;
};

void PrintTo(const Rejoin& c, std::ostream* out) { *out << c.name; }

class RoomRejoin : public ::testing::TestWithParam<Rejoin> {};

// Until no member but those in out shows the member m.
bool everyoneLetGo(Room& room, Member& m, const std::vector<Member*>& out, std::string* why)
{
    for (int i = 0; i < room.size(); ++i) {
        Member& other = room.member(i);
        if (std::find(out.begin(), out.end(), &other) != out.end())
            continue;
        QJsonObject answer;
        if (!other.callUntil("panes", {}, [&](const QJsonObject& a) { return slotIn(a, m.userId()) < 0; },
                             roomWait(30000), &answer)) {
            *why = other.userId() + " still shows " + m.userId() + ": " + jsonLine(answer);
            return false;
        }
    }
    return true;
}

TEST_P(RoomRejoin, EveryPairIsConnectedAgainWithinTheBound)
{
    const Rejoin& c = GetParam();
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    if (room.size() != 3 || kPeersByLayout[roomLayout()] != room.size() - 1 || room.heartbeatPeriodMs() != 2000 ||
        room.reachedAt(room.member(0)) == room.member(0).address())
        GTEST_SKIP() << "needs three programs at their own heartbeat, every table full and the room's link: run as RoomRejoin";
    std::string why;
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << "before they go: " << why;

    std::vector<Member*> going = {&room.member(1)};
    if (c.returners == 2)
        going.push_back(&room.member(2));
    Member* newcomer = c.newcomerAfter ? &room.member(2) : nullptr;
    if (newcomer) {
        ASSERT_NO_FATAL_FAILURE(leaveForTheList(*newcomer));
        ASSERT_TRUE(everyoneLetGo(room, *newcomer, {newcomer}, &why)) << why;
    }

    if (c.forgedBeats) {
        Member& returner = *going.front();
        returner.kill9();
        std::vector<std::unique_ptr<kvo::test::ChildProcess>> forgers;
        for (int i = 0; i < room.size(); ++i) {
            if (&room.member(i) == &returner)
                continue;
            forgers.push_back(std::make_unique<kvo::test::ChildProcess>(
                "lossy_link", std::vector<std::string>{"--beats", "--from", room.reachedAt(returner), "--to",
                                                       room.member(i).address() + ":10010", "--seconds", "30"}));
            ASSERT_TRUE(forgers.back()->waitFor(kvo::test::isEvent("beating"))) << "no heartbeats go out";
        }
        returner.startAgain();
        const std::string failed = room.walkInAgain(returner);
        ASSERT_TRUE(failed.empty()) << returner.userId() << " did not come back: " << failed;
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(everyPairConnectedBy(room, back + kvo::test::scaledWait(c.boundMs), &why)) << why;
        std::cout << c.name << ": every pair connected " << msSince(back) << " ms after the return\n";
        return;
    }
    if (c.goodbyesLost) {
        for (Member* m : going)
            ASSERT_TRUE(room.cutOff(*m)) << "the link did not cut " << m->userId() << " off";
    }
    const auto cut = std::chrono::steady_clock::now();
    for (Member* m : going)
        ASSERT_NO_FATAL_FAILURE(leaveForTheList(*m));
    if (c.goodbyesLost) {
        std::this_thread::sleep_until(cut + std::chrono::milliseconds(500));
        for (Member* m : going)
            ASSERT_TRUE(room.mend(*m)) << "the link did not mend";
    }
    // Their goodbyes lost or not, the server's word that they left ends their old connections.
    for (Member* m : going)
        ASSERT_TRUE(everyoneLetGo(room, *m, going, &why)) << why;
    struct RelayBack {
        Room& room;
        ~RelayBack() { room.directory().setRelay(""); }
    } relayBack{room};
    if (c.firstLost) {
        // Nothing listens there.
        room.directory().setRelay(room.address(99));
        ASSERT_TRUE(room.dropNext(2, 1)) << "the link will not lose the request";
    }
    for (Member* m : going)
        ASSERT_NO_FATAL_FAILURE(enterAgain(*m));
    const auto back = std::chrono::steady_clock::now();
    if (newcomer) {
        // A second after the return, as a user might come in.
        std::this_thread::sleep_until(back + std::chrono::seconds(1));
        ASSERT_NO_FATAL_FAILURE(enterAgain(*newcomer));
    }
    const auto deadline = back + kvo::test::scaledWait(c.boundMs);
    ASSERT_TRUE(everyPairConnectedBy(room, deadline, &why)) << why;
    std::cout << c.name << ": every pair connected " << msSince(back) << " ms after the return\n";
}

INSTANTIATE_TEST_SUITE_P(
    SystemHeartbeat, RoomRejoin,
    ::testing::Values(Rejoin{"GoodbyesLost", 1, true, false, false, false, 3000},
                      Rejoin{"NewcomerASecondAfter", 1, true, true, false, false, 10000},
                      Rejoin{"TwoBackGoodbyesDelivered", 2, false, false, false, false, 10000},
                      Rejoin{"TwoBackGoodbyesLost", 2, true, false, false, false, 10000},
                      Rejoin{"FirstRequestLostDeadRelay", 1, false, false, true, false, 30000},
                      Rejoin{"HeartbeatsForgedFromHisAddress", 1, false, false, false, true, 15000}),
    [](const ::testing::TestParamInfo<Rejoin>& info) { return std::string(info.param.name); });

struct Claim {
    const char* name;
    bool autoAnswer;
    Colours colours;
};

void PrintTo(const Claim& c, std::ostream* out) { *out << c.name; }

class RoomClaim : public ::testing::TestWithParam<Claim> {};

// Boxes the program showed that asked its user about a connection request.
std::size_t connectQuestions(Member& m)
{
    return m.process()
        .linesMatching([](const QJsonObject& l) {
            return l.value("event") == "box shown" && l.value("kind") == "connect-request";
        })
        .size();
}

void noConnectionChanged(Room& room, const std::string& when)
{
    for (int i = 0; i < room.size(); ++i) {
        const QJsonObject changes = room.member(i).call("peers.changes");
        ASSERT_TRUE(ok(changes) && changes.value("changes").toArray().isEmpty())
            << room.member(i).userId() << "'s connections changed " << when << ": " << jsonLine(changes);
    }
}

TEST_P(RoomClaim, ARequestUnderAConnectedMembersIdFromHisAddressBreaksNoConnection)
{
    const Claim& c = GetParam();
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    std::string why;
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << "before the claim: " << why;
    // He came in after the owner and before the last member: the owner accepted his request, and
    // he accepted the last member's.
    Member& claimed = room.member(room.size() / 2);
    for (int i = 0; i < room.size(); ++i) {
        const QJsonObject answer = room.member(i).call("peers.watch");
        ASSERT_TRUE(ok(answer)) << room.member(i).userId() << ": " << jsonLine(answer);
    }
    // The kernel's own default again whatever comes, for the tests after this one.
    struct AutoAnswerBack {
        Room& room;
        ~AutoAnswerBack()
        {
            for (int i = 0; i < room.size(); ++i)
                room.member(i).call("peer.autoanswer", {{"on", true}});
        }
    } autoAnswerBack{room};
    std::vector<std::size_t> questionsBefore;
    for (int i = 0; i < room.size(); ++i) {
        questionsBefore.push_back(connectQuestions(room.member(i)));
        if (!c.autoAnswer && &room.member(i) != &claimed) {
            const QJsonObject answer = room.member(i).call("peer.autoanswer", {{"on", false}});
            ASSERT_TRUE(ok(answer)) << room.member(i).userId() << ": " << jsonLine(answer);
        }
    }

    // From his address (a port of its own, as a second program behind that address has), to
    // every member he is connected to.
    for (int i = 0; i < room.size(); ++i) {
        Member& asked = room.member(i);
        if (&asked == &claimed)
            continue;
        kvo::test::ChildProcess claim("lossy_link", {"--claim", claimed.userId(), "--alias", claimed.alias(), "--from",
                                                     room.reachedAt(claimed), "--to", asked.address() + ":10010"});
        const auto sent = claim.waitFor(kvo::test::isEvent("claimed"));
        ASSERT_TRUE(sent && sent->value("sent").toInt() == 1) << "the claim to " << asked.userId() << " did not go out";
    }

    // Whatever the claims did was done while the pictures came: no connection of the room may
    // have changed meanwhile, nor after.
    videoMovesEverywhere(room);
    ASSERT_NO_FATAL_FAILURE(noConnectionChanged(room, "while the video came"));
    ASSERT_NO_FATAL_FAILURE(chatAndBoardBothWays(room, claimed, c.name, c.colours, 2 + (c.autoAnswer ? 0 : 1)));
    noConnectionChanged(room, "after chat and board");
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        // The user refuses whatever asks him about the claim; nothing should have.
        if (m.call("question.answer", {{"kind", "connect-request"}, {"button", "no"}}).value("ok").toBool())
            ADD_FAILURE() << m.userId() << " was asked about a request under " << claimed.userId() << "'s id";
        EXPECT_EQ(connectQuestions(m), questionsBefore[std::size_t(i)])
            << m.userId() << " asked the user about a request under " << claimed.userId() << "'s id";
    }
}

INSTANTIATE_TEST_SUITE_P(FromHisAddress, RoomClaim,
                         ::testing::Values(Claim{"past a claim answered by itself", true, {"#000099", "#990099"}},
                                           Claim{"past a claim the user refuses", false, {"#993300", "#0099ff"}}),
                         [](const ::testing::TestParamInfo<Claim>& info) {
                             return info.param.autoAnswer ? "AnsweredByItself" : "UserRefuses";
                         });

// How the member is out of reach while the stranger asks in his name.
enum class Outage { ProgramStalled, DatagramsLost };

struct Stranger {
    const char* name;
    Outage outage;
    int outageMs;
};

void PrintTo(const Stranger& c, std::ostream* out) { *out << c.name; }

class RoomStranger : public ::testing::TestWithParam<Stranger> {};

// In an answer to "panes": the address at which the slot that shows userId knows him, or "".
std::string addressIn(const QJsonObject& panes, const std::string& userId)
{
    const int slot = slotIn(panes, userId);
    return slot < 0 ? std::string() : panes.value("slots").toArray().at(slot).toObject().value("ip").toString().toStdString();
}

TEST_P(RoomStranger, ARequestInAMembersNameFromElsewhereLeavesHimHisPlace)
{
    const Stranger& c = GetParam();
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    if (room.size() != 3 || room.heartbeatPeriodMs() != 2000 || room.reachedAt(room.member(0)) == room.member(0).address())
        GTEST_SKIP() << "needs three programs at their own heartbeat and the room's link: run as RoomRejoin";
    std::string why;
    ASSERT_TRUE(everyPairConnected(room, roomWait(60000), &why)) << "before the stranger: " << why;
    Member& bob = room.member(1);
    std::vector<Member*> asked = {&room.member(0), &room.member(2)};
    for (int i = 0; i < room.size(); ++i) {
        const QJsonObject answer = room.member(i).call("peers.watch");
        ASSERT_TRUE(ok(answer)) << room.member(i).userId() << ": " << jsonLine(answer);
    }

    // A whole client of his own at an address the server gives for nobody, calling himself bob.
    // Its debug lines say how each of its requests was answered.
    kvo::test::ChildProcess stranger("peer_driver",
                                     {"--bind", room.address(60), "--user", bob.userId(), "--alias", bob.alias()},
                                     {{"KAVUNO_DEBUG", "1"}}, kvo::test::ChildProcess::StandardError::WithOutput);
    ASSERT_TRUE(stranger.waitFor(kvo::test::isEvent("ready"))) << "the stranger did not start";

    {
        // Bob is back within reach at the end of the block, whatever failed in it.
        struct BackInReach {
            Room& room;
            Member& bob;
            Outage outage;
            ~BackInReach()
            {
                if (outage == Outage::ProgramStalled)
                    ::kill(bob.process().pid(), SIGCONT);
                else
                    room.mend(bob);
            }
        } backInReach{room, bob, c.outage};
        if (c.outage == Outage::ProgramStalled)
            ASSERT_EQ(::kill(bob.process().pid(), SIGSTOP), 0) << "bob's program was not stopped";
        else
            ASSERT_TRUE(room.isolate(bob)) << "the link did not isolate bob";
        const auto out = std::chrono::steady_clock::now();
        // A request to each of the others every quarter second while bob cannot answer.
        for (auto next = out; next < out + std::chrono::milliseconds(c.outageMs); next += std::chrono::milliseconds(250)) {
            std::this_thread::sleep_until(next);
            for (Member* m : asked)
                stranger.send("connect 1 " + m->address() + " " + m->userId());
        }
        std::this_thread::sleep_until(out + std::chrono::milliseconds(c.outageMs));
    }

    // Each of the others answered the stranger that bob is connected already.
    for (Member* m : asked) {
        const std::string answered = m->userId() + " says we are connected already";
        EXPECT_TRUE(stranger.waitFor(
            [&](const QJsonObject& l) { return l.value("line").toString().toStdString().find(answered) != std::string::npos; },
            30000))
            << "the stranger was not answered by " << m->userId() << " that bob is connected";
    }
    const QString strangers = QString("Bob here, honestly, says the stranger (%1)").arg(c.name);
    stranger.send("send text all text " + strangers.toStdString());
    ASSERT_TRUE(stranger.waitFor(kvo::test::isEvent("sent"))) << "the stranger's line was not put";

    // Bob's own line reaches the others under his name.
    QJsonObject answer;
    for (Member* m : {&bob, asked[0], asked[1]})
        ASSERT_TRUE(m->callUntil("chat.open", {}, ok, roomWait(30000), &answer)) << m->userId() << ": " << jsonLine(answer);
    const QString his = QString("Still here after the stranger (%1), says bob").arg(c.name);
    ASSERT_TRUE(ok(bob.call("chat.type", {{"text", his}, {"enter", true}})));
    for (Member* m : asked) {
        ASSERT_TRUE(showsLine(*m, his, &answer)) << m->userId() << " does not show bob's line: " << jsonLine(answer);
        const QString shown = answer.value("found").toArray().at(0).toObject().value("text").toString();
        EXPECT_TRUE(shown.startsWith(QString::fromStdString(bob.alias()) + " says")) << m->userId() << " shows it as: " << shown.toStdString();
        // The stranger's line was put before bob's: by now it would have come too.
        const QJsonObject found = m->call("chat.find", {{"text", strangers}});
        EXPECT_TRUE(ok(found) && found.value("found").toArray().isEmpty())
            << m->userId() << " shows the stranger's line: " << jsonLine(found);
        // Bob's slot is his own connection, at the address the server gives for him.
        EXPECT_EQ(addressIn(m->call("panes"), bob.userId()), room.reachedAt(bob))
            << m->userId() << " does not know bob at his own address";
    }
    ASSERT_NO_FATAL_FAILURE(noConnectionChanged(room, "while the stranger asked in bob's name"));
    EXPECT_TRUE(stranger.linesMatching(kvo::test::isNotice("COMMMNGR_REQUEST_ANSWERED")).empty())
        << "the stranger was let in";
    stranger.send("quit");
    stranger.finish(5000);
}

INSTANTIATE_TEST_SUITE_P(SystemHeartbeat, RoomStranger,
                         ::testing::Values(Stranger{"ProgramStalled3s", Outage::ProgramStalled, 3000},
                                           Stranger{"DatagramsLost1s", Outage::DatagramsLost, 1000}),
                         [](const ::testing::TestParamInfo<Stranger>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kvo::room
