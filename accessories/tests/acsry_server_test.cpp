// The accessories' requests and pushes through the real server kernel against the directory
// fake in this process: the bytes of every request as the server receives them, and what the
// server and the library do with them.
#include "acsry_test_support.h"
#include "fake_community.h"
#include "fake_directory.h"
#include "kvoSKernel.h"
#include "mail_store.h"
#include "message_dialog.h"

#include "kvo/testing/scoped_env.h"

#include <QLineEdit>
#include <QPlainTextEdit>

#include <ctime>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace kvo::acsry {
namespace {

using namespace std::chrono_literals;
using test::payloadText;

// Runs the library against the real server kernel, connected to an in-process FakeDirectory that
// holds the users ana and ben, with ana logged in.
class AgainstDirectory : public test::AcsryFixture {
protected:
    void SetUp() override
    {
        community_.addUser("ana", "pw");
        community_.addUser("ben", "pw");
        // A fixed stamp date makes mail dates predictable byte for byte.
        community_.setStampDate("2026-12-13 02:00");
        // Port 0 lets the system pick a free port, and address() then reports the one that was
        // bound.
        ASSERT_TRUE(directory_.start(std::string(std::getenv("KAVUNO_BIND_ADDRESS")) + ":0"));
        ASSERT_EQ(BvSKernel_Startup(hub.hwnd()), 1);
        char local[64] = {};
        ASSERT_EQ(BvSKernel_ConnectToServer(directory_.address().c_str(), local), 1);
        // Logs in as ana, so every later request is made on ana's behalf.
        const ServerFrame login = test::frameOf(0x0B, 1, {"ana", "pw"});
        ServerFrame reply{};
        ASSERT_EQ(BvSKernel_ExchangeInfoWithServer(&login, &reply, 0), 1);
        ASSERT_EQ(reply.sub, 3);
        // Replaces the FakeServer set by the fixture's constructor, so requests go through the
        // kernel; it is set before start() so the library starts on it.
        acsryModule().server = &serverKernelPort();
        start();
    }
    void TearDown() override
    {
        // The library is cleaned up before the kernel it talks through, and the directory stops
        // last.
        acsryCleanup();
        BvSKernel_Cleanup();
        directory_.stop();
    }
    // Needs at least one recorded request.
    ServerFrame lastRequest() const { return directory_.requests().back(); }

    kvo::fake::FakeDirectory directory_;
    kvo::fake::CommunityDirectory community_{directory_};
};

TEST_F(AgainstDirectory, EveryRequestsBytesAndItsEffect)
{
    CAcsryRequests& r = *acsryModule().requests;
    const MailRecord mail = makeMailRecord(0, {}, "ben", "Lunch", "At noon?");
    // Each case runs one request and gives the code, sub and payload the directory must receive,
    // and the status the request object must hold afterwards. "ben\x02" "Ahi\x03" is split so the
    // escape ends at \x02; written as "\x02Ahi", \x02A would read as one hex escape.
    struct Case {
        std::function<int()> run;
        uint8_t code, sub;
        std::string payload;
        uint8_t status;
    } cases[] = {
        {[&] { return r.SendMessageRequest(makeMessageRecord("ben", 'A', "hi", true)); }, 0x0D, 1, "ben\x02" "Ahi\x03", 3},
        {[&] { return r.SendMailHeaderRequest(mail); }, 0x18, 1, "ben\x02Lunch\x03", 3},
        {[&] { return r.SendMailBodyRequest(mail); }, 0x32, 2, "At noon?\x03", 3},
        {[&] { return r.SendMailHeaderRequest(makeMailRecord(0, {}, "nobody", "x", "y")); }, 0x18, 1,
         "nobody\x02x\x03", 4},
        {[&] { return r.MailListRequest(); }, 0x1D, 1, "0\x03", 3},
        {[&] { return r.MailGetRequest(1001); }, 0x19, 1, "1001\x03", 4},
        {[&] { return r.MailDeleteRequest(1001); }, 0x1E, 1, "1001\x03", 4},
    };
    // The requests run in table order, so the header and body of the same mail reach the directory
    // one after the other.
    for (const Case& c : cases) {
        ASSERT_EQ(c.run(), 1) << c.payload;
        const ServerFrame f = lastRequest();
        EXPECT_EQ(f.code, c.code);
        EXPECT_EQ(f.sub, c.sub);
        EXPECT_EQ(payloadText(f), c.payload);
        EXPECT_EQ(r.status(), c.status) << c.payload;
    }
    // Only the message and the mail to ben are stored; the mail to nobody is not.
    const auto messages = community_.messagesFor("ben");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].from, "ana");
    EXPECT_EQ(messages[0].kindAndText, "Ahi");
    const auto mails = community_.mailsFor("ben");
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].title, "Lunch");
    EXPECT_EQ(mails[0].body, "At noon?");
}

