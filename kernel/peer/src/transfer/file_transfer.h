#pragma once
// File and presentation transfer between the user and one connected peer at a time. The sender
// packs the file into a gzip file in the send folder, offers it (81), and once the peer's user
// accepts (83) sends it in blocks of 4096 bytes as file-data messages, each acknowledged (102)
// or asked for again (103) before the next; the end (141) is acknowledged with 142. The
// receiver writes the blocks into the receive folder and unpacks the file there. Both sides
// report to the accessories manager and hold the media pause while a transfer runs.
//
// Owner: the user-interface thread, where the exports that start and end transfers are called
// and the slot windows' messages handled; the transfer's state is that thread's alone. Other
// threads may call the exports that read progress (GetRcvFileName, Get*Progress, sending,
// receiving) and slotReset: the progress is kept under a plain lock taken for nothing else.
// Packing and unpacking run off the owner thread (PackRunner) and post their end to the slot
// window. What it needs of the kernel goes through FileTransferLink, so tests can join two
// transfers in one process.
#include "transfer/block_file.h"
#include "transfer/file_block_inlet.h"
#include "transfer/pack_runner.h"
#include "wire/control_commands.h"
#include "kvo/clock.h"
#include "kvo/peer_records.h"
#include "kvo/prompter.h"
#include "slots/peer_conn_window.h"
#include "peer_intervals.h"
#include "wire/peer_protocol.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kvo::peer {

inline constexpr std::size_t FILE_BLOCK_SIZE = 4096;
// The buffer BvCKernel_GetRcvFileName fills with the offered file's name.
inline constexpr std::size_t RECEIVE_NAME_SIZE = 512;
// A block sent this many times more without an acknowledgement ends the send.
inline constexpr int FILE_BLOCK_RESEND_LIMIT = 15;
// Retries of a command whose acknowledgement does not come.
inline constexpr int FILE_RETRY_BUDGET = 10;

inline constexpr uint32_t WM_PEERCONN_START_SEND_FILE = 33079;
// The slot was reset (by any thread); lParam 0. A transfer with the peer that held it ends.
inline constexpr uint32_t WM_PEERCONN_SLOT_RESET = 33105;

// The packing (WM_PEERCONN_FILE_PACKED) or unpacking (WM_PEERCONN_FILE_UNPACKED) of the slot's
// transfer ended; lParam: the work's number << 8 | its PackResult.
inline constexpr uint32_t WM_PEERCONN_FILE_PACKED = 33107;
inline constexpr uint32_t WM_PEERCONN_FILE_UNPACKED = 33108;

// The most blocks an offer may announce: the receive size in K (blocks x 4.096) must stay an int.
inline constexpr uint32_t FILE_OFFER_BLOCK_LIMIT = uint32_t(double(INT32_MAX) / 4.096);

// Results of BvCKernel_SendFile.
enum SendFileResult : int {
    SEND_FILE_STARTED = 0,
    SEND_FILE_BAD_SLOT = -1,
    SEND_FILE_NOT_CONNECTED = -2,
    SEND_FILE_SEND_BUSY = -3,
    SEND_FILE_RECEIVE_BUSY = -4,
    SEND_FILE_NO_FILE_OBJECT = -5,
    SEND_FILE_PACK_FAILED = -6,
    SEND_FILE_OPEN_FAILED = -7,
    SEND_FILE_NO_WINDOW = -8,
};

