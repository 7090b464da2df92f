#include "transfer/file_transfer.h"

#include "transfer/file_name_guard.h"
#include "wire/fixed_text.h"
#include "transfer/gzip_pack.h"
#include "transfer/receive_journal.h"
#include "kvo/path_splitter.h"
#include "kvo/paths.h"
#include "kvo/peer_messages.h"
#include "kvo/text_codec.h"
#include "queues/reply_timeout_messages.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace kvo::peer {

namespace {

// Longest source path read from a caller: the accessories pass up to 511 characters.
constexpr std::size_t SOURCE_PATH_MAX = 4096;

int percentOf(uint32_t done, uint32_t total)
{
    return int(double(done) / double(total) * 100.0);
}

} // namespace

FileTransfer::FileTransfer(FileTransferLink& link, const Clock& clock, PackRunner* runner)
    : link_(link)
    , clock_(clock)
    , ownRunner_(runner ? nullptr : std::make_unique<ThreadPackRunner>())
    , runner_(runner ? runner : ownRunner_.get())
{
}

FileTransfer::~FileTransfer()
{
    // Work still running stops first: its files go with the transfer's.
    runner_->cancel();
    // No offer dialog stays on the screen with no kernel left to take its answer.
    for (Receiver& r : receivers_)
        if (auto dialog = std::exchange(r.dialog, nullptr))
            dialog->withdraw();
    for (Sender& s : senders_)
        if (s.packing)
            RemoveFile(s.packTarget);
    for (Receiver& r : receivers_)
        if (r.unpacking)
            RemoveFile(r.packedPath);
    for (Sender& s : senders_)
        s.file.CloseAndRemove();
    bool receiving = false;
    for (Receiver& r : receivers_) {
        receiving |= r.file.isOpen() || r.unpacking;
        r.file.CloseAndRemove();
    }
    if (receiving)
        ForgetReceiving(link_.sendFolder());
}

bool FileTransfer::anyBusy() const
{
    for (int slot = 0; slot < SLOT_COUNT; ++slot) {
        const auto i = std::size_t(slot);
        if (progress_[i].sending || progress_[i].receiving || senders_[i].ending)
            return true;
    }
    return false;
}

void FileTransfer::setSending(int slot, int value)
{
    std::lock_guard lock(progressLock_);
    progress_[std::size_t(slot)].sending = value;
}

void FileTransfer::setReceiving(int slot, int value)
{
    std::lock_guard lock(progressLock_);
    progress_[std::size_t(slot)].receiving = value;
}

void FileTransfer::sendRepeated(int slot, int32_t code, int times)
{
    // The sender thread takes one command per slot and cycle. The repeats go out only while
    // nothing else waits for the slot: five per block would pile up faster than they leave,
    // until the end of a large transfer waited behind thousands of them.
    const bool idle = link_.commandsSent(slot);
    for (int i = 0; i < (idle ? times : 1); ++i)
        link_.sendCommand(slot, code);
}

void FileTransfer::sendWithRetries(int slot, int32_t code, int32_t awaited)
{
    link_.sendCommand(slot, code);
    link_.setRetryBudget(slot, FILE_RETRY_BUDGET);
    link_.arm(slot, awaited, intervalMs(kFileReplyTimeout));
}

std::string FileTransfer::receiveFolder() const
{
    return receiveFolder_.empty() ? link_.defaultReceiveFolder() : receiveFolder_;
}

bool FileTransfer::sending(int slot)
{
    std::lock_guard lock(progressLock_);
    return validSlot(slot) && progress_[std::size_t(slot)].sending;
}

bool FileTransfer::receiving(int slot)
{
    std::lock_guard lock(progressLock_);
    return validSlot(slot) && progress_[std::size_t(slot)].receiving;
}

// ---- exports ----

