// The accessories across processes: two clients (acsry drivers, each with both kernels and the
// accessories library) logged in to the directory fake on their own loopback addresses. Short
// messages go out and are read and answered, refusals come back, mail is fetched into the mail
// box as record files, and a file crosses from A's send dialog into B's download folder. Each
// test has its own address block (127.B.L.x, B from 20).
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr int kWait = 20000;
const char* const kStamp = "2026-12-13 01:00"; // the date the directory fake is told to stamp

LineMatch isBox(const std::string& text)
{
    return [text](const QJsonObject& o) {
        return o.value("event").toString() == "box" && o.value("text").toString().toStdString() == text;
    };
}

LineMatch isWindowFrom(const std::string& user)
{
    return [user](const QJsonObject& o) {
        return o.value("event").toString() == "window" && o.value("user").toString().toStdString() == user;
    };
}

LineMatch isProgress(const std::string& event, int value)
{
    return [event, value](const QJsonObject& o) {
        return o.value("event").toString().toStdString() == event && o.value("value").toInt() == value;
    };
}

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class AcsryScenario : public ::testing::Test {
protected:
    // The fake serves on after its input closes: it is told to stop.
    void TearDown() override
    {
        if (directory_)
            directory_->send("quit");
    }
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }
    std::string home(const std::string& user) const { return dir_.path() + "/" + user; }

    void startDirectory(int block, std::vector<std::string> extra = {})
    {
        block_ = block;
        std::vector<std::string> args = {"--listen", address(1) + ":4000", "--json", "--user", "ana:pw",
                                         "--user", "ben:pw", "--stamp-date", kStamp};
        args.insert(args.end(), extra.begin(), extra.end());
        directory_ = std::make_unique<ChildProcess>("fake-directory", args);
        ASSERT_TRUE(directory_->waitFor(isEvent("listening"), kWait)) << "the directory fake did not start";
    }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user, std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--bind", address(host), "--user", user, "--home", home(user)};
        if (directory_) {
            args.push_back("--server");
            args.push_back(address(1) + ":4000");
        }
        args.insert(args.end(), extra.begin(), extra.end());
        auto client = std::make_unique<ChildProcess>("acsry_driver", args);
        const auto ready = client->waitFor(isEvent("ready"), kWait);
        EXPECT_TRUE(ready) << user << " did not start";
        if (ready) {
            EXPECT_EQ(ready->value("acsry").toInt(), 1);
            EXPECT_EQ(ready->value("loggedIn").toInt(), directory_ ? 1 : 0);
        }
        return client;
    }

    int block_ = 0;
    kvo::test::TempDir dir_;
    std::unique_ptr<ChildProcess> directory_;
};

TEST_F(AcsryScenario, AMessageIsReadAndAnsweredThenRefused)
{
    startDirectory(20);
    auto ana = startClient(2, "ana");
    auto ben = startClient(3, "ben");

    ana->send("message ben Hello Ben, lunch?");
    ASSERT_TRUE(ana->waitFor(isEvent("message-sent"), kWait));
    ASSERT_TRUE(ben->waitFor(isNotice("HUB_MESSAGE_WINDOW_OPENED"), kWait));
    ben->send("windows");
    const auto read = ben->waitFor(isWindowFrom("ana"), kWait);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->value("mode").toInt(), 0);
    EXPECT_EQ(read->value("text").toString(), "Hello Ben, lunch?");

    ben->send("reply " + std::to_string(read->value("key").toInt()) + " Yes, at noon.");
    ASSERT_TRUE(ben->waitFor(isEvent("message-sent"), kWait));
    ASSERT_TRUE(ana->waitFor(isNotice("HUB_MESSAGE_WINDOW_OPENED"), kWait));
    ana->send("windows");
    const auto answer = ana->waitFor(isWindowFrom("ben"), kWait);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->value("text").toString(), "Yes, at noon."); // the quote stayed at ben's

    // Ben refuses messages now: ana hears it, and ben sees no window.
    ben->send("reject 1");
    ana->send("message ben Are you there?");
    ASSERT_TRUE(ana->waitFor(isBox("[ben] rejects to receive your message."), kWait));
    ben->send("windows");
    const auto count = ben->waitFor(isEvent("windows"), kWait);
    ASSERT_TRUE(count);
    EXPECT_EQ(count->value("count").toInt(), 0); // the read window was answered and closed
}

