// A room of real programs, and a member who comes back into it.
//
// RoomReturn (five programs, nine panes each): he goes back to the room list and comes into the
// room again at once: as soon as he is out, and 50, 100 and 200 ms later, while his connections
// to the members may still be closing. Each time every member is connected to every other again,
// and video, chat and the board reach him from the members and the members from him.
//
// RoomReturnFull (run with three programs on the two-pane layout, their datagrams through the
// room's link): every table as full as the layout allows, so that a member's old connection holds
// the one slot his new one needs. He comes back after his goodbyes were lost (cut off the network
// for the half second of his leave) and after his program was killed and started again: every
// pair is connected again before the members' watchdogs could have given up his old connections,
// and video, chat and the board go both ways.
//
// RoomClaim (in RoomReturn's room, where every table has free slots): a request to connect under
// a connected member's id, from his address, with the kernel answering by itself and with the
// user asked and refusing: no connection of the room breaks, and video, chat and the board go
// on both ways.
#include "room.h"

#include "kvo/testing/child_process.h"

#include <QJsonArray>

#include <algorithm>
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
        // What the round is about: the members still hold his old connections.
        for (int i = 0; i < room.size(); ++i)
            if (&room.member(i) != &returner)
                ASSERT_GE(room.member(i).slotOf(returner.userId()), 0)
                    << room.member(i).userId() << " let him go: his goodbyes were not lost";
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
        // What the case is about: those who stayed still hold the old connections.
        for (int i = 0; i < room.size(); ++i) {
            Member& stayer = room.member(i);
            if (std::find(going.begin(), going.end(), &stayer) != going.end() || &stayer == newcomer)
                continue;
            for (Member* m : going)
                ASSERT_GE(stayer.slotOf(m->userId()), 0) << stayer.userId() << " let " << m->userId() << " go";
        }
    } else {
        for (Member* m : going)
            ASSERT_TRUE(everyoneLetGo(room, *m, going, &why)) << why;
    }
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

} // namespace
} // namespace kvo::room