int FileTransfer::SendFile(int slot, const char* sourcePath, int mode)
{
    if (!validSlot(slot))
        return SEND_FILE_BAD_SLOT;
    if (!link_.slotConnected(slot))
        return SEND_FILE_NOT_CONNECTED;
    for (int s = 0; s < SLOT_COUNT; ++s) {
        // A send whose end is not yet acknowledged still holds the media pause.
        if (progress_[std::size_t(s)].sending || senders_[std::size_t(s)].ending)
            return SEND_FILE_SEND_BUSY;
        if (progress_[std::size_t(s)].receiving)
            return SEND_FILE_RECEIVE_BUSY;
    }
    if (!sourcePath)
        return SEND_FILE_PACK_FAILED;
    const std::size_t length = strnlen(sourcePath, SOURCE_PATH_MAX);
    if (length == 0 || length == SOURCE_PATH_MAX)
        return SEND_FILE_PACK_FAILED;
    const std::string source(sourcePath, length);

    // The packed name is the source's file name with ".BVZ": a name with a title needs an
    // extension, and a dot in a folder name does not count as one.
    CPathSplitter splitter;
    std::string title, extension;
    const std::string_view name = baseName(source);
    if (name.empty() || !splitter.GetFileTitle(name, title))
        return SEND_FILE_PACK_FAILED;
    if (!title.empty() && !splitter.GetExtension(name, extension))
        return SEND_FILE_PACK_FAILED;
    const std::string folder = link_.sendFolder();
    ensureDirectory(folder);
    const std::string target = joinPath(folder, std::string(name) + std::string(PACKED_EXTENSION));
    if (equalsNoCase(target, source))
        return SEND_FILE_PACK_FAILED;
    // What makes packing fail at once is found here; the packing itself runs off this thread
    // and its end starts the offer (packed).
    if (!BlockFile().OpenUserFile(source))
        return SEND_FILE_PACK_FAILED;
    if (!link_.slotHasWindow(slot))
        return SEND_FILE_NO_WINDOW;
    RemoveFile(target);

    Sender& tx = senders_[std::size_t(slot)];
    tx.mode = mode;
    tx.resetsAtStart = resets_[std::size_t(slot)].load();
    tx.packing = true;
    tx.packTarget = target;
    tx.offerSends = 0;
    const uint32_t job = ++jobs_;
    tx.job = job;
    {
        std::lock_guard lock(progressLock_);
        progress_[std::size_t(slot)].sendPercent = 0;
        progress_[std::size_t(slot)].sending = 1;
    }
    link_.startPause();
    runner_->run([source, target](const std::atomic<bool>& cancel) { return PackFile(source, target, &cancel); },
                 [this, slot, job](PackResult result) {
                     link_.postToSlotWindow(slot, WM_PEERCONN_FILE_PACKED, workResult(job, result));
                 });
    return SEND_FILE_STARTED;
}

intptr_t FileTransfer::workResult(uint32_t job, PackResult result)
{
    return intptr_t(uint64_t(job) << 8 | uint64_t(result));
}

void FileTransfer::packed(int slot, intptr_t lParam)
{
    Sender& tx = senders_[std::size_t(slot)];
    // The end of work that was cancelled, or of a send that ended meanwhile.
    if (!tx.packing || uint32_t(uint64_t(lParam) >> 8) != tx.job)
        return;
    tx.packing = false;
    if (PackResult(lParam & 0xFF) != PackResult::Done || !tx.file.OpenForReading(tx.packTarget)) {
        RemoveFile(tx.packTarget);
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
        return;
    }
    link_.postToSlotWindow(slot, WM_PEERCONN_START_SEND_FILE, tx.mode);
}

// Stops the packing of a send that ends before its offer: the packed file goes too.
void FileTransfer::stopPacking(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    if (!tx.packing)
        return;
    runner_->cancel();
    tx.packing = false;
    RemoveFile(tx.packTarget);
}

void FileTransfer::SendFileCancel(int slot)
{
    if (!validSlot(slot) || !link_.slotConnected(slot) || !progress_[std::size_t(slot)].sending)
        return;
    Sender& tx = senders_[std::size_t(slot)];
    stopPacking(slot);
    tx.file.CloseAndRemove();
    setSending(slot, 0);
    link_.cancel(slot, KEY_FILE_OFFER_ANSWER);
    link_.cancel(slot, KEY_FILE_BLOCK_ANSWER);
    link_.postToSlotWindow(slot, WM_PEERCONN_SEND_CANCEL, 1);
    link_.endPause();
}

void FileTransfer::RcvFileCancel(int slot)
{
    if (validSlot(slot) && link_.slotConnected(slot) && progress_[std::size_t(slot)].receiving)
        link_.postToSlotWindow(slot, WM_PEERCONN_RECEIVE_CANCEL, 1);
}

void FileTransfer::GetRcvFileName(int slot, char* alias, char* fileName)
{
    std::lock_guard lock(progressLock_);
    if (!validSlot(slot))
        return;
    const Progress& p = progress_[std::size_t(slot)];
    if (alias) {
        std::memset(alias, 0, KVO_ALIAS_SIZE);
        copyAnsiBounded(alias, KVO_ALIAS_SIZE, p.senderAlias);
    }
    if (fileName) {
        std::memset(fileName, 0, RECEIVE_NAME_SIZE);
        copyAnsiBounded(fileName, RECEIVE_NAME_SIZE, p.offeredName);
    }
}

