// A room of five real programs, and a member who goes back to the room list and comes into the
// room again at once: as soon as he is out, and 50, 100 and 200 ms later, while his connections
// to the members may still be closing. Each time every member is connected to every other again,
// and video, chat and the board reach him from the members and the members from him.
#include "room.h"

#include <QJsonArray>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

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
void saveBoard(Member& m, int round)
{
    const std::string path = m.home() + "/return-board-" + std::to_string(round) + ".wbd";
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

TEST(RoomReturn, AMemberWhoComesBackAtOnceIsConnectedToEveryMemberAgain)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    // In the middle of the room's list: members came in before him and after him.
    Member& returner = room.member(room.size() / 2);
    Member& owner = room.member(0);
    Member& last = room.member(room.size() - 1);

    struct Round {
        int gapMs;
        QString ownersColour, returnersColour;
    };
    const Round rounds[] = {{0, "#ff0000", "#ffff00"},
                            {50, "#00ff00", "#00ffff"},
                            {100, "#0000ff", "#ff0099"},
                            {200, "#ff00ff", "#ff9933"}};
    for (int r = 0; r < int(std::size(rounds)); ++r) {
        const Round& round = rounds[r];
        SCOPED_TRACE("back " + std::to_string(round.gapMs) + " ms after leaving");
        QJsonObject answer = returner.call("chat.press", {{"tip", "Go To Sub Room List"}});
        ASSERT_TRUE(ok(answer)) << jsonLine(answer);
        ASSERT_TRUE(returner.callUntil("status", {}, [](const QJsonObject& a) { return a.value("comm").toInt() != 2; },
                                       roomWait(30000), &answer))
            << returner.userId() << " did not leave the room: " << jsonLine(answer);
        // The user's own pace, which is what the round is about: not a wait for any state.
        std::this_thread::sleep_for(std::chrono::milliseconds(round.gapMs));
        const auto back = std::chrono::steady_clock::now();
        ASSERT_TRUE(returner.callUntil(
            "status", {},
            [&](const QJsonObject& a) {
                if (a.value("comm").toInt() == 2)
                    return true;
                returner.call("list.enter", {{"text", "Meeting"}});
                return false;
            },
            roomWait(60000), &answer))
            << returner.userId() << " did not come back into the room: " << jsonLine(answer);

        // Every member connected to every other again.
        for (int i = 0; i < room.size(); ++i) {
            Member& m = room.member(i);
            ASSERT_TRUE(m.callUntil("panes", {}, [&](const QJsonObject& a) { return connectedCount(a) == room.size() - 1; },
                                    roomWait(60000), &answer))
                << m.userId() << " is not connected to every member: " << jsonLine(answer);
        }
        std::cout << "back " << round.gapMs << " ms after leaving: every pair connected "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back).count()
                  << " ms after his entry began\n";

        // Video: his pictures move in every member's pane of him, theirs in his.
        for (int i = 0; i < room.size(); ++i) {
            std::string why;
            EXPECT_TRUE(everyConnectedPaneMoves(room.member(i), &why))
                << room.member(i).userId() << " has a pane without moving video: " << why;
        }

        // Chat: his line reaches every member, a member's line reaches him.
        for (Member* m : {&returner, &last})
            ASSERT_TRUE(m->callUntil("chat.open", {}, ok, roomWait(30000), &answer)) << m->userId() << ": " << jsonLine(answer);
        const QString his = QString("Back again after %1 ms, says %2").arg(round.gapMs).arg(QString::fromStdString(returner.userId()));
        const QString theirs = QString("Welcome back after %1 ms, says %2").arg(round.gapMs).arg(QString::fromStdString(last.userId()));
        ASSERT_TRUE(ok(returner.call("chat.type", {{"text", his}, {"enter", true}})));
        ASSERT_TRUE(ok(last.call("chat.type", {{"text", theirs}, {"enter", true}})));
        EXPECT_TRUE(showsLine(returner, theirs, &answer)) << returner.userId() << " does not show: " << jsonLine(answer);
        for (int i = 0; i < room.size(); ++i)
            if (&room.member(i) != &returner)
                EXPECT_TRUE(showsLine(room.member(i), his, &answer)) << room.member(i).userId() << " does not show: " << jsonLine(answer);

        // Board: the owner's line reaches him, his line reaches the owner and the last member.
        ASSERT_NO_FATAL_FAILURE(draw(owner, round.ownersColour, r));
        ASSERT_TRUE(showsColour(returner, round.ownersColour, &answer))
            << returner.userId() << " does not show the owner's line: " << jsonLine(answer);
        ASSERT_NO_FATAL_FAILURE(draw(returner, round.returnersColour, r));
        for (Member* m : {&owner, &last})
            EXPECT_TRUE(showsColour(*m, round.returnersColour, &answer))
                << m->userId() << " does not show " << returner.userId() << "'s line: " << jsonLine(answer);
        ASSERT_NO_FATAL_FAILURE(saveBoard(returner, r));
        if (HasFailure())
            return;
    }
}

} // namespace
} // namespace kvo::room
