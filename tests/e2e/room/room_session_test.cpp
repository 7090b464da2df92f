// Ten programs in one room: each shows the nine others in its panes, with their aliases and
// their cameras' moving pictures.
#include "room.h"

#include <QJsonDocument>

#include <set>

namespace kvo::room {
namespace {

std::string text(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString(); }

TEST(RoomOfTen, EveryMemberSeesTheNineOthersWithTheirAliasesAndMovingVideo)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        const QJsonObject first = m.call("panes");
        std::set<std::string> seen;
        for (const QJsonValue& v : first.value("slots").toArray()) {
            const QJsonObject s = v.toObject();
            if (!s.value("connected").toBool())
                continue;
            const std::string userId = s.value("userId").toString().toStdString();
            seen.insert(userId);
            EXPECT_EQ(s.value("alias").toString().toStdString(), "Member " + userId.substr(1))
                << m.userId() << " slot " << s.value("slot").toInt();
            EXPECT_TRUE(s.value("paneVisible").toBool()) << m.userId() << " slot " << s.value("slot").toInt();
        }
        std::set<std::string> others;
        for (int k = 0; k < room.size(); ++k)
            if (k != i)
                others.insert("m" + std::to_string(k));
        EXPECT_EQ(seen, others) << m.userId();

        // A camera's picture moves: every pane is drawn anew with a picture of many colours.
        QJsonObject last;
        const bool moving = m.callUntil(
            "panes", {},
            [&](const QJsonObject& now) {
                const QJsonArray before = first.value("slots").toArray();
                const QJsonArray after = now.value("slots").toArray();
                for (int s = 0; s < after.size(); ++s) {
                    const QJsonObject b = before[s].toObject(), a = after[s].toObject();
                    if (!a.value("connected").toBool())
                        continue;
                    if (a.value("picture") == b.value("picture") || a.value("colours").toInt() < 50)
                        return false;
                }
                return true;
            },
            60000, &last);
        EXPECT_TRUE(moving) << m.userId() << " has a pane without moving video: " << text(last);
    }
}

} // namespace
} // namespace kvo::room