void FileTransfer::progressOf(int slot, int Progress::*percentField, int Progress::*sizeField, int* percent, int* sizeK)
{
    std::lock_guard lock(progressLock_);
    if (!validSlot(slot))
        return;
    if (percent)
        *percent = progress_[std::size_t(slot)].*percentField;
    if (sizeK)
        *sizeK = progress_[std::size_t(slot)].*sizeField;
}

void FileTransfer::GetSndFileProgress(int slot, int* percent, int* sizeK)
{
    progressOf(slot, &Progress::sendPercent, &Progress::sendSizeK, percent, sizeK);
}

void FileTransfer::GetRcvFileProgress(int slot, int* percent, int* sizeK)
{
    progressOf(slot, &Progress::receivePercent, &Progress::receiveSizeK, percent, sizeK);
}

void FileTransfer::SetRcvFileSaveDir(const char* folder)
{
    receiveFolder_ = folder ? std::string(folder, strnlen(folder, SOURCE_PATH_MAX)) : std::string();
}

void FileTransfer::slotReset(int slot)
{
    if (!validSlot(slot))
        return;
    ++resets_[std::size_t(slot)];
    link_.postToSlotWindow(slot, WM_PEERCONN_SLOT_RESET, 0);
}

// ---- the slot window's side ----

void FileTransfer::onCommand(int slot, const ControlCommand& command)
{
    if (!validSlot(slot))
        return;
    switch (command.code) {
    case CTRL_FILE_OFFER:
        offerReceived(slot, command.fileOffer);
        break;
    case CTRL_FILE_ACCEPT:
        answered(slot);
        break;
    case CTRL_FILE_REJECT:
        rejected(slot);
        break;
    case CTRL_FILE_BLOCK_OK:
        sendRepeated(slot, CTRL_FILE_BLOCK_OK_ACK, 5);
        if (blockAnswered(slot)) {
            link_.cancel(slot, KEY_FILE_BLOCK_ANSWER);
            blockAcknowledged(slot);
        }
        break;
    case CTRL_FILE_BLOCK_BAD:
        sendRepeated(slot, CTRL_FILE_BLOCK_BAD_ACK, 5);
        if (blockAnswered(slot)) {
            link_.cancel(slot, KEY_FILE_BLOCK_ANSWER);
            sameBlock(slot);
        }
        break;
    case CTRL_FILE_SEND_CANCEL:
        if (receivers_[std::size_t(slot)].writing)
            endReceive(slot, WM_ACSRYMNGR_RECEIVE_CANCELLED);
        // An offer the sender withdrew leaves nothing to answer.
        closeOfferDialog(slot);
        link_.sendCommand(slot, CTRL_FILE_SEND_CANCEL_ACK);
        break;
    case CTRL_FILE_RECV_CANCEL:
        cancelledByReceiver(slot);
        break;
    case CTRL_FILE_DONE:
        endReceived(slot);
        break;
    case CTRL_FILE_DONE_ACK:
        endAcknowledged(slot);
        break;
    case CTRL_FILE_ACCEPT_ACK:
    case CTRL_FILE_BLOCK_OK_ACK:
    case CTRL_FILE_BLOCK_BAD_ACK:
    case CTRL_FILE_SEND_CANCEL_ACK:
    case CTRL_FILE_RECV_CANCEL_ACK:
        link_.cancel(slot, command.code);
        break;
    default:
        break;
    }
}

