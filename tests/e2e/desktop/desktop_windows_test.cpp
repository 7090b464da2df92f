// Every kind of window the programs show, opened once on a real X server (Xvfb, xcb, the
// desktop's own graphics) by an ordinary user, looked at as the X server shows
// it, and closed: a fault of the real platform shows here first, not in a user's hands. kavuno's
// windows are read back from the screen by its control channel; Vistrelle's (the screen saver's
// settings and its slide show) by this test from the screen itself. Pictures are left in
// <build>/screenshots/desktop/ for people to look at.
#include "desktop_room.h"

#include "kvo/testing/screenshot.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <set>
#include <vector>
#include <thread>

namespace kvo::desktop {
namespace {

constexpr int kBlock = 233;

TEST(DesktopWindows, EveryWindowOfTheProgramOpensShowsAndCloses)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 1, kBlock);
    ASSERT_TRUE(room.ready()) << room.problem();
    Member& m = room.member(0);

    // The login window, then the announcement, as the user meets them.
    EXPECT_FALSE(shown(m, "CLoginWnd").isEmpty()) << "the login window:" << names(lookedAt(m)) << howItEnded(*m.process);
    ASSERT_EQ(test::typeLogin(*m.client, "m0", "pass"), "");
    EXPECT_FALSE(shown(m, "CAnnounceWnd").isEmpty()) << "the announcement:" << names(lookedAt(m)) << howItEnded(*m.process);
    // The main panel, the room list that opens with it and the notice over them.
    ASSERT_TRUE(room.toPanel(m)) << room.problem() << howItEnded(*m.process);
    EXPECT_FALSE(shown(m, "CMainPanelWnd").isEmpty()) << "the main panel:" << names(lookedAt(m));
    EXPECT_FALSE(shown(m, "CTopRoomListDlg").isEmpty()) << "the room list:" << names(lookedAt(m));
    // The one menu window that opens only outside a room.
    openEachMenuWindow(m, {{"Setting", "Select Max View Type..."}});
    // Into a room through the lists, where every button of the panel is there to press.
    ASSERT_TRUE(room.intoRoom(m)) << room.problem() << jsonLine(m.client->call("messageboxes"));
    // The room opens its user list (which stays while the member is in the room) and its chat
    // by itself.
    EXPECT_FALSE(shown(m, "CUserListDlg").isEmpty()) << "the user list did not show:" << names(lookedAt(m));
    EXPECT_FALSE(shown(m, "CTextBoxDlg").isEmpty()) << "the chat did not show:" << names(lookedAt(m));
    EXPECT_TRUE(m.client->call("window.close", {{"class", "CTextBoxDlg"}}).value("ok").toBool());
    EXPECT_TRUE(gone(m, "CTextBoxDlg")) << "the chat did not close:" << names(lookedAt(m));

