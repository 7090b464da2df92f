// Shared browsing across processes: two clients (web escort drivers, each with the peer kernel
// and the web escort window) on their own loopback addresses, and a small web site served from
// loopback. What the controller opens and clicks, the follower's browser loads, frame by frame;
// the follower's own clicks go nowhere; in Draw Mode the controller's stroke shows on the
// follower's overlay until Draw Mode ends.
#include "kvo/testing/child_process.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/screenshot.h"
#include "web_site.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

constexpr int kWebPort = 18080;
// Two browsers start beside the other scenarios: their first pages can take a while on a busy
// machine (a bound, never what the scenario asserts).
constexpr int kBrowserWait = 60000;

// The small site the controller browses, with frames.
void writeSite(const std::string& dir)
{
    auto page = [&](const char* name, const std::string& html) { std::ofstream(dir + "/" + name) << html; };
    page("frames.html",
         R"(<html><frameset cols="50%,50%"><frame name="left" src="left.html"><frame name="right" src="right.html"></frameset></html>)");
    page("left.html", R"(<html><body>left <a href="page2.html">to page 2</a></body></html>)");
    page("right.html", R"(<html><body>right <a href="page2.html">to page 2</a></body></html>)");
    page("page2.html", R"(<html><body>page two <a href="page3.html">to page 3</a></body></html>)");
    page("page3.html", R"(<html><body>page three</body></html>)");
}

LineMatch isBrowse(const std::string& kind, const std::string& frame, const std::string& urlEnd)
{
    return [=](const QJsonObject& o) {
        return o.value("event").toString() == "browse" && o.value("kind").toString() == QString::fromStdString(kind) &&
               o.value("frame").toString() == QString::fromStdString(frame) &&
               o.value("url").toString().endsWith(QString::fromStdString(urlEnd));
    };
}

// What a client's browser did so far, one event a line (for a failure's message).
std::string browsing(const ChildProcess& client)
{
    std::string out;
    for (const QJsonObject& o : client.linesMatching([](const QJsonObject& o) { return o.value("event") == "browse"; }))
        out += QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return out;
}

class WescortScenario : public ::testing::Test {
protected:
    std::string address(int host) const { return kvo::test::loopbackAddress(block_, host); }
    std::string site() const { return "http://" + address(1) + ":" + std::to_string(kWebPort) + "/"; }

