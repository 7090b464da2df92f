// What other members send while a box of theirs stands open, met by a user on a real X server
// (Xvfb under a window manager, xcb, the installed programs run as an ordinary user): a file
// offer that comes while a refusal notice stands, an invitation that comes to the Top Rooms
// window while a short message's window opens. The user sees each box (the X server stacks
// nothing over it), clicks its button where the screen shows it (the X server's own pointer and
// button, not a call into the program), and what he said yes to happens. Pictures of each screen
// are left in <build>/screenshots/desktop/.
#include "desktop_room.h"

#include "kvo/program_path.h"
#include "kvo/testing/screenshot.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 237;
constexpr const char* kFriendPanel = "16054";

// A short message typed into the panel's Send Message window and sent.
void sendMessage(Member& from, const std::string& to, const QString& text)
{
    ASSERT_EQ(test::chooseFromMenu(*from.client, "menu.open", {{"panel", true}}, {"Send Message..."}), "");
    QJsonObject last;
    const auto typed = [&](const char* field, const QString& what) {
        return from.client->until("dialog.type", {{"title", "Send Message"}, {"field", field}, {"text", what}},
                                  [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000, &last);
    };
    ASSERT_TRUE(typed("userId", QString::fromStdString(to))) << jsonLine(last);
    ASSERT_TRUE(typed("text", text)) << jsonLine(last);
    const QJsonObject sent = from.client->call("dialog.click", {{"title", "Send Message"}, {"button", "send"}});
    ASSERT_TRUE(sent.value("ok").toBool()) << jsonLine(sent);
}

// m2 refuses messages and stands at the Top Rooms; m1 writes to him and reads the refusal. While
// that notice stands, m0 offers m1 a file from the room: m1 sees the offer over everything, one
// click on its Yes takes the file, which arrives whole, and the notice is still there to read.
// Then the other way round: while m0's next offer stands, m1's next message is refused, and the
// notice opens beside the offer, not over it; the offer is taken with a click as before.
TEST(DesktopBoxes, AFileOfferThatComesWhileANoticeStandsIsTakenWithOneClickAndArrivesWhole)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 3, kBlock);
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    Member& sender = room.member(0);
    Member& receiver = room.member(1);
    Member& refuser = room.member(2);
    for (Member* m : {&sender, &receiver})
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();

    // m2 refuses messages: the panel's menu shows the item checked once it holds.
    ASSERT_EQ(test::chooseFromMenu(*refuser.client, "menu.open", {{"panel", true}}, {"Reject Message"}), "");
    QJsonObject menu;
    const bool refusing = refuser.client->until("menu.open", {{"panel", true}}, [&](const QJsonObject&) {
        const bool checked = refuser.client->until("menu.items", {}, [&](const QJsonObject& items) {
            for (const QJsonValue& item : items.value("items").toArray())
                if (item.toObject().value("text").toString() == "Reject Message")
                    return item.toObject().value("checked").toBool();
            return false;
        }, 5000, &menu);
        refuser.client->call("menu.close");
        return checked;
    }, 30000);
    ASSERT_TRUE(refusing) << "Reject Message is not checked: " << jsonLine(menu);

    const QString refusal = "[m2] rejects to receive your message.";
    ASSERT_NO_FATAL_FAILURE(sendMessage(receiver, refuser.userId, "Are you there?"));
    const QJsonObject notice = boxOnScreen(receiver, {{"text", refusal}}, "ok");
    ASSERT_FALSE(notice.isEmpty()) << "m1 read no refusal: " << jsonLine(receiver.client->call("messageboxes"));

    // The offer stands over everything on m1's screen, the notice still open beside it; one click
    // on its Yes, where the screen shows it, takes the file.
    const std::string minutes = offerFile(user, sender, receiver, "minutes.bin", 59);
    ASSERT_FALSE(minutes.empty());
    const QJsonObject offer = boxOnScreen(receiver, {{"kind", "file-offer"}}, "yes");
    ASSERT_FALSE(offer.isEmpty()) << "m1 was offered nothing: " << jsonLine(receiver.client->call("messageboxes"));
    EXPECT_EQ(offer.value("text").toString().toStdString(), "(m0) is sending a file(minutes.bin).");
    EXPECT_TRUE(hasBox(receiver, refusal)) << "the notice went as the offer came";
    inSight(receiver, offer);
    keepScreen(receiver, "file-offer-over-a-notice");
    ASSERT_TRUE(clickedAway(receiver, offer, "yes")) << "the click on Yes did not take the offer: "
                                                      << jsonLine(receiver.client->call("messageboxes"));
    ASSERT_NO_FATAL_FAILURE(arrivesWhole(receiver, sender, minutes));

    // The notice is still there, in sight, and its OK closes it.
    const QJsonObject standing = boxOnScreen(receiver, {{"text", refusal}}, "ok");
    ASSERT_FALSE(standing.isEmpty()) << "the notice went unread: " << jsonLine(receiver.client->call("messageboxes"));
    inSight(receiver, standing);
    keepScreen(receiver, "notice-after-the-file");
    ASSERT_TRUE(clickedAway(receiver, standing, "ok")) << "the click on OK did not close the notice";

    // A notice that comes while an offer stands opens beside it.
    const std::string agenda = offerFile(user, sender, receiver, "agenda.bin", 60);
    ASSERT_FALSE(agenda.empty());
    ASSERT_FALSE(boxOnScreen(receiver, {{"kind", "file-offer"}}, "yes").isEmpty())
        << "m1 was offered nothing: " << jsonLine(receiver.client->call("messageboxes"));
    ASSERT_NO_FATAL_FAILURE(sendMessage(receiver, refuser.userId, "Still there?"));
    const QJsonObject later = boxOnScreen(receiver, {{"text", refusal}}, "ok");
    ASSERT_FALSE(later.isEmpty()) << "m1 read no refusal: " << jsonLine(receiver.client->call("messageboxes"));
    const QJsonObject second = boxOnScreen(receiver, {{"kind", "file-offer"}}, "yes");
    ASSERT_FALSE(second.isEmpty()) << "the offer went as the notice came: " << jsonLine(receiver.client->call("messageboxes"));
    inSight(receiver, second);
    inSight(receiver, later);
    keepScreen(receiver, "notice-beside-a-file-offer");
    ASSERT_TRUE(clickedAway(receiver, second, "yes")) << "the click on Yes did not take the offer: "
                                                       << jsonLine(receiver.client->call("messageboxes"));
    ASSERT_NO_FATAL_FAILURE(arrivesWhole(receiver, sender, agenda));
    inSight(receiver, later);
    EXPECT_TRUE(clickedAway(receiver, later, "ok")) << "the click on OK did not close the notice";

    exitAll(all);
}

