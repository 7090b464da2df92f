// Where the real program's windows open on an offscreen desktop of a given size: each window at
// the place its design gives it, whether the windows it may cover are open or not (overlaps
// between them are part of the design; the program never moves a window away from its place).
// A second copy of the same user is told in this system's terms how to find the first. Pictures
// of the screen are left in <build>/screenshots/ for people to look at.
#include "kvo/testing/child_process.h"
#include "fake_community.h"
#include "fake_directory.h"

#include "kvo/testing/loopback.h"
#include "kvo/testing/program_client.h"
#include "kvo/testing/program_steps.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using kvo::test::has;
using kvo::test::ProgramClient;

std::string rectText(const QRect& r)
{
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// The frame of the first visible window of that class, or an empty rectangle.
QRect window(ProgramClient& program, const QString& className)
{
    for (const QJsonValue& v : program.call("placement").value("windows").toArray()) {
        const QJsonObject w = v.toObject();
        if (w.value("class").toString() == className)
            return QRect(w.value("x").toInt(), w.value("y").toInt(), w.value("w").toInt(), w.value("h").toInt());
    }
    return {};
}

// Waits until a window of that class is visible; its frame, or an empty rectangle.
QRect windowOnceOpen(ProgramClient& program, const QString& className)
{
    QRect frame;
    program.until("placement", [&](const QJsonObject&) { return !(frame = window(program, className)).isEmpty(); }, 30000);
    return frame;
}

void screenshot(ProgramClient& program, const std::string& name)
{
    EXPECT_TRUE(program.call("screen", {{"path", kvo::test::screenshotPath(QString::fromStdString(name))}}).value("ok").toBool());
}

// An offscreen desktop of one screen and the directory fake with the demo's rooms, and a home
// for each user.
class Desktop {
public:
    Desktop(int width, int height, const std::string& bindAddress)
    {
        directory_.seedDemo();
        directory_.addUser("ann", "tea", "Ann");
        ::setenv("KAVUNO_BIND_ADDRESS", bindAddress.c_str(), 1);
        started_ = server_.start(bindAddress + ":0");
        screens_ = root_.file("screens.json");
        std::ofstream(screens_) << R"({"screens": [{"name": "desk", "x": 0, "y": 0, "width": )" << width
                                << R"(, "height": )" << height
                                << R"(, "logicalDpi": 96, "logicalDpiX": 96, "logicalDpiY": 96}]})";
    }
    ~Desktop() { server_.stop(); }
    bool started() const { return started_; }

    std::string home(const std::string& user)
    {
        const std::string home = root_.file(user);
        std::filesystem::create_directories(home + "/system/config");
        std::ofstream(home + "/system/config/kavuno_server.ini") << "[Init]\nserver 1=Fake," << server_.address() << "\n";
        return home;
    }

    std::unique_ptr<ChildProcess> start(const std::string& home, const std::string& bind)
    {
        std::map<std::string, std::string> env = kvo::test::programEnvironment(home, bind);
        env["QT_QPA_PLATFORM"] = "offscreen:configfile=" + screens_;
        env["KAVUNO_WAVE_SPEAKER"] = home + "/speaker.wav";
        return std::make_unique<ChildProcess>("kavuno", std::vector<std::string>{}, env);
    }

private:
    kvo::test::TempDir root_;
    fake::FakeDirectory server_;
    fake::CommunityDirectory directory_{server_};
    std::string screens_;
    bool started_ = false;
};

// Where each window's design places it on a work area of w by h (the offscreen screen has no
// panels, so the work area is the whole screen), given its size where the size is its
// picture's. Integer division throughout, as the design has it.
struct Place {
    const char* window;
    std::function<QRect(int w, int h, QSize size)> at;
};

const Place kLogin{"CLoginWnd", [](int w, int h, QSize s) { return QRect(QPoint((w - s.width()) / 2, (h - s.height()) / 2), s); }};
const Place kAnnouncement{"CAnnounceWnd",
                          [](int w, int h, QSize s) { return QRect(QPoint((w - s.width()) / 2, (h - s.height()) / 2), s); }};
const Place kMainPanel{"CMainPanelWnd", [](int w, int, QSize s) { return QRect(QPoint((w - s.width()) / 2, 0), s); }};
const Place kChat{"CTextBoxDlg", [](int w, int h, QSize) { return QRect((w - 460) / 10 + 460, h - (h / 20) * 9, 460, 300); }};
// Placed by its top-left corner; its frame is drawn around the 800 by 600 the board asks for.
const Place kBoard{"CDlgClbrBoard", [](int, int, QSize s) { return QRect(QPoint(0, 0), s); }};
// Three top rooms: the short list's height.
const Place kTopRooms{"CTopRoomListDlg", [](int w, int h, QSize) { return QRect((w - 330) / 2, h - (h / 20) * 13, 330, 250); }};
const Place kUsers{"CUserListDlg", [](int w, int h, QSize) { return QRect((w - 400) / 10, h - (h / 20) * 9, 400, 300); }};
const Place kRooms{"CRoomListDlg", [](int w, int h, QSize) { return QRect((w - 400) / 10 + 400, h - (h / 20) * 9, 400, 300); }};

struct Screen {
    int width, height;
    // Whether the windows already open stay where they are (and so under the new window's
    // place) or are first moved off the screen, as if closed.
    bool crowded;
};

void PrintTo(const Screen& s, std::ostream* out)
{
    *out << s.width << "x" << s.height << (s.crowded ? " with other windows open" : " alone");
}

std::string nameOf(const ::testing::TestParamInfo<Screen>& info)
{
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
           (info.param.crowded ? "WithOtherWindowsOpen" : "Alone");
}

class ProgramWindowPlaces : public ::testing::TestWithParam<Screen> {
protected:
    // Every visible window of the program other than those named, moved far off the screen.
    void clearTheWay(ProgramClient& program, const std::vector<QString>& keep = {})
    {
        if (GetParam().crowded)
            return;
        for (const QJsonValue& v : program.call("placement").value("windows").toArray()) {
            const QString name = v.toObject().value("class").toString();
            if (std::find(keep.begin(), keep.end(), name) != keep.end())
                continue;
            // A window that closed by itself meanwhile (the wait window) is out of the way too.
            const QJsonObject moved = program.call("window.move", {{"class", name}, {"x", -10000}, {"y", -10000}});
            EXPECT_TRUE(moved.value("ok").toBool() || moved.value("error").toString() == "no window " + name)
                << name.toStdString() << " did not move: " << jsonLine(moved);
        }
    }
    // The window's frame is its place on this screen; lists what else was open under it.
    void expectAtItsPlace(ProgramClient& program, const Place& place)
    {
        const Screen s = GetParam();
        const QRect got = windowOnceOpen(program, place.window);
        ASSERT_FALSE(got.isEmpty()) << place.window << " did not open";
        const QRect want = place.at(s.width, s.height, got.size());
        std::string under;
        for (const QJsonValue& v : program.call("placement").value("windows").toArray()) {
            const QJsonObject o = v.toObject();
            const QRect other(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(), o.value("h").toInt());
            if (o.value("class").toString() != place.window && other.intersects(want))
                under += " " + o.value("class").toString().toStdString();
        }
        std::printf("%dx%d %s: %s at %s, its place %s;%s\n", s.width, s.height, s.crowded ? "crowded" : "alone",
                    place.window, rectText(got).c_str(), rectText(want).c_str(),
                    under.empty() ? " nothing under it" : (" over" + under).c_str());
        EXPECT_EQ(got, want) << place.window << " at " << rectText(got) << ", its place " << rectText(want)
                             << (under.empty() ? "" : ", over" + under);
    }
};

TEST_P(ProgramWindowPlaces, EachWindowOpensAtItsOwnPlace)
{
    const Screen s = GetParam();
    const std::string preload = kvo::test::testBuildDir() + "/lib/libkvo_program_control.so";
    ASSERT_TRUE(std::filesystem::exists(preload)) << preload;
    Desktop desktop(s.width, s.height, kvo::test::loopbackAddress(47, 1));
    ASSERT_TRUE(desktop.started());
    const std::string home = desktop.home("ann");
    auto process = desktop.start(home, kvo::test::loopbackAddress(47, 2));
    ProgramClient ann(*process);
    ASSERT_TRUE(ann.started());
    ASSERT_TRUE(ann.until("status", has("login")));
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kLogin));

    // The chat window and the board opened before the login, over the login window (or alone).
    clearTheWay(ann);
    ASSERT_TRUE(ann.call("chat.open").value("ok").toBool());
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kChat));
    clearTheWay(ann);
    ASSERT_TRUE(ann.call("board.open").value("ok").toBool());
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kBoard));

    // The announcement, where the chat window and the board may stand.
    clearTheWay(ann, {"CLoginWnd"});
    ASSERT_EQ(typeLogin(ann, "ann", "tea"), "");
    ASSERT_TRUE(ann.until("status", has("announcement")));
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kAnnouncement));
    screenshot(ann, "program_windows_announcement_" + nameOf({s, 0u}) + ".png");

    // The main panel and Top Rooms, which the design puts over it.
    clearTheWay(ann, {"CAnnounceWnd"});
    ASSERT_EQ(closeAnnouncement(ann), "");
    ASSERT_EQ(waitForPanel(ann), "");
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kMainPanel));
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kTopRooms));
    screenshot(ann, "program_windows_top_rooms_" + nameOf({s, 0u}) + ".png");

    // Into a top room: the people and room lists side by side.
    clearTheWay(ann, {"CTopRoomListDlg"});
    ASSERT_EQ(enterTopRoom(ann, "Lobby"), "");
    ASSERT_TRUE(ann.until("status", [&](const QJsonObject&) { return !window(ann, "CRoomListDlg").isEmpty(); }));
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kUsers));
    ASSERT_NO_FATAL_FAILURE(expectAtItsPlace(ann, kRooms));
    screenshot(ann, "program_windows_lists_" + nameOf({s, 0u}) + ".png");

    process->kill9();
}

