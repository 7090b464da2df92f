// A member's unsaved drawing, emptied from his board again and again by the room: the board's
// owner clears the member's page twice (Edit, Page Clear) and opens a board file twice (File,
// Open), and the member draws a rectangle of a colour of its own before each of them and after
// the last. He is told at the first that his drawing was kept, in a file the notice names (and
// any later notice names the same); at the end every rectangle he drew is on his board (as his
// Save As writes it) or in that file, which holds nothing but his own drawing, each rectangle
// once. A third member's ellipse is on the page when it is first emptied, and the file's squares
// when it is emptied again. Three programs are the room.
//
// Then the test kit's board peer joins, copies the id of each rectangle the owner draws into
// objects of its own at the top of his page (a text, then a rectangle or a stroke), and empties
// the page: what the owner is told was kept is his own drawing, never the peer's copies.
//
// Last, the disk has no room for board files while the room empties the member's drawing, and he
// quits: he is told before the end what will become of what is held, the program ends with the
// status that says it lost drawing, and his next start, the disk freed, tells him truly how much
// was lost and names the file that holds what was kept before.
#include "room.h"
#include "room_board_peer.h"
#include "room_board_steps.h"

#include "board_file.h"

#include <QJsonArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

namespace kvo::room {
namespace {

using namespace kvo::test::board;

const bool threePrograms = (::setenv("KVO_ROOM_MEMBERS", "3", 0), true);

// Each notice of emptied pages is told as the keeping is written, not a minute after the last.
const RoomPreparation quickNotices([](int, const std::string&, std::map<std::string, std::string>& env) {
    std::string& intervals = env["KAVUNO_INTERVALS"];
    intervals += (intervals.empty() ? "" : ",") + std::string("wboard.emptied_notice_spacing=200");
});

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

// "#rrggbb" as a record keeps it.
uint32_t colourRef(const QString& text)
{
    const uint32_t rgb = text.mid(1).toUInt(nullptr, 16);
    return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}

// The member's rectangles, one colour each, in the order he draws them.
const std::vector<QString> kRectangles{"#ff0000", "#ffff00", "#00ff00", "#00ffff", "#0000ff", "#ff00ff", "#ff9933"};
const QString kThirds = "#990000";
const QString kGrey = "#999999";
// The file the owner opens: nine grey squares on its first page, away from where the member draws.
constexpr int kFileSquares = 9;

bool writeSquaresFile(const std::string& path)
{
    std::vector<Page> pages(kPages);
    for (int i = 0; i < kFileSquares; ++i) {
        const int x = 20 + (i % 3) * 40, y = 20 + (i / 3) * 40;
        pages[0].objects.push_back(shapeRecord(kRectangle, uint32_t(400000 + i), colourRef(kGrey), x, y, x + 30, y + 30, 1));
    }
    return writeBoardFile(path, pages);
}

// The member's rectangle number n, drawn with the mouse where none of the others is.
void drawRectangle(Member& m, int n)
{
    const int x = 200 + 40 * n;
    for (const auto& [command, arguments] : std::vector<std::pair<std::string, QJsonObject>>{
             {"board.tool", {{"tool", "Rectangle"}}},
             {"board.colour", {{"colour", kRectangles[std::size_t(n)]}}},
             {"board.drag", {{"points", QJsonArray{QJsonArray{x, 220}, QJsonArray{x + 15, 240}, QJsonArray{x + 30, 260}}}}}}) {
        const QJsonObject answer = m.call(command, arguments);
        ASSERT_TRUE(ok(answer)) << m.userId() << " " << command << ": " << jsonLine(answer);
    }
}

// Whether the member's canvas shows colour (or, shown false, no longer shows it).
bool showsUntil(Member& m, const QString& colour, bool shown)
{
    QJsonObject last;
    const bool done = m.callUntil(
        "board.state", {{"count", QJsonArray{colour}}},
        [&](const QJsonObject& a) {
            return a.value("open").toBool() && (a.value("counts").toArray().at(0).toInt() > 0) == shown;
        },
        roomWait(60000), &last);
    EXPECT_TRUE(done) << m.userId() << (shown ? " does not show " : " still shows ") << colour.toStdString() << ": "
                      << jsonLine(last);
    return done;
}

// The owner empties the page he shows as a user does: Edit, Page Clear, and Yes to its question.
void clearPage(Member& owner)
{
    QJsonObject answer = owner.call("board.menu", {{"menu", "Edit"}, {"item", "Page Clear(&A)"}});
    ASSERT_TRUE(ok(answer)) << jsonLine(answer);
    const QString question = "Do you want to delete the current page contents?";
    ASSERT_TRUE(owner.callUntil(
        "messageboxes", {},
        [&](const QJsonObject& a) {
            for (const QJsonValue& box : a.value("boxes").toArray())
                if (box.toObject().value("text").toString() == question)
                    return true;
            return false;
        },
        roomWait(30000), &answer))
        << owner.userId() << " was not asked: " << jsonLine(answer);
    answer = owner.call("box.answer", {{"text", question}, {"button", "yes"}});
    ASSERT_TRUE(ok(answer)) << jsonLine(answer);
}

// The owner's canvas holds the file's squares, and the member's the same number of grey pixels
// (the file has come to him whole), none of the colour emptied.
void fileCameTo(Member& owner, Member& m, const QString& emptied)
{
    QJsonObject last;
    ASSERT_TRUE(owner.callUntil("board.state", {{"count", QJsonArray{kGrey}}},
                                [&](const QJsonObject& a) { return a.value("counts").toArray().at(0).toInt() > 0; },
                                roomWait(30000), &last))
        << owner.userId() << " does not show his file: " << jsonLine(last);
    const int grey = owner.call("board.state", {{"count", QJsonArray{kGrey}}}).value("counts").toArray().at(0).toInt();
    ASSERT_TRUE(m.callUntil("board.state", {{"count", QJsonArray{kGrey, emptied}}},
                            [&](const QJsonObject& a) {
                                const QJsonArray n = a.value("counts").toArray();
                                return a.value("page").toInt() == 1 && n.at(0).toInt() == grey && n.at(1).toInt() == 0;
                            },
                            roomWait(60000), &last))
        << m.userId() << " was not given the owner's file (" << grey << " grey pixels): " << jsonLine(last);
}

// The notice that the room emptied pages of the member's board, standing in his program.
void waitForEmptiedNotice(Member& m)
{
    QJsonObject last;
    ASSERT_TRUE(m.callUntil(
        "messageboxes", {},
        [](const QJsonObject& a) {
            for (const QJsonValue& box : a.value("boxes").toArray())
                if (box.toObject().value("kind").toString() == "board-emptied")
                    return true;
            return false;
        },
        roomWait(30000), &last))
        << m.userId() << " was not told that his drawing was kept: " << jsonLine(last);
}

// The files the member's notices of emptied pages named, gathered as he reads and closes them.
struct Notices {
    std::vector<QString> texts;
    std::set<std::string> files;