// m2 stands at the Top Rooms window, logged in, in no top room. m0 invites him from his Friend
// List; while the invitation stands, m1's short message to m2 opens its window on m2's screen.
// The invitation stays in sight over it, one click on its Yes takes m2 into m0's room, and every
// member's Users list holds him.
TEST(DesktopBoxes, AnInvitationAtTheTopRoomsStaysInSightOfAMessageWindowAndItsClickEntersTheRoom)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 3, kBlock + 1, false, {{0, 2}});
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    Member& captain = room.member(0);
    Member& writer = room.member(1);
    Member& invited = room.member(2);
    for (Member* m : {&captain, &writer})
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();
    ASSERT_FALSE(shown(invited, "CTopRoomListDlg").isEmpty()) << "m2 is not at the Top Rooms:" << names(lookedAt(invited));
    ASSERT_NE(invited.client->call("status").value("comm").toInt(), 2) << "m2 is in a room already";

    ASSERT_EQ(test::chooseFromMenu(*captain.client, "menu.open", {{"panel", true}}, {"Friend List..."}), "")
        << jsonLine(captain.client->call("messageboxes"));
    ASSERT_EQ(test::chooseFromMenu(*captain.client, "list.menu", {{"panel", kFriendPanel}, {"text", "m2"}}, {"Invite..."}), "")
        << jsonLine(captain.client->call("list.rows", {{"panel", kFriendPanel}}));
    ASSERT_TRUE(captain.client->until("box.answer", {{"text", "Will you invite (m2) to your room?"}, {"button", "yes"}},
                                      [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
        << "the captain was not asked: " << jsonLine(captain.client->call("messageboxes"));
    const QJsonObject invitation = boxOnScreen(invited, {{"text", "(m0) invites you. Will you accept?"}}, "yes");
    ASSERT_FALSE(invitation.isEmpty()) << "m2 was not invited: " << jsonLine(invited.client->call("messageboxes"));

    // m1's message opens its window on m2's screen while the invitation stands.
    const QString text = "Join us in the Meeting room.";
    ASSERT_NO_FATAL_FAILURE(sendMessage(writer, invited.userId, text));
    QJsonObject read;
    ASSERT_TRUE(invited.client->until("windows.look", {}, [&](const QJsonObject& a) {
        for (const QJsonValue& w : a.value("windows").toArray())
            if (w.toObject().value("class").toString() == "MessageDialog" && w.toObject().value("colours").toInt() > 1) {
                read = w.toObject();
                return true;
            }
        return false;
    }, 30000)) << "m1's message did not show on m2's screen:" << names(lookedAt(invited))
               << jsonLine(invited.client->call("dialog.state", {{"title", "Send Message"}}));
    ASSERT_TRUE(invited.client->until("dialog.state", {{"title", "Send Message"}, {"has", "text"}}, [&](const QJsonObject& a) {
        for (const QJsonValue& d : a.value("dialogs").toArray())
            if (d.toObject().value("fields").toObject().value("text").toString() == text)
                return true;
        return false;
    }, 30000)) << "the window does not show m1's message";

    ASSERT_TRUE(hasBox(invited, invitation.value("text").toString())) << "the invitation went as the message came";
    inSight(invited, invitation);
    keepScreen(invited, "invitation-beside-a-message");
    ASSERT_TRUE(clickedAway(invited, invitation, "yes"))
        << "the click on Yes did not answer the invitation: " << jsonLine(invited.client->call("messageboxes"));

    // m2 ends in m0's room, and every Users list holds all three.
    QJsonObject status;
    ASSERT_TRUE(invited.client->until("status", [](const QJsonObject& r) { return r.value("comm").toInt() == 2; }, 60000,
                                      &status))
        << "m2 entered no room: " << jsonLine(status) << "; its boxes " << jsonLine(invited.client->call("messageboxes"));
    everyListHolds(all, {"m0", "m1", "m2"}, 60000);
    EXPECT_FALSE(shown(invited, "CUserListDlg").isEmpty()) << "m2's Users list does not show:" << names(lookedAt(invited));
    keepScreen(invited, "invitation-accepted");
    // The message is still there to read.
    EXPECT_TRUE(invited.client->call("dialog.click", {{"title", "Send Message"}, {"button", "cancel"}}).value("ok").toBool())
        << "m1's message window went";

    exitAll(all);
}

} // namespace
} // namespace kvo::desktop
