// The exports with the real manager window, its timers and the simulated head: what the main
// program sees.
#include "head_protocol.h"
#include "kvo/clock.h"
#include "kvo/ini.h"
#include "kvo/prompter.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/temp_dir.h"
#include "kvoRemoteCon.h"
#include "rmtcon_library.h"
#include "simulated_head.h"

#include <gtest/gtest.h>

namespace kvo::head {
namespace {

class FakeKernel : public RmtConKernelPort {
public:
    int maxRemoteClientCount() override { return count; }
    void setManagerWindow(KvoHWnd window) override { manager = window; }
    void send(int slot, const void* data, int length, const SelectiveSendInfo*) override
    {
        const auto* b = static_cast<const uint8_t*>(data);
        sent.push_back({slot, std::vector<uint8_t>(b, b + length)});
    }
    int take(int, void*, unsigned* length, int*) override
    {
        *length = 0;
        return 0;
    }
    // Nine clients by default; a test that sets another count makes Startup refuse.
    int count = 9;
    KvoHWnd manager = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;
};

class RmtConExports : public ::testing::Test {
protected:
    // Resets the shared module, points it at the fake kernel, the temporary files and a frame
    // pause that does not wait, and writes the simulated head's device path into the ini so
    // Startup finds the head.
    void SetUp() override
    {
        kvo::setPrompter(&prompter_);
        RmtConModule& m = rmtConModule();
        m = RmtConModule{};
        m.kernel = &kernel_;
        m.files = {dir_.file("kavuno_user.ini"), dir_.file("head_password")};
        m.framePause = [] {};
        writeProfileString("Swivlet", "Device", head_.path(), m.files.ini);
    }
    // Each test leaves the library, the module, the prompter and the interval overrides as it
    // found them.
    void TearDown() override
    {
        BvRmtCon_Cleanup();
        rmtConModule() = RmtConModule{};
        kvo::setPrompter(nullptr);
        clearIntervalOverrides();
    }

    kvo::test::TempDir dir_;
    kvo::test::SimulatedHead head_;
    FakeKernel kernel_;
    kvo::ScriptedPrompter prompter_;
    CameraHeadRecord recs_[KVO_HEAD_RECORDS]{};
};

TEST_F(RmtConExports, TheOwnHeadIsFoundAndFollowsTheRecord)
{
    ASSERT_EQ(BvRmtCon_Startup(0), 1);
    EXPECT_NE(kernel_.manager, 0u) << "the manager registers with the kernel";
    // A 10 ms move tick keeps the waits on real timers short.
    recs_[0].moveTickMs = 10;
    ASSERT_GT(BvRmtCon_StartController(recs_), 0);
    // The head's position reaches the record through the event loop, so the test waits for pan 40
    // instead of checking at once.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return recs_[0].currentPan == 40; })) << "no position from the head";
    recs_[0].targetTilt = 50;
    recs_[0].targetPan = 33;
    recs_[0].command = CMD_TARGET;
    // Slot -1 runs the command on the own head; line the call below with a peer slot, which
    // instead sends the record to that peer.
    BvRmtCon_SendCommand(-1, recs_);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return head_.state().tilt == 50 && head_.state().pan == 33; }));
    EXPECT_EQ(recs_[0].currentTilt, 50);

    recs_[3].command = CMD_CENTRE;
    // Goes to slot 1 as a 233-byte P message.
    BvRmtCon_SendCommand(1, recs_);
    ASSERT_FALSE(kernel_.sent.empty());
    EXPECT_EQ(kernel_.sent.back().first, 1);
    EXPECT_EQ(kernel_.sent.back().second.size(), 233u);
    EXPECT_EQ(kernel_.sent.back().second[0], 'P');
}

TEST_F(RmtConExports, APortChangeToASilentLineSaysTheHeadIsNotFound)
{
    kvo::test::SimulatedHead silent({46, 40, 4, true});
    // Shortens the head check delay so the not-found verdict comes quickly.
    setIntervalOverride(kHeadCheckDelay.name, 50);
    ASSERT_EQ(BvRmtCon_Startup(0), 1);
    rmtConModule().configDialog = [&](HeadSettings& s) {
        s.device = silent.path();
        return 2;
    };
    BvRmtCon_ChangeControllerPort();
    ASSERT_TRUE(kvo::test::waitUntil([&] { return !prompter_.asked().empty(); }));
    EXPECT_EQ(prompter_.asked()[0].text, "Controller not found.");
    int port = 0, allow = 1;
    BvRmtCon_GetCurControllerPort(&port, &allow, nullptr);
    // The port is saved as chosen, while remote permission reads back as 0.
    EXPECT_EQ(port, 2);
    EXPECT_EQ(allow, 0);

    rmtConModule().configDialog = [&](HeadSettings& s) {
        // A path with no device fails at open, which gives a different message from the silent
        // head.
        s.device = dir_.file("no-such-tty");
        return 3;
    };
    BvRmtCon_ChangeControllerPort();
    EXPECT_EQ(prompter_.asked().back().text, "Failed to open the serial port.");
}

TEST_F(RmtConExports, AKernelOfAnotherSizeIsRefused)
{
    // A kernel reporting 8 clients makes Startup return 0 and show the version message.
    kernel_.count = 8;
    EXPECT_EQ(BvRmtCon_Startup(0), 0);
    ASSERT_EQ(prompter_.asked().size(), 1u);
    EXPECT_EQ(prompter_.asked()[0].text, "Sorry... Library Version does not matched(Text Manager) !");
}

} // namespace
} // namespace kvo::head
