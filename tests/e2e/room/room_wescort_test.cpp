// The web escort in the room: the captain leads; the page he opens in his Web Escort window is
// followed by every other member's window, which opens by itself (Auto Run) and shows the same
// address, title and text.
#include "room.h"
#include "web_site.h"

#include <QJsonDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kvo::room {
namespace {

constexpr int kWebHost = 8;
constexpr int kWebPort = 18090;
constexpr const char* kTitle = "The room's page";
constexpr const char* kText = "Every member of the room follows this page.";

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
        }
    }

    // The windows close as their users close them, so that ten browsers do not weigh on what
    // the room does next; the controller's first, so that nothing opens them again.
    for (int i = 0; i < room.size(); ++i)
        EXPECT_TRUE(room.member(i).call("wescort.close").value("ok").toBool()) << room.member(i).userId();
    for (int i = 0; i < room.size(); ++i)
        EXPECT_TRUE(room.member(i).callUntil("wescort.state", {},
                                             [](const QJsonObject& s) { return !s.value("open").toBool(); }, 30000))
            << room.member(i).userId() << "'s Web Escort window did not close";
}

} // namespace
} // namespace kvo::room