    void read(Member& m)
    {
        const QString prefix = "The room emptied pages of your whiteboard. Your unsaved drawing was kept in ";
        for (const QString& text : boxTexts(m, "board-emptied")) {
            texts.push_back(text);
            if (text.startsWith(prefix) && text.endsWith("."))
                files.insert(text.mid(prefix.size(), text.size() - prefix.size() - 1).toStdString());
            else
                ADD_FAILURE() << m.userId() << " was told his drawing was not kept: " << text.toStdString();
        }
        closeEmptiedNotices(m);
    }
};

TEST(RoomBoardKeep, WhatTheRoomEmptiesOfAMembersDrawingIsKeptWholeInTheFileHeIsTold)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& owner = room.member(0);
    Member& drawer = room.member(1);
    Member& third = room.member(2);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    const std::string file = owner.home() + "/squares.wbd";
    ASSERT_TRUE(writeSquaresFile(file));
    Notices notices;

    // A third member's ellipse is on the page too.
    for (const auto& [command, arguments] : std::vector<std::pair<std::string, QJsonObject>>{
             {"board.tool", {{"tool", "Draw Ellipse"}}},
             {"board.colour", {{"colour", kThirds}}},
             {"board.drag", {{"points", QJsonArray{QJsonArray{200, 320}, QJsonArray{260, 350}, QJsonArray{320, 380}}}}}}) {
        const QJsonObject answer = third.call(command, arguments);
        ASSERT_TRUE(ok(answer)) << third.userId() << " " << command << ": " << jsonLine(answer);
    }
    ASSERT_TRUE(showsUntil(drawer, kThirds, true));

