// A member whose board follows the board protocol's text alone (tests/support/board_peer), in a
// room of three real programs: as a newcomer who joins while the owner's board holds a file and
// drawings, as a member beside the owner when he opens a board file, and as a member who draws
// before, while and after that board comes. Whatever it draws shows once on every program's
// board, whatever they draw reaches it once, and every board message it receives keeps to the
// protocol's message table.
//
// Races the protocol's messages cannot order are kept out of what is asserted: the peer draws
// while a board comes only once the board's page messages and some of its bundles have reached
// it (a bundle is sent every 700 ms), so the page messages reached the other members long
// before its drawing; the programs draw on the first and the last page and the peer on the
// pages between, one drawer at a time, so that no two members draw on one page at once; and a
// program draws while a newcomer's board comes only after the newcomer has been sent its page
// messages.
#include "room.h"
#include "room_board_peer.h"
#include "room_board_steps.h"

#include "board_file.h"
#include "peer_board.h"

#include <QJsonArray>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

namespace kvo::room {
namespace {

using namespace kvo::test::board;

// Three programs are the room: the peer makes four.
const bool threePrograms = (::setenv("KVO_ROOM_MEMBERS", "3", 0), true);

// A bundle every 700 ms: the peer draws between two of them.
const RoomPreparation slowBoardPush([](int, const std::string&, std::map<std::string, std::string>& env) {
    std::string& intervals = env["KAVUNO_INTERVALS"];
    intervals += (intervals.empty() ? "" : ",") + std::string("wboard.push_spacing=700");
});

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

constexpr uint32_t kGrey = 0x999999;
// The file: five pages of 100 grey squares, two bundles a page.
constexpr int kFileObjectsPerPage = 100;
constexpr int kFileObjects = kPages * kFileObjectsPerPage;
constexpr int kFileBundles = 10;

std::vector<Page> fivePageFile()
{
    std::vector<Page> pages(kPages);
    for (int p = 0; p < kPages; ++p)
        for (int i = 0; i < kFileObjectsPerPage; ++i) {
            const int x = 20 + (i % 10) * 40, y = 20 + (i / 10) * 40;
            pages[std::size_t(p)].objects.push_back(
                shapeRecord(kRectangle, uint32_t(200000 + 1000 * p + i), kGrey, x, y, x + 30, y + 30, 1));
        }
    return pages;
}

// "#rrggbb" as the record keeps it.
uint32_t colourRef(const QString& text)
{
    const uint32_t rgb = text.mid(1).toUInt(nullptr, 16);
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

std::string describe(const BoardSummary& board)
{
    std::string text;
    for (std::size_t p = 0; p < board.size(); ++p) {
        int grey = 0;
        std::string others;
        for (const Seen& s : board[p]) {
            if (s.colour == kGrey && s.kind == kRectangle)
                ++grey;
            else
                others += " " + std::to_string(s.id) + "/" + std::to_string(s.kind) + "/" + std::to_string(s.colour);
        }
        text += "[page " + std::to_string(p + 1) + ": " + std::to_string(grey) + " grey" + others + "] ";
    }
    return text;
}

// Each page's objects sorted: the protocol's receiver puts a bundle's objects at the position
// its heads give (0), so the peer holds a pushed page in the other order.
BoardSummary sorted(BoardSummary board)
{
    for (auto& page : board)
        std::sort(page.begin(), page.end());
    return board;
}

int countOf(const BoardSummary& board, const std::function<bool(const Seen&)>& match)
{
    int n = 0;
    for (const auto& page : board)
        n += int(std::count_if(page.begin(), page.end(), match));
    return n;
}
int countId(const BoardSummary& board, uint32_t id)
{
    return countOf(board, [id](const Seen& s) { return s.id == id; });
}
int countColour(const BoardSummary& board, uint32_t colour)
{
    return countOf(board, [colour](const Seen& s) { return s.colour == colour; });
}

// The member's board as its File, Save As writes it.
std::optional<std::vector<Page>> savedBoard(Member& m)
{
    return kvo::room::savedBoard(m, "peer-room-board.wbd");
}

bool programBoardUntil(Member& m, const std::function<bool(const BoardSummary&)>& done, BoardSummary* last)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(60000));
    while (true) {
        const auto pages = savedBoard(m);
        *last = pages ? summaryOf(*pages) : BoardSummary{};
        if (pages && done(*last))
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// A program draws with the mouse on the page a navigation button takes it to, which every
// program follows (the button announces it); the drawing is on every program's canvas before
// anyone goes on, so that no two members draw on one page at once.
void drawOn(Room& room, Member& m, const QString& pageButton, const QString& tool, const QString& colour, int x)
{
    QJsonObject answer = m.call("board.tool", {{"tool", pageButton}});
    // A page button is greyed on its own page.
    ASSERT_TRUE(ok(answer) || answer.value("error").toString().endsWith("is disabled")) << m.userId() << ": " << jsonLine(answer);
    const int page = pageButton == "Go First Page" ? 1 : kPages;
    for (int i = 0; i < room.size(); ++i)
        ASSERT_TRUE(room.member(i).callUntil("board.state", {}, [&](const QJsonObject& a) { return a.value("page").toInt() == page; },
                                             roomWait(30000), &answer))
            << room.member(i).userId() << " does not show page " << page << ": " << jsonLine(answer);
    for (const auto& [command, arguments] : std::vector<std::pair<std::string, QJsonObject>>{
             {"board.tool", {{"tool", tool}}},
             {"board.colour", {{"colour", colour}}},
             {"board.drag", {{"points", QJsonArray{QJsonArray{x, 200}, QJsonArray{x + 30, 230}, QJsonArray{x + 60, 260}}}}}}) {
        answer = m.call(command, arguments);
        ASSERT_TRUE(ok(answer)) << m.userId() << " " << command << ": " << jsonLine(answer);
    }
    for (int i = 0; i < room.size(); ++i)
        ASSERT_TRUE(room.member(i).callUntil(
            "board.state", {{"count", QJsonArray{colour}}},
            [&](const QJsonObject& a) { return a.value("counts").toArray().at(0).toInt() > 0; }, roomWait(30000), &answer))
            << room.member(i).userId() << " does not show " << m.userId() << "'s drawing: " << jsonLine(answer);
}

// Whether the peer's drawing of id went out while a push still came: a bundle reached it after.
bool sentBetweenBundles(const std::vector<QJsonObject>& lines, uint32_t id)
{
    bool sent = false;
    for (const QJsonObject& l : lines) {
        if (l.value("event").toString() == "sent" && uint32_t(l.value("id").toDouble()) == id)
            sent = true;
        else if (sent && l.value("event").toString() == "received" && l.value("type").toInt() == kBundleType)
            return true;
    }
    return false;
}

// What every board must end with: each program's Save As is the owner's, page by page in
// drawing order; the peer holds the same objects on the same pages; the peer received each
// object of the owner's board once, apart from its own, which none sent back; and nothing it
// received breaks the protocol's table.
void expectOneBoardEverywhere(Room& room, BoardPeer& peer, std::size_t from, const std::vector<uint32_t>& peersOwn,
                              const std::vector<uint32_t>& goneIds, const std::vector<uint32_t>& goneColours,
                              int programDrawings)
{
    Member& owner = room.member(0);
    BoardSummary owners;
    // The owner holds every object drawn: the file's, the programs' and the peer's.
    ASSERT_TRUE(programBoardUntil(
        owner,
        [&](const BoardSummary& b) {
            return countColour(b, kGrey) == kFileObjects &&
                   std::all_of(peersOwn.begin(), peersOwn.end(), [&](uint32_t id) { return countId(b, id) > 0; }) &&
                   countOf(b, [](const Seen& s) { return s.colour != kGrey; }) >= int(peersOwn.size()) + programDrawings;
        },
        &owners))
        << "the owner's board: " << describe(owners);
    for (uint32_t id : peersOwn)
        EXPECT_EQ(countId(owners, id), 1) << "the peer's " << id << " on the owner's board: " << describe(owners);
    for (uint32_t id : goneIds)
        EXPECT_EQ(countId(owners, id), 0) << id << " was to be emptied away: " << describe(owners);
    for (uint32_t colour : goneColours)
        EXPECT_EQ(countColour(owners, colour), 0) << "colour " << colour << " was to be emptied away: " << describe(owners);
    EXPECT_EQ(countOf(owners, [](const Seen&) { return true; }), kFileObjects + int(peersOwn.size()) + programDrawings)
        << describe(owners);

    for (int i = 1; i < room.size(); ++i) {
        BoardSummary theirs;
        const bool same = programBoardUntil(room.member(i), [&](const BoardSummary& b) { return b == owners; }, &theirs);
        EXPECT_TRUE(same) << room.member(i).userId() << "'s board: " << describe(theirs) << "\nthe owner's: " << describe(owners);
    }
    BoardSummary peers;
    EXPECT_TRUE(peer.boardUntil([&](const BoardSummary& b) { return sorted(b) == sorted(owners); }, &peers))
        << "the peer's board: " << describe(peers) << "\nthe owner's: " << describe(owners);

    const Receipts receipts = receiptsIn(peer.linesSince(from));
    for (const auto& page : owners)
        for (const Seen& s : page) {
            const bool own = std::find(peersOwn.begin(), peersOwn.end(), s.id) != peersOwn.end();
            const auto it = receipts.ids.find(s.id);
            EXPECT_EQ(it == receipts.ids.end() ? 0 : it->second, own ? 0 : 1)
                << "times the peer received " << s.id << " (kind " << s.kind << ", colour " << s.colour << ")";
        }
    std::string named;
    for (const std::string& v : receipts.violations)
        named += "\n  " + v;
    EXPECT_TRUE(receipts.violations.empty()) << receipts.violations.size() << " violations of the protocol's table:" << named;
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));
}

const QString red = "#ff0000", blue = "#0000ff", green = "#00ff00", orange = "#ff9933", pink = "#ff0099";

// The peer comes into the room while the owner's board holds a file of five pages and two
// members' drawings; the owner sends it his board alone. It drew on its own board before (lost to
// the room's board, as a newcomer's board is), draws on pages whose bundles have come and on one
// still to come while the board comes, and after; a member draws while the board comes, another
// after.
TEST(RoomBoardPeer, ANewcomerGetsTheOwnersBoardAndWhatHeDrawsAroundHisJoinShowsOnceEverywhere)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& owner = room.member(0);
    Member& first = room.member(1);
    Member& second = room.member(2);
    BoardPeer& peer = boardPeer(room);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    ASSERT_NO_FATAL_FAILURE(leave(room, peer));

