// The hub's end when the display went under the program (keepForExit), against recording fakes
// of the libraries and the hub's windows: its windows cannot be closed any more, so they are
// left as they are; the settings and the board's unsaved work are kept, and the room and the
// server are told.
#include "hub_fakes.h"
#include "app_test_app.h"

#include "settings/user_settings.h"

#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace kvo::app::test {
namespace {

// A secret service that counts what is asked of it: once the display is gone its event loop
// must not run.
class CountingSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override
    {
        ++writes;
        return Result::Ok;
    }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override
    {
        ++removes;
        return Result::Ok;
    }
    int writes = 0, removes = 0;
};

class LostDisplay : public ::testing::Test {
protected:
    LostDisplay()
    {
        appTestApp();
        setPrompter(&prompter_);
        hub_.create();
        kvo::test::pumpPosted();
        log_.calls.clear();
    }
    ~LostDisplay() override { setPrompter(nullptr); }

    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    ScriptedPrompter prompter_;
    CountingSecrets secrets_;
    CallLog log_;
    FakeLibraryPorts libs_{log_.calls};
    FakeWindows windows_{log_};
    FakeShell shell_{log_};
    CHubWnd hub_{quietLibraryTable(), prompter_, secrets_, HubPorts{libs_, windows_, shell_}};
};

TEST_F(LostDisplay, KeepsTheSettingsAndTheBoardLogsOutOnceAndLeavesTheWindows)
{
    windows_.login = windows_.popup = windows_.hasPanel = true;
    std::strcpy(hub_.userSettings().userId, "mira");
    std::strcpy(hub_.userSettings().password, "tea");
    hub_.userSettings().savePassword = 1;

    hub_.keepForExit();

    CountingSecrets unavailable;
    const UserSettingsRecord kept = loadUserSettings(userSettingsPath(), unavailable);
    EXPECT_STREQ(kept.userId, "mira") << "the settings were not written";
    // The kept password goes neither to the secret service (its loop cannot run without the
    // display) nor into the settings file in its place.
    EXPECT_EQ(secrets_.writes, 0);
    EXPECT_EQ(secrets_.removes, 0);
    EXPECT_STREQ(kept.password, "");
    // The board keeps its unsaved work as it goes; the room and the server are told once.
    EXPECT_EQ(log_.count("boardDelete()"), 1u) << log_.joined();
    EXPECT_EQ(log_.count("commDisconnectFromServer()"), 1u) << log_.joined();
    // The windows stay as they are: closing them would need the display.
    for (const char* call : {"destroyLogin", "destroyPopup", "destroyPanel", "destroyAnnouncement", "trayRemoved"})
        EXPECT_FALSE(log_.has(call)) << call << ": " << log_.joined();
    EXPECT_TRUE(hub_.destroyed());

    // Kept once: neither a second call nor the shut-down that follows does anything more.
    log_.calls.clear();
    hub_.keepForExit();
    hub_.destroy();
    EXPECT_TRUE(log_.calls.empty()) << log_.joined();
    EXPECT_EQ(secrets_.writes, 0);
}

// After the shut-down has run, a lost display finds nothing left to keep.
TEST_F(LostDisplay, NothingIsKeptOnceTheHubIsDestroyed)
{
    hub_.destroy();
    log_.calls.clear();
    hub_.keepForExit();
    EXPECT_TRUE(log_.calls.empty()) << log_.joined();
}

// The board whose question stands when its first close comes (the shut-down's, for Exit): while
// it stands, whileAsked comes.
class QuestionStandingBoard final : public FakeBoard {
public:
    using FakeBoard::FakeBoard;
    std::function<void()> whileAsked;
    void deleteBoard() override
    {
        FakeBoard::deleteBoard();
        if (std::function<void()> asked = std::exchange(whileAsked, nullptr))
            asked();
    }
};

// The display goes while the shut-down's own question stands (the user chose Exit, and the board
// asks whether to save): the process ends from inside that question's loop, which never returns,
// so the settings and the board are kept there and then, and the server is told.
TEST(LostDisplayWhileAsked, KeepsTheSettingsAndTheBoardUnderTheEndsQuestion)
{
    appTestApp();
    kvo::test::TempDir home;
    kvo::test::ScopedEnv homeEnv("KAVUNO_HOME", home.path());
    ScriptedPrompter prompter;
    CountingSecrets secrets;
    CallLog log;
    FakeLibraryPorts libs(log.calls);
    QuestionStandingBoard board(log.calls);
    FakeWindows windows(log);
    FakeShell shell(log);
    const LibraryPorts ports{libs.comm, libs.audio, libs.video, libs.text, board,
                             libs.wescort, libs.acsry, libs.head, libs.midi};
    CHubWnd hub(quietLibraryTable(), prompter, secrets, HubPorts{ports, windows, shell});
    hub.create();
    kvo::test::pumpPosted();
    std::strcpy(hub.userSettings().userId, "mira");
    log.calls.clear();

    UserSettingsRecord keptThen{};
    std::vector<std::string> callsThen;
    board.whileAsked = [&] {
        hub.keepForExit();
        CountingSecrets unavailable;
        keptThen = loadUserSettings(userSettingsPath(), unavailable);
        callsThen = log.calls;
    };
    hub.destroy();

    EXPECT_STREQ(keptThen.userId, "mira") << "the settings were not written before the process went";
    CallLog then{callsThen};
    // The question's close, and the one that keeps the board while the question stands.
    EXPECT_EQ(then.count("boardDelete()"), 2u) << then.joined();
    EXPECT_EQ(then.count("commDisconnectFromServer()"), 1u) << then.joined();
}

} // namespace
} // namespace kvo::app::test
