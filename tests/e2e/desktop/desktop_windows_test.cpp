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
        const QJsonObject pressed = m.client->call("panel.press", {{"tip", w.button}});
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