TEST_F(AgainstDirectory, APushedMessageOpensAWindowOrIsRefused)
{
    // The pushed fields are date, sender, and a kind letter followed by the text.
    ASSERT_TRUE(community_.pushTo("ana", test::frameOf(0x0D, 6, {"2026-12-13", "ben", "AHello Ana"})));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !manager().messageWindows().empty(); }, 10s));
    MessageDialog* w = manager().messageWindows()[0].window;
    EXPECT_EQ(w->mode(), MessageDialog::Read);
    EXPECT_EQ(w->findChild<QLineEdit*>("userId")->text(), "ben");
    // The window shows the text without the leading kind letter.
    EXPECT_EQ(w->findChild<QPlainTextEdit*>("text")->toPlainText(), "Hello Ana");

    // With reject mode on, the sender gets one refusal through the server and no window opens.
    acsryModule().rejectMode = true;
    // Counted here so the check below proves that exactly one request, the refusal, went out.
    const std::size_t before = directory_.requests().size();
    ASSERT_TRUE(community_.pushTo("ana", test::frameOf(0x0D, 6, {"2026-12-13", "ben", "Aagain"})));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return community_.messagesFor("ben").size() == 1; }, 10s));
    // The refusal reaches ben through the server as a message of kind R.
    EXPECT_EQ(community_.messagesFor("ben")[0].kindAndText, "R[ben] rejects to receive your message.");
    EXPECT_EQ(directory_.requests().size(), before + 1);
    // The first window is still the only one.
    EXPECT_EQ(manager().messageWindows().size(), 1u);
}

TEST_F(AgainstDirectory, FetchedMailBecomesFilesAndLeavesTheServer)
{
    community_.addMail("ana", "ben", "Plans", "Meet at ten.");
    community_.addMail("ana", "cy", "Plans", "Or eleven.");
    // A title with path parts must not become a path outside the mail box.
    community_.addMail("ana", "di", "../../outside", "Sneaky");
    const FetchResult result = GetMail(*acsryModule().requests, MailBoxFolder());
    // All three mails are stored and also deleted from the server.
    EXPECT_EQ(result.stored, 3);
    EXPECT_TRUE(community_.mailsFor("ana").empty());
    const std::string box = MailBoxFolder();
    const auto first = ReadMailFile(box + "/Plans.tml");
    ASSERT_TRUE(first);
    // The file must hold exactly the encoding of the record with the directory's stamp date.
    const auto expected = encodeMailRecord(makeMailRecord(first->mailId, "2026-12-13 02:00", "ben", "Plans", "Meet at ten."));
    std::ifstream in(box + "/Plans.tml", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
    // A second mail with the same title goes into a -Copy file.
    EXPECT_EQ(fieldText(ReadMailFile(box + "/Plans-Copy.tml")->body), "Or eleven.");
    // The unsafe title falls back to a name built from the mail id; the test expects the third
    // mail's id to be the first's plus 2.
    EXPECT_TRUE(fs::exists(box + "/mail-" + std::to_string(first->mailId + 2) + ".tml"));
    // This is two levels above the mail box, where "../../outside" would have led.
    EXPECT_FALSE(fs::exists(fs::path(box).parent_path().parent_path() / "outside.tml"));
}

// A server in its users' zone dates a mail by its own clock; the mail box keeps and shows that
// text unchanged. TZ in POSIX form, so no zone files are needed.
TEST_F(AgainstDirectory, AMailIsDatedByTheServersLocalClock)
{
    // An empty stamp date makes the directory date mails by its own clock.
    community_.setStampDate("");
    // Reads this process's local time in the format the mail carries; tzset picks up the TZ set
    // for the current pass.
    auto wallClock = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        ::tzset();
        ::localtime_r(&now, &local);
        char text[32];
        return std::string(text, std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local));
    };
    int n = 0;
    // Two POSIX TZ strings, one with a whole-hour offset and one with a half-hour offset, so a
    // date taken in the wrong zone shows up.
    for (const char* tz : {"KST-9", "<-0330>3:30"}) {
        kvo::test::ScopedEnv zone("TZ", tz);
        // A fresh title per zone makes each pass read its own file.
        const std::string title = "Dated " + std::to_string(++n);
        const std::string before = wallClock();
        community_.addMail("ana", "ben", title, "Dated.");
        const std::string after = wallClock();
        ASSERT_EQ(GetMail(*acsryModule().requests, MailBoxFolder()).stored, 1) << tz;
        const auto mail = ReadMailFile(MailBoxFolder() + "/" + title + ".tml");
        ASSERT_TRUE(mail) << tz;
        const std::string date(fieldText(mail->date));
        // The clock is read before and after adding the mail to bracket its stamp, so a minute
        // that turns over in between still passes.
        EXPECT_TRUE(date == before || date == after) << tz << ": " << date << ", the clock read " << before;
    }
    ::tzset();
}

} // namespace
} // namespace kvo::acsry