    std::unique_ptr<ChildProcess> startClient(int host, const std::string& user)
    {
        const std::filesystem::path home = std::filesystem::path(dir_) / user;
        std::filesystem::create_directories(home);
        // Under AddressSanitizer: the browser engine (a system library, not ours) frees some of
        // its objects through a base of another size, which the sanitizer would stop on.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::map<std::string, std::string> env{
            {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":new_delete_type_mismatch=0"}};
        auto client = std::make_unique<ChildProcess>(
            "wescort_driver", std::vector<std::string>{"--bind", address(host), "--user", user, "--home", home.string()},
            env);
        const auto ready = client->waitFor(isEvent("ready"));
        EXPECT_TRUE(ready && ready->value("wescort").toInt() == 1) << user << " did not start";
        return client;
    }

    void connect(ChildProcess& from, ChildProcess& to, int toHost, const std::string& user)
    {
        from.send("connect " + address(toHost) + " " + user);
        ASSERT_TRUE(from.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"), kBrowserWait)) << "no answer to the request";
        ASSERT_TRUE(to.waitFor(isNotice("COMMMNGR_REQUEST_CLOSED"), kBrowserWait)) << "the acceptor did not close the request";
    }

    QJsonObject status(ChildProcess& client)
    {
        client.send("status");
        auto s = client.waitFor(isEvent("status"), kBrowserWait);
        return s ? *s : QJsonObject{};
    }

    QString frameUrl(const QJsonObject& status, const QString& name)
    {
        for (const auto& f : status.value("frames").toArray())
            if (f.toObject().value("name").toString() == name)
                return f.toObject().value("url").toString();
        return {};
    }

    // Asks until the answer holds or the bound passes; the answer comes from the client's own
    // state, so nothing here sleeps to synchronise.
    template <class Holds>
    QJsonObject statusWhen(ChildProcess& client, Holds holds)
    {
        QJsonObject s;
        for (int i = 0; i < 50; ++i) {
            s = status(client);
            if (holds(s))
                break;
            client.waitFor([](const QJsonObject&) { return false; }, 100);
        }
        return s;
    }

    void SetUp() override
    {
        char pattern[] = "/tmp/kvo-wescort-e2e-XXXXXX";
        dir_ = mkdtemp(pattern);
        std::filesystem::create_directories(dir_ + "/site");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int block_ = 46;
    std::string dir_;
};

TEST_F(WescortScenario, FollowerLoadsTheControllersPagesFrameByFrameAndSeesItsDrawing)
{
    block_ = 46;
    writeSite(dir_ + "/site");
    WebSite web(dir_ + "/site", address(1), kWebPort);
    ASSERT_TRUE(web.ready()) << "the web site did not start";
    auto a = startClient(2, "alice");
    auto b = startClient(3, "bob");
    connect(*a, *b, 3, "bob");
    a->send("controller 1");
    b->send("controller 0");
    a->send("open");
    b->send("open");
    ASSERT_TRUE(a->waitFor(isBrowse("loaded", "", "Kv_InitWebEscort.html"), kBrowserWait)) << "A's window showed no start page";
    ASSERT_TRUE(b->waitFor(isBrowse("loaded", "", "Kv_InitWebEscort.html"), kBrowserWait)) << "B's window showed no start page";
    const std::vector<pid_t> pagesOfA = pageProcessesBelow(a->pid());
    const std::vector<pid_t> pagesOfB = pageProcessesBelow(b->pid());
    EXPECT_EQ(pagesOfA.size(), 1u);
    EXPECT_EQ(pagesOfB.size(), 1u);

    a->send("type " + site() + "frames.html");
    ASSERT_TRUE(b->waitFor(isBrowse("loaded", "", "frames.html"), kBrowserWait))
        << "B did not follow A's page\nB: " << browsing(*b) << "\nA: " << browsing(*a);
    // The list leaves A as its navigation starts: B may be done first.
    ASSERT_TRUE(a->waitFor(isBrowse("loaded", "", "frames.html"), kBrowserWait));
    a->send("click right to page 2");
    ASSERT_TRUE(a->waitFor(isBrowse("loaded", "right", "page2.html"), kBrowserWait));
    ASSERT_TRUE(b->waitFor(isBrowse("loaded", "right", "page2.html"), kBrowserWait)) << "B did not follow A into the frame";
    const QJsonObject followed = status(*b);
    EXPECT_EQ(followed.value("top").toString(), QString::fromStdString(site() + "frames.html"));
    EXPECT_EQ(frameUrl(followed, "right"), QString::fromStdString(site() + "page2.html"));
    EXPECT_EQ(frameUrl(followed, "left"), QString::fromStdString(site() + "left.html"));
    EXPECT_FALSE(followed.value("urlBoxEnabled").toBool());
    EXPECT_FALSE(followed.value("drawModeEnabled").toBool());
    // From the start page (a file) to the web, each window kept the process that showed its
    // start page: none ended on the way, so none had to be reaped.
    EXPECT_EQ(pageProcessesBelow(a->pid()), pagesOfA);
    EXPECT_EQ(pageProcessesBelow(b->pid()), pagesOfB);

    // Bob's own click goes nowhere.
    b->send("click left to page 2");
    ASSERT_TRUE(b->waitFor(isBrowse("refused", "(frame)", "page2.html"), kBrowserWait)) << "B's own click was not refused";
    EXPECT_EQ(frameUrl(status(*b), "left"), QString::fromStdString(site() + "left.html"));

    // Draw Mode: A's stroke shows on B's overlay, and goes with Draw Mode.
    a->send("drawmode");
    EXPECT_TRUE(statusWhen(*b, [](const QJsonObject& s) { return s.value("drawMode").toBool(); }).value("drawMode").toBool());
    a->send("tool 2");
    a->send("stroke 100 120 400 120");
    const QJsonObject drawn = statusWhen(*b, [](const QJsonObject& s) { return s.value("objects").toInt() == 1; });
    EXPECT_EQ(drawn.value("objects").toInt(), 1) << "A's stroke did not reach B";
    b->send("pixel 250 120");
    const auto onStroke = b->waitFor(isEvent("pixel"));
    ASSERT_TRUE(onStroke);
    EXPECT_GT(onStroke->value("a").toInt(), 0) << "B's overlay shows nothing where A drew";
    b->send("pixel 250 300");
    const auto offStroke = b->waitFor(isEvent("pixel"));
    ASSERT_TRUE(offStroke);
    EXPECT_EQ(offStroke->value("a").toInt(), 0) << "the overlay covers the page";
    a->send("screenshot " + kvo::test::screenshotPath("web_escort_draw_mode.png").toStdString());
    ASSERT_TRUE(a->waitFor(isEvent("screenshot")));

    a->send("drawmode");
    EXPECT_FALSE(statusWhen(*b, [](const QJsonObject& s) { return !s.value("drawMode").toBool(); }).value("drawMode").toBool());
    b->send("pixel 250 120");
    const auto afterwards = b->waitFor(isEvent("pixel"));
    ASSERT_TRUE(afterwards);
    EXPECT_EQ(afterwards->value("overlay").toInt(), 0) << "the drawing outlived Draw Mode";
    EXPECT_EQ(status(*b).value("objects").toInt(), -1) << "the page of drawings outlived Draw Mode";

    for (ChildProcess* c : {a.get(), b.get()}) {
        c->send("quit");
        EXPECT_TRUE(c->waitFor(isEvent("quit")));
        EXPECT_EQ(c->finish(), 0);
    }
}

} // namespace
} // namespace kvo::e2e
