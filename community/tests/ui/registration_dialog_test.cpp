// The registration: its checks, its guest session and what a registration leaves behind.
#include "ui_test_support.h"

#include "comm_protocol.h"
#include "operations/entry_checks.h"
#include "dialogs/register_dlg.h"
#include "kvo/text_codec.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <cstring>

namespace kvo::comm::test {
namespace {

// personalEntryErrors runs all its checks and appends one line per failure in a fixed order: id,
// password, name, comment, city. That is why an empty id yields both the missing line and the
// too-short line.
TEST(PersonalEntryChecks, EveryFailedCheckOnItsOwnLine)
{
    // Every forbidden-character message is the field's name followed by this text. The text ends
    // in a blank line, so messages for several fields run together with no separator of their own.
    const std::string forbidden = "cannot contain any of the following characters.\n' \\\n\n";
    struct Case {
        PersonalEntries entries;
        bool checkUserId;
        std::string errors;
    } cases[] = {
        {{"user1", "pass1", "pass1", "Kim", "hi", "Seoul"}, true, ""},
        {{"", "pass1", "pass1", "Kim", "", ""}, true, "Please enter your ID.\nThe ID should be 4 characters or more.\n"},
        {{"abc", "pass1", "pass1", "Kim", "", ""}, true, "The ID should be 4 characters or more.\n"},
        {{"ab'cd", "pass1", "pass1", "Kim", "", ""}, true, "A ID " + forbidden},
        {{"user1", "abc", "abc", "Kim", "", ""}, true, "The password should be 4 characters or more.\n"},
        {{"user1", "abcd", "abce", "Kim", "", ""}, true, "The password and confirmation password you entered do not match.\n"},
        {{"user1", "", "", "Kim", "", ""}, true, "Please enter your password.\nThe password should be 4 characters or more.\n"},
        {{"user1", "ab\\cd", "ab\\cd", "", "", ""}, true, "A password " + forbidden + "Please enter your name.\n"},
        {{"user1", "pass1", "pass1", "K'm", "it's", "a\\b"}, true,
         "A name " + forbidden + "A comment " + forbidden + "A City " + forbidden},
        // The own information has no id to check: an empty one passes there.
        {{"", "pass1", "pass1", "Kim", "", ""}, false, ""},
        // A double-byte name counts its bytes, the id too: two Hangul syllables are four bytes.
        {{"\xea\xb0\x80\xeb\x82\x98", "pass1", "pass1", "\xea\xb9\x80", "", ""}, true, ""},
    };
    // Only the id and the name go through toAnsi before checking, so their length limits count
    // bytes of that encoding. The password, comment and city cases are ASCII and are checked as
    // written.
    for (Case& c : cases) {
        for (std::string* text : {&c.entries.userId, &c.entries.name})
            *text = toAnsi(*text);
        // The id and password are streamed so that a failing case can be picked out of the table.
        EXPECT_EQ(personalEntryErrors(c.entries, c.checkUserId), c.errors) << c.entries.userId << "/" << c.entries.password;
    }
}

// Each test starts disconnected from a fake server that passes the version check, answers the
// login as a guest and accepts the registration. It also starts with no user id or password, so a
// registration shows up in the state.
class RegistrationTest : public UiFixture {
protected:
    RegistrationTest()
    {
        server.connected = false;
        server.reply(SRV_VERSION_CHECK, SUB_REQUEST, SRV_STATUS_OK);
        server.reply(SRV_LOGIN, SUB_REQUEST, SRV_STATUS_GUEST);
        server.reply(SRV_REGISTER, SUB_REQUEST, SRV_STATUS_OK);
        core.state.userId.clear();
        core.state.password.clear();
        // The countries are unsorted and mixed in case, and the dialog's default choice has to
        // match "korea" and "KOREAN" exactly.
        core.state.countries = {"Japan", "korea", "Chile"};
        core.state.languages = {"English", "KOREAN"};
    }

    // The dialog is returned on the heap so a test can read its controls, registerResult and
    // visibility after accept. An empty address makes OK do nothing.
    std::unique_ptr<CRegisterDlg> open(const std::string& server = "127.0.0.1:4000")
    {
        auto dialog = std::make_unique<CRegisterDlg>(core, camera);
        dialog->guestServerAddress = server;
        dialog->show();
        return dialog;
    }
    // Only the four text boxes the checks require are set; the city, introduction and choices keep
    // their defaults.
    void fill(CRegisterDlg& d, const char* id, const char* password, const char* verify, const char* name)
    {
        control<QLineEdit>(&d, CRegisterDlg::IDC_USER_ID)->setText(QString::fromUtf8(id));
        control<QLineEdit>(&d, CRegisterDlg::IDC_PASSWORD)->setText(QString::fromUtf8(password));
        control<QLineEdit>(&d, CRegisterDlg::IDC_VERIFY)->setText(QString::fromUtf8(verify));
        control<QLineEdit>(&d, CRegisterDlg::IDC_NAME)->setText(QString::fromUtf8(name));
    }
    // The requests after the connect, by code.
    std::vector<uint8_t> codesSent() const
    {
        std::vector<uint8_t> codes;
        for (const ServerFrame& f : server.sent)
            codes.push_back(f.code);
        return codes;
    }