    // Each window a button of the main panel opens: shown, then closed as its close box does.
    struct Opened {
        const char* button;
        const char* window;
    };
    const Opened windows[] = {
        {"Setting Audio", "Audio setting"},
        {"Whiteboard", "CDlgClbrBoard"},
        {"Webescort", "WebEscortDialog"},
    };
    for (const Opened& w : windows) {
        SCOPED_TRACE(w.button);
        const QJsonArray before = lookedAt(m);
        // Pressed once the panel offers the button: it knows of the room a moment after the
        // community does.
        QJsonObject pressed;
        m.client->until("panel.press", {{"tip", w.button}}, [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000,
                        &pressed);
        EXPECT_TRUE(pressed.value("ok").toBool()) << jsonLine(pressed) << jsonLine(m.client->call("messageboxes"));
        if (!pressed.value("ok").toBool())
            continue;
        const QJsonObject seen = shown(m, w.window);
        EXPECT_FALSE(seen.isEmpty()) << w.window << " did not show: before" << names(before) << "; now"
                                     << names(lookedAt(m)) << howItEnded(*m.process);
        if (seen.isEmpty())
            continue;
        EXPECT_TRUE(m.client->call("window.close", {{"class", seen.value("class")}}).value("ok").toBool());
        EXPECT_TRUE(gone(m, seen.value("class").toString())) << w.window << " did not close:" << names(lookedAt(m))
                                       << jsonLine(m.client->call("messageboxes"));
    }

    // Each window an item of the main panel's menu opens in a room.
    openEachMenuWindow(m, {
        {"Set Notify Sound for Friend..."},
        {"Friend List..."},
        {"Set Refuse Message..."},
        {"Mail Box..."},
        {"Send Mail..."},
        {"Send Message..."},
        {"Set Room Entrance Message..."},
        {"Record player..."},
        {"MIDI player..."},
        {"My Video", "Select Character..."},
        {"My Swivlet", "Control..."},
        {"My Swivlet", "Configuration..."},
        {"Setting", "Network..."},
        {"Setting", "Driver..."},
        {"Setting", "Format..."},
        {"Setting", "Source..."},
        {"Setting", "Set Video Frame Rate..."},
        {"Setting", "Audio..."},
        {"Setting", "Show Personal Info..."},
        {"Setting", "Update Personal Info..."},
        {"Setting", "Change Password..."},
        {"Setting", "Set Max Record Time..."},
        {"Help", "About..."},
    });
    // Exit from the panel ends the program well.
    ASSERT_TRUE(m.client->call("panel.press", {{"tip", "Exit"}}).value("ok").toBool());
    EXPECT_EQ(m.process->waitForExit(30000), 0) << howItEnded(*m.process);
}

TEST(DesktopWindows, EveryWindowOfAPeersPaneOpensShowsAndCloses)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 2, kBlock + 1);
    ASSERT_TRUE(room.ready()) << room.problem();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(room.toPanel(room.member(i))) << room.problem();
        ASSERT_TRUE(room.intoRoom(room.member(i))) << room.problem();
    }
    Member& m = room.member(0);
    const int slot = connectedSlot(m, room.member(1));
    ASSERT_GE(slot, 0) << "the peer never connected";
    // The pane enlarges only a video whose size is known, which its first picture tells.
    ASSERT_TRUE(m.client->until("video.size", {{"slot", slot}},
                                [](const QJsonObject& r) { return r.value("width").toInt() > 0; }, 30000))
        << "the peer's video never came";

    openEachMenuWindow(m,
                       {
                           {"Show Communication Status..."},
                           {"Enlarge This Window"},
                           {"File Transfer..."},
                           {"Presentation File Transfer..."},
                           {"Start Recording..."},
                           {"Connect to Swivlet..."},
                       },
                       {{"slot", slot}});

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(room.member(i).client->call("panel.press", {{"tip", "Exit"}}).value("ok").toBool());
        EXPECT_EQ(room.member(i).process->waitForExit(30000), 0) << howItEnded(*room.member(i).process);
    }
}

