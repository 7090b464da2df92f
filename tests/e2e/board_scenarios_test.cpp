// The whiteboard across processes: board drivers (peer kernel and whiteboard) on their own
// loopback addresses. What A draws on page 2 arrives on B's board, byte for byte, and B's
// canvas shows it; a member who joins later gets the whole board when A sends it; a board file
// one member opens becomes every member's board.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

class BoardScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user)
    {
        const std::filesystem::path home = std::filesystem::path(dir_) / user;
        std::filesystem::create_directories(home);
        auto client = std::make_unique<ChildProcess>(
            "board_driver", std::vector<std::string>{"--bind", address(host), "--user", user, "--home", home.string()});
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("board").toInt(), 1);
        }
        return client;
    }

    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        from.send("connect " + address(toHost) + " " + user);
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"))) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"))) << "the acceptor did not close the request";
    }

    QJsonObject board(ChildProcess& client)
    {
        client.send("board");
        auto b = client.waitFor(isEvent("board"));
        return b ? *b : QJsonObject{};
    }

    // Asks until the client's board is as wanted (within a bound that stretches with a slow
    // machine); the last answer.
    QJsonObject boardWhen(ChildProcess& client, const std::function<bool(const QJsonObject&)>& wanted)
    {
        QJsonObject b;
        const auto end = std::chrono::steady_clock::now() + scaledWait(10000);
        do {
            b = board(client);
            if (wanted(b))
                break;
            QThread::msleep(50);
        } while (std::chrono::steady_clock::now() < end);
        return b;
    }

    QJsonObject boardWhen(ChildProcess& client, const QString& hash)
    {
        return boardWhen(client, [&](const QJsonObject& b) { return b.value("hash").toString() == hash; });
    }

    // The board's own Save As, into a file of the scenario's folder; its bytes.
    std::vector<char> saveAs(ChildProcess& client, const std::string& name)
    {
        const std::string path = (std::filesystem::path(dir_) / name).string();
        client.send("saveas " + path);
        const auto saved = client.waitFor(isEvent("saved"));
        EXPECT_TRUE(saved && saved->value("ok").toInt() == 1) << name << " was not saved";
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    void quit(const std::vector<ChildProcess*>& clients)
    {
        for (ChildProcess* p : clients) {
            p->send("quit");
            EXPECT_TRUE(p->waitFor(isEvent("quit")));
            EXPECT_EQ(p->finish(), 0);
        }
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-board-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 30;
    std::string dir_;
};

TEST_F(BoardScenario, WhatADrawsOnPageTwoArrivesWholeOnBAndALateJoinerGetsTheBoard)
{
    block_ = 30;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");

    a->send("show");
    a->send("page 2");
    a->send("tool 2"); // pen
    a->send("colour ff0000");
    a->send("drag 40 40 60 50 90 80 120 70");
    a->send("tool 6"); // rectangle
    a->send("drag 150 40 260 120");
    a->send("tool 5"); // text
    a->send("drag 40 200");
    a->send("type Meeting notes");
    a->send("tool 0"); // commits the text
    a->send("picture 300 200 64 48");
    const QJsonObject drawn = board(*a);
    ASSERT_EQ(drawn.value("pages").toArray().at(1).toInt(), 4) << "A's page 2 holds the four objects";
    EXPECT_EQ(drawn.value("page").toInt(), 1);

    const QJsonObject got = boardWhen(*b, drawn.value("hash").toString());
    EXPECT_EQ(got.value("hash").toString(), drawn.value("hash").toString()) << "B's board differs from A's";
    EXPECT_EQ(got.value("open").toInt(), 1) << "Auto Run opened B's board";
    EXPECT_EQ(got.value("page").toInt(), 1) << "B follows A to page 2";
    // B's canvas shows the stroke, the rectangle and the text (B has no file of A's picture).
    EXPECT_GT(got.value("inked").toInt(), 300);

    auto c = startClient(4, "carol");
    connect(*a, *c, 4, "carol");
    a->send("push");
    const QJsonObject late = boardWhen(*c, drawn.value("hash").toString());
    EXPECT_EQ(late.value("hash").toString(), drawn.value("hash").toString()) << "the late joiner misses part of the board";

    quit({a.get(), b.get(), c.get()});
}

// Three members draw; the room's board owner saves, draws a rectangle and opens the saved file.
// Every member's board then holds exactly the file: the rectangle is gone everywhere and
// nobody's drawing is doubled, as each member's own save of the board shows.
TEST_F(BoardScenario, AnOpenedFileBecomesEveryMembersBoard)
{
    block_ = 31;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    auto c = startClient(4, "carol");
    a->send("owner 1");
    connect(*a, *b, 3, "bob");
    connect(*a, *c, 4, "carol");
    connect(*b, *c, 4, "carol");
    const std::vector<ChildProcess*> members{a.get(), b.get(), c.get()};

    // One after the other, so that every board holds the strokes in the same order.
    for (std::size_t i = 0; i < members.size(); ++i) {
        ChildProcess& m = *members[i];
        m.send("show");
        m.send("tool 2"); // pen
        const std::string y = std::to_string(40 + 60 * int(i));
        m.send("drag 40 " + y + " 90 " + y + " 140 " + y);
        const QJsonObject drawn = board(m);
        ASSERT_EQ(drawn.value("pages").toArray().at(0).toInt(), int(i) + 1) << jsonLine(drawn);
        for (ChildProcess* other : members)
            ASSERT_EQ(boardWhen(*other, drawn.value("hash").toString()).value("hash").toString(),
                      drawn.value("hash").toString())
                << "member " << i + 1 << "'s stroke did not arrive everywhere";
    }

    const std::vector<char> file = saveAs(*a, "drawn.wbd");
    ASSERT_FALSE(file.empty());
    a->send("tool 6"); // rectangle
    a->send("drag 200 200 300 280");
    const QString withRectangle = board(*a).value("hash").toString();
    for (ChildProcess* m : {b.get(), c.get()})
        ASSERT_EQ(boardWhen(*m, withRectangle).value("hash").toString(), withRectangle) << "the rectangle did not arrive";

    a->send("open " + (std::filesystem::path(dir_) / "drawn.wbd").string());
    const QJsonObject opened = board(*a);
    EXPECT_EQ(jsonLine({{"pages", opened.value("pages")}}), R"({"pages":[3,0,0,0,0]})");
    for (std::size_t i = 0; i < members.size(); ++i) {
        const QJsonObject got = boardWhen(*members[i], opened.value("hash").toString());
        EXPECT_EQ(got.value("hash").toString().toStdString(), opened.value("hash").toString().toStdString())
            << "member " << i + 1 << "'s board differs: " << jsonLine(got);
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::vector<char> saved = saveAs(*members[i], "after-open-" + std::to_string(i) + ".wbd");
        EXPECT_TRUE(saved == file) << "member " << i + 1 << "'s board, saved, is not the opened file (" << saved.size()
                                   << " bytes against " << file.size() << ")";
    }

    quit(members);
}

// A room of three draws on two pages. A fourth member then enters, calling each member (as an
// entry by the Rooms list has it), and a fifth is called by the board owner first and then
// calls the others (as after an invitation). The owner sends each newcomer its board: every
// member's Save As is then the same file, and the three boards did not change.
TEST_F(BoardScenario, MembersWhoJoinLaterGetTheRoomsBoardAndNobodyElsesChanges)
{
    block_ = 32;
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    auto c = startClient(4, "carol");
    a->send("owner 1");
    connect(*a, *b, 3, "bob");
    connect(*a, *c, 4, "carol");
    connect(*b, *c, 4, "carol");
    const std::vector<ChildProcess*> room{a.get(), b.get(), c.get()};
    for (ChildProcess* m : room)
        m->send("show");

    // One after the other, so that every board holds the objects in the same order.
    const std::vector<std::pair<ChildProcess*, std::vector<std::string>>> drawing{
        {a.get(), {"page 1", "tool 2", "drag 40 40 90 60 140 40"}},
        {b.get(), {"page 1", "tool 6", "drag 60 120 180 200"}},
        {c.get(), {"page 2", "tool 5", "drag 40 300", "type Agenda", "tool 0"}},
        {a.get(), {"page 2", "tool 9", "drag 200 40 300 140"}},
        {b.get(), {"page 2", "tool 2", "drag 40 200 80 260 120 220"}},
    };
    QString drawn;
    for (const auto& [member, commands] : drawing) {
        for (const std::string& command : commands)
            member->send(command);
        drawn = board(*member).value("hash").toString();
        for (ChildProcess* m : room)
            ASSERT_EQ(boardWhen(*m, drawn).value("hash").toString(), drawn) << "a stroke did not arrive everywhere";
    }
    const QJsonObject owners = board(*a);
    ASSERT_EQ(jsonLine({{"pages", owners.value("pages")}}), R"({"pages":[2,3,0,0,0]})");
    std::vector<std::vector<char>> before;
    for (std::size_t i = 0; i < room.size(); ++i)
        before.push_back(saveAs(*room[i], "before-" + std::to_string(i) + ".wbd"));
    ASSERT_FALSE(before[0].empty());
    ASSERT_TRUE(before[1] == before[0] && before[2] == before[0]) << "the room's boards differ before anyone joins";

    auto d = startClient(5, "dave");
    connect(*d, *a, 2, "alice");
    connect(*d, *b, 3, "bob");
    connect(*d, *c, 4, "carol");
    const QJsonObject dave = boardWhen(*d, drawn);
    EXPECT_EQ(dave.value("hash").toString().toStdString(), drawn.toStdString()) << "the member who entered got " << jsonLine(dave);
    EXPECT_EQ(dave.value("page").toInt(), owners.value("page").toInt()) << "not on the owner's page";

    auto e = startClient(6, "erin");
    connect(*a, *e, 6, "erin");
    connect(*e, *b, 3, "bob");
    connect(*e, *c, 4, "carol");
    connect(*e, *d, 5, "dave");
    const QJsonObject erin = boardWhen(*e, drawn);
    EXPECT_EQ(erin.value("hash").toString().toStdString(), drawn.toStdString()) << "the member who was called got " << jsonLine(erin);
    EXPECT_EQ(erin.value("page").toInt(), owners.value("page").toInt()) << "not on the owner's page";

    const std::vector<ChildProcess*> everyone{a.get(), b.get(), c.get(), d.get(), e.get()};
    for (std::size_t i = 0; i < everyone.size(); ++i) {
        const std::vector<char> saved = saveAs(*everyone[i], "after-" + std::to_string(i) + ".wbd");
        EXPECT_TRUE(saved == before[0]) << "member " << i + 1 << "'s board, saved, differs from the room's (" << saved.size()
                                        << " bytes against " << before[0].size() << ")";
    }
    for (ChildProcess* m : room)
        EXPECT_EQ(board(*m).value("hash").toString().toStdString(), drawn.toStdString()) << "a board of the room changed";
    // Only the owner offered its board; the others were told of each newcomer too.
    for (ChildProcess* m : everyone)
        for (const QJsonObject& joined : m->linesMatching(isEvent("joined")))
            EXPECT_EQ(joined.value("result").toInt(), m == a.get() ? 1 : 0) << jsonLine(joined);
    EXPECT_EQ(a->linesMatching(isEvent("joined")).size(), 4u);

    quit(everyone);
}

} // namespace
} // namespace kvo::e2e
