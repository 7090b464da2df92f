// The nine libraries come up in their fixed order behind the version gate, stop at the first
// that fails, learn the hub as their parent only when all started, and are always all cleaned
// up in the clean-up order.
#include "fake_libraries.h"
#include "hub/hub.h"
#include "hub/tests/hub_fakes.h"

#include "kvo/prompter.h"

#include <QTemporaryDir>

#include <cstdlib>
#include <gtest/gtest.h>

namespace kvo::app {
namespace {

using testing::FakeLibraries;
using Log = std::vector<std::string>;

// The order the start entries are expected in, one per library, with Video started before Audio.
const Log kStartOrder = {"startup:Comm", "startup:RmtCon", "startup:Video", "startup:Audio", "startup:ClbrBoard",
                         "startup:Text", "startup:Acsry", "startup:Midi", "startup:Wescort"};
// The parent calls keep their own order, with Audio before Video, so a comparison against this
// list fails if the parents are set in start order.
const Log kUIParentOrder = {"uiparent:Comm", "uiparent:RmtCon", "uiparent:Audio", "uiparent:Video",
                            "uiparent:ClbrBoard", "uiparent:Text", "uiparent:Acsry", "uiparent:Midi",
                            "uiparent:Wescort"};
// Clean-up runs RmtCon first and Comm seventh, an order unlike both the start and the parent
// order.
const Log kCleanupOrder = {"cleanup:RmtCon", "cleanup:Audio", "cleanup:Video", "cleanup:ClbrBoard", "cleanup:Text",
                           "cleanup:Acsry", "cleanup:Comm", "cleanup:Midi", "cleanup:Wescort"};

// Joins the expected logs end to end: {{"version"}, kStartOrder} gives ten entries with "version"
// first.
Log concat(std::initializer_list<Log> parts)
{
    Log all;
    for (const Log& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(LibrarySequence, AllNineStartInOrderThenLearnTheHubInTheirOwnOrder)
{
    FakeLibraries fakes;
    ScriptedPrompter prompter;
    // startupModules returns 1 only when every library started; 77 is the parent handle each
    // library should be told, which the fake keeps in lastParent.
    EXPECT_EQ(startupModules(fakes.table(), prompter, 77), 1);
    EXPECT_EQ(fakes.log, concat({{"version"}, kStartOrder, kUIParentOrder}));
    EXPECT_EQ(fakes.lastParent, 77u);
    EXPECT_TRUE(prompter.asked().empty());
}

TEST(LibrarySequence, VersionGateStartsNothingAndSaysSo)
{
    FakeLibraries fakes;
    // With this setting the fake's version answer fails the gate, so only the "version" call is
    // logged, nothing starts and one message is shown.
    fakes.maxRemoteClients = 8;
    ScriptedPrompter prompter;
    EXPECT_EQ(startupModules(fakes.table(), prompter, 77), 0);
    EXPECT_EQ(fakes.log, Log{"version"});
    ASSERT_EQ(prompter.asked().size(), 1u);
    EXPECT_EQ(prompter.asked()[0].text,
              "Sorry... Library Version does not matched to App!\n \t\t\t\t\t\t  Please Download New Version.");
    EXPECT_EQ(prompter.asked()[0].caption, "");
    EXPECT_EQ(prompter.asked()[0].style, MB_ICONINFORMATION);
}

TEST(LibrarySequence, StopsAtTheFirstFailureWithoutParentsOrMessage)
{
    // Each of the nine positions fails in turn: for failing = 2 the log must end at
    // "startup:Video", the third start, with no parent calls and no message.
    for (int failing = 0; failing < kLibraryCount; ++failing) {
        SCOPED_TRACE(failing);
        FakeLibraries fakes;
        fakes.startResult[static_cast<std::size_t>(failing)] = 0;
        ScriptedPrompter prompter;
        EXPECT_EQ(startupModules(fakes.table(), prompter, 5), 0);
        Log expected{"version"};
        expected.insert(expected.end(), kStartOrder.begin(), kStartOrder.begin() + failing + 1);
        EXPECT_EQ(fakes.log, expected);
        EXPECT_TRUE(prompter.asked().empty());
    }
}

TEST(LibrarySequence, CleanupCallsAllNineInItsOrderWhateverTheStartReached)
{
    // -1 lets every start succeed; the others make the first, third or last library fail. Clean-up
    // must call all nine in each case.
    for (int failing : {-1, 0, 2, 8}) {
        SCOPED_TRACE(failing);
        FakeLibraries fakes;
        if (failing >= 0)
            fakes.startResult[static_cast<std::size_t>(failing)] = 0;
        ScriptedPrompter prompter;
        startupModules(fakes.table(), prompter, 5);
        // Clearing the log drops the start entries so only the clean-up calls are compared.
        fakes.log.clear();
        cleanupModules(fakes.table());
        EXPECT_EQ(fakes.log, kCleanupOrder);
    }
}

class HubTest : public ::testing::Test {
protected:
    // Each hub test gets its own empty home folder through KAVUNO_HOME, set with overwrite before
    // the hub is built and removed after, so settings saved by one test never reach another.
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        setenv("KAVUNO_HOME", home_.path().toUtf8().constData(), 1);
    }
    void TearDown() override { unsetenv("KAVUNO_HOME"); }

    QTemporaryDir home_;
    ScriptedPrompter prompter_;
    // A secret store that holds nothing: writes and reads report Unavailable, removals report Ok.
    struct NoSecrets : SecretStore {
        Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
        Result read(const std::string&, std::string&) override { return Result::Unavailable; }
        Result remove(const std::string&) override { return Result::Ok; }
    } secrets_;
    // The hub's windows, desktop and library calls beyond start and stop, recorded elsewhere.
    test::CallLog hubLog_;
    test::FakeLibraryPorts hubLibraries_{hubLog_.calls};
    test::FakeWindows hubWindows_{hubLog_};
    test::FakeShell hubShell_{hubLog_};
    // Bundles the three recording fakes into the ports the hub is built with.
    HubPorts ports() { return {hubLibraries_, hubWindows_, hubShell_}; }
};

TEST_F(HubTest, CreationStartsThenRestoresAndTheCloseSavesThenCleansUp)
{
    FakeLibraries fakes;
    bool ended = false;
    {
        CHubWnd hub(fakes.table(), prompter_, secrets_, ports());
        hub.setOnDestroyed([&] { ended = true; });
        // Creation runs the whole start, then startController after the parent calls, handing the
        // controller the hub's heads array.
        EXPECT_EQ(hub.create(), 1);
        EXPECT_EQ(fakes.lastParent, hub.hwnd());
        EXPECT_EQ(fakes.log, concat({{"version"}, kStartOrder, kUIParentOrder, {"startController"}}));
        EXPECT_EQ(fakes.controllerRecords, hub.settings().heads.data());
        EXPECT_EQ(hub.settings().heads[0].command, -1);
        EXPECT_EQ(hub.settings().userSettings.viewLayout, 2);

        fakes.log.clear();
        // Closing the window reads the volumes from the voice library before the nine clean-ups,
        // and then runs the destroyed callback.
        sendMessage(hub.hwnd(), WM_CLOSE, 0, 0);
        EXPECT_TRUE(ended);
        EXPECT_EQ(fakes.log, concat({{"getVolume"}, kCleanupOrder}));
        fakes.log.clear();
    }
    // The destructor after a close cleans nothing up twice.
    EXPECT_TRUE(fakes.log.empty());
    // What the voice library reported at exit is what the next start reads.
    CHubWnd next(fakes.table(), prompter_, secrets_, ports());
    next.create();
    // These are the values the fake reported through getVolume at the first hub's close, read back
    // from the shared home folder.
    EXPECT_EQ(next.settings().userSettings.waveOutVolume, 0.25);
    EXPECT_EQ(next.settings().userSettings.micVolume, 0.5);
    EXPECT_EQ(next.settings().userSettings.thresholdDb, -12.0);
}

TEST_F(HubTest, ALibraryFailingToStartStillLeavesTheProgramRunningAndEveryCleanupCalled)
{
    FakeLibraries fakes;
    // Video is the third start: Comm and RmtCon start, Video fails and no parent calls follow, yet
    // the controller still starts and create returns 0.
    fakes.startResult[kVideo] = 0;
    CHubWnd hub(fakes.table(), prompter_, secrets_, ports());
    EXPECT_EQ(hub.create(), 0);
    EXPECT_EQ(fakes.log, concat({{"version", "startup:Comm", "startup:RmtCon", "startup:Video", "startController"}}));
    fakes.log.clear();
    // An explicit destroy does the same volume read and full clean-up as a close.
    hub.destroy();
    EXPECT_EQ(fakes.log, concat({{"getVolume"}, kCleanupOrder}));
}

} // namespace
} // namespace kvo::app
