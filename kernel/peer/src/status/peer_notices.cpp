/*
 * Posts window notices from the kernel's units: to the manager windows registered in the embedded
 * ManagerWindows, and to each slot's window as recorded in the slot table. Every post goes through
 * postIfRegistered, so a zero handle or zero message is never posted. postPeerChange sends one
 * fixed sequence of peer-change notices, varied only by where the PeerChange value adds its extra
 * notice.
 */
#include "status/peer_notices.h"

#include "kvo/peer_messages.h"
#include "slots/slot_table.h"
#include "wire/peer_protocol.h"

namespace kvo::peer {

PeerNotices::PeerNotices(NoticePoster& poster, SlotTable& table) : poster_(poster), table_(table) {}

void PeerNotices::notify(const std::atomic<KvoHWnd>& manager, uint32_t message, intptr_t lParam, uintptr_t wParam)
{
    // The handle is loaded once, so a manager registering or unregistering concurrently gets
    // either this whole post or none. The parameters arrive lParam first and are passed on in the
    // poster's wParam, lParam order.
    postIfRegistered(poster_, manager.load(), message, wParam, lParam);
}

KvoHWnd PeerNotices::slotWindow(int slot)
{
    // The slot's window is read from the table on every call, so a window the table records later
    // is picked up.
    return table_.side(slot).slotWindow;
}

void PeerNotices::postToSlotWindow(int slot, uint32_t message, intptr_t lParam)
{
    postIfRegistered(poster_, slotWindow(slot), message, 0, lParam);
}

void PeerNotices::postPeerChange(PeerChange change, int slot)
{
    // Each change sends at most one extra notice; with every manager registered, Plain posts nine
    // and Dead ten. The rmtCon manager gets none of them.
    notify(windows_.comm, WM_COMMMNGR_PEERS_CHANGED);
    if (change == PeerChange::Lost)
        postToSlotWindow(slot, WM_PEERCONN_RECEIVE_GIVE_UP);
    notify(windows_.locVideo, WM_LOCVIDEOMNGR_PEERS_CHANGED);
    notify(windows_.audio, WM_AUDIOMNGR_PEERS_CHANGED);
    notify(windows_.midi, WM_MIDIMNGR_PEERS_CHANGED);
    notify(windows_.text, WM_TEXTMNGR_PEERS_CHANGED);
    notify(windows_.wbrd, WM_WBRDMNGR_PEERS_CHANGED);
    notify(windows_.acsry, WM_ACSRYMNGR_PEERS_CHANGED);
    if (change == PeerChange::Connected)
        notify(windows_.text, WM_TEXTMNGR_PEER_CONNECTED, slot);
    notify(windows_.wescort, WM_WESCORTMNGR_PEERS_CHANGED);
    if (change == PeerChange::Dead)
        notify(windows_.comm, WM_COMMMNGR_PEER_DEAD, slot);
    if (change == PeerChange::AllLost)
        notify(windows_.comm, WM_COMMMNGR_ALL_PEERS_LOST);
    notify(windows_.as, WM_ASMNGR_PEERS_CHANGED);
}

} // namespace kvo::peer
