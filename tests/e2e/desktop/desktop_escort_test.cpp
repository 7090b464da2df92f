// The Web Escort as an ordinary user meets it on a desktop: two real programs run by a user who
// is not root, on a real X server, under xcb and the desktop's own
// graphics, in one room. The room's captain opens the escort with the main panel's button and
// opens a page of a small site on loopback; the other member's window follows it; the captain's
// stroke in Draw Mode shows on the other's; both close their windows; the captain's other windows
// (menus, file and print dialogs, lists, pickers) then draw at once; both leave with the panel's
// Exit button, and each program ends with status 0. Run by root, the escort refuses once.
#include "desktop_room.h"
#include "web_site.h"

#include "kvo/testing/child_process.h"
#include "kvo/testing/scoped_env.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <vector>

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
    // The captain opens the escort for a member who is there: a page is sent to the members
    // connected when it is opened, not to those who come later.
    const int slot = connectedSlot(captain, other);
    ASSERT_GE(slot, 0) << "the other member never connected to the captain";
    ASSERT_GE(connectedSlot(other, captain), 0) << "the captain never connected to the other member";
    const QString page = QString::fromStdString(web.root() + "follow.html");

    // The captain presses the panel's button, once the panel offers it (it knows of the room a
    // moment after the community does): his window opens on its start page, his to lead.
    QJsonObject opened;
    ASSERT_TRUE(captain.client->until("wescort.open", [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000,
                                      &opened))
        << jsonLine(opened) << howItEnded(*captain.process);
    QJsonObject last;
    ASSERT_TRUE(captain.client->until("wescort.state", [&](const QJsonObject& s) {
        last = s;
        return s.value("visible").toBool() && s.value("leads").toBool() && !s.value("title").toString().isEmpty();
    })) << "the captain's Web Escort window did not show its start page: " << jsonLine(last)
        << howItEnded(*captain.process);
    const std::vector<pid_t> startPageProcesses = kvo::test::pageProcessesBelow(captain.process->pid());
    EXPECT_EQ(startPageProcesses.size(), 1u);

    const QJsonObject typed = captain.client->call("wescort.go", {{"url", page}});
    ASSERT_TRUE(typed.value("ok").toBool()) << jsonLine(typed);
    for (Member* m : {&captain, &other}) {
        EXPECT_TRUE(m->client->until("wescort.state", [&](const QJsonObject& s) {
            last = s;
            return s.value("visible").toBool() && s.value("url").toString() == page &&
                   s.value("title").toString() == kTitle && s.value("text").toString().contains(kText);
        }, 120000)) << m->userId << "'s window does not show the captain's page: " << jsonLine(last)
                     << "; its panes: " << jsonLine(m->client->call("panes"))
                     << "; its boxes: " << jsonLine(m->client->call("messageboxes"));
    }
    EXPECT_FALSE(last.value("leads").toBool()) << "the other member may steer the captain's page";
    // From his start page (a file) to the web, the captain's window kept its page's process, in
    // its sandbox as the engine runs for an ordinary user.
    EXPECT_EQ(kvo::test::pageProcessesBelow(captain.process->pid()), startPageProcesses);
    EXPECT_EQ(kvo::test::pageProcessesBelow(other.process->pid()).size(), 1u);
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
    // The captain's program has led the escort: its other windows draw as soon as they open, as
    // they do in a program that never opened it. Each is read back from the screen.
    const auto opens = [&](const char* command, const QJsonObject& arguments) {
        return [&captain, command, arguments] {
            const QJsonObject answer = captain.client->call(command, arguments);
            EXPECT_TRUE(answer.value("ok").toBool()) << command << ": " << jsonLine(answer);
            return answer.value("ok").toBool();
        };
    };
    ASSERT_TRUE(captain.client->call("board.open").value("ok").toBool());
    EXPECT_FALSE(shown(captain, "CDlgClbrBoard").isEmpty()) << "the board:" << names(lookedAt(captain));
    // A line, so that the board has something to save.
    ASSERT_TRUE(captain.client->call("board.tool", {{"tool", "Draw Line"}}).value("ok").toBool());
    ASSERT_TRUE(captain.client->call("board.drag", {{"points", QJsonArray{QJsonArray{40, 40}, QJsonArray{200, 120}}}})
                    .value("ok")
                    .toBool());
    const struct {
        const char* what;
        const char* command;
        QJsonObject arguments;
    } windows[] = {
        {"the board's File menu", "menubar.open", {{"class", "CDlgClbrBoard"}, {"menu", "File"}}},
        {"the board's Save dialog", "board.tool", {{"tool", "Save"}}},
        {"the board's Print dialog", "board.tool", {{"tool", "Printing."}}},
        {"the chat's emoticon picker", "chat.emoticon", {}},
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        opensShowsAndCloses(captain, opens(w.command, w.arguments));
    }
    // Closed without saving the line.
    EXPECT_TRUE(captain.client->call("window.close", {{"class", "CDlgClbrBoard"}}).value("ok").toBool());
    EXPECT_TRUE(captain.client->until("question.answer", {{"kind", ""}, {"button", "no"}},
                                      [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
        << "the board did not ask whether to save its line";
    EXPECT_TRUE(gone(captain, "CDlgClbrBoard")) << "the board did not close:" << names(lookedAt(captain));
    // The other member's board opened with the captain's line: closed without saving it too.
    EXPECT_FALSE(shown(other, "CDlgClbrBoard").isEmpty()) << "the line did not reach the other member's board";
    EXPECT_TRUE(other.client->call("window.close", {{"class", "CDlgClbrBoard"}}).value("ok").toBool());
    EXPECT_TRUE(other.client->until("question.answer", {{"kind", ""}, {"button", "no"}},
                                    [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
        << "the other member's board did not ask whether to save the line";
    openEachMenuWindow(captain, {{"Friend List..."}});
    openEachMenuWindow(captain, {{"Start Recording..."}}, {{"slot", slot}});
    // The escort's own menu, on a window opened anew.
    ASSERT_TRUE(captain.client->call("wescort.open").value("ok").toBool());
    EXPECT_FALSE(shown(captain, "WebEscortDialog").isEmpty()) << "the escort did not open again:" << names(lookedAt(captain));
    {
        SCOPED_TRACE("the escort's File menu");
        opensShowsAndCloses(captain, opens("menubar.open", {{"class", "WebEscortDialog"}, {"menu", "File"}}));
    }
    EXPECT_TRUE(captain.client->call("wescort.close").value("ok").toBool());
    EXPECT_TRUE(gone(captain, "WebEscortDialog")) << "the escort did not close again";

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
    // The test program's own say is not the user's: the program still runs with its sandbox, and
    // the test program keeps its variables.
    kvo::test::ScopedEnv noSandbox("QTWEBENGINE_DISABLE_SANDBOX", "1");
    kvo::test::ScopedEnv platform("QT_QPA_PLATFORM", "offscreen");
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    EXPECT_STREQ(std::getenv("QT_QPA_PLATFORM"), "offscreen");
    DesktopRoom room(user, 1, kBlock + 1, true);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);
    ASSERT_TRUE(room.toPanel(m)) << room.problem();
    ASSERT_TRUE(room.intoRoom(m)) << room.problem();
    // The refusal is a box with a loop of its own: the button is pressed after the answer, once
    // the panel offers it.
    QJsonObject opened;
    ASSERT_TRUE(m.client->until("panel.press", {{"tip", "Webescort"}}, [](const QJsonObject& a) { return a.value("ok").toBool(); },
                                30000, &opened))
        << jsonLine(opened) << howItEnded(*m.process);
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
