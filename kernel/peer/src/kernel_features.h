#pragma once
// The parts of the peer kernel beside its data path, made at start-up and taken down at
// clean-up with the kernel: the file transfer, the application-sharing and board channels, the
// communication status dialogs, and the small state of the exports that hand local video
// snapshots and the voice record index between libraries.
//
// It is also what the slot windows hand the messages they do not handle themselves: the file
// transfer's commands and messages and the status dialog's show and hide.
#include "channels/channel_links.h"
#include "status/comm_status_dialogs.h"
#include "transfer/file_transfer.h"
#include "slots/peer_conn_window.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kvo::peer {

class PeerKernel;

// One 4096-byte buffer shared by the snapshot exports: the local video library leaves a
// snapshot or a photo to show in it, the window that asked takes it out.
class SnapshotBuffer {
public:
    static constexpr std::size_t SIZE = 4096;
    // False (nothing stored) for a length above SIZE or missing data.
    bool Store(const void* data, std::size_t length, KvoHWnd target);
    // Copies the stored bytes into out (SIZE bytes, zero-filled past them); their length.
    int Copy(void* out, KvoHWnd* target);

    std::atomic<KvoHWnd> receiver{0}; // the window that takes snapshots

private:
    std::mutex lock_;
    std::array<uint8_t, SIZE> data_{};
    std::size_t length_ = 0;
    KvoHWnd target_ = 0;
};

class KernelFeatures final : public SlotFileTransfer {
public:
    explicit KernelFeatures(PeerKernel& kernel);
    ~KernelFeatures() override;
    KernelFeatures(const KernelFeatures&) = delete;
    KernelFeatures& operator=(const KernelFeatures&) = delete;

    // On the thread that starts the kernel, after its windows: the channels' window and
    // listeners, and the send folder emptied of packed files left from an earlier run.
    bool Start(KvoHWnd parent);
    // At clean-up, once the worker threads have stopped: closes the dialogs and channels and
    // removes the packed files and the send folder.
    void Stop();
    // Any thread: the slot was reset.
    void slotReset(int slot);

    // SlotFileTransfer.
    void onCommand(int slot, const ControlCommand& command) override;
    bool onMessage(int slot, uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void endTransfer(int slot) override;

    FileTransfer& transfer() { return *transfer_; }
    PeerChannels& channels() { return channels_; }
    CommStatusDialogs& statusDialogs() { return *statusDialogs_; }
    SnapshotBuffer snapshot;
    std::atomic<int> audioRecordIndex{0};
    std::atomic<int> currentStatus{0};

private:
    class TransferLink;
    class StatusSource;

    PeerKernel& kernel_;
    std::unique_ptr<TransferLink> link_;
    std::unique_ptr<FileTransfer> transfer_;
    std::unique_ptr<StatusSource> statusSource_;
    std::unique_ptr<CommStatusDialogs> statusDialogs_;
    PeerChannels channels_;
};

// Removes every packed transfer file (*.BVZ) of the send folder.
void RemoveStalePackedFiles(const std::string& folder);

} // namespace kvo::peer