    // The camera handed to every dialog; its stops count shows whether the dialog gave the picture
    // back.
    FakePhotoCamera camera;
};

// Both lists are sorted before display, so "Chile" is item 0 although it was listed last.
TEST_F(RegistrationTest, OpensWithKoreaKoreanAndMaleChosen)
{
    auto d = open();
    EXPECT_EQ(control<QComboBox>(d.get(), CRegisterDlg::IDC_COUNTRY)->currentText(), QStringLiteral("korea"));
    EXPECT_EQ(control<QComboBox>(d.get(), CRegisterDlg::IDC_LANGUAGE)->currentText(), QStringLiteral("KOREAN"));
    EXPECT_EQ(control<QComboBox>(d.get(), CRegisterDlg::IDC_COUNTRY)->itemText(0), QStringLiteral("Chile")) << "sorted";
    EXPECT_TRUE(control<QRadioButton>(d.get(), CRegisterDlg::IDC_MALE)->isChecked());
    EXPECT_FALSE(control<QCheckBox>(d.get(), CRegisterDlg::IDC_PHOTO)->isVisible()) << "the photo part stays hidden";
    EXPECT_TRUE(d->windowFlags() & Qt::FramelessWindowHint);

    // With no "korea" and no languages, the country combo keeps index -1 rather than falling back
    // to an entry. The registration still goes out, with empty country and language fields (20 and
    // 22).
    core.state.countries = {"Japan"};
    core.state.languages = {};
    auto bare = open();
    EXPECT_EQ(control<QComboBox>(bare.get(), CRegisterDlg::IDC_COUNTRY)->currentIndex(), -1);
    fill(*bare, "newbie", "pass1", "pass1", "New");
    bare->accept();
    const auto fields = server.fieldsSentWith(SRV_REGISTER);
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0][20], "") << "no country chosen";
    EXPECT_EQ(fields[0][22], "") << "no language chosen";
}

// All failed checks arrive in a single prompt. Because the checks run before any connect, no frame
// is sent, not even the version check, and the dialog stays open.
TEST_F(RegistrationTest, InvalidEntriesShowOneMessageAndSendNothing)
{
    auto d = open();
    fill(*d, "", "abc", "abc", "Kim");
    d->accept();
    EXPECT_EQ(told(), std::vector<std::string>{"Please enter your ID.\nThe ID should be 4 characters or more.\n"
                                               "The password should be 4 characters or more.\n"});
    EXPECT_TRUE(server.sent.empty());
    EXPECT_TRUE(d->isVisible());
}

// The chosen server record takes the new id and password and loses its alias.
TEST_F(RegistrationTest, RegisteredAccountBecomesTheUsersOwn)
{
    ServerRecord record{};
    std::strcpy(record.alias, "old alias");
    core.state.servers = {record};
    core.state.serverRecordIndex = 0;
    auto d = open();
    fill(*d, "newbie", "pass1", "pass1", "New Bie");
    control<QPlainTextEdit>(d.get(), CRegisterDlg::IDC_INTRODUCTION)->setPlainText(QStringLiteral("hello"));
    control<QLineEdit>(d.get(), CRegisterDlg::IDC_CITY)->setText(QStringLiteral("Busan"));
    d->accept();

    // The guest session is the version check, then a login as "guest" with password "9999", then
    // the registration itself.
    EXPECT_EQ(codesSent(), (std::vector<uint8_t>{SRV_VERSION_CHECK, SRV_LOGIN, SRV_REGISTER}));
    EXPECT_EQ(server.fieldsSentWith(SRV_LOGIN)[0], (std::vector<std::string>{"guest", "9999"}));
    const std::vector<std::string> sent = server.fieldsSentWith(SRV_REGISTER)[0];
    // The frame carries 24 fields; only those the dialog fills are checked. Male is sent as "M"
    // and no photo as "N", and fields 2 and 23 are fixed runs of zeros.
    ASSERT_EQ(sent.size(), 24u);
    EXPECT_EQ(sent[0], "newbie");
    EXPECT_EQ(sent[1], "pass1");
    EXPECT_EQ(sent[2], "00000000000000000");
    EXPECT_EQ(sent[3], "New Bie");
    EXPECT_EQ(sent[5], "M");
    EXPECT_EQ(sent[10], "Search Engine") << "no box checked counts as the first";
    EXPECT_EQ(sent[15], "hello");
    EXPECT_EQ(sent[17], "N") << "never a photo";
    EXPECT_EQ(sent[20], "korea");
    EXPECT_EQ(sent[21], "Busan");
    EXPECT_EQ(sent[22], "KOREAN");
    EXPECT_EQ(sent[23], "0000000000");

    // On success the dialog closes as Accepted, the state and the record hold the new account, and
    // no message is shown.
    EXPECT_EQ(d->registerResult, kRegistered);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(core.state.userId, "newbie");
    EXPECT_EQ(core.state.password, "pass1");
    EXPECT_STREQ(core.state.servers[0].userId, "newbie");
    EXPECT_STREQ(core.state.servers[0].password, "pass1");
    EXPECT_STREQ(core.state.servers[0].alias, "");
    EXPECT_TRUE(told().empty());
    EXPECT_GE(camera.stops, 1) << "the camera picture goes back to the main window";
}

