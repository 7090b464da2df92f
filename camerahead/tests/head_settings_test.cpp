/*
 * Tests how head settings are stored and how the two head dialogs behave. loadHeadSettings and
 * saveHeadSettings work on two files: an ini file for port and permission, and a separate password
 * file that holds only a salted hash. Loading also converts a plain password found in the ini. The
 * dialog tests install a ScriptedPrompter so message boxes are recorded instead of shown, drive
 * controls found by object name, and check each accept result.
 */
#include "kvo/testing/label_fit.h"
#include "head_dialogs.h"
#include "head_settings.h"
#include "kvo/ini.h"
#include "kvo/prompter.h"
#include "kvo/testing/temp_dir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace kvo::head {
namespace {

// Reads a whole file into one string so a test can search it for the plain password.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(HeadSettings, PasswordIsKeptOnlyAsASaltedHashInAPrivateFile)
{
    kvo::test::TempDir dir;
    const HeadSettingsFiles files{dir.file("kavuno_user.ini"), dir.file("head_password")};
    // Neither file exists yet, so loading gives the defaults: port 0, remote off and no password.
    HeadSettings empty = loadHeadSettings(files);
    EXPECT_EQ(empty.port, 0);
    EXPECT_EQ(empty.allowRemote, 0);
    EXPECT_FALSE(empty.hasPassword());

    HeadSettings s;
    s.port = 3;
    s.allowRemote = 1;
    s.setPassword("Secret9");
    ASSERT_TRUE(saveHeadSettings(s, files));
    struct stat st {};
    ASSERT_EQ(stat(files.password.c_str(), &st), 0);
    // Only the owner may read or write the password file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(slurp(files.ini).find("Secret9"), std::string::npos);
    EXPECT_EQ(slurp(files.password).find("Secret9"), std::string::npos);

    const HeadSettings back = loadHeadSettings(files);
    EXPECT_EQ(back.port, 3);
    EXPECT_EQ(back.allowRemote, 1);
    EXPECT_TRUE(back.checkPassword("Secret9"));
    EXPECT_FALSE(back.checkPassword("secret9"));
    EXPECT_FALSE(back.checkPassword(""));
    HeadSettings again;
    again.setPassword("Secret9");
    // Two hashes of the same password differ, so the record carries a salt of its own.
    EXPECT_NE(again.passwordRecord, back.passwordRecord) << "each hash has its own salt";
}

TEST(HeadSettings, APlainPasswordOfAnOlderFileIsHashedAndRemoved)
{
    kvo::test::TempDir dir;
    const HeadSettingsFiles files{dir.file("kavuno_user.ini"), dir.file("head_password")};
    // Writes the older layout, a plain Password key in the Swivlet section; loading must turn it
    // into a hash and erase it from the ini.
    writeProfileString("Swivlet", "Port Num", "2", files.ini);
    writeProfileString("Swivlet", "Password", "OldOne", files.ini);
    const HeadSettings s = loadHeadSettings(files);
    EXPECT_TRUE(s.checkPassword("OldOne"));
    EXPECT_EQ(slurp(files.ini).find("OldOne"), std::string::npos);
    EXPECT_EQ(s.port, 2);
}

class HeadDialogs : public ::testing::Test {
protected:
    // Every prompt goes to prompter_, so tests read asked() instead of facing a modal box;
    // TearDown clears it so no later test reaches a destroyed prompter.
    void SetUp() override { kvo::setPrompter(&prompter_); }
    void TearDown() override { kvo::setPrompter(nullptr); }
    kvo::ScriptedPrompter prompter_;
};

// Under the tests' fonts both dialogs give each text its room.
TEST_F(HeadDialogs, EveryTextFitsItsControl)
{
    HeadSettings s;
    CRmtConfigDlg config(s);
    CRmtConnectDlg connect;
    for (QDialog* dialog : std::initializer_list<QDialog*>{&config, &connect}) {
        dialog->show();
        EXPECT_EQ(kvo::test::textsCutOff(dialog), std::vector<std::string>{}) << dialog->windowTitle().toStdString();
    }
}

TEST_F(HeadDialogs, ConfigurationChecksThePasswordBeforeClosing)
{
    HeadSettings s;
    s.port = 0;
    CRmtConfigDlg dlg(s);
    auto* port = dlg.findChild<QComboBox*>("port");
    auto* allow = dlg.findChild<QCheckBox*>("allow");
    auto* password = dlg.findChild<QLineEdit*>("password");
    auto* verify = dlg.findChild<QLineEdit*>("verify");
    ASSERT_TRUE(port && allow && password && verify);
    EXPECT_EQ(port->count(), 8);
    EXPECT_EQ(port->currentIndex(), -1) << "port 0 selects nothing";
    // The password fields stay disabled until remote control is allowed.
    EXPECT_FALSE(password->isEnabled());
    allow->click();
    EXPECT_TRUE(password->isEnabled());
    password->setText("abc");
    verify->setText("abc");
    // abc has three characters, below the four-to-eight range, so accept shows the length prompt
    // and the dialog stays rejected.
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    password->setText("Abcd");
    verify->setText("aBCD");
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted) << "the verify text may differ in letter case";
    EXPECT_EQ(dlg.newPassword(), std::optional<std::string>("Abcd"));
    EXPECT_EQ(dlg.port(), 0);
    const auto asked = prompter_.asked();
    ASSERT_EQ(asked.size(), 1u);
    // Only the short password raised a prompt; the verify text that differed only in case passed
    // without one.
    EXPECT_EQ(asked[0].text, "Select choose a password between 4 and 8 characters long.");
    EXPECT_EQ(asked[0].caption, "kavuno");

    HeadSettings kept;
    kept.port = 2;
    kept.allowRemote = 1;
    kept.setPassword("Kept12");
    CRmtConfigDlg second(kept);
    second.findChild<QLineEdit*>("password")->setText("Other1");
    second.findChild<QLineEdit*>("verify")->setText("Other2");
    second.accept();
    // With remote allowed, Other1 and Other2 differ beyond letter case, so the verify prompt stops
    // the dialog closing.
    EXPECT_EQ(second.result(), QDialog::Rejected);
    EXPECT_EQ(prompter_.asked().back().text, "Verify password.");
    // With remote control turned off, the dialog closes without checking the mismatched fields.
    second.findChild<QCheckBox*>("allow")->click();
    second.accept();
    EXPECT_EQ(second.result(), QDialog::Accepted);
    EXPECT_FALSE(second.newPassword()) << "with remote control off the old password stays";
    EXPECT_EQ(second.port(), 2);
}

TEST_F(HeadDialogs, ConnectOkWaitsForAPassword)
{
    CRmtConnectDlg dlg;
    auto* ok = dlg.findChild<QPushButton*>("ok");
    auto* password = dlg.findChild<QLineEdit*>("password");
    ASSERT_TRUE(ok && password);
    EXPECT_FALSE(ok->isEnabled());
    // The field takes at most ten characters, the same length the take message reserves for a
    // password.
    EXPECT_EQ(password->maxLength(), 10);
    password->setText("x");
    EXPECT_TRUE(ok->isEnabled());
    password->clear();
    EXPECT_FALSE(ok->isEnabled());
}

} // namespace
} // namespace kvo::head