    // Each step empties what the member drew since the one before, once it has reached the
    // owner: two clears of his page, then two opened files.
    int drawn = 0;
    const auto drawAndShow = [&](int count) {
        for (int i = 0; i < count; ++i, ++drawn) {
            ASSERT_NO_FATAL_FAILURE(drawRectangle(drawer, drawn));
            ASSERT_TRUE(showsUntil(owner, kRectangles[std::size_t(drawn)], true));
        }
    };
    ASSERT_NO_FATAL_FAILURE(drawAndShow(2));
    ASSERT_NO_FATAL_FAILURE(clearPage(owner));
    ASSERT_TRUE(showsUntil(drawer, kRectangles[1], false));
    // He is told at once where his drawing went.
    ASSERT_NO_FATAL_FAILURE(waitForEmptiedNotice(drawer));
    notices.read(drawer);
    ASSERT_EQ(notices.files.size(), 1u) << "the notice named no file";

    ASSERT_NO_FATAL_FAILURE(drawAndShow(2));
    ASSERT_NO_FATAL_FAILURE(clearPage(owner));
    ASSERT_TRUE(showsUntil(drawer, kRectangles[3], false));
    notices.read(drawer);

    ASSERT_NO_FATAL_FAILURE(drawAndShow(1));
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));
    ASSERT_NO_FATAL_FAILURE(fileCameTo(owner, drawer, kRectangles[4]));
    notices.read(drawer);

    ASSERT_NO_FATAL_FAILURE(drawAndShow(1));
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));
    ASSERT_NO_FATAL_FAILURE(fileCameTo(owner, drawer, kRectangles[5]));

    ASSERT_NO_FATAL_FAILURE(drawAndShow(1));
    notices.read(drawer);
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));

    // Every rectangle is on his board or in a file he was told of; those files hold his own
    // drawing alone, each rectangle once.
    const auto board = savedBoard(drawer, "kept-room-board.wbd");
    ASSERT_TRUE(board.has_value()) << drawer.userId() << "'s Save As is not a board file";
    std::map<uint32_t, int> onBoard, kept;
    for (const Page& page : *board)
        for (const Record& r : page.objects)
            ++onBoard[recordColour(r)];
    std::string keptText;
    for (const std::string& path : notices.files) {
        const auto pages = readBoardFile(path);
        EXPECT_TRUE(pages.has_value()) << path << " is not a board file";
        for (std::size_t p = 0; pages && p < pages->size(); ++p)
            for (const Record& r : (*pages)[p].objects) {
                ++kept[recordColour(r)];
                keptText += " page " + std::to_string(p + 1) + ": kind " + std::to_string(r[0]) + " colour " +
                            std::to_string(recordColour(r)) + ";";
            }
    }
    const std::string told = notices.files.empty() ? std::string("no file") : *notices.files.begin();
    for (int n = 0; n < int(kRectangles.size()); ++n) {
        const uint32_t colour = colourRef(kRectangles[std::size_t(n)]);
        EXPECT_GE(onBoard[colour] + kept[colour], 1)
            << "rectangle " << n + 1 << " of " << kRectangles.size() << " (" << kRectangles[std::size_t(n)].toStdString()
            << ") is neither on " << drawer.userId() << "'s board nor in " << told << ", which holds:" << keptText;
        EXPECT_LE(kept[colour], 1) << "rectangle " << n + 1 << " was kept more than once:" << keptText;
    }
    std::set<uint32_t> his;
    for (const QString& c : kRectangles)
        his.insert(colourRef(c));
    for (const auto& [colour, count] : kept)
        EXPECT_TRUE(his.count(colour)) << count << " objects of colour " << colour << " that " << drawer.userId()
                                       << " did not draw were kept:" << keptText;
    EXPECT_EQ(notices.files.size(), 1u) << "the notices named more than one file";
}