TEST_F(RegistrationTest, GuestSessionOutcomes)
{
    // Failures before the registration frame send no registration: a login not answered as guest,
    // no reply, a failed version check, or no connection. A login answered OK shows nothing; the
    // others show the connect message. A refused registration shows only the text inside the
    // reply's braces or parentheses, and status 7 shows nothing. Only an unanswered registration
    // closes the dialog, with kNotRegistered.
    struct Case {
        const char* what;
        std::function<void(FakeServerKernel&)> script;
        std::vector<std::string> told;
        int registerResult; // kRegistrationStaysOpen: still open
        bool registerSent;
    } cases[] = {
        {"guest login answered with another status", [](FakeServerKernel& s) { s.reply(SRV_LOGIN, SUB_REQUEST, SRV_STATUS_OK); },
         {}, kRegistrationStaysOpen, false},
        {"guest login unanswered", [](FakeServerKernel& s) { s.silence(SRV_LOGIN, SUB_REQUEST); },
         {"Failed to connect to server."}, kRegistrationStaysOpen, false},
        {"newer version required", [](FakeServerKernel& s) { s.reply(SRV_VERSION_CHECK, SUB_REQUEST, SRV_STATUS_FAILED, {"up.exe"}); },
         {"Failed to connect to server."}, kRegistrationStaysOpen, false},
        {"server unreachable", [](FakeServerKernel& s) { s.acceptConnect = false; }, {"Failed to connect to server."},
         kRegistrationStaysOpen, false},
        {"id taken", [](FakeServerKernel& s) { s.reply(SRV_REGISTER, SUB_REQUEST, 12, {"Refused {ID in use}"}); },
         {"ID in use"}, kRegistrationStaysOpen, true},
        {"refused otherwise", [](FakeServerKernel& s) { s.reply(SRV_REGISTER, SUB_REQUEST, 13, {"(Try later)"}); },
         {"Try later"}, kRegistrationStaysOpen, true},
        {"unknown status", [](FakeServerKernel& s) { s.reply(SRV_REGISTER, SUB_REQUEST, 7); }, {}, kRegistrationStaysOpen, true},
        {"registration unanswered", [](FakeServerKernel& s) { s.silence(SRV_REGISTER, SUB_REQUEST); },
         {"Failed to submit personal account information."}, kNotRegistered, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeServerKernel fresh;
        fresh.reply(SRV_VERSION_CHECK, SUB_REQUEST, SRV_STATUS_OK);
        fresh.reply(SRV_LOGIN, SUB_REQUEST, SRV_STATUS_GUEST);
        fresh.reply(SRV_REGISTER, SUB_REQUEST, SRV_STATUS_OK);
        // The expected outcomes show that the script's reply, registered after the default one, is
        // what the server answers for that request.
        c.script(fresh);
        // The fresh server replaces the fixture's, so no frames or replies carry over from the
        // previous case.
        server = fresh;
        // The prompter is swapped for one that records each message text. It is put back at the
        // end of the loop, so the fixture's prompter is in place for the next case.
        ScriptedPrompter quiet;
        setPrompter(&quiet);
        auto d = open();
        fill(*d, "newbie", "pass1", "pass1", "New");
        d->accept();
        std::vector<std::string> shown;
        for (const auto& a : quiet.asked())
            shown.push_back(a.text);
        EXPECT_EQ(shown, c.told);
        EXPECT_EQ(!server.sentWith(SRV_REGISTER).empty(), c.registerSent);
        EXPECT_TRUE(core.state.userId.empty()) << "nothing registered";
        // Every outcome that keeps the dialog open also ends the guest session, whichever step
        // stopped it.
        if (c.registerResult == kRegistrationStaysOpen) {
            EXPECT_TRUE(d->isVisible());
            EXPECT_FALSE(server.connected) << "the guest session ends with the try";
        } else {
            EXPECT_FALSE(d->isVisible());
            EXPECT_EQ(d->registerResult, c.registerResult);
        }
        setPrompter(&prompter);
    }
}

// Without an address, OK neither connects nor warns and the dialog stays open; cancelling then
// leaves kNotRegistered.
TEST_F(RegistrationTest, WithoutAServerAddressOkDoesNothing)
{
    auto d = open("");
    fill(*d, "newbie", "pass1", "pass1", "New");
    d->accept();
    EXPECT_TRUE(server.connectedTo.empty());
    EXPECT_TRUE(server.sent.empty());
    EXPECT_TRUE(told().empty());
    EXPECT_TRUE(d->isVisible());
    d->reject();
    EXPECT_EQ(d->registerResult, kNotRegistered);
}

// A typed blank is dropped and the cursor stays after the last kept character. Text set with a
// blank in the password box is refused whole, leaving the box empty.
TEST_F(RegistrationTest, BlanksNeverEnterTheIdOrPasswordAndLimitsCountBytes)
{
    auto d = open();
    auto* id = control<QLineEdit>(d.get(), CRegisterDlg::IDC_USER_ID);
    id->setFocus();
    QTest::keyClicks(id, QStringLiteral("ab c"));
    EXPECT_EQ(id->text(), QStringLiteral("abc"));
    EXPECT_EQ(id->cursorPosition(), 3);
    auto* password = control<QLineEdit>(d.get(), CRegisterDlg::IDC_PASSWORD);
    password->setText(QStringLiteral("pa ss"));
    EXPECT_EQ(password->text(), QString());

    // Twenty bytes of name: ten Hangul syllables of two bytes each.
    auto* name = control<QLineEdit>(d.get(), CRegisterDlg::IDC_NAME);
    // 15 syllables would be 30 bytes, so 10 are kept; 25 ASCII letters are cut to 20 at one byte
    // each.
    name->setText(QString(15, QChar(0xAC00)));
    EXPECT_EQ(name->text(), QString(10, QChar(0xAC00)));
    name->setText(QString(25, QLatin1Char('x')));
    EXPECT_EQ(name->text().size(), 20);
    auto* introduction = control<QPlainTextEdit>(d.get(), CRegisterDlg::IDC_INTRODUCTION);
    // The introduction keeps 50 syllables, which is 100 bytes at two each.
    introduction->setPlainText(QString(60, QChar(0xAC00)));
    EXPECT_EQ(introduction->toPlainText(), QString(50, QChar(0xAC00)));
}

// The how-known boxes act as a group with at most one checked. Checking another box unchecks the
// first, and clicking the checked box leaves none. form() reports that as -1, and the registration
// sends it as the first choice.
TEST_F(RegistrationTest, OnlyOneWayOfKnowingIsChecked)
{
    auto d = open();
    auto box = [&](int i) { return control<QCheckBox>(d.get(), CRegisterDlg::IDC_HOW_KNOWN_FIRST + i); };
    QTest::mouseClick(box(1), Qt::LeftButton);
    QTest::mouseClick(box(2), Qt::LeftButton);
    EXPECT_FALSE(box(1)->isChecked());
    EXPECT_TRUE(box(2)->isChecked());
    EXPECT_EQ(box(2)->text(), QStringLiteral("Mass Media"));
    fill(*d, "newbie", "pass1", "pass1", "New");
    d->accept();
    // The label and the text sent for the same box differ; the test pins both.
    EXPECT_EQ(server.fieldsSentWith(SRV_REGISTER)[0][10], "Mess Media") << "the wire text";
    auto again = open();
    QTest::mouseClick(control<QCheckBox>(again.get(), CRegisterDlg::IDC_HOW_KNOWN_FIRST + 3), Qt::LeftButton);
    QTest::mouseClick(control<QCheckBox>(again.get(), CRegisterDlg::IDC_HOW_KNOWN_FIRST + 3), Qt::LeftButton);
    EXPECT_EQ(again->form().howKnown, -1) << "clicking the checked box unchecks it";
}

} // namespace
} // namespace kvo::comm::test
