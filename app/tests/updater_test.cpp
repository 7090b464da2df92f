// The upgrade: the server's new-version list turned into the updater's address and the update
// list, the download from a web server on loopback, and the exit that tells the user instead of
// running what arrived.
#include "updater/http_download.h"
#include "updater/updater.h"

#include "kvo/prompter.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kvo::app {
namespace {

// A web server on this test's own loopback address that answers each path with a fixed reply.
class LoopbackWebServer {
public:
    explicit LoopbackWebServer(std::map<std::string, std::string> replies)
        : replies_(std::move(replies))
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.1.0.1", &address.sin_addr);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 8) != 0)
            return;
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting the listener down lets the accept blocked in serve() fail, and serve() returns on
    // any failed accept, so the join can finish.
    ~LoopbackWebServer()
    {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    // The prefix tests put before a path, e.g. base() + "/ok/file".
    std::string base() const { return "http://127.1.0.1:" + std::to_string(port_); }
    // requests_ is atomic because serve() counts on its own thread while the test reads it.
    int requests() const { return requests_; }

private:
    // Serves one connection at a time: reads until the blank line that ends the headers or until
    // the peer stops sending, then answers and closes. The target is the text between the first
    // two spaces, so "GET /ok/file HTTP/1.1" looks up "/ok/file". Every connection is counted,
    // even one cut short.
    void serve()
    {
        for (;;) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                return;
            std::string request;
            char buffer[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(n));
            }
            ++requests_;
            const std::size_t start = request.find(' ') + 1;
            const std::string target = request.substr(start, request.find(' ', start) - start);
            const auto it = replies_.find(target);
            // An unknown target gets notFound(); MSG_NOSIGNAL makes sending to a client that
            // already closed return an error instead of raising SIGPIPE.
            const std::string reply = it != replies_.end() ? it->second : notFound();
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    static std::string notFound()
    {
        // Content-Length 9 is the length of the body "Not Found".
        return "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\nConnection: close\r\n\r\nNot Found";
    }

    std::map<std::string, std::string> replies_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Builds a complete 200 reply whose Content-Length is the body's byte count, e.g. "oops" gives 4.
std::string ok(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Each case gives the entries, how many of them to read, and the expected address and list; each
// piece of the list ends in "::".
TEST(UpgradePlan, EntriesInPairsGiveTheAddressAndTheList)
{
    struct Case {
        const char* what;
        std::vector<std::string> entries;
        int count;
        std::string url, list;
    } cases[] = {
        {"last even web entry wins", {"http://w.example", "A.dll", "HTTP://x.example", "B.dat"}, 4,
         "HTTP://x.example/ViZavavod.exe", "A.dll::B.dat::"},
        {"odd web entry puts the header first", {"http://w.example", "http://h.example", "A.dll", "B.dat"}, 4,
         "http://w.example/ViZavavod.exe", "http://w.example::http://h.example::1::A.dll::B.dat::"},
        {"blanks before the scheme", {"  http://w.example", "A"}, 2, "  http://w.example/ViZavavod.exe", "A::"},
        {"count below the entries", {"http://w", "A", "B", "C"}, 2, "http://w/ViZavavod.exe", "A::"},
        {"no web entry", {"A", "B"}, 2, "", "A::B::"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const UpgradePlan plan = planUpgrade(c.entries, c.count);
        EXPECT_EQ(plan.updaterUrl, c.url);
        EXPECT_EQ(plan.updateList, c.list);
        EXPECT_TRUE(plan.refused.empty());
    }
}

TEST(UpgradePlan, NamesThatCouldLeaveTheFolderOrBreakTheListAreRefused)
{
    // Each name climbs out of the folder, names a subfolder, holds the "::" separator or a control
    // or DEL character, or begins or ends with a colon that would run into a separator.
    const char* hostile[] = {"../evil.exe", "sub/evil.dll", "sub\\evil.dll", "a::b", "line\nbreak", "tab\tname",
                             "..", "del\x7f", "ends:", ":starts"};
    for (const char* name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isSafeUpdateName(name));
        // The refused name sits at position 1 among the names: it is left out, the two others are
        // kept, and it is reported once in refused.
        const UpgradePlan plan = planUpgrade({"http://w", name, "A", "B"}, 4);
        EXPECT_EQ(plan.updateList, "A::B::");
        ASSERT_EQ(plan.refused.size(), 1u);
        EXPECT_EQ(plan.refused[0], name);
    }
    EXPECT_TRUE(isSafeUpdateName("kavuno-3.51.tar"));
    // A web address that would break the list is refused as well.
    const UpgradePlan plan = planUpgrade({"http://w::x", "A"}, 2);
    EXPECT_EQ(plan.updaterUrl, "");
    EXPECT_EQ(plan.refused.size(), 1u);
    // So is one whose end would run into the separator: the list would read back split elsewhere.
    EXPECT_EQ(planUpgrade({"http://w:", "A"}, 2).refused.size(), 1u);
}

TEST(UpgradePlan, TheListIsCappedToItsSlotsAndEachSlotEndsInside)
{
    // Every byte of every slot is 'n', with no terminator anywhere. A count of 100000 still yields
    // only 200 entries, the last one 256 characters long and read no further than its own slot; a
    // negative count yields none.
    std::vector<char> buffer(kNewVersionSlots * kNewVersionSlotSize, 'n');
    const std::vector<std::string> entries = splitNewVersionSlots(buffer.data(), buffer.size(), 100000);
    ASSERT_EQ(entries.size(), 200u);
    EXPECT_EQ(entries[199].size(), 256u);
    EXPECT_TRUE(splitNewVersionSlots(buffer.data(), buffer.size(), -5).empty());
    // 300 entries of "A" with count 300 give 200 pieces of "A::", 600 characters.
    EXPECT_EQ(planUpgrade(std::vector<std::string>(300, "A"), 300).updateList.size(), 200u * 3);
}

// runUpdaterOnExit is global state that runUpgrade sets; it is zeroed before and after each test
// so that no test sees another test's value.
class UpdaterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        runUpdaterOnExit = 0;
    }
    void TearDown() override { runUpdaterOnExit = 0; }
    // Ends in "/" so that file names can be appended directly.
    std::string folder() const { return dir_.path().toStdString() + "/"; }
    QTemporaryDir dir_;
};

TEST_F(UpdaterTest, DownloadsAreJudgedByStatusAndLength)
{
    // The length argument keeps the embedded zero bytes. The body also holds the words "Not
    // Found", so a download that passes must be judged by status and length rather than by its
    // content.
    std::string binary("MZ\0\0Not Found inside a program", 30);
    binary += std::string(20000, '\x01');
    LoopbackWebServer server({
        {"/ok/file", ok(binary)},
        {"/short/file", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly part"},
        {"/error/file", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\nConnection: close\r\n\r\noops"},
    });
    const std::string target = folder() + "out.bin";

    ASSERT_EQ(downloadUrlToFile(server.base() + "/ok/file", target), 1);
    EXPECT_EQ(readFile(target), binary);

    // The missing path gets a 404, the short one announces 100 bytes but sends 9, and the error
    // path is a 500. Each returns 0 and leaves no file at target, even though the download before
    // wrote one there.
    for (const char* path : {"/missing/file", "/short/file", "/error/file"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(downloadUrlToFile(server.base() + path, target), 0);
        EXPECT_FALSE(exists(target));
    }
    // The ftp address fails; only http is fetched.
    EXPECT_EQ(downloadUrlToFile("ftp://127.1.0.1/file", target), 0);
    // The hub may run the download on a worker thread so that its windows keep painting.
    int onWorker = -1;
    // The join comes before onWorker is read, so the value written on the worker is seen after it
    // ends.
    std::thread worker([&] { onWorker = downloadUrlToFile(server.base() + "/ok/file", target); });
    worker.join();
    EXPECT_EQ(onWorker, 1);
    EXPECT_EQ(readFile(target), binary);
    // A target folder that does not exist gives 0.
    EXPECT_EQ(downloadUrlToFile(server.base() + "/ok/file", folder() + "no/such/folder/out.bin"), 0);
}

TEST_F(UpdaterTest, AnUpgradeLeavesTheUpdaterAndItsListAndRunsNothing)
{
    // Run, this updater would leave a mark beside itself.
    const std::string marker = folder() + "ran";
    // Run, this shell script would create the marker file; the marker's absence at the end shows
    // that nothing ran the download.
    const std::string updater = "#!/bin/sh\ntouch '" + marker + "'\n";
    LoopbackWebServer server({{"/v351/ViZavavod.exe", ok(updater)}});
    // An older updater is already in place, and the download must replace it.
    std::ofstream(folder() + "ViZavavod.exe") << "old";

    // base() + "/v351" plus "/ViZavavod.exe" is the server's one path; the climbing name is
    // refused and the two others go to ~UpList.tup.
    const UpgradePlan plan = runUpgrade({server.base() + "/v351", "kavuno.bin", "../../etc/passwd", "libkvo.so"}, 4,
                                        folder(), downloadUrlToFile);
    EXPECT_EQ(plan.refused, std::vector<std::string>{"../../etc/passwd"});
    EXPECT_EQ(readFile(folder() + "ViZavavod.exe"), updater);
    EXPECT_EQ(readFile(folder() + "~UpList.tup"), "kavuno.bin::libkvo.so::");
    EXPECT_EQ(runUpdaterOnExit, 1);

    struct stat st {};
    ASSERT_EQ(::stat((folder() + "ViZavavod.exe").c_str(), &st), 0);
    // The downloaded updater has no execute bit for anyone.
    EXPECT_EQ(st.st_mode & 0111, 0u);

    ScriptedPrompter prompter;
    // announceWaitingUpdate returns true because this run set runUpdaterOnExit, and it shows one
    // message that names the updater's full path.
    EXPECT_TRUE(announceWaitingUpdate(folder(), prompter));
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_NE(prompter.asked()[0].text.find(folder() + "ViZavavod.exe"), std::string::npos);
    EXPECT_FALSE(exists(marker));
}

TEST_F(UpdaterTest, AFailedDownloadLeavesNoOldUpdaterAndNothingToAnnounce)
{
    // The server has no replies, so the updater request gets a 404.
    LoopbackWebServer server({});
    std::ofstream(folder() + "ViZavavod.exe") << "old";
    runUpgrade({server.base() + "/gone", "A"}, 2, folder(), downloadUrlToFile);
    EXPECT_GE(server.requests(), 1);
    // The old updater is gone even though nothing replaced it, while the list file is still
    // written; with no updater there is nothing to announce.
    EXPECT_FALSE(exists(folder() + "ViZavavod.exe"));
    EXPECT_EQ(readFile(folder() + "~UpList.tup"), "A::");
    ScriptedPrompter prompter;
    EXPECT_FALSE(announceWaitingUpdate(folder(), prompter));
    EXPECT_TRUE(prompter.asked().empty());
}

TEST_F(UpdaterTest, NothingIsAnnouncedWithoutAnUpgradeInThisRun)
{
    // A leftover updater alone is not enough: runUpdaterOnExit is still 0 from SetUp.
    std::ofstream(folder() + "ViZavavod.exe") << "left from an earlier run";
    ScriptedPrompter prompter;
    EXPECT_FALSE(announceWaitingUpdate(folder(), prompter));
}

} // namespace
} // namespace kvo::app