// What an object shows, as a board file keeps it: kind, colour and box.
struct Content {
    int kind = 0;
    uint32_t colour = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    auto operator<=>(const Content&) const = default;
};

Content contentOf(const Record& r)
{
    return {r[0], recordColour(r), i16At(r, field::left), i16At(r, field::top), i16At(r, field::right),
            i16At(r, field::bottom)};
}

std::string describe(const Content& c)
{
    return "kind " + std::to_string(c.kind) + " colour " + std::to_string(c.colour) + " box " + std::to_string(c.left) +
           "," + std::to_string(c.top) + "-" + std::to_string(c.right) + "," + std::to_string(c.bottom);
}

// A rectangle of the user's as the peer received it.
struct Received {
    uint32_t id = 0;
    int page = 0;
    Content content;
};

// The owner's rectangles: palette colours, one at a time on his page.
const std::vector<QString> kOwnersColours{"#ff0000", "#ffff00", "#00ff00", "#00ffff", "#0000ff", "#ff00ff",
                                          "#ff9933", "#990000", "#009900", "#000099", "#ff0099", "#0099ff"};
constexpr int kCopiedStrokes = 24;
// The peer's copies: a rectangle of its own, a pen stroke of 246 points, a text.
const std::string kPeersRectangle = "#0a141e", kPeersStroke = "#1e140a", kPeersText = "#140a1e";

std::string peersStroke()
{
    std::string points;
    for (int i = 0; i < 246; ++i)
        points += " " + std::to_string(300 + (i % 41) * 5) + " " + std::to_string(420 + (i / 41) * 6 + (i % 2) * 3);
    return points;
}

// What the peer sends under the id of the owner's rectangle n before it empties his page: a
// text of its own in a bundle, whose objects go to the top of a page emptied before (a text
// under an id that stands takes the place of a text only), then in turn a rectangle of its own
// in an object message at position 0 or a long stroke in a bundle.
std::vector<std::string> peersCopies(int n, const std::string& page, const std::string& id)
{
    std::vector<std::string> lines{"bundle text " + page + " " + id + " " + kPeersText + " " +
                                   std::to_string(300 + 4 * n) + " 460 not the owner's"};
    if (n % 2 == 0) {
        const int px = 480 + 4 * n;
        lines.push_back("shape " + page + " 6 " + id + " " + kPeersRectangle + " " + std::to_string(px) + " 380 " +
                        std::to_string(px + 60) + " 420 0");
    } else {
        lines.push_back("bundle stroke " + page + " 2 " + id + " " + kPeersStroke + peersStroke());
    }
    return lines;
}