bool FileTransfer::onMessage(int slot, uint32_t message, uintptr_t, intptr_t lParam)
{
    if (!validSlot(slot))
        return false;
    const auto i = std::size_t(slot);
    switch (message) {
    case WM_PEERCONN_START_SEND_FILE:
        offer(slot);
        break;
    case WM_PEERCONN_FILE_PACKED:
        packed(slot, lParam);
        break;
    case WM_PEERCONN_FILE_UNPACKED:
        unpacked(slot, lParam);
        break;
    case WM_PEERCONN_OFFER_UNANSWERED:
        offerUnanswered(slot);
        break;
    case WM_PEERCONN_BLOCK_TIMEOUT:
        blockTimedOut(slot);
        break;
    case WM_PEERCONN_SEND_CANCEL:
        link_.sendCommand(slot, CTRL_FILE_SEND_CANCEL);
        if (lParam == 1)
            link_.setRetryBudget(slot, FILE_RETRY_BUDGET);
        link_.arm(slot, CTRL_FILE_SEND_CANCEL_ACK, intervalMs(kFileReplyTimeout));
        break;
    case WM_PEERCONN_END_RETRY:
        if (senders_[i].ending) {
            link_.sendCommand(slot, CTRL_FILE_DONE);
            link_.arm(slot, CTRL_FILE_DONE_ACK, intervalMs(kFileReplyTimeout));
        }
        break;
    case WM_PEERCONN_OFFER_TIMEOUT:
        if (receivers_[i].dialogOpen) {
            closeOfferDialog(slot);
            rejectOffer(slot);
        }
        break;
    case WM_PEERCONN_RECEIVE_GIVE_UP:
        if (receivers_[i].writing)
            endReceive(slot, WM_ACSRYMNGR_RECEIVE_FAILED);
        break;
    case WM_PEERCONN_RECEIVE_CANCEL:
        if (receivers_[i].writing)
            endReceive(slot, 0);
        link_.sendCommand(slot, CTRL_FILE_RECV_CANCEL);
        if (lParam == 1)
            link_.setRetryBudget(slot, FILE_RETRY_BUDGET);
        link_.arm(slot, CTRL_FILE_RECV_CANCEL_ACK, intervalMs(kFileReplyTimeout));
        break;
    case WM_PEERCONN_FILE_DATA:
        blockArrived(slot);
        break;
    case WM_PEERCONN_ACCEPT_RETRY:
        if (receivers_[i].writing) {
            link_.sendCommand(slot, CTRL_FILE_ACCEPT);
            link_.arm(slot, CTRL_FILE_ACCEPT_ACK, intervalMs(kFileReplyTimeout));
        }
        break;
    case WM_PEERCONN_FILE_DATA_REPEAT:
        blockRepeated(slot);
        break;
    // Neither 102 nor 103 names its block: one sent again on a time-out could reach the
    // sender after it moved on and would count for the next block, which may never have
    // arrived. The sender sends a block again when its answer does not come, and every copy
    // that arrives is answered (blockArrived, blockRepeated); these waits only count down to
    // giving the receive up.
    case WM_PEERCONN_BLOCK_ACK_RETRY:
        if (receivers_[i].writing)
            link_.arm(slot, CTRL_FILE_BLOCK_OK_ACK, intervalMs(kFileReplyTimeout));
        break;
    case WM_PEERCONN_RESEND_ASK_RETRY:
        if (receivers_[i].writing)
            link_.arm(slot, CTRL_FILE_BLOCK_BAD_ACK, intervalMs(kFileReplyTimeout));
        break;
    case WM_PEERCONN_SLOT_RESET: {
        const uint32_t resets = resets_[i].load();
        const bool sendOfOldPeer = (progress_[i].sending || senders_[i].ending) && senders_[i].resetsAtStart != resets;
        const bool receiveOfOldPeer =
            (receivers_[i].writing || receivers_[i].dialogOpen) && receivers_[i].resetsAtStart != resets;
        if (sendOfOldPeer || receiveOfOldPeer)
            endTransfer(slot);
        break;
    }
    default:
        return false;
    }
    return true;
}

void FileTransfer::endTransfer(int slot)
{
    if (!validSlot(slot))
        return;
    const auto i = std::size_t(slot);
    if (progress_[i].sending) {
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
    } else if (senders_[i].ending) {
        // The peer left before it confirmed the end: whether the file arrived is unknown.
        senders_[i].ending = false;
        link_.cancel(slot, CTRL_FILE_DONE_ACK);
        link_.notifyAccessories(WM_ACSRYMNGR_SEND_FAILED, slot);
        link_.endPause();
    }
    if (receivers_[i].writing)
        endReceive(slot, WM_ACSRYMNGR_RECEIVE_FAILED);
    closeOfferDialog(slot);
    receivers_[i].lastCompleted = false;
}

// ---- sender ----

void FileTransfer::endSend(int slot, uint32_t notice)
{
    stopPacking(slot);
    senders_[std::size_t(slot)].file.CloseAndRemove();
    setSending(slot, 0);
    link_.cancel(slot, KEY_FILE_OFFER_ANSWER);
    link_.cancel(slot, KEY_FILE_BLOCK_ANSWER);
    link_.notifyAccessories(notice, slot);
    link_.endPause();
}

void FileTransfer::offer(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    Progress& p = progress_[std::size_t(slot)];
    if (!p.sending || !tx.file.isOpen())
        return;
    tx.endOfFile = false;
    tx.answered = false;
    tx.copies = 0;
    tx.owedAnswers = 0;
    tx.targets = SelectiveSendInfo{};
    tx.targets.selective = 1;
    tx.targets.target[slot] = 1;
    const int64_t size = tx.file.Size();
    if (size < 0 || !tx.file.Rewind()) {
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
        return;
    }
    const int64_t blocks = size / int64_t(FILE_BLOCK_SIZE) + (size % int64_t(FILE_BLOCK_SIZE) ? 1 : 0);
    // A file the receiver could not count in its progress is no file to offer.
    if (blocks > int64_t(FILE_OFFER_BLOCK_LIMIT)) {
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
        return;
    }
    tx.blocksDone = 0;
    tx.totalBlocks = uint32_t(blocks);
    tx.offerSends = 0;
    {
        std::lock_guard lock(progressLock_);
        p.sendSizeK = std::max(1, int(double(size) * 0.001));
    }
    if (!sendOffer(slot))
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
}

