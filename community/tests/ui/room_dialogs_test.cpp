// The room dialogs: the edit dialog's checks, the creation and update it sends, the room's
// information and the password of a secret room.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "operations/entry_checks.h"
#include "dialogs/room_edit_dlg.h"
#include "dialogs/room_info_dlg.h"
#include "dialogs/room_password_dlg.h"

#include <QCheckBox>
#include <QLineEdit>

namespace kvo::comm::test {
namespace {

// roomEntryError returns only the first failure. It checks the name, then forbidden title
// characters, then the user limit, then, for a secret room only, password length, match and
// forbidden characters.
TEST(RoomEntryChecks, FirstFailedCheckWins)
{
    const std::string limits = "Please choose the maximum user count between 2 and 10.";
    // Only a typed limit that is a number outside 2..10, such as 1 or 11, fails. Empty, zero,
    // non-numeric and negative text passes and is later sent as 10. A password of 3 and one of 16
    // characters get the same length message, so 4 to 15 characters pass.
    struct Case {
        RoomEntries entries;
        std::string error;
    } cases[] = {
        {{"Tea", "10", false, "", ""}, ""},
        {{"", "1", false, "", ""}, "Please input room name."},
        {{"Bob's", "10", false, "", ""}, "A Room title cannot contain any of the following characters.\n' \\\n"},
        {{"Tea", "1", false, "", ""}, limits},
        {{"Tea", "11", false, "", ""}, limits},
        {{"Tea", "2", false, "", ""}, ""},
        {{"Tea", "", false, "", ""}, ""},
        {{"Tea", "0", false, "", ""}, ""},
        {{"Tea", "abc", false, "", ""}, ""},
        {{"Tea", "-4", false, "", ""}, ""},
        {{"Tea", "10", true, "abc", "abc"}, "The password should be 4 characters or more."},
        {{"Tea", "10", true, "0123456789abcdef", "0123456789abcdef"}, "The password should be 4 characters or more."},
        {{"Tea", "10", true, "abcd", "abce"}, "The password and confirmation password you entered do not match."},
        {{"Tea", "10", true, "ab\\d", "ab\\d"}, "A room password cannot contain any of the following characters.\n' \\\n"},
        // A public room's password boxes are not looked at.
        {{"Tea", "10", false, "x", "y"}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roomEntryError(c.entries), c.error) << c.entries.name << " " << c.entries.maxUsers;
    // roomMaxUsers turns empty, zero, non-numeric and negative text into 10, and reads leading
    // zeros as decimal: "07" gives 7.
    struct Limit {
        const char* typed;
        int sent;
    } limits2[] = {{"", 10}, {"0", 10}, {"abc", 10}, {"-3", 10}, {"5", 5}, {"10", 10}, {"07", 7}};
    for (const Limit& l : limits2)
        EXPECT_EQ(roomMaxUsers(l.typed), l.sent) << l.typed;
}

class RoomDialogTest : public UiFixture {
protected:
    // The top room index is the first field of a creation; at -1 the dialog sends nothing.
    RoomDialogTest() { core.state.topRoomIndex = 3; }

    // The password boxes are filled even for a public room, where the checks ignore them.
    void fill(CRoomEditDlg& d, const char* name, const char* maxUsers, bool secret = false, const char* password = "",
              const char* verify = "")
    {
        control<QLineEdit>(&d, CRoomEditDlg::IDC_NAME)->setText(QString::fromUtf8(name));
        control<QLineEdit>(&d, CRoomEditDlg::IDC_MAX_USERS)->setText(QString::fromUtf8(maxUsers));
        control<QCheckBox>(&d, CRoomEditDlg::IDC_SECRET)->setChecked(secret);
        control<QLineEdit>(&d, CRoomEditDlg::IDC_PASSWORD)->setText(QString::fromUtf8(password));
        control<QLineEdit>(&d, CRoomEditDlg::IDC_VERIFY)->setText(QString::fromUtf8(verify));
    }
};

// The creation frame is top room, kind ("2" public, "0" secret), name, limit, the "me" that also
// becomes captain and creator, the room password or "9999" for a public room, and "0". The reply's
// first field becomes the room index and the new record's index; the extra field is ignored.
TEST_F(RoomDialogTest, CreateSendsTheRoomAndMakesItTheCurrentOne)
{
    struct Case {
        const char* maxUsers;
        bool secret;
        std::vector<std::string> sent;
        std::string listedMax;
    } cases[] = {
        {"", false, {"3", "2", "Tea", "10", "me", "9999", "0"}, "10"},
        {"abc", false, {"3", "2", "Tea", "10", "me", "9999", "0"}, "10"},
        {"4", true, {"3", "0", "Tea", "4", "me", "pass1", "0"}, "4"},
    };
    for (const Case& c : cases) {
        // The server and room list are fixture-wide, so each case clears them and registers the
        // reply again.
        server.sent.clear();
        core.state.rooms.clear();
        server.reply(SRV_CREATE_ROOM, SUB_REQUEST, SRV_STATUS_OK, {"42", "ignored"});
        CRoomEditDlg d(core);
        d.show();
        // The limit box opens at 10, the same value an empty or unreadable limit falls back to.
        EXPECT_EQ(control<QLineEdit>(&d, CRoomEditDlg::IDC_MAX_USERS)->text(), QStringLiteral("10"));
        fill(d, "Tea", c.maxUsers, c.secret, "pass1", "pass1");
        d.accept();
        const auto sent = server.fieldsSentWith(SRV_CREATE_ROOM);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], c.sent);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        EXPECT_EQ(core.state.roomIndex, 42);
        EXPECT_EQ(core.state.roomPassword, c.secret ? "pass1" : "9999");
        ASSERT_EQ(core.state.rooms.size(), 1u);
        const RoomRecord& r = core.state.rooms[0];
        EXPECT_EQ(r.index, 42);
        EXPECT_EQ(r.maxUsers, c.listedMax);
        EXPECT_EQ(r.currentUsers, "0");
        EXPECT_EQ(r.captain, "me");
        EXPECT_EQ(r.creator, "me");
        EXPECT_EQ(r.kind, c.secret ? "0" : "2");
    }
}

// Two entries that fail the checks send nothing. A valid one left unanswered shows no message, and
// a failed reply shows only the text inside its braces. The room list stays empty throughout.
TEST_F(RoomDialogTest, CreateRefusalsStayOpen)
{
    CRoomEditDlg d(core);
    d.show();
    fill(d, "Tea", "1");
    d.accept();
    EXPECT_TRUE(server.sent.empty());
    fill(d, "Tea", "8", true, "abc", "abc");
    d.accept();
    EXPECT_TRUE(server.sent.empty());
    fill(d, "Tea", "8");
    d.accept(); // unanswered
    server.reply(SRV_CREATE_ROOM, SUB_REQUEST, SRV_STATUS_FAILED, {"{Too many rooms}"});
    d.accept();
    EXPECT_EQ(told(), (std::vector<std::string>{"Please choose the maximum user count between 2 and 10.",
                                                "The password should be 4 characters or more.", "Too many rooms"}));
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(core.state.rooms.empty());

    // With no top room, even a valid creation is not sent and the dialog stays open.
    core.state.topRoomIndex = -1;
    server.sent.clear();
    server.reply(SRV_CREATE_ROOM, SUB_REQUEST, SRV_STATUS_OK, {"42"});
    d.accept();
    EXPECT_TRUE(server.sent.empty()) << "no top room: nothing is sent";
    EXPECT_TRUE(d.isVisible());
}

// The update frame is "U", the request's 3, room 8, name, limit, captain, password field and kind.
// A secret room's "****" is sent as is and leaves the stored password "oldpw", and a success
// clears roomChanged.
TEST_F(RoomDialogTest, UpdateOfASecretRoomKeepsItsPasswordUnlessChanged)
{
    core.state.status = 2;
    core.state.roomIndex = 8;
    core.state.roomPassword = "oldpw";
    core.state.roomChanged = 1;
    core.state.currentRoom.room = {"0", "0", "Old", "6", "2", "me", 8, "me"};
    core.state.currentRoom.password = "oldpw";
    RoomEditRequest request{6, 8, 3, "me", "Old", "0", "****"};
    CRoomEditDlg d(core, request);
    d.show();
    EXPECT_TRUE(d.updateMode());
    EXPECT_EQ(control<QLineEdit>(&d, CRoomEditDlg::IDC_MAX_USERS)->text(), QStringLiteral("6"));
    EXPECT_TRUE(control<QCheckBox>(&d, CRoomEditDlg::IDC_SECRET)->isChecked());
    EXPECT_TRUE(control<QLineEdit>(&d, CRoomEditDlg::IDC_PASSWORD)->isEnabled());
    control<QLineEdit>(&d, CRoomEditDlg::IDC_NAME)->setText(QStringLiteral("New"));

    // A failed update shows its message and keeps the dialog open. Its frame still counts as sent,
    // which is why two update frames exist later.
    server.reply(SRV_UPDATE_ROOM, SUB_REQUEST, SRV_STATUS_FAILED);
    d.accept();
    EXPECT_EQ(told(), std::vector<std::string>{"Failed to update."});
    EXPECT_TRUE(d.isVisible());

    server.reply(SRV_UPDATE_ROOM, SUB_REQUEST, SRV_STATUS_OK);
    d.accept();
    const auto sent = server.fieldsSentWith(SRV_UPDATE_ROOM);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::vector<std::string>{"U", "3", "8", "New", "6", "me", "****", "0"}));
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(core.state.currentRoom.room.name, "New");
    EXPECT_EQ(core.state.currentRoom.password, "oldpw") << "\"****\" changed nothing";
    EXPECT_EQ(core.state.roomPassword, "oldpw");
    EXPECT_EQ(core.state.roomChanged, 0);

    // Made public: no password, the marker instead.
    CRoomEditDlg open(core, request);
    // A second dialog from the same request starts from "Old". Unchecking secret disables the
    // password box, and the update then sends "9999" with kind "2", which the state takes on.
    open.show();
    QTest::mouseClick(control<QCheckBox>(&open, CRoomEditDlg::IDC_SECRET), Qt::LeftButton);
    EXPECT_FALSE(control<QLineEdit>(&open, CRoomEditDlg::IDC_PASSWORD)->isEnabled());
    open.accept();
    EXPECT_EQ(server.fieldsSentWith(SRV_UPDATE_ROOM)[2], (std::vector<std::string>{"U", "3", "8", "Old", "6", "me", "9999", "2"}));
    EXPECT_EQ(core.state.roomKind, "2");
}

