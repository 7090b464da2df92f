// The whiteboard in the room: two members draw at once with the mouse (a red line and a green
// ellipse from one, a blue rectangle from the other); every member's board opens by itself and
// comes to show the same page.
#include "room.h"

#include <QJsonDocument>

#include <chrono>
#include <thread>

namespace kvo::room {
namespace {

std::string text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

bool ok(const QJsonObject& answer) { return answer.value("ok").toBool(); }

QJsonArray points(std::initializer_list<std::pair<int, int>> list)
{
    QJsonArray array;
    for (const auto& [x, y] : list)
        array.append(QJsonArray{x, y});
    return array;
}

void draw(Member& m, const QString& tool, const QString& colour, const QJsonArray& path)
{
    QJsonObject answer = m.call("board.tool", {{"tool", tool}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << text(answer);
    answer = m.call("board.colour", {{"colour", colour}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << text(answer);
    answer = m.call("board.drag", {{"points", path}});
    ASSERT_TRUE(ok(answer)) << m.userId() << ": " << text(answer);
}

TEST(RoomOfTenBoard, ADrawingConvergesOnEveryMember)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& first = room.member(0);
    Member& second = room.member(room.size() - 1);
    for (Member* m : {&first, &second}) {
        const QJsonObject opened = m->call("board.open");
        ASSERT_TRUE(ok(opened)) << m->userId() << ": " << text(opened);
    }

    const QString red = "#ff0000", blue = "#0000ff", green = "#00ff00";
    draw(first, "Draw Line", red, points({{40, 40}, {120, 90}, {220, 140}}));
    draw(second, "Rectangle", blue, points({{300, 40}, {380, 100}, {460, 180}}));
    draw(first, "Draw Ellipse", green, points({{60, 220}, {140, 270}, {220, 320}}));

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
        EXPECT_TRUE(drawn) << m.userId() << " does not show the three objects: " << text(states[static_cast<std::size_t>(i)]);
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
            << room.member(i).userId() << " shows " << text(states[static_cast<std::size_t>(i)]) << " where "
            << first.userId() << " shows " << text(states[0]);
}

} // namespace
} // namespace kvo::room
