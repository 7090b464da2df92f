/*
 * Backs the kernel's side features: a locked snapshot buffer, the file transfer, the status
 * dialogs, and the sharing and board channels. KernelFeatures builds the TransferLink and
 * StatusSource adapters over the PeerKernel and hands them to FileTransfer and CommStatusDialogs,
 * which reach the kernel only through those interfaces. Start clears leftover packed files, starts
 * the channels and registers this object with the kernel, together with a callback that turns
 * queued channel connects into channel connects. Stop undoes that and clears the send folder. Slot
 * resets, control commands and slot-window messages arrive through slotReset, onCommand and
 * onMessage.
 */
#include "kernel_features.h"

#include "slots/connect_requests.h"
#include "transfer/file_name_guard.h"
#include "wire/fixed_text.h"
#include "kvo/peer_messages.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "peer_kernel.h"
#include "threads/sender_threads.h"

#include <cstring>
#include <filesystem>

namespace kvo::peer {

bool SnapshotBuffer::Store(const void* data, std::size_t length, KvoHWnd target)
{
    // The checks run before the lock is taken. A zero length is accepted even with null data:
    // Store(nullptr, 0, w) empties the buffer and still records w as the target.
    if (length > SIZE || (length > 0 && !data))
        return false;
    std::lock_guard lock(lock_);
    if (length)
        std::memcpy(data_.data(), data, length);
    length_ = length;
    target_ = target;
    return true;
}

int SnapshotBuffer::Copy(void* out, KvoHWnd* target)
{
    std::lock_guard lock(lock_);
    // A null out still reports the length and target. Otherwise all SIZE bytes of out are cleared
    // first, so out must hold SIZE bytes.
    if (out) {
        std::memset(out, 0, SIZE);
        if (length_)
            std::memcpy(out, data_.data(), length_);
    }
    if (target)
        *target = target_;
    return int(length_);
}

// The file transfer's view of the kernel.
class KernelFeatures::TransferLink final : public FileTransferLink {
public:
    explicit TransferLink(PeerKernel& kernel) : kernel_(kernel) {}

    bool slotConnected(int slot) override
    {
        // The slot is copied by value, so both checks below read the same snapshot.
        const PeerSlot s = kernel_.slotTable().slot(slot);
        return s.inUse && s.state == SLOT_CONNECTED;
    }
    bool slotHasWindow(int slot) override { return kernel_.notices().slotWindow(slot) != 0; }
    std::string peerAlias(int slot) override
    {
        return kernel_.peerAlias(slot);
    }
    std::string peerKey(int slot) override { return kernel_.peerKey(slot); }
    void postToSlotWindow(int slot, uint32_t message, intptr_t lParam) override
    {
        kernel_.notices().postToSlotWindow(slot, message, lParam);
    }
    void sendCommand(int slot, int32_t code) override { kernel_.SendControlCommand(slot, code); }
    // True when the control ring reports nothing pending for this slot.
    bool commandsSent(int slot) override { return kernel_.rings().controlOut.HasData(slot) == 0; }
    void sendPacket(int slot, const uint8_t* packet) override
    {
        // The slot's occupancy goes with the packet, and the main sender is woken so the packet
        // does not sit in the ring.
        kernel_.rings().controlOut.Push(slot, packet, kernel_.slotTable().slot(slot).occupancy);
        kernel_.wakeMainSender();
    }
    void arm(int slot, int32_t key, uint32_t milliseconds) override { kernel_.timeouts().Arm(slot, key, milliseconds); }
    void cancel(int slot, int32_t key) override { kernel_.timeouts().Cancel(slot, key); }
    void setRetryBudget(int slot, int count) override { kernel_.timeouts().SetRetryBudget(slot, count); }
    void putBlock(const uint8_t* data, int length, const SelectiveSendInfo& targets, bool replace) override
    {
        // The replace flag becomes the queue's 1 or 0 argument.
        kernel_.sending().fileOut.Put(data, length, &targets, replace ? 1 : 0);
        kernel_.wakeMainSender();
    }
    void acceptAnyNextBlock() override { kernel_.receiving().fileIn.AcceptAnyNext(); }
    int takeBlock(int slot, uint8_t* out, unsigned* length) override
    {
        // The private flag from the queue is discarded; only the block and its length reach the
        // transfer.
        int privateFlag = 0;
        return kernel_.receiving().fileIn.Get(slot, out, length, &privateFlag);
    }
    void notifyAccessories(uint32_t message, intptr_t lParam) override
    {
        kernel_.notices().notify(kernel_.windows().acsry, message, lParam);
    }
    void startPause() override { kernel_.slotTable().StartPause(); }
    void endPause() override { kernel_.slotTable().EndPause(); }
    void askUser(const PromptRequest& request, std::function<void(PromptAnswer)> done) override
    {
        prompter().ask(request, std::move(done));
    }
    std::string sendFolder() override { return GetProgramPath(FOLDER_SEND); }
    std::string defaultReceiveFolder() override { return GetProgramPath(FOLDER_DOWNLOAD); }

private:
    PeerKernel& kernel_;
};

// The status dialog's view of the kernel.
class KernelFeatures::StatusSource final : public CommStatusSource {
public:
    explicit StatusSource(PeerKernel& kernel) : kernel_(kernel) {}