INSTANTIATE_TEST_SUITE_P(Screens, ProgramWindowPlaces,
                         ::testing::Values(Screen{1920, 1080, false}, Screen{1920, 1080, true}, Screen{1280, 720, false},
                                           Screen{1280, 720, true}),
                         nameOf);

TEST(ProgramWindows, ASecondCopyOfTheSameUserIsToldHowToFindTheFirst)
{
    Desktop desktop(1920, 1080, kvo::test::loopbackAddress(47, 1, 1));
    ASSERT_TRUE(desktop.started());
    const std::string home = desktop.home("ann");
    auto first = desktop.start(home, kvo::test::loopbackAddress(47, 2, 1));
    ProgramClient ann(*first);
    ASSERT_TRUE(ann.started());
    ASSERT_TRUE(ann.until("status", has("login")));

    auto process = desktop.start(home, kvo::test::loopbackAddress(47, 3, 1));
    ProgramClient second(*process);
    ASSERT_TRUE(second.started());
    QJsonArray boxes;
    ASSERT_TRUE(second.until("messageboxes", [&](const QJsonObject& r) {
        boxes = r.value("boxes").toArray();
        return !boxes.isEmpty();
    }));
    const std::string text = boxes[0].toObject().value("text").toString().toStdString();
    EXPECT_EQ(text.rfind("It seems kavuno has been running already. If not, it is probably still alive internally due "
                         "to abnormal close at the previous run. ",
                         0),
              0u)
        << text;
    EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
    EXPECT_NE(text.find("pgrep -a kavuno"), std::string::npos) << text;
    process->kill9();
    first->kill9();
}

} // namespace
} // namespace kvo::e2e