// The offer goes out again like every other command of a transfer, each copy awaited for the
// reply time; the whole wait for the user's answer stays as long as one offer's used to be.
bool FileTransfer::sendOffer(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    std::vector<uint8_t> packet(PACKET_MAX_SIZE);
    // Names travel in the code page of the system's texts, as peers read them.
    const std::string wireName = toAnsi(baseName(tx.file.path()));
    if (buildFileOffer(packet, slot, int32_t(tx.totalBlocks), tx.mode, wireName) == 0)
        return false;
    link_.sendPacket(slot, packet.data());
    ++tx.offerSends;
    link_.arm(slot, KEY_FILE_OFFER_ANSWER, intervalMs(kFileReplyTimeout));
    return true;
}

void FileTransfer::answered(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    link_.cancel(slot, KEY_FILE_OFFER_ANSWER);
    if (!progress_[std::size_t(slot)].sending || !tx.file.isOpen())
        return;
    sendRepeated(slot, CTRL_FILE_ACCEPT_ACK, 5);
    // The receiver repeats 83 when our 85 got lost; the transfer is already under way then.
    if (tx.answered)
        return;
    tx.answered = true;
    nextBlock(slot);
}

void FileTransfer::rejected(int slot)
{
    const Sender& tx = senders_[std::size_t(slot)];
    // The refusal is sent three times: a late copy of the answer to an earlier offer finds the
    // next send still packing, with no offer of its own out yet.
    if (tx.packing || tx.offerSends == 0)
        return;
    link_.cancel(slot, KEY_FILE_OFFER_ANSWER);
    if (progress_[std::size_t(slot)].sending && !tx.answered)
        endSend(slot, WM_ACSRYMNGR_SEND_REJECTED);
}

void FileTransfer::nextBlock(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    if (!progress_[std::size_t(slot)].sending || !tx.file.isOpen())
        return;
    tx.resendCount = 0;
    tx.block.fill(0);
    const long n = tx.file.Read(tx.block.data(), FILE_BLOCK_SIZE);
    if (n < 0) {
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
        return;
    }
    if (n == 0) {
        // The packed file's size is a multiple of the block size: nothing is left to send.
        finishSend(slot);
        return;
    }
    if (std::size_t(n) < FILE_BLOCK_SIZE)
        tx.endOfFile = true;
    tx.blockLength = int(n);
    ++tx.blocksDone;
    putCopy(slot, false);
}

void FileTransfer::putCopy(int slot, bool again)
{
    Sender& tx = senders_[std::size_t(slot)];
    tx.previousPutAt = tx.putAt;
    tx.putAt = clock_.now();
    tx.copies = again ? tx.copies + 1 : 1;
    if (!again)
        tx.answers = 0;
    link_.putBlock(tx.block.data(), tx.blockLength, tx.targets, again);
}

// Neither 102 nor 103 names its block, and the receiver answers every copy of a block that
// arrives. Copies go out one reply time apart, so the first answer after a copy is that copy's;
// but two copies put within one reply time (a resend asked for by 103, or a time-out that was
// armed for the block before) draw two answers, and the second would count for the next block,
// which may never arrive. Such an answer is owed to the previous block and taken as its.
bool FileTransfer::blockAnswered(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    if (tx.owedAnswers > 0) {
        --tx.owedAnswers;
        return false;
    }
    ++tx.answers;
    const bool twoRecentCopies = tx.copies >= 2 && clock_.now() - tx.previousPutAt < intervalMs(kFileReplyTimeout);
    tx.owedAnswers = std::max(0, (twoRecentCopies ? 2 : 1) - tx.answers);
    return true;
}

// The block's wait for its answer is armed when its last segment has left. One that runs out
// sooner than a reply time after the current copy was put was armed for an earlier copy
// (its answer came before the arming): sending the block again would only draw a second answer.
void FileTransfer::blockTimedOut(int slot)
{
    const Sender& tx = senders_[std::size_t(slot)];
    if (clock_.now() - tx.putAt < intervalMs(kFileReplyTimeout))
        return;
    sameBlock(slot);
}