    const std::string file = owner.home() + "/peer-five-pages.wbd";
    ASSERT_TRUE(writeBoardFile(file, fivePageFile()));
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));
    BoardSummary last;
    for (Member* m : {&first, &second})
        ASSERT_TRUE(programBoardUntil(*m, [](const BoardSummary& b) { return countColour(b, kGrey) == kFileObjects; }, &last))
            << m->userId() << " was not given the file: " << describe(last);
    ASSERT_NO_FATAL_FAILURE(drawOn(room, first, "Go First Page", "Rectangle", red, 420));
    ASSERT_NO_FATAL_FAILURE(drawOn(room, second, "Go Last Page", "Draw Ellipse", blue, 420));
    ASSERT_TRUE(programBoardUntil(
        owner, [](const BoardSummary& b) { return countColour(b, colourRef(red)) == 1 && countColour(b, colourRef(blue)) == 1; },
        &last))
        << describe(last);

    // Before it joins: on its own board only.
    const uint32_t before = 3000000001u, duringDone = 3000000002u, duringToCome = 3000000003u, after = 3000000004u;
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(1, before, "#102030", 40));
    const std::size_t from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(join(room, peer));
    // The owner's page messages have emptied its pages; a member draws while the rest comes.
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return countType(l, kClearPage) >= kPages; }))
        << "the peer's pages were not emptied";
    // The owner's announcement of his page, sent to all after his first bundle, has come too.
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return countType(l, kSelectPage) >= 1; }))
        << "the owner did not announce his page";
    ASSERT_NO_FATAL_FAILURE(drawOn(room, first, "Go First Page", "Draw Line", green, 300));
    // Once the first two pages have come, it draws on the second (come) and the fourth (to come).
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return countType(l, kBundleType) >= 4; }))
        << "the owner's board does not come to the peer";
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(1, duringDone, "#203040", 100));
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(3, duringToCome, "#304050", 160));
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return receiptsIn(l).bundledObjects >= kFileObjects + 2; }))
        << "the owner's board did not come whole: " << receiptsIn(peer.linesSince(from)).bundledObjects << " objects";
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(2, after, "#405060", 220));
    ASSERT_NO_FATAL_FAILURE(drawOn(room, second, "Go Last Page", "Rectangle", orange, 300));

    const auto lines = peer.linesSince(from);
    EXPECT_TRUE(sentBetweenBundles(lines, duringToCome)) << "the peer drew after its board had come";
    EXPECT_EQ(receiptsIn(lines).bundles, kFileBundles) << "the owner's board came in other bundles";
    // The member's line reached the peer once, live; it is on the boards once (checked below).
    ASSERT_NO_FATAL_FAILURE(expectOneBoardEverywhere(room, peer, from, {duringDone, duringToCome, after}, {before}, {},
                                                     /*red, blue, green, orange*/ 4));
}