// The test kit's board peer copies the id of each rectangle the owner draws into objects of its
// own at the top of his page, then it empties the page. Every rectangle the owner drew is on
// his board or in the file his notice names; that file is a board file of pages in order, ids
// once a page, and holds none of the peer's copies.
TEST(RoomBoardKeep, AMembersObjectsUnderTheUsersIdsAreNeverKeptInPlaceOfHisDrawing)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    // The owner drew nothing before, so no notice of his was shown within the minute.
    Member& user = room.member(0);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    BoardPeer& peer = boardPeer(room);
    ASSERT_NO_FATAL_FAILURE(beInTheRoom(room, peer));
    const int userSlot = peer.slotOf(user.userId());
    ASSERT_GE(userSlot, 0) << "the peer holds no " << user.userId();
    closeEmptiedNotices(user);
    Notices notices;

    std::vector<Received> drawn;
    for (int n = 0; n < kCopiedStrokes; ++n) {
        const QString colour = kOwnersColours[std::size_t(n) % kOwnersColours.size()];
        const int x = 40 + 36 * (n % 12), y = 100 + 60 * (n / 12);
        const std::size_t from = peer.lineCount();
        const QJsonArray points{QJsonArray{x, y}, QJsonArray{x + 12, y + 15}, QJsonArray{x + 24, y + 30}};
        for (const auto& [command, arguments] : std::vector<std::pair<std::string, QJsonObject>>{
                 {"board.tool", {{"tool", "Rectangle"}}},
                 {"board.colour", {{"colour", colour}}},
                 {"board.drag", {{"points", points}}}}) {
            const QJsonObject answer = user.call(command, arguments);
            ASSERT_TRUE(ok(answer)) << user.userId() << " " << command << ": " << jsonLine(answer);
        }
        QJsonObject received;
        ASSERT_TRUE(peer.linesUntil(from, [&](const std::vector<QJsonObject>& lines) {
            for (const QJsonObject& l : lines)
                if (l.value("event").toString() == "received" && l.value("type").toInt() == kAddObject &&
                    l.value("slot").toInt() == userSlot) {
                    received = l;
                    return true;
                }
            return false;
        })) << "rectangle " << n + 1 << " of " << user.userId() << " did not reach the peer";
        const QJsonArray box = received.value("box").toArray();
        const Received his{uint32_t(received.value("id").toDouble()),
                           received.value("page").toInt(),
                           {received.value("kind").toInt(), uint32_t(received.value("colour").toDouble()),
                            box.at(0).toInt(), box.at(1).toInt(), box.at(2).toInt(), box.at(3).toInt()}};
        drawn.push_back(his);

        // The copies under his id, then the page emptied.
        const std::string page = std::to_string(his.page), id = std::to_string(his.id);
        const std::vector<std::string> copies = peersCopies(n, page, id);
        for (const std::string& line : copies)
            peer.send(line);
        peer.send("op " + std::to_string(kClearPage) + " " + page);
        ASSERT_TRUE(peer.linesUntil(from, [&](const std::vector<QJsonObject>& lines) {
            int sent = 0;
            for (const QJsonObject& l : lines)
                if (l.value("event").toString() == "error")
                    return true;
                else if (l.value("event").toString() == "sent" && l.value("result").toInt() > 0)
                    ++sent;
            return sent == int(copies.size()) + 1;
        })) << "the peer did not send its copies of " << id << " and the clear";
        for (const QJsonObject& l : peer.linesSince(from))
            ASSERT_NE(l.value("event").toString(), "error") << jsonLine(l);
        ASSERT_TRUE(showsUntil(user, colour, false)) << "the peer's clear did not empty " << user.userId() << "'s page";
        if (n == 0) {
            // Told at once where his drawing went.
            ASSERT_NO_FATAL_FAILURE(waitForEmptiedNotice(user));
            ASSERT_NO_FATAL_FAILURE(notices.read(user));
            ASSERT_EQ(notices.files.size(), 1u) << "the notice named no file";
        }
    }
    notices.read(user);
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));

    const auto board = savedBoard(user, "copied-ids-board.wbd");
    ASSERT_TRUE(board.has_value()) << user.userId() << "'s Save As is not a board file";
    std::map<Content, int> onBoard, kept;
    for (const Page& page : *board)
        for (const Record& r : page.objects)
            ++onBoard[contentOf(r)];
    std::set<Content> his;
    for (const Received& r : drawn)
        his.insert(r.content);
    std::string keptText;
    for (const std::string& path : notices.files) {
        std::vector<int> blocks;
        const auto pages = readBoardFile(path, &blocks);
        ASSERT_TRUE(pages.has_value()) << path << " is not a board file";
        std::string order;
        for (int b : blocks)
            order += " " + std::to_string(b);
        EXPECT_TRUE(std::adjacent_find(blocks.begin(), blocks.end(), std::greater_equal<int>()) == blocks.end())
            << path << " holds its pages out of order or more than once: page blocks" << order;
        for (std::size_t p = 0; p < pages->size(); ++p) {
            std::map<uint32_t, int> ids;
            for (const Record& r : (*pages)[p].objects) {
                const Content c = contentOf(r);
                ++kept[c];
                ++ids[recordId(r)];
                keptText += "\n  page " + std::to_string(p + 1) + " id " + std::to_string(recordId(r)) + ": " + describe(c);
                EXPECT_TRUE(his.count(c)) << path << " holds on page " << p + 1 << " what " << user.userId()
                                          << " did not draw (id " << recordId(r) << "): " << describe(c)
                                          << (c.kind == kPen    ? ", the peer's stroke"
                                              : c.kind == kText ? ", the peer's text"
                                                                : "");
            }
            for (const auto& [id, count] : ids)
                EXPECT_EQ(count, 1) << path << " holds id " << id << " " << count << " times on page " << p + 1;
        }
    }
    const std::string told = notices.files.empty() ? std::string("no file") : *notices.files.begin();
    int lost = 0;
    for (std::size_t n = 0; n < drawn.size(); ++n) {
        if (onBoard[drawn[n].content] + kept[drawn[n].content] < 1)
            ++lost;
        EXPECT_LE(kept[drawn[n].content], 1) << "rectangle " << n + 1 << " was kept more than once";
    }
    EXPECT_EQ(lost, 0) << lost << " of " << drawn.size() << " rectangles " << user.userId()
                       << " drew are neither on his board nor in " << told << ", which holds:" << keptText;
    EXPECT_EQ(notices.files.size(), 1u) << "the notices named more than one file";
}