void FileTransfer::sameBlock(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    if (!progress_[std::size_t(slot)].sending || !tx.file.isOpen() || !tx.answered)
        return;
    if (++tx.resendCount > FILE_BLOCK_RESEND_LIMIT) {
        tx.file.CloseAndRemove();
        setSending(slot, 0);
        link_.cancel(slot, KEY_FILE_BLOCK_ANSWER);
        sendWithRetries(slot, CTRL_FILE_SEND_CANCEL, CTRL_FILE_SEND_CANCEL_ACK);
        link_.notifyAccessories(WM_ACSRYMNGR_SEND_FAILED, slot);
        link_.endPause();
        return;
    }
    putCopy(slot, true);
}

void FileTransfer::blockAcknowledged(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    Progress& p = progress_[std::size_t(slot)];
    if (!p.sending || !tx.file.isOpen() || !tx.answered)
        return;
    if (tx.endOfFile)
        finishSend(slot);
    else
        nextBlock(slot);
    if (tx.totalBlocks != 0) {
        std::lock_guard lock(progressLock_);
        p.sendPercent = percentOf(tx.blocksDone, tx.totalBlocks);
    }
    if (p.sending)
        link_.notifyAccessories(WM_ACSRYMNGR_SEND_PROGRESS, slot);
}

void FileTransfer::finishSend(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    Progress& p = progress_[std::size_t(slot)];
    tx.file.CloseAndRemove();
    if (tx.totalBlocks != 0) {
        std::lock_guard lock(progressLock_);
        p.sendPercent = percentOf(tx.blocksDone, tx.totalBlocks);
    }
    link_.notifyAccessories(WM_ACSRYMNGR_SEND_PROGRESS, slot);
    setSending(slot, 0);
    tx.ending = true;
    sendWithRetries(slot, CTRL_FILE_DONE, CTRL_FILE_DONE_ACK);
}

void FileTransfer::cancelledByReceiver(int slot)
{
    if (progress_[std::size_t(slot)].sending)
        endSend(slot, WM_ACSRYMNGR_SEND_CANCELLED);
    link_.sendCommand(slot, CTRL_FILE_RECV_CANCEL_ACK);
}

void FileTransfer::endAcknowledged(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    link_.cancel(slot, CTRL_FILE_DONE_ACK);
    // The receiver answers every repeat of 141; only the first answer completes the send.
    if (!tx.ending)
        return;
    tx.ending = false;
    link_.notifyAccessories(WM_ACSRYMNGR_SEND_COMPLETED, slot);
    link_.endPause();
}

void FileTransfer::offerUnanswered(int slot)
{
    Sender& tx = senders_[std::size_t(slot)];
    if (progress_[std::size_t(slot)].sending && tx.file.isOpen()) {
        const uint32_t copies = std::max<uint32_t>(1, intervalMs(kFileOfferAnswerTimeout) / std::max<uint32_t>(1, intervalMs(kFileReplyTimeout)));
        if (!tx.answered && uint32_t(tx.offerSends) < copies && sendOffer(slot))
            return;
        endSend(slot, WM_ACSRYMNGR_SEND_FAILED);
    } else if (tx.ending) {
        // Every 141 went unanswered: the send cannot count as completed.
        tx.ending = false;
        link_.notifyAccessories(WM_ACSRYMNGR_SEND_FAILED, slot);
        link_.endPause();
    }
}

// ---- receiver ----

void FileTransfer::rejectOffer(int slot)
{
    link_.cancel(slot, KEY_FILE_OFFER_DIALOG);
    sendRepeated(slot, CTRL_FILE_REJECT, 3);
}

void FileTransfer::closeOfferDialog(int slot)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    if (!rx.dialogOpen)
        return;
    rx.dialogOpen = false;
    ++rx.dialogGeneration;
    link_.cancel(slot, KEY_FILE_OFFER_DIALOG);
    // Last: the dialog's Silent answer, given as it closes, finds the offer already closed.
    if (auto dialog = std::exchange(rx.dialog, nullptr))
        dialog->withdraw();
}

bool FileTransfer::repeatsOffer(int slot, const FileOffer& offer) const
{
    const Receiver& rx = receivers_[std::size_t(slot)];
    if (!rx.dialogOpen && !(rx.writing && rx.blocksDone == 0))
        return false;
    const auto wireName = VetOfferedName(offer.fileName);
    const auto packedName = wireName ? VetOfferedName(fromAnsi(*wireName)) : std::nullopt;
    return packedName && *packedName == rx.packedName && offer.blockCount >= 0
        && uint32_t(offer.blockCount) == rx.totalBlocks && offer.transferMode == rx.mode;
}

