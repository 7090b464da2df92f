// The whiteboard in the room: two members draw at once with the mouse (a red line and a green
// ellipse from one, a blue rectangle from the other); every member's board opens by itself,
// comes to show the same page and, saved through its File menu, holds the same objects. Then
// the room's board owner opens a board file of five pages, and a member comes into the room
// with a drawing of his own, while the others draw: every member's Save As is the owner's, and
// the newcomer's drawing is kept in a file of its own.
#include "room.h"
#include "room_board_steps.h"

#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "wbd_file.h"

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <tuple>

namespace kvo::room {
namespace {

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

// The room's board is pushed a bundle a second, so that its members draw while it comes.
const RoomPreparation slowBoardPush([](int, const std::string&, std::map<std::string, std::string>& env) {
    std::string& intervals = env["KAVUNO_INTERVALS"];
    intervals += (intervals.empty() ? "" : ",") + std::string("wboard.push_spacing=1000");
});

QJsonArray points(std::initializer_list<std::pair<int, int>> list)
{
    QJsonArray array;
    for (const auto& [x, y] : list)
        array.append(QJsonArray{x, y});
    return array;
}

// What a board file holds, object by object in a stable order: page, kind, id, box, colour.
using ObjectSummary = std::tuple<int, int, uint32_t, int, int, int, int, uint32_t>;

std::vector<ObjectSummary> objectsIn(const std::string& path)
{
    namespace field = kvo::test::board::field;
    using kvo::test::board::i16At;
    using kvo::test::board::u32At;
    std::vector<ObjectSummary> objects;
    const auto pages = kvo::test::board::readBoardFile(path);
    if (!pages)
        return objects;
    for (std::size_t p = 0; p < pages->size(); ++p)
        for (const kvo::test::board::Record& r : (*pages)[p].objects)
            objects.emplace_back(int(p), r[field::kind], u32At(r, field::id), i16At(r, field::left), i16At(r, field::top),
                                 i16At(r, field::right), i16At(r, field::bottom), u32At(r, field::colour));
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Saves the member's board as a user does: File, Save As..., a name in the file dialog.
std::string saveBoard(Member& m)
{
    const std::string path = saveBoardAs(m, "room-board.wbd");
    EXPECT_FALSE(path.empty()) << m.userId() << "'s Save As is greyed: his board holds nothing";
    return path;
}

void draw(Member& m, const QString& tool, const QString& colour, const QJsonArray& path)
{
    QJsonObject answer = m.call("board.tool", {{"tool", tool}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << jsonLine(answer);
    answer = m.call("board.colour", {{"colour", colour}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << jsonLine(answer);
    answer = m.call("board.drag", {{"points", path}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << jsonLine(answer);
}

TEST(RoomOfTenBoard, ADrawingConvergesOnEveryMember)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& first = room.member(0);
    Member& second = room.member(room.size() - 1);
    for (Member* m : {&first, &second})
        ASSERT_NO_FATAL_FAILURE(openBoard(*m));

    const QString red = "#ff0000", blue = "#0000ff", green = "#00ff00";
    ASSERT_NO_FATAL_FAILURE(draw(first, "Draw Line", red, points({{40, 40}, {120, 90}, {220, 140}})));
    ASSERT_NO_FATAL_FAILURE(draw(second, "Rectangle", blue, points({{300, 40}, {380, 100}, {460, 180}})));
    ASSERT_NO_FATAL_FAILURE(draw(first, "Draw Ellipse", green, points({{60, 220}, {140, 270}, {220, 320}})));

    // Every board is open and shows all three objects; then all show the very same picture.
    const QJsonObject query{{"count", QJsonArray{red, blue, green}}};
    std::vector<QJsonObject> states(static_cast<std::size_t>(room.size()));
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        const bool drawn = m.callUntil(
            "board.state", query,
            [](const QJsonObject& a) {
                if (!a.value("open").toBool())
                    return false;
                for (const QJsonValue& n : a.value("counts").toArray())
                    if (n.toInt() == 0)
                        return false;
                return true;
            },
            60000, &states[static_cast<std::size_t>(i)]);
        EXPECT_TRUE(drawn) << m.userId() << " does not show the three objects: " << jsonLine(states[static_cast<std::size_t>(i)]);
    }
    // Objects that are all there are drawn alike: the pictures may differ only while a last
    // repaint is pending.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(30000));
    bool same = false;
    while (!same) {
        same = true;
        for (int i = 0; i < room.size(); ++i) {
            states[static_cast<std::size_t>(i)] = room.member(i).call("board.state", query);
            same = same && states[static_cast<std::size_t>(i)].value("picture") == states[0].value("picture");
        }
        if (same || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 1; i < room.size(); ++i)
        EXPECT_EQ(states[static_cast<std::size_t>(i)].value("picture"), states[0].value("picture"))
            << room.member(i).userId() << " shows " << jsonLine(states[static_cast<std::size_t>(i)]) << " where "
            << first.userId() << " shows " << jsonLine(states[0]);

    // The objects themselves, as each member's board file keeps them.
    const std::vector<ObjectSummary> reference = objectsIn(saveBoard(first));
    ASSERT_EQ(reference.size(), 3u) << first.userId() << "'s board file does not hold the three objects";
    std::vector<int> kinds;
    for (const ObjectSummary& o : reference)
        kinds.push_back(std::get<1>(o));
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int>{kvo::wboard::KIND_LINE, kvo::wboard::KIND_RECTANGLE, kvo::wboard::KIND_ELLIPSE}));
    for (int i = 1; i < room.size(); ++i) {
        Member& m = room.member(i);
        EXPECT_EQ(objectsIn(saveBoard(m)), reference) << m.userId() << "'s board holds other objects";
    }
}

const QString kGrey = "#999999";

// A board file of five pages, each with 120 grey squares: three bundles a page, fifteen in all.
bool writeFivePageBoard(const std::string& path)
{
    using namespace kvo::wboard;
    DrawingStore store;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        store.InsertPage(p - 1, 1);
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        for (int i = 0; i < 120; ++i) {
            const int x = 20 + (i % 12) * 40, y = 20 + (i / 12) * 40;
            BoardObject o;
            o.setKind(KIND_RECTANGLE);
            o.setId(uint32_t(100000 + 1000 * p + i));
            o.setBox(x, y, x + 30, y + 30);
            o.setU32At(off::width, 1);
            o.setU32At(off::colour, 0x999999);
            o.setI16At(off::x1, x);
            o.setI16At(off::y1, y);
            o.setI16At(off::x2, x + 30);
            o.setI16At(off::y2, y + 30);
            store.AddBoardObject(p, &o, -1);
        }
    return SaveWbdFile(store, nullptr, path) == 1;
}

std::vector<char> bytesOf(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many pixels of each colour the member's canvas shows, once done(counts) holds.
bool countsUntil(Member& m, const std::vector<QString>& colours, const std::function<bool(const std::vector<int>&)>& done,
                 QJsonObject* last)
{
    QJsonArray asked;
    for (const QString& c : colours)
        asked.append(c);
    return m.callUntil(
        "board.state", {{"count", asked}},
        [&](const QJsonObject& a) {
            std::vector<int> counts;
            for (const QJsonValue& n : a.value("counts").toArray())
                counts.push_back(n.toInt());
            return a.value("open").toBool() && counts.size() == colours.size() && done(counts);
        },
        roomWait(60000), last);
}

// Every member's canvas comes to show what the owner's shows; then every member's Save As
// holds the owner's board byte for byte.
void expectTheOwnersBoardEverywhere(Room& room, const char* after)
{
    Member& owner = room.member(0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(roomWait(90000));
    std::vector<QString> pictures(static_cast<std::size_t>(room.size()));
    bool same = false;
    while (!same) {
        same = true;
        for (int i = 0; i < room.size(); ++i) {
            pictures[static_cast<std::size_t>(i)] = room.member(i).call("board.state").value("picture").toString();
            same = same && pictures[static_cast<std::size_t>(i)] == pictures[0];
        }
        if (same || std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    for (int i = 1; i < room.size(); ++i)
        EXPECT_EQ(pictures[static_cast<std::size_t>(i)], pictures[0])
            << after << ": " << room.member(i).userId() << "'s board does not come to show the owner's";
    const std::vector<char> owners = bytesOf(saveBoard(owner));
    ASSERT_FALSE(owners.empty()) << after;
    for (int i = 1; i < room.size(); ++i) {
        Member& m = room.member(i);
        const std::string path = saveBoard(m);
        const std::vector<char> saved = bytesOf(path);
        EXPECT_TRUE(saved == owners) << after << ": " << m.userId() << "'s Save As is not the owner's (" << saved.size()
                                     << " bytes against " << owners.size() << "): " << jsonLine(m.call("board.state"));
        if (saved != owners)
            std::filesystem::copy_file(path, path + ".differs", std::filesystem::copy_options::overwrite_existing);
    }
}

// The owner (the room's captain) opens a board file of five pages; while it goes to everyone a
// bundle a second, two members and the owner draw on its last page, which comes last.
TEST(RoomOfTenBoard, WhatMembersDrawWhileTheOwnersFileComesReachesEveryoneOnce)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 3);
    Member& owner = room.member(0);
    Member& first = room.member(1);
    Member& second = room.member(2);
    ASSERT_NO_FATAL_FAILURE(openBoards(room));
    const std::string file = owner.home() + "/five-pages.wbd";
    ASSERT_TRUE(writeFivePageBoard(file));
    ASSERT_NO_FATAL_FAILURE(openFile(owner, file));

    // The drawers hold the file's first page (their own drawing gone) before they draw.
    const QString red = "#ff0000", blue = "#0000ff", green = "#00ff00";
    QJsonObject answer;
    for (Member* m : {&first, &second})
        ASSERT_TRUE(countsUntil(*m, {kGrey, red, blue, green},
                                [](const std::vector<int>& n) { return n[0] > 0 && n[1] == 0 && n[2] == 0 && n[3] == 0; },
                                &answer))
            << m->userId() << " was not given the file's first page: " << jsonLine(answer);
    // To the last page, which every member follows. The owner turns it: his Open announced his
    // first page, which may still be on its way, and a page turned by another member could cross
    // it and be turned back by it.
    answer = owner.call("board.tool", {{"tool", "Go Last Page"}});
    ASSERT_TRUE(ok(answer)) << jsonLine(answer);
    // What each draws goes to the page he shows: all three show the fifth before anyone draws.
    for (Member* m : {&first, &second, &owner})
        ASSERT_TRUE(m->callUntil("board.state", {}, [](const QJsonObject& a) { return a.value("page").toInt() == 5; },
                                 roomWait(60000), &answer))
            << m->userId() << " does not show the last page: " << jsonLine(answer);
    // Each drawing reaches every member before the next is drawn: live drawings are placed in the
    // order they come, so two that cross on their way could lie in either order on a third board.
    // What the file's last bundles do to them is still every member's alike.
    auto everyoneShows = [&](const QString& colour) {
        for (int i = 0; i < room.size(); ++i)
            ASSERT_TRUE(countsUntil(room.member(i), {colour}, [](const std::vector<int>& n) { return n[0] > 0; }, &answer))
                << room.member(i).userId() << " does not show " << colour.toStdString() << ": " << jsonLine(answer);
    };
    ASSERT_NO_FATAL_FAILURE(draw(first, "Rectangle", red, points({{60, 60}, {160, 120}, {300, 200}})));
    ASSERT_NO_FATAL_FAILURE(everyoneShows(red));
    ASSERT_NO_FATAL_FAILURE(draw(second, "Draw Ellipse", blue, points({{100, 250}, {200, 300}, {320, 380}})));
    ASSERT_NO_FATAL_FAILURE(everyoneShows(blue));
    ASSERT_NO_FATAL_FAILURE(draw(owner, "Draw Line", green, points({{30, 400}, {200, 420}, {420, 440}})));

    expectTheOwnersBoardEverywhere(room, "after the owner's Open");
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));
}

// A member goes back to the room list, draws on his own board there and comes into the room
// again; the owner sends him the room's board, then the others draw on the page he is shown.
// His drawing is kept in a recovery file and he is told where, once; every Save As is the
// owner's.
TEST(RoomOfTenBoard, AMemberWhoComesInKeepsHisDrawingAndGetsTheRooms)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    ASSERT_GE(room.size(), 4);
    Member& owner = room.member(0);
    Member& first = room.member(1);
    Member& second = room.member(2);
    Member& joiner = room.member(3);

    QJsonObject answer = joiner.call("chat.press", {{"tip", "Go To Sub Room List"}});
    ASSERT_TRUE(ok(answer)) << jsonLine(answer);
    ASSERT_TRUE(joiner.callUntil(
        "status", {},
        [&](const QJsonObject& a) {
            answerSaveQuestion(joiner);
            return a.value("comm").toInt() != 2 && !joiner.call("board.state").value("open").toBool();
        },
        roomWait(60000), &answer))
        << joiner.userId() << " did not leave the room: " << jsonLine(answer);
    // His own board, drawn on and not saved.
    const QString cyan = "#00ffff";
    ASSERT_NO_FATAL_FAILURE(openBoard(joiner));
    ASSERT_NO_FATAL_FAILURE(draw(joiner, "Draw Line", cyan, points({{40, 40}, {200, 100}, {360, 160}})));
    ASSERT_TRUE(countsUntil(joiner, {cyan}, [](const std::vector<int>& n) { return n[0] > 0; }, &answer)) << jsonLine(answer);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(joiner.home()))
        ASSERT_FALSE(entry.path().string().ends_with(".recovered.wbd")) << entry.path() << " is there before";

    ASSERT_TRUE(joiner.callUntil(
        "status", {},
        [&](const QJsonObject& a) {
            if (a.value("comm").toInt() == 2)
                return true;
            joiner.call("list.enter", {{"text", "Meeting"}});
            return false;
        },
        roomWait(120000), &answer))
        << joiner.userId() << " did not come back into the room: " << jsonLine(answer);
    ASSERT_TRUE(joiner.callUntil(
        "panes", {},
        [&](const QJsonObject& a) {
            int connected = 0;
            for (const QJsonValue& slot : a.value("slots").toArray())
                connected += slot.toObject().value("connected").toBool() ? 1 : 0;
            return connected == room.size() - 1;
        },
        roomWait(120000), &answer))
        << joiner.userId() << " does not see the room: " << jsonLine(answer);
    // The room's board replaced his: his line is gone, the owner's first page came.
    ASSERT_TRUE(countsUntil(joiner, {cyan, kGrey}, [](const std::vector<int>& n) { return n[0] == 0 && n[1] > 0; }, &answer))
        << joiner.userId() << " was not given the room's board: " << jsonLine(answer);

    // Then the members draw, each on the board he now shares with them.
    const QString orange = "#ff9933", sky = "#0099ff", pink = "#ff0099";
    // Each drawing reaches every member before the next is drawn: drawings of two members that
    // cross on their way keep, on each board, the order they came in.
    auto everyoneShows = [&](const QString& colour) {
        for (int i = 0; i < room.size(); ++i)
            ASSERT_TRUE(countsUntil(room.member(i), {colour}, [](const std::vector<int>& n) { return n[0] > 0; }, &answer))
                << room.member(i).userId() << " does not show " << colour.toStdString() << ": " << jsonLine(answer);
    };
    ASSERT_NO_FATAL_FAILURE(draw(first, "Rectangle", orange, points({{320, 60}, {380, 100}, {440, 160}})));
    ASSERT_NO_FATAL_FAILURE(everyoneShows(orange));
    ASSERT_NO_FATAL_FAILURE(draw(second, "Draw Ellipse", sky, points({{300, 300}, {360, 340}, {440, 400}})));
    ASSERT_NO_FATAL_FAILURE(everyoneShows(sky));
    ASSERT_NO_FATAL_FAILURE(draw(owner, "Draw Line", pink, points({{40, 440}, {240, 460}, {440, 470}})));

    expectTheOwnersBoardEverywhere(room, "after a member came in");

    // His drawing, kept where the board folder is, and said once.
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(joiner.home()))
        if (entry.path().string().ends_with(".recovered.wbd"))
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u) << joiner.userId() << "'s drawing was not kept once";
    const std::vector<ObjectSummary> objects = objectsIn(kept[0]);
    ASSERT_EQ(objects.size(), 1u) << kept[0];
    EXPECT_EQ(std::get<1>(objects[0]), kvo::wboard::KIND_LINE);
    const std::vector<QString> told = boxTexts(joiner, "board-emptied");
    ASSERT_EQ(told.size(), 1u) << joiner.userId() << " was not told once";
    EXPECT_TRUE(told[0].contains(QString::fromStdString(kept[0]))) << told[0].toStdString();
    for (int i = 0; i < room.size(); ++i)
        closeEmptiedNotices(room.member(i));
}

} // namespace
} // namespace kvo::room
