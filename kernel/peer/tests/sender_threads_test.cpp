#include "transfer/file_transfer.h"
#include "kernel_test_support.h"
#include "queues/reply_timeout_messages.h"
#include "threads/sender_threads.h"

#include <gtest/gtest.h>

using namespace kvo::peer;
using namespace kvo::peer::testing;

namespace {

// The main sender's file-data step: whichever way a block leaves the queue, the transfer must
// hear of its missing answer on the slot it was meant for, or it waits in the media pause for
// ever.
class FileBlockAnswerTest : public KernelFixture, public ::testing::Test {
protected:
    FileBlockAnswerTest()
    {
        // Expire at the clock's next tick, so the test waits for the clock and not for 3 s.
        kvo::setIntervalOverride(kFileReplyTimeout.name, 0);
        for (int slot = 0; slot < SLOT_COUNT; ++slot)
            kernel.timeouts().SetSlotWindow(slot, slotWindow.hwnd());
    }
    ~FileBlockAnswerTest() override { kvo::clearIntervalOverrides(); }

    void setFileFlags(int slot, bool ownSend, bool peerReceive)
    {
        kernel.slotTable().update(slot, [&](PeerSlot& s) {
            s.sendFlag[FLAG_FILE_SEND] = ownSend;
            s.peerFlag[FLAG_FILE_RECEIVE] = peerReceive;
        });
    }

    // Queues one block for the slot, as the file transfer does, and runs one sender cycle.
    void sendBlockTo(int slot)
    {
        SelectiveSendInfo targets{};
        targets.selective = 1;
        targets.target[slot] = 1;
        const std::string block(FILE_BLOCK_SIZE, 'b');
        ASSERT_GT(kernel.sending().fileOut.Put(block.data(), int(block.size()), &targets), 0);
        kernel.mainSender().Cycle();
        EXPECT_FALSE(kernel.sending().fileOut.HasData()) << "the block is taken whether or not it could go";
    }

    // The slots whose block answer ran out, once the clock has passed every time-out armed so far.
    std::vector<int> expiredBlockAnswers()
    {
        const uint32_t armedBy = kvo::tickCount();
        EXPECT_TRUE(kvo::test::waitUntil([&] { return kvo::tickCount() != armedBy; }));
        std::vector<int> expired;
        for (int slot = 0; slot < SLOT_COUNT; ++slot) {
            slotWindow.posted.clear();
            kernel.timeouts().CheckExpired(slot);
            pumpPosted();
            if (slotWindow.count(WM_PEERCONN_BLOCK_TIMEOUT) > 0)
                expired.push_back(slot);
        }
        return expired;
    }

    RecordingWindow slotWindow;
};

TEST_F(FileBlockAnswerTest, BlockAnswerIsAwaitedOnTheTargetedSlotEvenWhenTheBlockCouldNotGo)
{
    struct Case {
        const char* what;
        bool ownSend;
        bool peerReceive;
        bool targetFree; // the block names a slot that is not in use
        bool armed;
    };
    const Case cases[] = {
        {"the peer receives files", true, true, false, true},
        {"the peer turned its file receiving off mid-transfer", true, false, false, true},
        {"own file sending is off", false, true, false, true},
        {"the targeted slot is free", true, true, true, false},
    };
    const int peer = takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    takeSlot("carol", "10.0.0.8", SLOT_CONNECTED); // connected but not targeted: never waits
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFileFlags(peer, c.ownSend, c.peerReceive);
        const int target = c.targetFree ? SLOT_COUNT - 1 : peer;
        ASSERT_FALSE(c.targetFree && kernel.slotTable().slot(target).inUse);
        sendBlockTo(target);
        EXPECT_EQ(expiredBlockAnswers(), c.armed ? std::vector<int>{target} : std::vector<int>{});
    }
}

// The voice sender waits for work between its cycles. A media pause that starts or ends is work
// for it: the voice manager hears at once that voice is off, and that it is on again after the
// pause, without any voice being put (a voice library that stops capturing on "off" would
// otherwise stay mute after every file transfer).
class VoiceEnableTest : public KernelFixture, public ::testing::Test {
protected:
    VoiceEnableTest() { kernel.windows().audio = audio.hwnd(); }
    ~VoiceEnableTest() override { kernel.threads().stop(KernelThread::VoiceSender, 5000); }

    // The audio manager's enable notices so far, as (message, value).
    std::vector<std::pair<uint32_t, intptr_t>> enables() const
    {
        std::vector<std::pair<uint32_t, intptr_t>> out;
        for (const kvo::test::WindowMessage& m : audio.posted)
            if (m.message == WM_AUDIOMNGR_PLAY_ENABLE || m.message == WM_AUDIOMNGR_SEND_ENABLE)
                out.emplace_back(m.message, m.lParam);
        return out;
    }
    bool waitForEnables(std::size_t n)
    {
        return kvo::test::waitUntil([&] { return enables().size() >= n; });
    }

    RecordingWindow audio;
};

TEST_F(VoiceEnableTest, PauseTurnsVoiceOffAndOnWithoutAnyVoicePut)
{
    takeSlot("bob", "10.0.0.7", SLOT_CONNECTED);
    const auto body = [this](WorkerThread& t) { kernel.voiceSender().run(t); };
    ASSERT_TRUE(kernel.threads().start(KernelThread::VoiceSender, body, 5000));
    ASSERT_TRUE(waitForEnables(2));
    kernel.slotTable().StartPause();
    ASSERT_TRUE(waitForEnables(4)) << "the pause started, but voice was not reported off";
    kernel.slotTable().EndPause();
    ASSERT_TRUE(waitForEnables(6)) << "the pause ended, but voice was not reported on";
    pumpPosted();
    using N = std::vector<std::pair<uint32_t, intptr_t>>;
    EXPECT_EQ(enables(), (N{{WM_AUDIOMNGR_PLAY_ENABLE, 1},
                            {WM_AUDIOMNGR_SEND_ENABLE, 1},
                            {WM_AUDIOMNGR_PLAY_ENABLE, 0},
                            {WM_AUDIOMNGR_SEND_ENABLE, 0},
                            {WM_AUDIOMNGR_PLAY_ENABLE, 1},
                            {WM_AUDIOMNGR_SEND_ENABLE, 1}}));
}

} // namespace