// A message with a character the directory's code page cannot carry is not sent: the sender is
// told which, and the receiver gets only the text written again without it.
TEST_F(AcsryScenario, AMessageTheCodePageCannotCarryIsNotSentAndItsSenderIsToldWhy)
{
    startDirectory(24);
    auto ana = startClient(2, "ana");
    auto ben = startClient(3, "ben");

    ana->send("message ben Gr\u00FC\u00DFe aus Berlin");
    const auto told = ana->waitFor(isEvent("box"), kWait);
    ASSERT_TRUE(told);
    // The driver prints a box's text byte by byte: its UTF-8 is read back from those bytes.
    const QString text = QString::fromUtf8(told->value("text").toString().toLatin1());
    EXPECT_TRUE(text.startsWith(QString::fromUtf8("These characters cannot be sent: \u00FC\n"))) << text.toStdString();
    ana->send("message ben Gr\u00FC\u00DFe");
    ASSERT_TRUE(ana->waitFor(isEvent("box"), kWait)) << "told again on every Send";

    ana->send("message ben Gruesse aus Berlin, \u00DF and \uD55C\uAD6D\uC5B4 go");
    ASSERT_TRUE(ana->waitFor(isEvent("message-sent"), kWait));
    ASSERT_TRUE(ben->waitFor(isNotice("HUB_MESSAGE_WINDOW_OPENED"), kWait));
    ben->send("windows");
    const auto windows = ben->waitFor(isEvent("windows"), kWait);
    ASSERT_TRUE(windows);
    EXPECT_EQ(windows->value("count").toInt(), 1) << "only the message that could be carried arrived";
    const auto read = ben->linesMatching(isWindowFrom("ana"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].value("text").toString(), QString::fromUtf8("Gruesse aus Berlin, \u00DF and \uD55C\uAD6D\uC5B4 go"));
}

TEST_F(AcsryScenario, MailIsFetchedIntoTheMailBoxAsItsRecord)
{
    startDirectory(21);
    auto ana = startClient(2, "ana");
    auto ben = startClient(3, "ben");

    ana->send("mail ben Lunch Shall we meet at noon?");
    ASSERT_TRUE(ana->waitFor(isEvent("mail-sent"), kWait));
    ben->send("mailbox");
    const auto box = ben->waitFor(isEvent("mailbox"), kWait);
    ASSERT_TRUE(box);
    ASSERT_EQ(box->value("files").toArray().size(), 1);
    EXPECT_EQ(box->value("files").toArray()[0].toString(), "Lunch.tml");

    const std::string bytes = readFile(box->value("folder").toString().toStdString() + "/Lunch.tml");
    ASSERT_EQ(bytes.size(), 2196u);
    std::string expected(2196, '\0');
    expected.replace(0, 4, bytes.substr(0, 4)); // the server's id of the mail
    auto put = [&](std::size_t at, const std::string& text) { expected.replace(at, text.size(), text); };
    put(4, kStamp);
    put(24, "ana");
    expected[88] = 5;
    put(92, "Lunch");
    expected[144] = 22;
    put(148, "Shall we meet at noon?");
    EXPECT_EQ(bytes, expected);

    // Fetched mail is gone from the server.
    directory_->send("mails ben");
    const auto left = directory_->waitFor(isEvent("mails"), kWait);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->value("count").toInt(), 0);
}

TEST_F(AcsryScenario, AFileFromTheSendDialogArrivesInTheDownloadFolder)
{
    block_ = 22;
    auto ana = startClient(2, "ana");
    auto ben = startClient(3, "ben", {"--accept-files"});
    ana->send("connect " + address(3) + " ben");
    ASSERT_TRUE(ana->waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"), kWait));
    ASSERT_TRUE(ben->waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"), kWait));

    const std::string source = dir_.path() + "/agenda.txt";
    std::string content;
    for (int i = 0; content.size() < 200000; ++i)
        content += "line " + std::to_string(i) + " of the agenda\n";
    std::ofstream(source, std::ios::binary) << content;

    ana->send("sendfile 0 " + source);
    ASSERT_TRUE(ana->waitFor(isNotice("HUB_FILE_TRANSFER_BUSY"), kWait));
    ASSERT_TRUE(ben->waitFor(isProgress("receive-progress", 100), 60000)) << "the receive did not reach 100 %";
    const auto placed = ben->waitFor(isEvent("placed"), 60000);
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->value("value").toInt(), 0); // the save dialog was cancelled: it stays
    EXPECT_EQ(readFile(home("ben") + "/user/download/agenda.txt"), content);
    ASSERT_TRUE(ana->waitFor(isEvent("progress-line"), kWait));
}

} // namespace
} // namespace kvo::e2e
