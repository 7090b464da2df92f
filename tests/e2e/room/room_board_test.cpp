// The whiteboard in the room: two members draw at once with the mouse (a red line and a green
// ellipse from one, a blue rectangle from the other); every member's board opens by itself,
// comes to show the same page and, saved through its File menu, holds the same objects.
#include "room.h"

#include "kvo/drawing/drawing_store.h"
#include "drawing_kit.h"
#include "wbd_file.h"

#include <QJsonDocument>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <tuple>

namespace kvo::room {
namespace {

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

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
    using namespace kvo::wboard;
    DrawingStore store;
    for (int p = 0; p < MAX_BOARD_PAGES; ++p)
        store.InsertPage(p - 1, 1);
    std::vector<ObjectSummary> objects;
    if (!LoadWbdFile(store, nullptr, path))
        return objects;
    for (int p = 0; p < store.GetPageCount(); ++p)
        for (int i = 0; i < store.GetBoardObjectCount(p); ++i) {
            const BoardObject* o = store.objectAt(p, i);
            objects.emplace_back(p, o->kind(), o->id(), o->i16(off::left), o->i16(off::top), o->i16(off::right),
                                 o->i16(off::bottom), o->u32(off::colour));
        }
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Saves the member's board as a user does: File, Save As..., a name in the file dialog.
std::string saveBoard(Member& m)
{
    const std::string path = m.home() + "/room-board.wbd";
    std::filesystem::remove(path);
    QJsonObject answer = m.call("board.menu", {{"menu", "File"}, {"item", "Save As...(&A)"}});
    EXPECT_TRUE(ok(answer)) << m.userId() << ": " << jsonLine(answer);
    EXPECT_TRUE(m.callUntil("board.file", {{"path", QString::fromStdString(path)}},
                            [](const QJsonObject& a) { return a.value("closed").toBool(); }, 30000, &answer))
        << m.userId() << ": " << jsonLine(answer);
    // The file is written once the dialog's loop has ended, before the program answers again.
    answer = m.call("board.state");
    EXPECT_TRUE(ok(answer) && !answer.value("fileDialog").toBool()) << m.userId() << ": " << jsonLine(answer);
    EXPECT_TRUE(std::filesystem::exists(path)) << m.userId() << " saved no " << path;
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
    for (Member* m : {&first, &second}) {
        const QJsonObject opened = m->call("board.open");
        ASSERT_TRUE(ok(opened)) << m->userId() << ": " << jsonLine(opened);
    }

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

} // namespace
} // namespace kvo::room