class FileTransferLink {
public:
    virtual ~FileTransferLink() = default;
    virtual bool slotConnected(int slot) = 0;
    virtual bool slotHasWindow(int slot) = 0;
    virtual std::string peerAlias(int slot) = 0;
    // Who the peer in the slot is, whatever alias he gives (PeerKernel::peerKey).
    virtual std::string peerKey(int slot) = 0;
    virtual void postToSlotWindow(int slot, uint32_t message, intptr_t lParam) = 0;
    // A bare control command to the slot.
    virtual void sendCommand(int slot, int32_t code) = 0;
    // True when no command waits to be sent to the slot.
    virtual bool commandsSent(int slot) = 0;
    // A whole control packet (PACKET_MAX_SIZE bytes) to the slot.
    virtual void sendPacket(int slot, const uint8_t* packet) = 0;
    virtual void arm(int slot, int32_t key, uint32_t milliseconds) = 0;
    virtual void cancel(int slot, int32_t key) = 0;
    virtual void setRetryBudget(int slot, int count) = 0;
    // Queues a block on the file-data send queue; replace gives it the previous block's number.
    virtual void putBlock(const uint8_t* data, int length, const SelectiveSendInfo& targets, bool replace) = 0;
    virtual void acceptAnyNextBlock() = 0;
    // The slot's next complete block: 1 with its bytes (out holds FILE_BLOCK_SIZE), 0 when none
    // or when it failed its check.
    virtual int takeBlock(int slot, uint8_t* out, unsigned* length) = 0;
    virtual void notifyAccessories(uint32_t message, intptr_t lParam) = 0;
    virtual void startPause() = 0;
    virtual void endPause() = 0;
    // The file offer dialog; done runs later on this thread (or not at all).
    virtual void askUser(const PromptRequest& request, std::function<void(PromptAnswer)> done) = 0;
    virtual std::string sendFolder() = 0;
    // Where files go while no receive folder was set.
    virtual std::string defaultReceiveFolder() = 0;
};

class FileTransfer final : public SlotFileTransfer {
public:
    // clock times the copies of a block (the reply time-outs run on the same clock); runner
    // packs and unpacks (null: a thread of the transfer's own).
    explicit FileTransfer(FileTransferLink& link, const Clock& clock = systemClock(), PackRunner* runner = nullptr);
    // Closes and removes every packed and partial file.
    ~FileTransfer() override;
    FileTransfer(const FileTransfer&) = delete;
    FileTransfer& operator=(const FileTransfer&) = delete;

    // Exports (BvCKernel_SendFile ... BvCKernel_SetRcvFileSaveDir). SendFile checks what it
    // can at once (an unreadable source is SEND_FILE_PACK_FAILED) and starts the packing; a
    // packing or opening of the packed file that fails later ends the send with
    // WM_ACSRYMNGR_SEND_FAILED (SEND_FILE_OPEN_FAILED is no longer returned).
    int SendFile(int slot, const char* sourcePath, int mode);
    void SendFileCancel(int slot);
    void RcvFileCancel(int slot);
    void GetRcvFileName(int slot, char* alias, char* fileName);
    void GetSndFileProgress(int slot, int* percent, int* sizeK);
    void GetRcvFileProgress(int slot, int* percent, int* sizeK);
    void SetRcvFileSaveDir(const char* folder);

    // Any thread: the slot was reset. The slot window learns it by a posted message.
    void slotReset(int slot);

