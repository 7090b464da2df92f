#pragma once
// Two file transfers joined in one process, as two clients that hold each other in slot 2: the
// commands travel through the real packet codecs, the blocks through the real file-data send
// and receive queues, and the reply time-outs run on a clock the test moves. Every message a
// kernel would post to its slot window is queued and handled in order by run(). Commands and
// blocks can be dropped or damaged on the way.
#include "transfer/file_block_inlet.h"
#include "transfer/file_transfer.h"
#include "kvo/testing/temp_dir.h"
#include "queues/media_send_queue.h"
#include "noise_files.h"
#include "queues/reassembly_queue.h"
#include "queues/reply_timeouts.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kvo::peer::testing {

inline constexpr int kPairSlot = 2;

class ManualClock : public kvo::Clock {
public:
    uint32_t now() const override { return now_; }
    void advance(uint32_t ms) { now_ += ms; }

private:
    uint32_t now_ = 5000;
};

class TransferPair;

// Packs and unpacks on the calling thread, so a test runs a transfer in one thread and in a
// fixed order; the end is still posted like the product's. Held, the work waits until the test
// releases it (or a cancel runs it with its cancel flag set).
class InlinePackRunner final : public PackRunner {
public:
    void run(PackWork work, PackDone done) override
    {
        ++started;
        held_ = {std::move(work), std::move(done)};
        if (!hold)
            release();
    }
    void cancel() override
    {
        ++cancels;
        finish(true);
    }
    void release() { finish(false); }
    bool holding() const { return bool(held_.first); }

    bool hold = false;
    int started = 0, cancels = 0;

private:
    void finish(bool cancelled)
    {
        auto [work, done] = std::move(held_);
        held_ = {};
        if (!work)
            return;
        std::atomic<bool> cancel{cancelled};
        done(work(cancel));
    }
    std::pair<PackWork, PackDone> held_;
};

class TransferSide final : public FileTransferLink, public NoticePoster, public SlotConnectionReset {
public:
    TransferSide(TransferPair& pair, int index);
    ~TransferSide() override;

    // FileTransferLink.
    bool slotConnected(int slot) override;
    bool slotHasWindow(int slot) override;
    std::string peerAlias(int slot) override;
    std::string peerKey(int slot) override { return "slot " + std::to_string(slot); }
    void postToSlotWindow(int slot, uint32_t message, intptr_t lParam) override;
    void sendCommand(int slot, int32_t code) override;
    // Commands go out at once here, unless the test holds them up.
    bool commandsSent(int) override { return !commandsWaiting; }
    void sendPacket(int slot, const uint8_t* packet) override;
    void arm(int slot, int32_t key, uint32_t milliseconds) override;
    void cancel(int slot, int32_t key) override;
    void setRetryBudget(int slot, int count) override;
    void putBlock(const uint8_t* data, int length, const SelectiveSendInfo& targets, bool replace) override;
    void acceptAnyNextBlock() override;
    int takeBlock(int slot, uint8_t* out, unsigned* length) override;
    void notifyAccessories(uint32_t message, intptr_t lParam) override;
    void startPause() override;
    void endPause() override;
    void askUser(const PromptRequest& request, std::function<void(PromptAnswer)> done) override;
    std::string sendFolder() override;
    std::string defaultReceiveFolder() override;
    // NoticePoster: the slot window's messages and the file-data notices.
    bool post(KvoHWnd window, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    // SlotConnectionReset.
    void closeAndReset(int) override {}

    // Answers the oldest offer dialog still shown (one the kernel withdrew is gone).
    void answer(PromptAnswer answer);
    // Offer dialogs asked and not withdrawn: those a user could still answer.
    std::size_t shownDialogs() const;
    // Notices to the accessories manager with that message id.
    int noticeCount(uint32_t message) const;
    bool noticed(uint32_t message) const { return noticeCount(message) > 0; }

    kvo::test::TempDir root;
    std::string downloadFolder() const { return root.path() + "/download/"; }
    std::string packedFolder() const { return root.path() + "/send/"; }

    bool connected = true;
    bool commandsWaiting = false;
    bool hasWindow = true;
    // Answer every offer dialog by itself (queued like a user's click), or leave it open.
    std::optional<PromptAnswer> autoAnswer;
    std::vector<std::pair<uint32_t, intptr_t>> notices;
    std::vector<PromptRequest> asked;
    struct OpenDialog {
        std::function<void(PromptAnswer)> done;
        std::shared_ptr<kvo::PromptWithdrawal> withdrawal;
        bool shown() const { return !withdrawal || !withdrawal->withdrawn(); }
    };
    std::deque<OpenDialog> openDialogs;
    int pauseDepth = 0;
    int lowestPauseDepth = 0;
    int blocksPut = 0;

    CReplyTimeouts timeouts;
    CMediaSendQueue fileOut;
    CMediaReceiveQueue fileIn;
    FileBlockInlet fileInlet{fileIn};
    InlinePackRunner runner;
    std::unique_ptr<FileTransfer> transfer;

private:
    TransferPair& pair_;
    const int index_;
};

class TransferPair {
public:
    TransferPair();
    TransferSide& side(int index) { return index == 0 ? *a : *b; }
    TransferSide& other(int index) { return index == 0 ? *b : *a; }

    // Handles queued messages and commands until none are left.
    void run();
    // Moves the clock on in steps, checking the reply time-outs of both sides after each.
    void advance(uint32_t ms, uint32_t step = 250);

    // Drop or damage what one side sends: a command by code, a block by its number (1 = the
    // first block that side put on the wire, resends counted too).
    std::function<bool(int from, int32_t code)> dropCommand;
    // A command held back arrives after the clock's next step, behind what was sent meanwhile.
    std::function<bool(int from, int32_t code)> delayCommand;
    std::function<bool(int from, int number)> dropBlock;
    std::function<bool(int from, int number)> damageBlock;

    ManualClock clock;
    std::unique_ptr<TransferSide> a, b;

private:
    friend class TransferSide;
    struct Event {
        int side;
        bool command; // a command to side, else a message of side's slot window
        uint32_t message = 0;
        intptr_t lParam = 0;
        std::vector<uint8_t> packet;
        std::function<void()> action;
    };
    std::deque<Event> events_, late_;
};

} // namespace kvo::peer::testing