// The peer is a member beside the owner, who opens the file: it ends with the file, and what the
// members drew before is gone from every board; what they draw after reaches it once.
TEST(RoomBoardPeer, AMemberBesideTheOwnerGetsHisFileOnce)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& owner = room.member(0);
    Member& first = room.member(1);
    Member& second = room.member(2);
    BoardPeer& peer = boardPeer(room);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    ASSERT_NO_FATAL_FAILURE(beInTheRoom(room, peer));

    ASSERT_NO_FATAL_FAILURE(drawOn(room, first, "Go First Page", "Draw Ellipse", pink, 360));
    BoardSummary last;
    ASSERT_TRUE(peer.boardUntil([](const BoardSummary& b) { return countColour(b, colourRef(pink)) == 1; }, &last))
        << "the member's ellipse did not reach the peer: " << describe(last);

    const std::string file = owner.home() + "/peer-five-pages.wbd";
    ASSERT_TRUE(writeBoardFile(file, fivePageFile()));
    const std::size_t from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return receiptsIn(l).bundledObjects >= kFileObjects; }))
        << "the file did not come whole: " << receiptsIn(peer.linesSince(from)).bundledObjects << " objects";
    ASSERT_NO_FATAL_FAILURE(drawOn(room, second, "Go Last Page", "Draw Line", blue, 360));
    ASSERT_NO_FATAL_FAILURE(drawOn(room, owner, "Go First Page", "Rectangle", green, 360));

    EXPECT_EQ(receiptsIn(peer.linesSince(from)).bundles, kFileBundles) << "the file came in other bundles";
    ASSERT_NO_FATAL_FAILURE(expectOneBoardEverywhere(room, peer, from, {}, {}, {colourRef(pink)}, /*blue, green*/ 2));
}

