// What a newcomer sees of two real programs on one desktop, as the demo starts them: each
// program's login window where the desktop put it; the announcement of the one that logs in
// opens where its own login window stood, not over the other's; Top Rooms opens clear of the
// video panes; a second copy of the same user is told in this system's terms how to find the
// first. The screen is a 1920 x 1080 offscreen one; pictures of it are left in
// <build>/screenshots/ for people to look at.
#include "child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace kvo::e2e {
namespace {

std::string buildDir()
{
    const char* build = std::getenv("KVO_TEST_BUILD_DIR");
    return build ? build : ".";
}

class Program {
public:
    Program(const std::string& home, const std::string& runtime, const std::string& screens, const std::string& bind)
    {
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        process_ = std::make_unique<ChildProcess>(
            "kavuno", std::vector<std::string>{},
            std::map<std::string, std::string>{{"QT_QPA_PLATFORM", "offscreen:configfile=" + screens},
                                               {"HOME", home},
                                               {"KAVUNO_HOME", home},
                                               {"XDG_RUNTIME_DIR", runtime},
                                               {"XDG_CONFIG_HOME", home + "/.config"},
                                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/no-bus"},
                                               {"KAVUNO_BIND_ADDRESS", bind},
                                               {"KAVUNO_VIDEO_BACKEND", "virtual"},
                                               {"KAVUNO_WAVE_BACKEND", "virtual"},
                                               {"KAVUNO_WAVE_SPEAKER", home + "/speaker.wav"},
                                               {"KAVUNO_MIDI_OUT", "record:" + home + "/midi.txt"},
                                               {"LD_PRELOAD", buildDir() + "/lib/libkvo_program_control.so"}});
    }
    bool started() { return process_->waitFor([](const QJsonObject& l) { return l.value("event") == "control"; }, 30000).has_value(); }
    QJsonObject call(const std::string& command, QJsonObject arguments = {})
    {
        const int id = nextId_++;
        arguments.insert("id", id);
        arguments.insert("cmd", QString::fromStdString(command));
        process_->send(QJsonDocument(arguments).toJson(QJsonDocument::Compact).toStdString());
        const auto reply =
            process_->waitFor([id](const QJsonObject& line) { return line.value("reply").toInt(-1) == id; }, 20000);
        return reply ? *reply : QJsonObject{{"ok", false}, {"error", "no answer to " + QString::fromStdString(command)}};
    }
    // Asks until done says yes, within a bound.
    bool until(const std::string& command, const std::function<bool(const QJsonObject&)>& done, int timeoutMs = 60000)
    {
        const auto deadline = std::chrono::steady_clock::now() + scaledWait(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done(call(command)))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The frame of the first visible window of that class, or an empty rectangle.
    QRect window(const QString& className)
    {
        for (const QJsonValue& v : call("placement").value("windows").toArray()) {
            const QJsonObject w = v.toObject();
            if (w.value("class").toString() == className)
                return QRect(w.value("x").toInt(), w.value("y").toInt(), w.value("w").toInt(), w.value("h").toInt());
        }
        return {};
    }
    void screenshot(const std::string& name)
    {
        EXPECT_TRUE(call("screen", {{"path", kvo::test::screenshotPath(QString::fromStdString(name))}}).value("ok").toBool());
    }
    ChildProcess& process() { return *process_; }

private:
    std::unique_ptr<ChildProcess> process_;
    int nextId_ = 1;
};

std::string rectText(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

TEST(ProgramWindows, TwoProgramsOnOneDesktopKeepTheirWindowsClearOfEachOther)
{
    const std::string preload = buildDir() + "/lib/libkvo_program_control.so";
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    kvo::test::TempDir root;
    fake::FakeDirectory server;
    fake::CommunityDirectory directory(server);
    directory.seedDemo();
    directory.addUser("ann", "tea", "Ann");
    directory.addUser("bob", "jazz", "Bob");
    ::setenv("KAVUNO_BIND_ADDRESS", "127.47.0.1", 1);
    ASSERT_TRUE(server.start("127.47.0.1:0"));

    const std::string screens = root.file("screens.json");
    std::ofstream(screens) << R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": 1920, "height": 1080,)"
                           << R"( "logicalDpi": 96, "logicalDpiX": 96, "logicalDpiY": 96}]})";
    auto makeHome = [&](const std::string& user) {
        const std::string home = root.file(user);
        std::filesystem::create_directories(home + "/system/config");
        std::ofstream(home + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server.address() << "\n";
        std::ofstream(home + "/system/config/kavuno_user.ini") << "[User Info-kavuno]\nThresholdNoticeShown=1\n";
        return home;
    };
    const std::string annHome = makeHome("ann"), bobHome = makeHome("bob");
    Program ann(annHome, annHome + "/run", screens, "127.47.0.2");
    Program bob(bobHome, bobHome + "/run", screens, "127.47.0.3");
    ASSERT_TRUE(ann.started());
    ASSERT_TRUE(bob.started());
    auto has = [](const char* key) { return [key](const QJsonObject& r) { return r.value(key).toBool(); }; };
    ASSERT_TRUE(ann.until("status", has("login")));
    ASSERT_TRUE(bob.until("status", has("login")));

    // The desktop puts each login window at a place of its own, as the demo asks of its first
    // and third clients: Bob's where a centred announcement would cover it.
    ASSERT_TRUE(ann.call("window.move", {{"class", "CLoginWnd"}, {"x", 40}, {"y", 40}}).value("ok").toBool());
    ASSERT_TRUE(bob.call("window.move", {{"class", "CLoginWnd"}, {"x", 880}, {"y", 160}}).value("ok").toBool());
    const QRect annLogin = ann.window("CLoginWnd");
    const QRect bobLogin = bob.window("CLoginWnd");
    ASSERT_FALSE(annLogin.isEmpty());
    ASSERT_FALSE(bobLogin.isEmpty());

    // A second copy of Ann is refused with a box that speaks of this system.
    {
        Program second(annHome, annHome + "/run", screens, "127.47.0.4");
        ASSERT_TRUE(second.started());
        QJsonArray boxes;
        ASSERT_TRUE(second.until("messageboxes", [&](const QJsonObject& r) {
            boxes = r.value("boxes").toArray();
            return !boxes.isEmpty();
        }));
        const std::string text = boxes[0].toObject().value("text").toString().toStdString();
        EXPECT_EQ(text.rfind("It seems kavuno has been running already. If not, it is probably still alive internally due "
                             "to abnormal close at the previous run. ", 0),
                  0u)
            << text;
        EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
        EXPECT_NE(text.find("pgrep -a kavuno"), std::string::npos) << text;
        second.process().kill9();
    }

    // Ann logs in: her announcement takes her login window's place and leaves Bob's uncovered.
    ASSERT_TRUE(ann.call("login", {{"user", "ann"}, {"password", "tea"}}).value("ok").toBool());
    ASSERT_TRUE(ann.until("status", has("announcement")));
    const QRect announcement = ann.window("CAnnounceWnd");
    ASSERT_FALSE(announcement.isEmpty());
    ann.screenshot("program_windows_announcement_ann.png");
    bob.screenshot("program_windows_login_bob.png");
    EXPECT_FALSE(announcement.intersects(bobLogin)) << rectText(announcement) << " over " << rectText(bobLogin);
    EXPECT_TRUE(announcement.contains(annLogin.center())) << rectText(announcement);

    // Then the main panel, and Top Rooms clear of its video panes.
    ASSERT_TRUE(ann.call("announcement.close").value("ok").toBool());
    ASSERT_TRUE(ann.until("status", has("panel")));
    QRect topRooms;
    ASSERT_TRUE(ann.until("placement", [&](const QJsonObject&) { return !(topRooms = ann.window("CTopRoomListDlg")).isEmpty(); }));
    const QJsonObject placed = ann.call("placement");
    const QJsonArray panes = placed.value("panes").toArray();
    ann.screenshot("program_windows_top_rooms_ann.png");
    ASSERT_FALSE(panes.isEmpty()) << QJsonDocument(placed).toJson().toStdString();
    for (const QJsonValue& v : panes) {
        const QJsonObject p = v.toObject();
        const QRect pane(p.value("x").toInt(), p.value("y").toInt(), p.value("w").toInt(), p.value("h").toInt());
        EXPECT_FALSE(topRooms.intersects(pane)) << rectText(topRooms) << " over the pane at " << rectText(pane);
    }
    EXPECT_FALSE(topRooms.intersects(ann.window("CMainPanelWnd"))) << rectText(topRooms);

    ann.process().kill9();
    bob.process().kill9();
    server.stop();
}

} // namespace
} // namespace kvo::e2e
