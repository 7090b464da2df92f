// A member's unsaved drawing, emptied from his board again and again by the room: the board's
// owner clears the member's page twice (Edit, Page Clear) and opens a board file twice (File,
// Open), and the member draws a rectangle of a colour of its own before each of them and after
// the last. He is told at the first that his drawing was kept, in a file the notice names (and
// any later notice names the same); at the end every rectangle he drew is on his board (as his
// Save As writes it) or in that file, which holds nothing but his own drawing, each rectangle
// once. A third member's ellipse is on the page when it is first emptied, and the file's squares
// when it is emptied again. Three programs are the room.
#include "room.h"
#include "room_board_steps.h"

#include "board_file.h"

#include <QJsonArray>

#include <cstdlib>
#include <map>
#include <set>

namespace kvo::room {
namespace {

using namespace kvo::test::board;

const bool threePrograms = (::setenv("KVO_ROOM_MEMBERS", "3", 0), true);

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
    QJsonObject last;
    ASSERT_TRUE(drawer.callUntil(
        "messageboxes", {},
        [](const QJsonObject& a) {
            for (const QJsonValue& box : a.value("boxes").toArray())
                if (box.toObject().value("kind").toString() == "board-emptied")
                    return true;
            return false;
        },
        roomWait(30000), &last))
        << drawer.userId() << " was not told that his drawing was kept: " << jsonLine(last);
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

} // namespace
} // namespace kvo::room