void FileTransfer::offerReceived(int slot, const FileOffer& offer)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    // The sender offers again while no answer reached it: the open dialog stays, an accepted
    // offer is accepted again.
    if (repeatsOffer(slot, offer)) {
        if (rx.writing)
            link_.sendCommand(slot, CTRL_FILE_ACCEPT);
        return;
    }
    rx.lastCompleted = false;
    // The name is vetted as it came and again as the local file name it becomes.
    const auto wireName = VetOfferedName(offer.fileName);
    const auto packedName = wireName ? VetOfferedName(fromAnsi(*wireName)) : std::nullopt;
    if (anyBusy() || !packedName || offer.blockCount < 0 || uint32_t(offer.blockCount) > FILE_OFFER_BLOCK_LIMIT) {
        rejectOffer(slot);
        return;
    }
    rx.blocksDone = 0;
    rx.totalBlocks = uint32_t(offer.blockCount);
    rx.mode = offer.transferMode;
    rx.packedName = *packedName;
    rx.resetsAtStart = resets_[std::size_t(slot)].load();
    Progress& p = progress_[std::size_t(slot)];
    const std::string alias = link_.peerAlias(slot);
    {
        std::lock_guard lock(progressLock_);
        p.receivePercent = 0;
        p.receiveSizeK = std::max(1, int(double(rx.totalBlocks) * 4.096));
        p.senderAlias = alias;
        p.offeredName = UnpackedName(*wireName);
    }

    closeOfferDialog(slot);
    rx.dialogOpen = true;
    const uint32_t generation = ++rx.dialogGeneration;
    link_.arm(slot, KEY_FILE_OFFER_DIALOG, intervalMs(kFileOfferDialogTimeout));
    PromptRequest request;
    request.kind = "file-offer";
    request.caption = "File Transfer";
    request.text = "(" + fromAnsi(p.senderAlias) + ") is sending a file(" + fromAnsi(p.offeredName) + ").";
    request.timeoutMs = intervalMs(kFileOfferDialogTimeout);
    request.yesText = "OK";
    request.noText = "Reject";
    request.sender = link_.peerKey(slot);
    request.senderName = fromAnsi(p.senderAlias);
    rx.dialog = std::make_shared<PromptWithdrawal>();
    request.withdrawal = rx.dialog;
    std::weak_ptr<int> alive = alive_;
    link_.askUser(request, [this, alive, slot, generation](PromptAnswer answer) {
        // The dialog may outlive the kernel.
        if (!alive.expired())
            answerOffer(slot, generation, answer);
    });
}

void FileTransfer::answerOffer(int slot, uint32_t generation, PromptAnswer answer)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    // Answers of a dialog that was replaced, withdrawn or timed out are ignored; a dialog that
    // closed without an answer leaves the refusal to its time-out.
    if (!rx.dialogOpen || generation != rx.dialogGeneration || answer == PromptAnswer::Silent)
        return;
    closeOfferDialog(slot);
    if (answer == PromptAnswer::Yes)
        acceptOffer(slot);
    else
        rejectOffer(slot);
}

void FileTransfer::drainBlocks(int slot)
{
    std::array<uint8_t, FILE_BLOCK_SIZE> scratch;
    unsigned length = 0;
    for (int i = 0; i < PENDING_LIMIT_SMALL; ++i)
        link_.takeBlock(slot, scratch.data(), &length);
}

void FileTransfer::acceptOffer(int slot)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    link_.cancel(slot, KEY_FILE_OFFER_DIALOG);
    // Another offer may have been accepted while this dialog stood open.
    if (anyBusy()) {
        rejectOffer(slot);
        return;
    }
    const std::string folder = receiveFolder();
    ensureDirectory(folder);
    if (!rx.file.CreateForWriting(joinPath(folder, rx.packedName))) {
        rejectOffer(slot);
        return;
    }
    NoteReceiving(link_.sendFolder(), rx.file.path());
    link_.startPause();
    rx.writing = true;
    setReceiving(slot, 1);
    // Blocks left over from an earlier transfer must not become part of this file.
    drainBlocks(slot);
    link_.acceptAnyNextBlock();
    sendWithRetries(slot, CTRL_FILE_ACCEPT, CTRL_FILE_ACCEPT_ACK);
    link_.notifyAccessories(WM_ACSRYMNGR_RECEIVE_STARTED, rx.mode);
}

void FileTransfer::stopReceiving(int slot)
{
    if (receivers_[std::size_t(slot)].writing)
        ForgetReceiving(link_.sendFolder());
    receivers_[std::size_t(slot)].writing = false;
    setReceiving(slot, 0);
    cancelReceiveWaits(slot);
}