// The peer draws before the owner opens the file (on every board until the file empties them),
// on a page whose bundles have come and on one still to come while it comes, and after; then it
// names a page, which every board takes.
TEST(RoomBoardPeer, WhatAMemberDrawsBeforeWhileAndAfterTheOwnersFileComesShowsOnceEverywhere)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& owner = room.member(0);
    BoardPeer& peer = boardPeer(room);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    ASSERT_NO_FATAL_FAILURE(beInTheRoom(room, peer));

    const uint32_t before = 3000000011u, duringDone = 3000000012u, duringToCome = 3000000013u, after = 3000000014u;
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(2, before, "#506070", 40));
    for (int i = 0; i < room.size(); ++i) {
        BoardSummary last;
        ASSERT_TRUE(programBoardUntil(room.member(i), [&](const BoardSummary& b) { return countId(b, before) == 1; }, &last))
            << room.member(i).userId() << " does not show the peer's rectangle once: " << describe(last);
    }

    const std::string file = owner.home() + "/peer-five-pages.wbd";
    ASSERT_TRUE(writeBoardFile(file, fivePageFile()));
    const std::size_t from = peer.lineCount();
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return countType(l, kBundleType) >= 4; }))
        << "the owner's file does not come to the peer";
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(1, duringDone, "#607080", 100));
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(3, duringToCome, "#708090", 160));
    ASSERT_TRUE(peer.linesUntil(from, [](const auto& l) { return receiptsIn(l).bundledObjects >= kFileObjects; }))
        << "the file did not come whole: " << receiptsIn(peer.linesSince(from)).bundledObjects << " objects";
    ASSERT_NO_FATAL_FAILURE(peer.rectangle(2, after, "#8090a0", 220));
    peer.send("op 13 2 From the peer");
    ASSERT_TRUE(peer.process().waitFor(kvo::test::isEvent("sent"), 15000));

    EXPECT_TRUE(sentBetweenBundles(peer.linesSince(from), duringToCome)) << "the peer drew after the file had come";
    ASSERT_NO_FATAL_FAILURE(expectOneBoardEverywhere(room, peer, from, {duringDone, duringToCome, after}, {before}, {}, 0));
    // The page it named, on every board.
    peer.board();
    ASSERT_GE(peer.titles().size(), 3u);
    EXPECT_EQ(peer.titles()[2], "From the peer");
    for (int i = 0; i < room.size(); ++i) {
        const auto pages = savedBoard(room.member(i));
        ASSERT_TRUE(pages && pages->size() >= 3u) << room.member(i).userId();
        EXPECT_EQ((*pages)[2].title, "From the peer") << room.member(i).userId();
    }
}

} // namespace
} // namespace kvo::room