// A rectangle of that colour at x, with the mouse.
void drawRectangleOf(Member& m, const QString& colour, int x)
{
    for (const auto& [command, arguments] : std::vector<std::pair<std::string, QJsonObject>>{
             {"board.tool", {{"tool", "Rectangle"}}},
             {"board.colour", {{"colour", colour}}},
             {"board.drag", {{"points", QJsonArray{QJsonArray{x, 300}, QJsonArray{x + 15, 320}, QJsonArray{x + 30, 340}}}}}}) {
        const QJsonObject answer = m.call(command, arguments);
        ASSERT_TRUE(ok(answer)) << m.userId() << " " << command << ": " << jsonLine(answer);
    }
}

// The text of a standing message box that holds words, or empty.
QString boxSaying(Member& m, const QString& words)
{
    for (const QJsonValue& box : m.call("messageboxes").value("boxes").toArray())
        if (box.toObject().value("text").toString().contains(words))
            return box.toObject().value("text").toString();
    return {};
}

TEST(RoomBoardKeep, DrawingTheFullDiskHoldsAsHeQuitsIsToldTrulyAtTheNextStart)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& owner = room.member(0);
    Member& drawer = room.member(1);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));
    // Colours his earlier drawing has none of.
    const QString kept = kThirds, held = kGrey;

    // Kept: the notice names the file, which holds what he was told of.
    ASSERT_NO_FATAL_FAILURE(drawRectangleOf(drawer, kept, 100));
    ASSERT_TRUE(showsUntil(owner, kept, true));
    ASSERT_NO_FATAL_FAILURE(clearPage(owner));
    // The file it went to (the one earlier notices named: the words, the same, are not told
    // again), and how much that file holds.
    std::string file;
    int inFile = 0;
    const auto findKept = [&] {
        std::error_code ec;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(drawer.home(), ec)) {
            const std::string path = entry.path().string();
            if (path.find(".recovered") == std::string::npos || entry.path().extension() != ".wbd")
                continue;
            const auto pages = readBoardFile(path);
            int count = 0, ofKept = 0;
            for (std::size_t p = 0; pages && p < pages->size(); ++p)
                for (const Record& r : (*pages)[p].objects) {
                    ++count;
                    ofKept += recordColour(r) == colourRef(kept);
                }
            if (ofKept > 0) {
                file = path;
                inFile = count;
                return true;
            }
        }
        return false;
    };
    QJsonObject last;
    ASSERT_TRUE(drawer.callUntil("status", {}, [&](const QJsonObject&) { return findKept(); }, roomWait(30000), &last))
        << "what the room emptied was not kept";
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));

    // The disk has no room for board files: the next keeping is held.
    ASSERT_TRUE(ok(drawer.call("disk.full", {{"full", true}})));
    ASSERT_NO_FATAL_FAILURE(drawRectangleOf(drawer, held, 160));
    ASSERT_TRUE(showsUntil(owner, held, true));
    ASSERT_NO_FATAL_FAILURE(clearPage(owner));
    ASSERT_TRUE(drawer.callUntil(
        "messageboxes", {}, [&](const QJsonObject&) { return !boxSaying(drawer, "is held until it can be").isEmpty(); },
        roomWait(30000), &last))
        << "never told that part is held: " << jsonLine(last);

    // He quits from the main panel: told first what becomes of it, then the program ends.
    ASSERT_TRUE(ok(drawer.call("panel.press", {{"tip", "Exit"}})));
    QString quitBox;
    ASSERT_TRUE(drawer.callUntil(
        "messageboxes", {},
        [&](const QJsonObject&) {
            if (const QString save = boxSaying(drawer, "Do you want to save"); !save.isEmpty())
                drawer.call("box.answer", {{"text", save}, {"button", "no"}});
            quitBox = boxSaying(drawer, "If kavuno ends now");
            return !quitBox.isEmpty();
        },
        roomWait(30000), &last))
        << "asked nothing of what is held: " << jsonLine(last);
    EXPECT_TRUE(quitBox.contains("is held until it can be")) << quitBox.toStdString();
    ASSERT_TRUE(ok(drawer.call("box.answer", {{"text", quitBox}, {"button", "ok"}})));
    const int status = drawer.process().waitForExit(30000);
    EXPECT_EQ(status, 74) << "the end lost drawing and said nothing of it in its status";

    // The next start, the disk freed.
    drawer.startAgain();
    // Back in the room, as the cases after this one expect; what the start told stands until read.
    ASSERT_EQ(room.walkInAgain(drawer), "");
    const QString told = "When kavuno last ended, 1 object of your unsaved drawing that the room had emptied from your "
                         "whiteboard could not be written to any folder (the disk was full), so it was lost. The rest "
                         "of that drawing was written before: " +
                         QString::number(inFile) + (inFile == 1 ? " object in " : " objects in ") +
                         QString::fromStdString(file) + ".";
    ASSERT_TRUE(drawer.callUntil(
        "messageboxes", {}, [&](const QJsonObject&) { return !boxTexts(drawer, "board-held-end").empty(); },
        roomWait(30000), &last))
        << "the next start told nothing: " << jsonLine(last);
    EXPECT_EQ(boxTexts(drawer, "board-held-end"), std::vector<QString>{told});
    const auto after = readBoardFile(file);
    ASSERT_TRUE(after.has_value());
    int stillInFile = 0;
    for (const Page& page : *after)
        stillInFile += int(page.objects.size());
    EXPECT_EQ(stillInFile, inFile) << "the file named holds what the words say";
    ASSERT_TRUE(ok(drawer.call("box.answer", {{"text", told}, {"button", "ok"}})));
}

} // namespace
} // namespace kvo::room