void FileTransfer::cancelReceiveWaits(int slot)
{
    for (int32_t key : {CTRL_FILE_ACCEPT_ACK, CTRL_FILE_BLOCK_OK_ACK, CTRL_FILE_BLOCK_BAD_ACK})
        link_.cancel(slot, key);
}

void FileTransfer::endReceive(int slot, uint32_t notice)
{
    receivers_[std::size_t(slot)].file.CloseAndRemove();
    stopReceiving(slot);
    if (notice)
        link_.notifyAccessories(notice, slot);
    link_.endPause();
}

void FileTransfer::blockArrived(int slot)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    if (!rx.writing) {
        drainBlocks(slot);
        return;
    }
    std::array<uint8_t, FILE_BLOCK_SIZE> block;
    unsigned length = 0;
    if (!link_.takeBlock(slot, block.data(), &length) || length == 0 || length > FILE_BLOCK_SIZE) {
        // The queue counted the damaged block as delivered; the block sent again carries the
        // same number and must not be discarded as a repeat.
        link_.acceptAnyNextBlock();
        sendWithRetries(slot, CTRL_FILE_BLOCK_BAD, CTRL_FILE_BLOCK_BAD_ACK);
        return;
    }
    if (rx.blocksDone >= rx.totalBlocks) {
        // More blocks than the offer announced: the file would not be the one offered.
        endReceive(slot, WM_ACSRYMNGR_RECEIVE_FAILED);
        sendWithRetries(slot, CTRL_FILE_RECV_CANCEL, CTRL_FILE_RECV_CANCEL_ACK);
        return;
    }
    if (!rx.file.Write(block.data(), length)) {
        endReceive(slot, WM_ACSRYMNGR_RECEIVE_FAILED);
        return;
    }
    sendWithRetries(slot, CTRL_FILE_BLOCK_OK, CTRL_FILE_BLOCK_OK_ACK);
    ++rx.blocksDone;
    if (rx.totalBlocks != 0) {
        std::lock_guard lock(progressLock_);
        progress_[std::size_t(slot)].receivePercent = percentOf(rx.blocksDone, rx.totalBlocks);
    }
    link_.notifyAccessories(WM_ACSRYMNGR_RECEIVE_PROGRESS, slot);
}

void FileTransfer::blockRepeated(int slot)
{
    const Receiver& rx = receivers_[std::size_t(slot)];
    if (rx.writing && rx.blocksDone > 0)
        sendWithRetries(slot, CTRL_FILE_BLOCK_OK, CTRL_FILE_BLOCK_OK_ACK);
}

void FileTransfer::endReceived(int slot)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    if (!rx.writing) {
        // Our 142 got lost and the sender asks again.
        if (rx.lastCompleted || rx.unpacking)
            link_.sendCommand(slot, CTRL_FILE_DONE_ACK);
        return;
    }
    link_.sendCommand(slot, CTRL_FILE_DONE_ACK);
    rx.packedPath = rx.file.path();
    rx.file.Close();
    std::string folder;
    CPathSplitter().GetDirectory(rx.packedPath, folder);
    const std::string target = joinPath(folder, UnpackedName(rx.packedName));
    // A file of that name is replaced (a link of that name is removed, not followed).
    RemoveFile(target);
    // The receive stays busy (and the pause held) until the file is unpacked, off this thread.
    cancelReceiveWaits(slot);
    rx.writing = false;
    rx.unpacking = true;
    const uint32_t job = ++jobs_;
    rx.job = job;
    const std::string packedPath = rx.packedPath;
    runner_->run([packedPath, target](const std::atomic<bool>& cancel) {
                     return UnpackFile(packedPath, target, UNPACK_SIZE_CAP, &cancel);
                 },
                 [this, slot, job](PackResult result) {
                     link_.postToSlotWindow(slot, WM_PEERCONN_FILE_UNPACKED, workResult(job, result));
                 });
}

void FileTransfer::unpacked(int slot, intptr_t lParam)
{
    Receiver& rx = receivers_[std::size_t(slot)];
    if (!rx.unpacking || uint32_t(uint64_t(lParam) >> 8) != rx.job)
        return;
    rx.unpacking = false;
    RemoveFile(rx.packedPath);
    ForgetReceiving(link_.sendFolder());
    setReceiving(slot, 0);
    rx.lastCompleted = PackResult(lParam & 0xFF) == PackResult::Done;
    link_.notifyAccessories(rx.lastCompleted ? WM_ACSRYMNGR_RECEIVE_COMPLETED : WM_ACSRYMNGR_RECEIVE_FAILED, slot);
    link_.endPause();
}

} // namespace kvo::peer
