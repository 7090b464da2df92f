// Ten programs in one room: each shows the nine others in its panes, with their aliases and
// their cameras' moving pictures.
#include "room.h"

#include "kvo/testing/screenshot.h"

#include <QJsonDocument>

#include <set>

namespace kvo::room {
namespace {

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
        std::string why;
        EXPECT_TRUE(everyConnectedPaneMoves(m, &why)) << m.userId() << " has a pane without moving video: " << why;
    }
    EXPECT_TRUE(room.member(0)
                    .call("grab", {{"class", "CMainPanelWnd"}, {"path", test::screenshotPath("room_main_panel.png")}})
                    .value("ok")
                    .toBool());
}

} // namespace
} // namespace kvo::room
