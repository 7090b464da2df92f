#pragma once
#include "kvo/application.h"
#include "kvo/event_origin.h"
// The fixture of the panel and dialog tests: a community core around the fakes of the kernels
// and the hub, a scripted prompter, the community's pictures, and the widgets of one control id.
#include "kvo/testing/screenshot.h"
#include "comm_test_support.h"

#include "comm_ui.h"
#include "kvo/skin/skin_resources.h"

#include <QApplication>
#include <QDir>
#include <QTest>

namespace kvo::comm::test {

// A camera that takes the frames it is given and remembers what it was asked.
class FakePhotoCamera final : public PhotoCamera {
public:
    void startLive(QWidget*, std::function<void()> ready) override
    {
        live = true;
        ++starts;
        snapshotReady = std::move(ready);
    }
    void stopLive() override
    {
        live = false;
        ++stops;
    }
    std::vector<uint8_t> snapshot() override { return frame; }
    void display(std::span<const uint8_t> photo, QWidget*) override { shown.assign(photo.begin(), photo.end()); }

    // A camera frame arrives while the picture runs.
    void deliver(std::vector<uint8_t> next)
    {
        frame = std::move(next);
        if (live && snapshotReady)
            snapshotReady();
    }

    bool live = false;
    int starts = 0, stops = 0;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> shown;
    std::function<void()> snapshotReady;
};

// The panels' own dialogs answered from a script; what they were opened with is kept.
class FakePanelDialogs final : public PanelDialogs {
public:
    std::optional<std::string> roomPassword() override { return typedPassword; }
    std::optional<FriendEntry> addFriend(std::string_view initial) override
    {
        addFriendAskedWith.emplace_back(initial);
        return friendToAdd;
    }
    bool editRoom(const RoomEditRequest& request) override
    {
        edited.push_back(request);
        return editAnswer;
    }
    int registration(std::string_view) override { return 0; }
    void changePassword() override {}
    bool userInfo(std::string_view userId) override
    {
        userInfoShown.emplace_back(userId);
        return false;
    }
    void ownInfo() override {}
    void friendSound() override {}
    void refuseMessage() override {}
    bool createRoom() override
    {
        ++createRoomRuns;
        return createAnswer;
    }
    void roomInfo(const RoomRecord& room) override { roomInfoShown.push_back(room); }
    std::optional<std::string> searchUser() override { return searched; }

    std::optional<std::string> typedPassword;
    std::optional<FriendEntry> friendToAdd;
    std::optional<std::string> searched;
    bool editAnswer = false;
    bool createAnswer = false;
    int createRoomRuns = 0;
    std::vector<std::string> addFriendAskedWith;
    std::vector<RoomEditRequest> edited;
    std::vector<std::string> userInfoShown;
    std::vector<RoomRecord> roomInfoShown;
};

// One QApplication for every test of the program, drawing off screen.
inline QApplication& uiTestApp()
{
    static int argc = 1;
    static char name[] = "community_ui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* instance = new kvo::Application(argc, argv);
        kvo::setNestedLoopHandler([](const std::string& report) { ADD_FAILURE() << report; });
        return instance;
    }();
    return *app;
}

class UiFixture : public CommFixture {
protected:
    static void SetUpTestSuite() { uiTestApp(); }

    UiFixture()
    {
        skin::setResourceModule(QStringLiteral("comm"));
        server.connected = true;
        core.state.userId = "me";
        core.state.password = "secret1";
    }

    template <class Widget>
    static Widget* control(QWidget* window, int controlId)
    {
        return window->findChild<Widget*>(QString::number(controlId));
    }

    // Messages shown and questions asked, in order.
    std::vector<std::string> told() const { return askedTexts(); }
};

using kvo::test::screenshotPath;

} // namespace kvo::comm::test