    int trafficLevel(int slot) override { return kernel_.slotTable().slot(slot).trafficLevel; }
    int voiceSegmentsSent(int slot) override
    {
        return kernel_.voiceSender().voiceStats.sent[std::size_t(slot)].load();
    }
    int videoSegmentsSent(int slot) override
    {
        return kernel_.mainSender().videoStats.sent[std::size_t(slot)].load();
    }
    ReceiveStats stats(StatusQueue queue, int slot) override
    {
        ReceiveStats out;
        this->queue(queue).GetStats(slot, &out);
        return out;
    }
    ReceiveStatsDelta snapshot(StatusQueue queue, int slot) override
    {
        ReceiveStatsDelta out;
        this->queue(queue).GetSnapshot(slot, &out);
        return out;
    }

private:
    // Any value other than Voice, Video or Text maps to the board queue.
    CMediaReceiveQueue& queue(StatusQueue queue)
    {
        switch (queue) {
        case StatusQueue::Voice:
            return kernel_.receiving().voiceIn;
        case StatusQueue::Video:
            return kernel_.receiving().videoIn;
        case StatusQueue::Text:
            return kernel_.receiving().textIn;
        default:
            return kernel_.receiving().boardIn;
        }
    }
    PeerKernel& kernel_;
};

// transfer_ and statusDialogs_ keep references to link_ and statusSource_, so those adapters must
// outlive them. The channels get the kernel's sharing and board acceptors.
KernelFeatures::KernelFeatures(PeerKernel& kernel)
    : kernel_(kernel)
    , link_(std::make_unique<TransferLink>(kernel))
    , transfer_(std::make_unique<FileTransfer>(*link_))
    , statusSource_(std::make_unique<StatusSource>(kernel))
    , statusDialogs_(std::make_unique<CommStatusDialogs>(*statusSource_))
    , channels_(kernel.slotTable(), kernel.notices(), &kernel.transport().sharingAcceptor(),
                &kernel.transport().boardAcceptor())
{
}

KernelFeatures::~KernelFeatures()
{
    // Stop resets transfer_, so after an explicit Stop the destructor does not run it again.
    if (transfer_)
        Stop();
}

bool KernelFeatures::Start(KvoHWnd parent)
{
    // Packed files left from an earlier run are cleared before anything starts. If the channels
    // fail to start, no hooks are registered.
    RemoveStalePackedFiles(GetProgramPath(FOLDER_SEND));
    if (!channels_.Start(parent))
        return false;
    kernel_.setFeatureHooks(this, [this](int32_t kind, int slot) {
        // CONNECT_SHARING_CHANNEL selects the sharing channel; any other kind opens the board
        // channel.
        channels_.Connect(kind == CONNECT_SHARING_CHANNEL ? ChannelKind::Sharing : ChannelKind::Board, slot);
    });
    return true;
}

void KernelFeatures::Stop()
{
    // Hooks are cleared only when the kernel still points at this object, so stopping a features
    // object that has been replaced leaves its successor's hooks in place.
    if (kernel_.fileTransfer() == this)
        kernel_.setFeatureHooks(nullptr, nullptr);
    statusDialogs_->HideAll();
    channels_.Stop();
    // The transfer's packed and partial files go with it; then the folder, which stays while
    // it holds other files.
    transfer_.reset();
    const std::string folder = GetProgramPath(FOLDER_SEND);
    RemoveStalePackedFiles(folder);
    std::error_code ignored;
    std::filesystem::remove(folder, ignored);
}

void KernelFeatures::slotReset(int slot)
{
    // The channels are always reset, but the transfer only while it exists, since Stop may already
    // have released it.
    channels_.slotReset(slot);
    if (transfer_)
        transfer_->slotReset(slot);
}

void KernelFeatures::onCommand(int slot, const ControlCommand& command)
{
    // Every control command goes to the transfer; the channels and dialogs receive none.
    transfer_->onCommand(slot, command);
}

bool KernelFeatures::onMessage(int slot, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_PEERCONN_SHOW_STATUS:
        // These two messages are posted by BvCKernel_ShowCommStatusDialogBox. Every other message
        // goes to the transfer, whose result tells the caller whether it was handled.
        statusDialogs_->Show(slot, kernel_.peerAlias(slot));
        return true;
    case WM_PEERCONN_HIDE_STATUS:
        statusDialogs_->Hide(slot);
        return true;
    default:
        return transfer_->onMessage(slot, message, wParam, lParam);
    }
}

void KernelFeatures::endTransfer(int slot)
{
    transfer_->endTransfer(slot);
}

void RemoveStalePackedFiles(const std::string& folder)
{
    std::error_code error;
    // The error_code overload means a missing folder yields an empty loop instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        std::error_code typeError;
        // Only non-directory entries whose name is longer than PACKED_EXTENSION and ends with it,
        // ignoring case, are removed. A name equal to the bare extension is kept. Removal errors
        // are ignored.
        if (!entry.is_directory(typeError) && name.size() > PACKED_EXTENSION.size()
            && equalsNoCase(std::string_view(name).substr(name.size() - PACKED_EXTENSION.size()), PACKED_EXTENSION))
            std::filesystem::remove(entry.path(), typeError);
    }
}

} // namespace kvo::peer
