// The small dialogs: password change, friend login notice, refuse message, add friend, search
// user, and the community's own login form.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "dialogs/add_friend_dlg.h"
#include "dialogs/change_password_dlg.h"
#include "operations/entry_checks.h"
#include "dialogs/friend_sound_dlg.h"
#include "dialogs/login_dlg.h"
#include "dialogs/refuse_message_dlg.h"
#include "dialogs/search_user_dlg.h"
#include "kvo/comm_messages.h"
#include "kvo/ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstring>

namespace kvo::comm::test {
namespace {

// Each case fails at most one check against the stored password secret1, so its expected message
// names the check that rejected it; an empty string means every check passed.
TEST(PasswordChangeChecks, FirstFailedCheckWins)
{
    struct Case {
        PasswordChangeEntries entries;
        std::string error;
    } cases[] = {
        {{"secret1", "newpass", "newpass"}, ""},
        {{"wrong", "newpass", "newpass"}, "Invalid old password !"},
        {{"secret1", "", ""}, "Please enter your password."},
        {{"secret1", "abc", "abc"}, "The password should be 4 characters or more."},
        {{"secret1", "abcd", "abcx"}, "The password and confirmation password you entered do not match."},
        {{"secret1", "ab'd", "ab'd"}, "A password cannot contain any of the following characters.\n' \\\n"},
    };
    // The new password is printed with a failing case to tell the cases apart.
    for (const Case& c : cases)
        EXPECT_EQ(passwordChangeError(c.entries, "secret1"), c.error) << c.entries.newPassword;
}

class SmallDialogTest : public UiFixture {};

TEST_F(SmallDialogTest, PasswordChangeFollowsTheServer)
{
    // Builds a fresh dialog on each call, fills it and accepts it; the return value is whether
    // accept left it open.
    auto change = [&](const char* oldPw, const char* newPw) {
        CChangePasswordDlg d(core);
        d.show();
        control<QLineEdit>(&d, CChangePasswordDlg::IDC_OLD)->setText(QString::fromLatin1(oldPw));
        control<QLineEdit>(&d, CChangePasswordDlg::IDC_NEW)->setText(QString::fromLatin1(newPw));
        control<QLineEdit>(&d, CChangePasswordDlg::IDC_VERIFY)->setText(QString::fromLatin1(newPw));
        d.accept();
        return d.isVisible();
    };
    // The local length check rejects abc before anything is sent, so the server saw no request.
    EXPECT_TRUE(change("secret1", "abc")) << "the length message keeps it open";
    EXPECT_TRUE(server.sent.empty());

    // The failure reply's braced text is shown without its braces, and the dialog closes.
    server.reply(SRV_CHANGE_PASSWORD, SUB_REQUEST, SRV_STATUS_FAILED, {"{Password too weak}"});
    EXPECT_FALSE(change("secret1", "newpass"));
    EXPECT_EQ(core.state.password, "secret1") << "the next change still expects the old password";
    // With no reply the dialog still closes and tells a general failure. Only the OK reply below
    // changes the stored password.
    server.silence(SRV_CHANGE_PASSWORD, SUB_REQUEST);
    EXPECT_FALSE(change("secret1", "newpass"));
    server.reply(SRV_CHANGE_PASSWORD, SUB_REQUEST, SRV_STATUS_OK);
    EXPECT_FALSE(change("secret1", "newpass"));
    EXPECT_EQ(core.state.password, "newpass");
    // The request carries the user id, the old password and the new one, in that order.
    EXPECT_EQ(server.fieldsSentWith(SRV_CHANGE_PASSWORD).back(), (std::vector<std::string>{"me", "secret1", "newpass"}));
    EXPECT_EQ(told(), (std::vector<std::string>{"The password should be 4 characters or more.", "Password too weak",
                                                "Failed to change your password."}));
}

// Uses a temporary directory as the bell folder. folder() ends with a slash because the preview
// path is that folder followed by the file name.
class FriendSoundTest : public SmallDialogTest {
protected:
    std::string folder() const { return dir.path().toStdString() + "/"; }
    void addSound(const char* name)
    {
        // Opening for writing creates an empty file, which is enough for the listing; QFile closes
        // it when it goes out of scope.
        QFile file(dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QTemporaryDir dir;
};

// With sound on but no sound files, both Listen and OK tell the same request and the dialog stays
// open. Turning sound off disables the list, and OK then clears both the flag and the stored sound
// name. The name is first set to old so that the clearing can be seen.
TEST_F(FriendSoundTest, EmptyBellFolderAsksForASound)
{
    core.state.settings->friendLoginAudio = 1;
    CFriendSoundDlg d(core, folder());
    d.show();
    EXPECT_EQ(control<QListWidget>(&d, CFriendSoundDlg::IDC_SOUNDS)->count(), 0);
    QTest::mouseClick(control<QPushButton>(&d, CFriendSoundDlg::IDC_LISTEN), Qt::LeftButton);
    d.accept();
    EXPECT_EQ(told(), (std::vector<std::string>{"Please choose a notify sound first.", "Please choose a notify sound first."}));
    EXPECT_TRUE(d.isVisible());

    std::strcpy(core.state.settings->friendAlarmSound, "old");
    QTest::mouseClick(control<QCheckBox>(&d, CFriendSoundDlg::IDC_USE_SOUND), Qt::LeftButton);
    EXPECT_FALSE(control<QListWidget>(&d, CFriendSoundDlg::IDC_SOUNDS)->isEnabled());
    d.accept();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(core.state.settings->friendLoginAudio, 0);
    EXPECT_STREQ(core.state.settings->friendAlarmSound, "");
}

// The text file is left out, the names lose their .wav, chime sorts before ding, and the stored
// name DING selects ding regardless of case.
TEST_F(FriendSoundTest, ChoosesAndPreviewsASoundOfTheBellFolder)
{
    addSound("ding.wav");
    addSound("chime.wav");
    addSound("notes.txt");
    std::strcpy(core.state.settings->friendAlarmSound, "DING");
    core.state.settings->friendLoginAudio = 1;
    CFriendSoundDlg d(core, folder());
    d.show();
    auto* sounds = control<QListWidget>(&d, CFriendSoundDlg::IDC_SOUNDS);
    ASSERT_EQ(sounds->count(), 2);
    EXPECT_EQ(sounds->item(0)->text(), QStringLiteral("chime"));
    EXPECT_EQ(sounds->currentItem()->text(), QStringLiteral("ding")) << "found without regard to case";

    QTest::mouseClick(control<QPushButton>(&d, CFriendSoundDlg::IDC_LISTEN), Qt::LeftButton);
    // Listen stores the full path for the preview and sends the hub one play message.
    EXPECT_EQ(core.state.soundPreview, folder() + "ding.wav");
    EXPECT_EQ(hub.count(WM_HUB_PLAY_FRIEND_SOUND), 1u);

    // The window check box is stored at once. Cancel neither undoes it nor stores the row chosen
    // afterwards.
    QTest::mouseClick(control<QCheckBox>(&d, CFriendSoundDlg::IDC_USE_WINDOW), Qt::LeftButton);
    EXPECT_EQ(core.state.settings->friendLoginMessage, 1) << "taken at once";
    sounds->setCurrentRow(0);
    d.reject();
    EXPECT_EQ(core.state.settings->friendLoginMessage, 1) << "Cancel keeps it";
    EXPECT_STREQ(core.state.settings->friendAlarmSound, "DING");

    // A second dialog, never shown, stores the chosen row's name on OK.
    CFriendSoundDlg again(core, folder());
    control<QListWidget>(&again, CFriendSoundDlg::IDC_SOUNDS)->setCurrentRow(0);
    again.accept();
    EXPECT_STREQ(core.state.settings->friendAlarmSound, "chime");
}

// With the settings as the fixture leaves them, the fourth of four texts is selected. A stored
// text of its own is added as a fifth entry and selected, and typed text is cut to 99 bytes.
TEST_F(SmallDialogTest, RefuseMessageOffersFourTextsAndKeepsNinetyNineBytes)
{
    {
        // Scoped so this dialog is gone before the stored text is replaced below.
        CRefuseMessageDlg d(core);
        EXPECT_EQ(d.messageBox()->count(), 4);
        EXPECT_EQ(d.messageBox()->currentIndex(), 3);
        EXPECT_EQ(d.messageBox()->itemText(0), QString::fromUtf8("Sorry, I am now in a business meeting\u2026 See you later."));
        d.accept();
        EXPECT_STREQ(core.state.settings->refuseMessage, "Thank you. But, I will invite you back later.");
    }
    std::strcpy(core.state.settings->refuseMessage, "Gone fishing");
    CRefuseMessageDlg own(core);
    EXPECT_EQ(own.messageBox()->count(), 5);
    EXPECT_EQ(own.messageBox()->currentIndex(), 4);
    EXPECT_EQ(own.messageBox()->currentText(), QStringLiteral("Gone fishing"));
    // A hundred characters are typed; one fewer is kept.
    own.messageBox()->setEditText(QString(100, QLatin1Char('r')));
    own.accept();
    EXPECT_EQ(std::string(core.state.settings->refuseMessage), std::string(99, 'r'));

    // The ellipsis of the first text is stored in the code page's two bytes.
    CRefuseMessageDlg first(core);
    first.messageBox()->setCurrentIndex(0);
    first.accept();
    EXPECT_NE(std::string(core.state.settings->refuseMessage).find("meeting\xA1\xA6 See"), std::string::npos);
}

// The comment is cut from 50 to 40 characters; the user id and the searched id come back as typed.
TEST_F(SmallDialogTest, AddFriendAndSearchUserHandBackWhatWasTyped)
{
    CAddFriendDlg add("bob");
    EXPECT_EQ(control<QLineEdit>(&add, CAddFriendDlg::IDC_USER_ID)->text(), QStringLiteral("bob"));
    control<QLineEdit>(&add, CAddFriendDlg::IDC_COMMENT)->setText(QString(50, QLatin1Char('c')));
    add.accept();
    EXPECT_EQ(add.userId, "bob");
    EXPECT_EQ(add.comment, std::string(40, 'c'));

    CSearchUserDlg search;
    control<QLineEdit>(&search, CSearchUserDlg::IDC_USER_ID)->setText(QStringLiteral("carol"));
    search.accept();
    EXPECT_EQ(search.result, "carol");
}

class LoginDialogTest : public SmallDialogTest {
protected:
    // A server record whose address equals its name, with the alias Ali. The other fields come
    // from the arguments and the rest stay zero.
    static ServerRecord record(int id, const char* name, int isDefault, const char* user, const char* password, int save)
    {
        ServerRecord r{};
        r.id = id;
        std::strcpy(r.name, name);
        std::strcpy(r.address, name);
        r.isDefault = isDefault;
        std::strcpy(r.userId, user);
        std::strcpy(r.password, password);
        std::strcpy(r.alias, "Ali");
        r.savePassword = save;
        return r;
    }
    // The settings file lives in the temporary directory, so each test starts without one.
    std::string settingsFile() const { return dir.filePath(QStringLiteral("kavuno.ini")).toStdString(); }
    QTemporaryDir dir;
};

// With no server records the dialog adds one from the settings file's Init section. With no file,
// its name and address are empty; it is the default, has id 1000 and is chosen. A domain longer
// than the address field is cut to 63 characters.
TEST_F(LoginDialogTest, EmptyServerListTakesTheInstalledServer)
{
    core.state.servers.clear();
    {
        CLoginDlg d(core, settingsFile());
        ASSERT_EQ(core.state.servers.size(), 1u);
        EXPECT_STREQ(core.state.servers[0].name, "");
        EXPECT_STREQ(core.state.servers[0].address, "");
        EXPECT_EQ(core.state.servers[0].isDefault, 1);
        EXPECT_EQ(core.state.servers[0].id, 1000);
        EXPECT_EQ(d.chosenRecord(), 0);
    }
    core.state.servers.clear();
    writeProfileString("Init", "Server Name", "Home", settingsFile());
    writeProfileString("Init", "Domain", std::string(80, 'd'), settingsFile());
    CLoginDlg d(core, settingsFile());
    EXPECT_STREQ(core.state.servers[0].name, "Home");
    EXPECT_EQ(std::string(core.state.servers[0].address), std::string(63, 'd')) << "cut to its field";
}

// Of two default records the last is chosen, and its saved password is shown. Choosing the first
// shows its user id and alias but no password, since that record does not save one.
TEST_F(LoginDialogTest, FieldsFollowTheChosenServerAndItsSavedPassword)
{
    core.state.servers = {record(1, "one", 1, "first", "pw1", 0), record(2, "two", 1, "second", "pw2", 1),
                          record(3, "three", 0, "third", "pw3", 0)};
    CLoginDlg d(core, settingsFile());
    d.show();
    EXPECT_EQ(d.chosenRecord(), 1) << "the last default";
    EXPECT_EQ(control<QLineEdit>(&d, CLoginDlg::IDC_PASSWORD)->text(), QStringLiteral("pw2"));
    d.selectServer(0);
    EXPECT_EQ(control<QLineEdit>(&d, CLoginDlg::IDC_USER_ID)->text(), QStringLiteral("first"));
    EXPECT_EQ(control<QLineEdit>(&d, CLoginDlg::IDC_ALIAS)->text(), QStringLiteral("Ali"));
    EXPECT_EQ(control<QLineEdit>(&d, CLoginDlg::IDC_PASSWORD)->text(), QString()) << "not saved";
    // The save-password box writes to the record at once, not on OK.
    QTest::mouseClick(control<QCheckBox>(&d, CLoginDlg::IDC_SAVE_PASSWORD), Qt::LeftButton);
    EXPECT_EQ(core.state.servers[0].savePassword, 1) << "at once";

    // The login button is found by its object name, the control id 1.
    auto* login = d.findChild<QPushButton*>(QStringLiteral("1"));
    control<QLineEdit>(&d, CLoginDlg::IDC_USER_ID)->clear();
    EXPECT_FALSE(login->isEnabled());
    // Login is enabled only while the user id is not empty. On OK the spaces around the user id
    // and password are trimmed, and the server address is that of the chosen record.
    control<QLineEdit>(&d, CLoginDlg::IDC_USER_ID)->setText(QStringLiteral("  first  "));
    EXPECT_TRUE(login->isEnabled());
    control<QLineEdit>(&d, CLoginDlg::IDC_PASSWORD)->setText(QStringLiteral(" pw "));
    d.accept();
    EXPECT_EQ(d.userId, "first");
    EXPECT_EQ(d.password, "pw");
    EXPECT_EQ(d.serverAddress, "one");
    EXPECT_FALSE(d.registerFlag);

    // The record index of the current login wins over the default flags.
    core.state.serverRecordIndex = 2;
    CLoginDlg current(core, settingsFile());
    EXPECT_EQ(current.chosenRecord(), 2) << "the server of the current login";
}

// askServerAddress replaces the address prompt. An empty answer adds nothing; any other is
// appended as a non-default record with id 1000, chosen, with empty fields. Registering ignores
// what was typed: it sets registerFlag, the user id guest and an empty password, keeps the chosen
// server's address and accepts the dialog.
TEST_F(LoginDialogTest, RegisterAndTemporaryServer)
{
    core.state.servers = {record(1, "one", 1, "first", "pw1", 1)};
    CLoginDlg d(core, settingsFile());
    d.show();
    d.askServerAddress = [] { return std::optional<std::string>(""); };
    d.temporaryServer();
    EXPECT_EQ(core.state.servers.size(), 1u) << "an empty address changes nothing";
    d.askServerAddress = [] { return std::optional<std::string>("127.0.0.1:4001"); };
    d.temporaryServer();
    ASSERT_EQ(core.state.servers.size(), 2u);
    EXPECT_EQ(d.chosenRecord(), 1);
    EXPECT_STREQ(core.state.servers[1].address, "127.0.0.1:4001");
    EXPECT_EQ(core.state.servers[1].id, 1000);
    EXPECT_EQ(core.state.servers[1].isDefault, 0);
    EXPECT_EQ(control<QLineEdit>(&d, CLoginDlg::IDC_USER_ID)->text(), QString());

    control<QLineEdit>(&d, CLoginDlg::IDC_USER_ID)->setText(QStringLiteral("someone"));
    control<QLineEdit>(&d, CLoginDlg::IDC_PASSWORD)->setText(QStringLiteral("pw"));
    d.registerUser();
    EXPECT_TRUE(d.registerFlag);
    EXPECT_EQ(d.userId, "guest");
    EXPECT_EQ(d.password, "");
    EXPECT_EQ(d.serverAddress, "127.0.0.1:4001");
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

} // namespace
} // namespace kvo::comm::test
