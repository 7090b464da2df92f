#pragma once
// How the kernel's units tell the managers and the slot windows what happened: the manager
// windows registered with the kernel, the slot windows the slot table records, and the fixed
// sequences of notices that say the peers changed. Any thread; nothing goes to a window that is
// not registered.
#include "status/notice_poster.h"

#include <atomic>
#include <cstdint>

namespace kvo::peer {

class SlotTable;

// The fixed sequences of notices that tell the managers that the peers changed.
enum class PeerChange {
    Plain,     // every manager, in the order of the peer-change notice
    Connected, // the same with the text manager's peer-connected notice (lParam slot) after the accessories'
    Dead,      // the watchdog freed a silent peer: the dead-peer notice (lParam slot) before the sharing manager's
    AllLost,   // the watchdog reset every slot: all-peers-lost before the sharing manager's
    Lost,      // the peer closed its TCP data connection: the slot window's give-up after the community's
};

class PeerNotices {
public:
    // table is only used once made (the table itself is told of these windows).
    PeerNotices(NoticePoster& poster, SlotTable& table);
    PeerNotices(const PeerNotices&) = delete;
    PeerNotices& operator=(const PeerNotices&) = delete;

    // The exports register the managers here.
    ManagerWindows& windows() { return windows_; }
    NoticePoster& poster() { return poster_; }
    bool communityRegistered() const { return windows_.comm.load() != 0; }

    // A notice to a manager, only when it is registered.
    void notify(const std::atomic<KvoHWnd>& manager, uint32_t message, intptr_t lParam = 0, uintptr_t wParam = 0);
    void postPeerChange(PeerChange change, int slot = 0);
    KvoHWnd slotWindow(int slot);
    void postToSlotWindow(int slot, uint32_t message, intptr_t lParam = 0);

private:
    NoticePoster& poster_;
    SlotTable& table_;
    ManagerWindows windows_;
};

} // namespace kvo::peer