    // SlotFileTransfer (the slot window's side).
    void onCommand(int slot, const ControlCommand& command) override;
    bool onMessage(int slot, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void endTransfer(int slot) override;

    bool sending(int slot);
    bool receiving(int slot);

private:
    struct Sender {
        BlockFile file;
        bool answered = false; // 83 came; a repeated 83 sends no further block
        bool ending = false;   // 141 sent, 142 awaited
        bool endOfFile = false;
        int blockLength = 0;
        uint32_t blocksDone = 0;
        uint32_t totalBlocks = 0;
        int mode = 0;
        int resendCount = 0;
        // When the current block's last two copies were put, and answers still owed to the
        // previous block's copies (see blockAnswered).
        uint32_t putAt = 0, previousPutAt = 0;
        int copies = 0;
        int answers = 0; // answers taken for the current block
        int owedAnswers = 0;
        int offerSends = 0; // copies of the offer sent while no answer came
        bool packing = false; // the packing work runs; the offer follows its end
        uint32_t job = 0;
        std::string packTarget;
        uint32_t resetsAtStart = 0;
        SelectiveSendInfo targets{};
        std::array<uint8_t, FILE_BLOCK_SIZE> block{};
    };
    struct Receiver {
        bool dialogOpen = false;
        uint32_t dialogGeneration = 0;
        // Closes the offer dialog once the offer no longer waits for its answer, so that no
        // dialog the user could still answer outlives the offer it asks about.
        std::shared_ptr<PromptWithdrawal> dialog;
        BlockFile file;
        bool writing = false;
        bool lastCompleted = false; // a repeated 141 of the finished transfer is answered again
        bool unpacking = false;     // 141 came; the unpacking work runs
        uint32_t job = 0;
        std::string packedPath;
        uint32_t blocksDone = 0;
        uint32_t totalBlocks = 0;
        int mode = 0;
        uint32_t resetsAtStart = 0;
        std::string packedName; // the local file name (the offered one in UTF-8)
    };
    // What the exports report per slot.
    struct Progress {
        int sending = 0, receiving = 0;
        int sendPercent = 0, sendSizeK = 0;
        int receivePercent = 0, receiveSizeK = 0;
        std::string senderAlias, offeredName; // as the peer sent them (code page bytes)
    };

    static bool validSlot(int slot) { return kvoIsSlot(slot) != 0; }
    void progressOf(int slot, int Progress::*percentField, int Progress::*sizeField, int* percent, int* sizeK);
    bool anyBusy() const;
    void setSending(int slot, int value);
    void setReceiving(int slot, int value);
    static intptr_t workResult(uint32_t job, PackResult result);
    // Sends an acknowledgement that goes out several times against datagram loss.
    void sendRepeated(int slot, int32_t code, int times);
    void sendWithRetries(int slot, int32_t code, int32_t awaited);
    std::string receiveFolder() const;

    // Sender.
    void packed(int slot, intptr_t lParam);
    void stopPacking(int slot);
    void offer(int slot);
    bool sendOffer(int slot);
    void answered(int slot);
    void rejected(int slot);
    void nextBlock(int slot);
    void sameBlock(int slot);
    void blockAcknowledged(int slot);
    void putCopy(int slot, bool again);
    // False when the answer belongs to an earlier copy of the previous block.
    bool blockAnswered(int slot);
    void blockTimedOut(int slot);
    void finishSend(int slot);
    void endSend(int slot, uint32_t notice);
    void cancelledByReceiver(int slot);
    void endAcknowledged(int slot);
    void offerUnanswered(int slot);

    // Receiver.
    void offerReceived(int slot, const FileOffer& offer);
    void answerOffer(int slot, uint32_t generation, PromptAnswer answer);
    void acceptOffer(int slot);
    void rejectOffer(int slot);
    void closeOfferDialog(int slot);
    void blockArrived(int slot);
    void blockRepeated(int slot);
    // True when the offer repeats the one this slot is answering or has accepted.
    bool repeatsOffer(int slot, const FileOffer& offer) const;
    void endReceived(int slot);
    void unpacked(int slot, intptr_t lParam);
    void cancelReceiveWaits(int slot);
    // Clears the receive and stops waiting for its acknowledgements.
    void stopReceiving(int slot);
    // Closes and removes the partial file and ends the pause; notice 0 posts nothing.
    void endReceive(int slot, uint32_t notice);
    void drainBlocks(int slot);

    FileTransferLink& link_;
    const Clock& clock_;
    std::unique_ptr<PackRunner> ownRunner_;
    PackRunner* runner_;
    uint32_t jobs_ = 0;
    std::mutex progressLock_; // over progress_, which other threads read
    std::array<Sender, SLOT_COUNT> senders_;
    std::array<Receiver, SLOT_COUNT> receivers_;
    std::array<Progress, SLOT_COUNT> progress_;
    std::array<std::atomic<uint32_t>, SLOT_COUNT> resets_{};
    std::string receiveFolder_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace kvo::peer
