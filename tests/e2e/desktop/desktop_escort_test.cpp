// The Web Escort as an ordinary user meets it on a desktop: two real programs run by a user who
// is not root, on a real X server with a window manager, under xcb and the desktop's own
// graphics, in one room. The room's captain opens the escort with the main panel's button and
// opens a page of a small site on loopback; the other member's window follows it; the captain's
// stroke in Draw Mode shows on the other's; both close their windows and leave with the panel's
// Exit button, and each program ends with status 0. Run by root, the escort refuses once.
#include "desktop_room.h"
#include "web_site.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 231;
constexpr int kWebPort = 18095;
constexpr const char* kTitle = "The room's page";
constexpr const char* kText = "Every member of the room follows this page.";

bool opaque(const QJsonObject& state) { return state.value("alpha").toInt() > 0; }

TEST(DesktopEscort, AnOrdinaryUserOpensTheEscortFromThePanelAndTheRoomFollowsIt)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    const std::string site = user.makeHome("site");
    std::ofstream(site + "/follow.html") << "<html><head><title>" << kTitle << "</title></head><body><p>" << kText
                                         << "</p></body></html>";
    std::filesystem::permissions(site, std::filesystem::perms::owner_all);
    DesktopRoom room(user, 2, kBlock);
    ASSERT_TRUE(room.ready()) << room.problem();
    e2e::WebSite web(site, room.address(8), kWebPort);
    ASSERT_TRUE(web.ready()) << "the web site did not start";
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(room.toPanel(room.member(i))) << room.problem();
        ASSERT_TRUE(room.intoRoom(room.member(i))) << room.problem();
    }
    Member& captain = room.member(0);
    Member& other = room.member(1);
    const QString page = QString::fromStdString(web.root() + "follow.html");

    // The captain presses the panel's button: his window opens on its start page, his to lead.
    const QJsonObject opened = captain.client->call("wescort.open");
    ASSERT_TRUE(opened.value("ok").toBool()) << jsonLine(opened) << howItEnded(*captain.process);
    QJsonObject last;
    ASSERT_TRUE(captain.client->until("wescort.state", [&](const QJsonObject& s) {
        last = s;
        return s.value("visible").toBool() && s.value("leads").toBool() && !s.value("title").toString().isEmpty();
    })) << "the captain's Web Escort window did not show its start page: " << jsonLine(last)
        << howItEnded(*captain.process);

    const QJsonObject typed = captain.client->call("wescort.go", {{"url", page}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);
    for (Member* m : {&captain, &other}) {
        EXPECT_TRUE(m->client->until("wescort.state", [&](const QJsonObject& s) {
            last = s;
            return s.value("visible").toBool() && s.value("url").toString() == page &&
                   s.value("title").toString() == kTitle && s.value("text").toString().contains(kText);
        }, 120000)) << m->userId << "'s window does not show the captain's page: " << jsonLine(last);
    }
    EXPECT_FALSE(last.value("leads").toBool()) << "the other member may steer the captain's page";
    // The page is on the screen, drawn by the browser through the desktop's graphics.
    for (Member* m : {&captain, &other})
        EXPECT_TRUE(m->client->until("wescort.state", [&](const QJsonObject& s) {
            last = s;
            return s.value("pageColours").toInt() > 1;
        }, 30000)) << m->userId << "'s screen does not show the page: " << jsonLine(last);

    // Draw Mode: the captain's stroke shows on the other member's page of drawings.
    const QJsonObject drawing = captain.client->call("wescort.drawmode");
    ASSERT_TRUE(drawing.value("ok").toBool()) << jsonLine(drawing);
    ASSERT_TRUE(other.client->until("wescort.state", [&](const QJsonObject& s) {
        last = s;
        return s.value("drawMode").toBool();
    })) << "the other member's window did not enter Draw Mode: " << jsonLine(last);
    const QJsonObject pen = captain.client->call("wescort.tool", {{"text", "Pen Drawing"}});
    ASSERT_TRUE(pen.value("ok").toBool()) << jsonLine(pen);
    const QJsonObject drawn = captain.client->call("wescort.stroke", {{"x1", 60}, {"y1", 80}, {"x2", 300}, {"y2", 80}});
    ASSERT_TRUE(drawn.value("ok").toBool()) << jsonLine(drawn);
    EXPECT_TRUE(captain.client->until("wescort.state", {{"x", 180}, {"y", 80}}, opaque, 10000))
        << "the captain's stroke does not show on his own window";
    EXPECT_TRUE(other.client->until("wescort.state", {{"x", 180}, {"y", 80}}, [&](const QJsonObject& s) {
        last = s;
        return opaque(s);
    })) << "the captain's stroke does not show on the other member's window: " << jsonLine(last);
    EXPECT_FALSE(opaque(other.client->call("wescort.state", {{"x", 180}, {"y", 300}})))
        << "the drawing covers the page where nothing was drawn";
    ASSERT_TRUE(captain.client->call("wescort.drawmode").value("ok").toBool());
    EXPECT_TRUE(other.client->until("wescort.state", [&](const QJsonObject& s) {
        last = s;
        return !s.value("drawMode").toBool();
    })) << "Draw Mode did not end on the other member's window: " << jsonLine(last);

    // Each closes his window with its close box, the captain first, then leaves with Exit.
    for (Member* m : {&captain, &other}) {
        EXPECT_TRUE(m->client->call("wescort.close").value("ok").toBool()) << m->userId;
        EXPECT_TRUE(m->client->until("wescort.state", [](const QJsonObject& s) { return !s.value("open").toBool() || !s.value("visible").toBool(); }, 30000))
            << m->userId << "'s Web Escort window did not close";
    }
    for (Member* m : {&captain, &other}) {
        const QJsonObject pressed = m->client->call("panel.press", {{"tip", "Exit"}});
        EXPECT_TRUE(pressed.value("ok").toBool()) << jsonLine(pressed);
        EXPECT_EQ(m->process->waitForExit(30000), 0) << m->userId << "'s program did not end well after Exit";
    }
}