TEST_F(RoomDialogTest, RoomInformationNamesTheKind)
{
    struct Case {
        const char* kind;
        const char* name;
    } cases[] = {{"0", "Secret Room"}, {"1", "System Public Room"}, {"2", "Public Room"}, {"3", "Deleted Room"},
                 {"4", "Member Room"}, {"5", ""}, {"", ""}};
    // Kinds 0 to 4 have names; any other text, empty included, shows an empty type.
    for (const Case& c : cases) {
        CRoomInfoDlg d({c.kind, "0", "Tea <b>room</b>", "08", "3", "cap", 4, "cap"});
        EXPECT_EQ(control<QLineEdit>(&d, CRoomInfoDlg::IDC_TYPE)->text(), QString::fromLatin1(c.name)) << c.kind;
        // The limit "08" shows as 8, and the name appears as plain text with its tags kept.
        EXPECT_EQ(control<QLineEdit>(&d, CRoomInfoDlg::IDC_USERS)->text(), QStringLiteral("3 / 8"));
        EXPECT_EQ(control<QLineEdit>(&d, CRoomInfoDlg::IDC_NAME)->text(), QStringLiteral("Tea <b>room</b>"));
    }
}

TEST_F(RoomDialogTest, PasswordOfASecretRoom)
{
    CRoomPasswordDlg d;
    d.show();
    // The box masks its text and keeps at most 15 characters, the longest room password the edit
    // checks accept. password() gives the kept text after accept.
    auto* box = control<QLineEdit>(&d, CRoomPasswordDlg::IDC_PASSWORD);
    EXPECT_EQ(box->echoMode(), QLineEdit::Password);
    box->setText(QStringLiteral("0123456789abcdefgh"));
    EXPECT_EQ(box->text(), QStringLiteral("0123456789abcde")) << "15 at most";
    d.accept();
    EXPECT_EQ(d.password(), "0123456789abcde");
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Room Password"));
}

} // namespace
} // namespace kvo::comm::test
