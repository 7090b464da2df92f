// The web escort in the room: the captain leads; the page he opens in his Web Escort window is
// followed by every other member's window, which opens by itself (Auto Run) and shows the same
// address, title and text.
#include "room.h"
#include "web_site.h"

#include <QJsonDocument>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace kvo::room {
namespace {

constexpr int kWebHost = 8;
constexpr int kWebPort = 18090;
constexpr const char* kTitle = "The room's page";
constexpr const char* kText = "Every member of the room follows this page.";

// A member's browser is done with its pages: no page's process runs or waits to be reaped below
// his program, and its zygotes (which fork and reap them) are not running, in two looks a fifth
// of a second apart.
bool browserQuiet(Member& m)
{
    const std::vector<kvo::test::ProcessBelow> below = kvo::test::processesBelow(m.process().pid());
    if (!kvo::test::pageProcessesAmong(below).empty())
        return false;
    for (const kvo::test::ProcessBelow& p : below)
        if (p.state == 'Z' || (p.type == "--type=zygote" && p.state == 'R'))
            return false;
    return true;
}

bool browserSettles(Member& m, int boundMs)
{
    const auto deadline = std::chrono::steady_clock::now() + kvo::test::scaledWait(boundMs);
    for (;;) {
        if (browserQuiet(m)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            if (browserQuiet(m))
                return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

class RoomOfTenWescort : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvo-room-web-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        // Tiny pages: ten browsers load them at once.
        std::ofstream(dir_ + "/follow.html") << "<html><head><title>" << kTitle << "</title></head><body><p>" << kText
                                            << "</p></body></html>";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
};

TEST_F(RoomOfTenWescort, TheControllersPageIsFollowedByAll)
{
    Room& room = Room::get();
    ASSERT_TRUE(room.ready());
    e2e::WebSite site(dir_, room.address(kWebHost), kWebPort);
    ASSERT_TRUE(site.ready()) << "the web site did not start";
    const QString page = QString::fromStdString(site.root() + "follow.html");

    // The room's captain leads: his window opens on his start page with the URL box his.
    Member& controller = room.member(0);
    const QJsonObject opened = controller.call("wescort.open");
    ASSERT_TRUE(opened.value("ok").toBool()) << jsonLine(opened);
    QJsonObject last;
    ASSERT_TRUE(controller.callUntil(
        "wescort.state", {},
        [](const QJsonObject& s) {
            return s.value("visible").toBool() && s.value("leads").toBool() && !s.value("title").toString().isEmpty();
        },
        60000, &last))
        << "the controller's window did not show its start page: " << jsonLine(last);
    const std::vector<pid_t> startPageProcesses = kvo::test::pageProcessesBelow(controller.process().pid());
    EXPECT_EQ(startPageProcesses.size(), 1u);

    const QJsonObject typed = controller.call("wescort.go", {{"url", page}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);

    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        const bool shown = m.callUntil(
            "wescort.state", {},
            [&](const QJsonObject& s) {
                return s.value("visible").toBool() && s.value("url").toString() == page &&
                       s.value("title").toString() == kTitle && s.value("text").toString().contains(kText);
            },
            120000, &last);
        EXPECT_TRUE(shown) << m.userId() << "'s Web Escort window does not show the controller's page: " << jsonLine(last);
        if (i != 0) {
            EXPECT_FALSE(last.value("leads").toBool()) << m.userId() << " may steer the controller's page";
            EXPECT_EQ(last.value("urlBox").toString(), page) << m.userId();
        } else {
            // From his start page (a file) to the web, his window kept its page's process.
            EXPECT_EQ(kvo::test::pageProcessesBelow(controller.process().pid()), startPageProcesses);
        }
    }

    // The windows close as their users close them, one after the other, the controller's first
    // so that nothing opens them again. Each user waits until his browser has ended and reaped
    // the page's process: on a kernel that busy-waits while it clears a reaped process's /proc
    // entries, browsers reaping at once on two cores can hold both for minutes, and what the
    // room does next would starve.
    for (int i = 0; i < room.size(); ++i) {
        Member& m = room.member(i);
        EXPECT_TRUE(m.call("wescort.close").value("ok").toBool()) << m.userId();
        EXPECT_TRUE(m.callUntil("wescort.state", {}, [](const QJsonObject& s) { return !s.value("open").toBool(); }, 30000))
            << m.userId() << "'s Web Escort window did not close";
        EXPECT_TRUE(browserSettles(m, 240000)) << m.userId() << "'s browser did not end the page's process: "
                                               << kvo::test::busiestBelow(m.process().pid());
    }
}

} // namespace
} // namespace kvo::room