// Run by root, the escort's browser would have to run without its sandbox: the button says why
// it cannot, once, and the program goes on.
TEST(DesktopEscort, RunByRootTheEscortRefusesOnceAndTheProgramGoesOn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root is refused; these tests run as an ordinary user";
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock + 1, true);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();
    // The refusal is a box with a loop of its own: the button is pressed after the answer.
    const QJsonObject opened = m.client->call("panel.press", {{"tip", "Webescort"}});
    ASSERT_TRUE(opened.value("ok").toBool()) << jsonLine(opened) << howItEnded(*m.process);
    QJsonArray boxes;
    ASSERT_TRUE(m.client->until("messageboxes", [&](const QJsonObject& a) {
        boxes = a.value("boxes").toArray();
        return !boxes.isEmpty();
    }, 30000)) << "no refusal" << howItEnded(*m.process);
    EXPECT_EQ(boxes.size(), 1) << jsonLine(QJsonObject{{"boxes", boxes}});
    EXPECT_TRUE(boxes[0].toObject().value("text").toString().startsWith("The Web Escort cannot run as root"))
        << jsonLine(boxes[0].toObject());
    EXPECT_FALSE(m.client->call("wescort.state").value("open").toBool()) << "a browser opened as root";
    EXPECT_TRUE(m.client->call("window.close", {{"class", "QMessageBox"}}).value("ok").toBool());
    EXPECT_TRUE(m.client->until("messageboxes", [](const QJsonObject& a) { return a.value("boxes").toArray().isEmpty(); }, 30000));
    ASSERT_TRUE(m.client->call("panel.press", {{"tip", "Exit"}}).value("ok").toBool());
    EXPECT_EQ(m.process->waitForExit(30000), 0) << howItEnded(*m.process);
}

} // namespace
} // namespace kvo::desktop
