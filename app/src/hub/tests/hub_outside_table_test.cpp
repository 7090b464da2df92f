// What the hub hears from outside, posted by a library's thread or set off by a timer, against
// what the user has open: the audio devices that failed, the notice after a login of the voice
// threshold, and the word that the user was forced out of the room (the community has listed the
// lobby itself by then: the hub asks the server nothing). The hub's boxes are the program's own (its shell's); its libraries are fakes. None
// runs a loop of its own.
#include "hub_fakes.h"

#include "hub/qt_hub_windows.h"
#include "kvo/comm_messages.h"
#include "kvo/event_origin.h"
#include "kvo/prompter.h"
#include "kvo/testing/outside_table.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <QSystemTrayIcon>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace kvo::app::test {
namespace {

class NullSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

struct Hub {
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv{"KAVUNO_HOME", home.path()};
    NullSecrets secrets;
    CallLog log;
    FakeLibraryPorts libs{log.calls};
    FakeWindows windows{log};
    QtHubShell shell{[] { return nullptr; }};
    CHubWnd hub{quietLibraryTable(), prompter(), secrets, HubPorts{libs, windows, shell}};
    kvo::test::OutsideSource made;

    Hub()
    {
        libs.comm.listExisting[0] = true; // the top room list
        hub.create();
        kvo::test::pumpPosted();
        windows.hasPanel = true;
        log.calls.clear();
    }
    ~Hub() { hub.destroy(); }
    const kvo::test::OutsideSource& source() const { return made; }

    void libraryPosts(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        const KvoHWnd to = hub.hwnd();
        std::thread([=] { postMessage(to, message, wParam, lParam); }).join();
    }
};

using MakeRow = std::function<std::unique_ptr<Hub>()>;

std::unique_ptr<Hub> audioDevicesFailed()
{
    auto h = std::make_unique<Hub>();
    Hub* w = h.get();
    w->made = {"the audio devices failed", [w] { w->libraryPosts(WM_HUB_AUDIO_DEVICES_FAILED); },
               [] { return kvo::test::standingBoxWithText("No sound card") != nullptr; }, {}, {}};
    return h;
}

std::unique_ptr<Hub> thresholdNotice()
{
    auto h = std::make_unique<Hub>();
    Hub* w = h.get();
    w->made = {"the voice threshold's notice after a login",
               [w] { setTimer(w->hub.hwnd(), kThresholdNoticeTimer, 1); },
               [w] {
                   return w->log.has("audioShowSettingDialog(5)") &&
                          kvo::test::standingBoxWithText(QString::fromLatin1(CHubWnd::kThresholdNotice)) != nullptr;
               },
               {}, {}};
    return h;
}

std::unique_ptr<Hub> forcedOut()
{
    auto h = std::make_unique<Hub>();
    Hub* w = h.get();
    w->made = {"forced out of the room, three times",
               [w] {
                   for (int i = 0; i < 3; ++i)
                       w->libraryPosts(comm::WM_HUB_FORCED_OUT);
               },
               [w] {
                   return w->log.count("commDisconnectAllClient()") == 3 && !w->log.has("commCreateRoomList()") &&
                          !w->log.has("commCreateUserList()");
               },
               {}, {}};
    return h;
}

TEST(OutsideTable, WhatTheHubHearsFromOutsideRunsNoLoopWhateverIsOpen)
{
    kvo::test::OutsideTable table;
    for (const MakeRow& make : {MakeRow(audioDevicesFailed), MakeRow(thresholdNotice), MakeRow(forcedOut)})
        table.runEveryColumn(make);
}

// The login's follow-up runs from the timer that saves the server list, so it is from outside:
// it opens the wait window and builds the panel without an event pass of its own (the test
// program fails on one, naming it).
TEST(LoginFollowUp, BuildsThePanelWithoutAnEventPassFromItsTimer)
{
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv{"KAVUNO_HOME", home.path()};
    NullSecrets secrets;
    CallLog log;
    FakeLibraryPorts libs{log.calls};
    QtHubWindows windows{libs.comm};
    QtHubShell shell{[] { return nullptr; }};
    CHubWnd hub{quietLibraryTable(), prompter(), secrets, HubPorts{libs, windows, shell}};
    windows.setHub(&hub);
    hub.create();
    kvo::test::pumpPosted();
    const int caughtBefore = nestedLoopsCaught();
    // The user's click on the announcement; the saving and the follow-up run from the hub's timer.
    postMessage(hub.hwnd(), WM_HUB_ANNOUNCE_CLICKED, 0, 0);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return windows.panel() != nullptr && log.has("commCreateTopRoomList()"); }))
        << "the follow-up never built the panel";
    EXPECT_EQ(nestedLoopsCaught(), caughtBefore);
    hub.destroy();
}

// The tray reports the user's click over D-Bus as a call from outside: the hub still hears it
// as the user's own step, so what it opens may ask him.
TEST(TrayIcon, ItsActivationReachesTheHubAsTheUsersStep)
{
    struct Hub : HiddenWindow {
        std::vector<std::string> heard;
        intptr_t onMessage(uint32_t message, uintptr_t, intptr_t) override
        {
            if (message == WM_HUB_TRAY_NOTIFY)
                heard.push_back(currentOrigin() == EventOrigin::User ? "the user's" : "from outside");
            return 0;
        }
    } hub;
    QSystemTrayIcon tray;
    postTrayActivations(tray, [&] { return hub.hwnd(); });
    QMetaObject::invokeMethod(
        &tray, [&] { emit tray.activated(QSystemTrayIcon::Trigger); }, Qt::QueuedConnection);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !hub.heard.empty(); })) << "the hub never heard the click";
    EXPECT_EQ(hub.heard, std::vector<std::string>{"the user's"});
}

} // namespace
} // namespace kvo::app::test