// Three members as each sees the room on a desktop of his own: the captain and a member in the
// room, the captain's friend in the lobby. The captain invites the friend from his Friend List and
// the friend accepts: then each Users list holds all three, each member is connected to the other
// two, the captain's line on the whiteboard opens the board on the others' screens, and each
// member's chat line shows on every chat after its sender's name.
TEST(DesktopWindows, ARoomOfThreeSeesOneAnotherAfterAnAcceptedInvitation)
{
    constexpr const char* kFriendPanel = "16054";
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    DesktopRoom room(user, 3, kBlock + 2, false, {{0, 2}});
    ASSERT_TRUE(room.ready()) << room.problem();
    const std::vector<Member*> all = room.everyoneToPanel();
    ASSERT_FALSE(all.empty()) << room.problem();
    Member& captain = room.member(0);
    Member& invited = room.member(2);
    for (Member* m : {&captain, &room.member(1)})
        ASSERT_TRUE(room.intoRoom(*m)) << room.problem();
    ASSERT_EQ(test::enterTopRoom(*invited.client), "");

    // The captain invites his friend from the Friend List, as a user does, and the friend accepts.
    const auto answer = [](Member& m, const char* button, const QString& text) {
        return m.client->until("box.answer", {{"text", text}, {"button", button}},
                               [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000);
    };
    ASSERT_EQ(test::chooseFromMenu(*captain.client, "menu.open", {{"panel", true}}, {"Friend List..."}, 30000), "")
        << "the Friend List did not open: " << jsonLine(captain.client->call("messageboxes"));
    EXPECT_FALSE(shown(captain, "CFriendListDlg").isEmpty()) << "the Friend List:" << names(lookedAt(captain));
    ASSERT_EQ(test::chooseFromMenu(*captain.client, "list.menu", {{"panel", kFriendPanel}, {"text", "m2"}}, {"Invite..."},
                                   30000),
              "")
        << "Invite... was not chosen on m2's row: " << jsonLine(captain.client->call("list.rows", {{"panel", kFriendPanel}}));
    ASSERT_TRUE(answer(captain, "yes", "Will you invite (m2) to your room?"))
        << "the captain was not asked: " << jsonLine(captain.client->call("messageboxes"));
    ASSERT_TRUE(answer(invited, "yes", "(m0) invites you. Will you accept?"))
        << "m2 was not invited: " << jsonLine(invited.client->call("messageboxes"));

    // Every Users list holds all three, and every member is connected to the other two.
    const std::set<std::string> everyone{"m0", "m1", "m2"};
    everyListHolds(all, everyone, 30000);
    ASSERT_FALSE(HasFailure());
    for (Member* m : all)
        for (Member* peer : all) {
            if (peer == m)
                continue;
            ASSERT_GE(connectedSlot(*m, *peer), 0) << m->userId << " is not connected to " << peer->userId << ": "
                                                   << jsonLine(m->client->call("panes"));
        }

    // The captain's line opens the board on every screen, and every board shows it.
    ASSERT_TRUE(captain.client->call("board.open").value("ok").toBool());
    ASSERT_TRUE(captain.client->call("board.tool", {{"tool", "Draw Line"}}).value("ok").toBool());
    const QString red = "#ff0000";
    ASSERT_TRUE(captain.client->call("board.colour", {{"colour", red}}).value("ok").toBool());
    ASSERT_TRUE(captain.client->call("board.drag", {{"points", QJsonArray{QJsonArray{40, 40}, QJsonArray{200, 120}}}})
                    .value("ok")
                    .toBool());
    for (Member* m : all) {
        EXPECT_FALSE(shown(*m, "CDlgClbrBoard").isEmpty()) << "the board did not show on " << m->userId << "'s screen:"
                                                           << names(lookedAt(*m));
        QJsonObject board;
        EXPECT_TRUE(m->client->until("board.state", {{"count", QJsonArray{red}}}, [](const QJsonObject& s) {
            return s.value("open").toBool() && s.value("counts").toArray().at(0).toInt() > 0;
        }, 30000, &board)) << m->userId << "'s board does not show the line: " << jsonLine(board);
    }
    // Each closes the board without saving the line.
    for (Member* m : all) {
        EXPECT_TRUE(m->client->call("window.close", {{"class", "CDlgClbrBoard"}}).value("ok").toBool()) << m->userId;
        EXPECT_TRUE(m->client->until("question.answer", {{"kind", ""}, {"button", "no"}},
                                     [](const QJsonObject& a) { return a.value("ok").toBool(); }, 30000))
            << m->userId << "'s board did not ask whether to save the line";
        EXPECT_TRUE(gone(*m, "CDlgClbrBoard")) << m->userId << "'s board did not close:" << names(lookedAt(*m));
    }

    // Each member says a line; every chat shows the three, each after its sender's header.
    const auto said = [](const Member& m) { return QString::fromStdString("Hello from " + m.userId + " 7Rk"); };
    for (Member* m : all) {
        const QJsonObject typed = m->client->call("chat.type", {{"text", said(*m)}, {"enter", true}});
        ASSERT_TRUE(typed.value("ok").toBool()) << m->userId << ": " << jsonLine(typed);
    }
    for (Member* viewer : all) {
        QJsonObject chat;
        const bool allShown = viewer->client->until("chat.find", {{"text", ""}}, [&](const QJsonObject& a) {
            // A line shows after its sender's header: "m1 says [ time ]Hello from m1 ...".
            int under = 0;
            for (Member* sender : all)
                for (const QJsonValue& paragraph : a.value("found").toArray()) {
                    const QString text = paragraph.toObject().value("text").toString();
                    if (text.startsWith(QString::fromStdString(sender->userId) + " says [ ") && text.endsWith(said(*sender))) {
                        ++under;
                        break;
                    }
                }
            return under == 3;
        }, 60000, &chat);
        EXPECT_TRUE(allShown) << viewer->userId << "'s chat does not show each line after its sender's name: " << jsonLine(chat);
    }

    // What each member sees: the main panel, the Users list and the chat, read back from the
    // screen.
    for (Member* m : all)
        for (const char* window : {"CMainPanelWnd", "CUserListDlg", "CTextBoxDlg"})
            EXPECT_FALSE(shown(*m, window).isEmpty()) << window << " does not show on " << m->userId << "'s screen:"
                                                       << names(lookedAt(*m));

    for (Member* m : all) {
        ASSERT_TRUE(m->client->call("panel.press", {{"tip", "Exit"}}).value("ok").toBool()) << m->userId;
        EXPECT_EQ(m->process->waitForExit(30000), 0) << m->userId << howItEnded(*m->process);
    }
}

// The screen as the X server shows it, read by this test's own connection to the display.
class Screen {
public:
    explicit Screen(const std::string& display)
    {
        qputenv("DISPLAY", QByteArray::fromStdString(display));
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "desktop_windows";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QGuiApplication>(argc, argv);
    }
    // How many colours the screen shows (the bare root window shows one).
    int colours(const QString& saveAs = {})
    {
        const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (!saveAs.isEmpty())
            picture.save(saveAs);
        std::set<QRgb> seen;
        for (int y = 0; y < picture.height() && seen.size() < 1000; y += 2)
            for (int x = 0; x < picture.width() && seen.size() < 1000; x += 2)
                seen.insert(picture.pixel(x, y));
        return static_cast<int>(seen.size());
    }
    bool showsMoreThan(int colours, const QString& saveAs)
    {
        const auto deadline = std::chrono::steady_clock::now() + kvo::test::scaledWait(30000);
        while (std::chrono::steady_clock::now() < deadline) {
            if (this->colours() > colours) {
                this->colours(saveAs);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

private:
    std::unique_ptr<QGuiApplication> app_;
};

TEST(DesktopWindows, TheScreenSaversSettingsAndSlideShowOpenShowAndClose)
{
    DesktopUser user;
    ASSERT_TRUE(user.problem().empty()) << user.problem();
    const std::string home = user.makeHome("saver");
    {
        const std::string pictures = home + "/pics";
        std::filesystem::create_directories(pictures);
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            QImage image(320, 240, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, qRgb(x % 256, y % 256, name[0] * 2 % 256));
            image.save(QString::fromStdString(pictures + "/" + name));
        }
        std::filesystem::create_directories(home + "/.config/Ombrelis");
        std::ofstream(home + "/.config/Ombrelis/Vistrelle.conf")
            << "[Settings]\nDelay=1\n[Paths]\nCount=1\nPath0=" << pictures << "\n";
        user.handOver(home);
    }
    Screen screen(user.display());
    const int bare = screen.colours();
    const std::map<std::string, std::string> env{{"XDG_STATE_HOME", home + "/.local/state"},
                                                 {"KVO_SAVER_GRABS", home + "/tmp"}};

    // The settings, as the desktop's screen saver settings open them.
    {
        auto saver = user.start("Vistrelle", {}, "libkvo_saver_control.so", home, env);
        EXPECT_TRUE(screen.showsMoreThan(bare, kvo::test::screenshotPath("desktop/vistrelle-settings.png")))
            << "the settings show nothing" << howItEnded(*saver);
        saver->send("close");
        EXPECT_EQ(saver->waitForExit(20000), 0) << "the settings did not close" << howItEnded(*saver);
    }
    // The slide show, as the desktop starts it; a key ends it.
    {
        auto saver = user.start("Vistrelle", {"/s"}, "libkvo_saver_control.so", home, env);
        for (int picture = 0; picture < 2; ++picture)
            EXPECT_TRUE(saver->waitFor(kvo::test::isEvent("shown"), 30000).has_value()) << "no picture shown" << howItEnded(*saver);
        EXPECT_TRUE(screen.showsMoreThan(bare, kvo::test::screenshotPath("desktop/vistrelle-slide-show.png")))
            << "the slide show shows nothing" << howItEnded(*saver);
        saver->send("key q");
        EXPECT_TRUE(saver->waitFor(kvo::test::isEvent("done"), 10000).has_value());
        EXPECT_EQ(saver->finish(20000), 0) << "the slide show did not end";
    }
}

} // namespace
} // namespace kvo::desktop
