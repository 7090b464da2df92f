// Last in the room's run: a member's program dies without a word (kill -9); the nine others
// free his slot and go on with each other.
#include "room.h"

namespace kvo::room {
namespace {

int connectedCount(const QJsonObject& panes)
{
    int connected = 0;
    for (const QJsonValue& s : panes.value("slots").toArray())
        connected += s.toObject().value("connected").toBool() ? 1 : 0;
    return connected;
}

TEST(RoomOfTenLast, AKilledMembersSlotIsFreedAndTheOthersGoOn)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    Member& gone = room.member(room.size() - 1);
    gone.kill9();
    for (int i = 0; i < room.size() - 1; ++i) {
        Member& m = room.member(i);
        QJsonObject last;
        EXPECT_TRUE(m.callUntil(
            "panes", {}, [&](const QJsonObject& a) { return connectedCount(a) == room.size() - 2 && slotIn(a, gone.userId()) < 0; },
            60000, &last))
            << m.userId() << " still shows " << gone.userId();
        // The others stay connected to each other, their video still coming.
        EXPECT_EQ(connectedCount(m.call("panes")), room.size() - 2) << m.userId();
        std::string why;
        EXPECT_TRUE(everyConnectedPaneMoves(m, &why)) << m.userId() << ": " << why;
    }
}

} // namespace
} // namespace kvo::room
