// The flat exports of kvoCKernel. Each one checks that the kernel is up and hands over to the
// unit that does the work; nothing here throws.
#include "kvoCKernel.h"

#include "slots/connect_requests.h"
#include "wire/fixed_text.h"
#include "kernel_startup.h"
#include "slots/peer_conn_window.h"
#include "peer_kernel.h"

#include <cstring>

using kvo::peer::CMediaReceiveQueue;
using kvo::peer::CurrentKernel;
using kvo::peer::PeerKernel;
using kvo::peer::ReceiveQueues;

namespace {

// Refuses a null record or a null send list by returning 0 without touching the queue. Otherwise
// it returns the queue's own Put result. The length is passed on unchecked, and checking the
// kernel is left to the caller.
template <class Queue>
int putRecord(Queue& queue, const void* data, int length, const SelectiveSendInfo* sendInfo)
{
    if (!data || !sendInfo)
        return 0;
    return queue.Put(data, length, sendInfo);
}

// Takes a pointer to a member of ReceiveQueues, so one body serves the text, board, MIDI,
// remote-control and wescort getters. It returns 0 when the kernel is down or any out pointer is
// null. Unlike the audio getter, it does no slot check of its own: the slot goes straight to the
// queue's Get.
int getRecord(CMediaReceiveQueue ReceiveQueues::*queue, int slot, void* buffer, unsigned* length, int* privateFlag)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !buffer || !length || !privateFlag)
        return 0;
    // The .* operator applies the chosen member pointer to this kernel's receiving() object; for
    // example, &ReceiveQueues::textIn selects its textIn queue.
    return (k->receiving().*queue).Get(slot, buffer, length, privateFlag);
}

} // namespace

KVO_API int BvCKernel_Startup(KvoHWnd parent)
{
    return kvo::peer::KernelStartup(parent);
}

KVO_API void BvCKernel_Cleanup(void)
{
    kvo::peer::KernelCleanup();
}

// Reports a compile-time constant, so it answers the same before startup and after cleanup.
KVO_API int BvCKernel_GetMaxRemoteClientCount(void)
{
    return MAX_REMOTE_CLIENTS;
}

// With no kernel the requested count is echoed back unchanged; otherwise the slot table decides
// what is returned.
KVO_API int BvCKernel_SetMaxCnctUsers(int count)
{
    if (PeerKernel* k = CurrentKernel())
        return k->slotTable().SetMaxCnctUsers(count);
    return count;
}

// ---- registrations ----

#define KVO_QUEUE_REGISTRATION(name, manager, queue)                                                                   \
    KVO_API int name(KvoHWnd window)                                                                                   \
    {                                                                                                                  \
        PeerKernel* k = CurrentKernel();                                                                               \
        if (!k)                                                                                                        \
            return 0;                                                                                                  \
        k->windows().manager = window;                                                                                 \
        /* Unregistered, the queue stops announcing to the window that is going away. */                               \
        if (window)                                                                                                    \
            k->receiving().queue.SetManagerWindow(window);                                                             \
        else                                                                                                           \
            k->receiving().queue.ClearManagerWindow();                                                                 \
        return int(window);                                                                                            \
    }

// Each expansion defines one export that records the window in the kernel's window table under the
// named field and points the named receive queue at it. It returns 0 when the kernel is down, and
// otherwise the window converted to int, so clearing a registration with a null window also
// returns 0.
KVO_QUEUE_REGISTRATION(BvCKernel_SetAudioMngrhWnd, audio, voiceIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetTextMngrhWnd, text, textIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetWBrdMngrhWnd, wbrd, boardIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetAcsryMngrhWnd, acsry, fileIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetRmtConMngrhWnd, rmtCon, rmtConIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetMidiMngrhWnd, midi, midiIn)
KVO_QUEUE_REGISTRATION(BvCKernel_SetWescortMngrhWnd, wescort, wescortIn)
#undef KVO_QUEUE_REGISTRATION

KVO_API KvoHWnd BvCKernel_SetCommMngrhWnd(KvoHWnd window)
{
    // The comm, local video and AS setters only record the window, because no receive queue
    // announces to them. Each returns the window it was given, even when the kernel is down.
    if (PeerKernel* k = CurrentKernel())
        k->windows().comm = window;
    return window;
}

KVO_API KvoHWnd BvCKernel_SetLocVideoMngrhWnd(KvoHWnd window)
{
    if (PeerKernel* k = CurrentKernel())
        k->windows().locVideo = window;
    return window;
}

KVO_API KvoHWnd BvCKernel_SetASMngrhWnd(KvoHWnd window)
{
    if (PeerKernel* k = CurrentKernel())
        k->windows().as = window;
    return window;
}

KVO_API void BvCKernel_SetRmtVideoMngrhWnd(int slot, KvoHWnd window)
{
    PeerKernel* k = CurrentKernel();
    // No kernel, or a slot outside the valid range, makes this a silent no-op; there is no result
    // to report failure.
    if (!k || !kvoIsSlot(slot))
        return;
    // The slot's side record keeps the window, and the per-slot video queue is then pointed at it
    // or cleared, mirroring the whole-queue registrations above.
    k->slotTable().updateSide(slot, [window](kvo::peer::SlotSideRecord& r) { r.remoteVideoWindow = window; });
    if (window)
        k->receiving().videoIn.SetManagerWindowOfSlot(slot, window);
    else
        k->receiving().videoIn.ClearManagerWindowOfSlot(slot);
}

// ---- media ----

KVO_API int BvCKernel_PutCapAudioData(const void* data, int length, const SelectiveSendInfo* sendInfo)
{
    PeerKernel* k = CurrentKernel();
    // Null data or a null send list is refused before anything is queued.
    if (!k || !data || !sendInfo)
        return 0;
    // Voice goes on its own queue and wakes the voice sender, not the main sender that the other
    // streams use.
    k->sending().voiceOut.Put(data, length, sendInfo);
    k->wakeVoiceSender();
    // The result reflects only the copy into the record buffer, not the Put above: it is 0 while
    // recording is off, and otherwise 1 when Push accepts the data.
    if (!k->sending().voiceRecording.load())
        return 0;
    // A negative length is pushed as 0 bytes; for example, length -5 becomes size 0.
    return k->sending().voiceRecord.Push(data, std::size_t(length > 0 ? length : 0)) ? 1 : 0;
}

// The main sender is woken even when putRecord refused the call, so a wake does not imply that a
// record was queued.
#define KVO_PUT(name, queue)                                                                                           \
    KVO_API int name(const void* data, int length, const SelectiveSendInfo* sendInfo)                                  \
    {                                                                                                                  \
        PeerKernel* k = CurrentKernel();                                                                               \
        if (!k)                                                                                                        \
            return 0;                                                                                                  \
        const int result = putRecord(k->sending().queue, data, length, sendInfo);                                      \
        k->wakeMainSender();                                                                                           \
        return result;                                                                                                 \
    }

KVO_PUT(BvCKernel_PutCapVideoData, videoOut)
KVO_PUT(BvCKernel_PutCapTextData, textOut)
KVO_PUT(BvCKernel_PutCapWbrdData, boardOut)
KVO_PUT(BvCKernel_PutCapMIDIData, midiOut)
KVO_PUT(BvCKernel_PutCapWescortData, wescortOut)
#undef KVO_PUT

KVO_API void BvCKernel_PutCapRmtConData(int slot, const void* data, int length, const SelectiveSendInfo* sendInfo)
{
    PeerKernel* k = CurrentKernel();
    // The slot check matters here because rmtConOut is indexed directly by slot; unlike the other
    // puts, no result is returned to the caller.
    if (!k || !kvoIsSlot(slot))
        return;
    putRecord(k->sending().rmtConOut[std::size_t(slot)], data, length, sendInfo);
    k->wakeMainSender();
}

KVO_API int BvCKernel_GetRcvAudioData(int slot, void* buffer, unsigned* length, int* privateFlag, int* pending)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !kvoIsSlot(slot) || !buffer || !length || !privateFlag)
        return 0;
    // The count of pending voice segments is read after Get, so it reports what is left once this
    // segment is taken. The pending pointer is optional.
    const int taken = k->receiving().voiceIn.Get(slot, buffer, length, privateFlag);
    if (pending)
        *pending = k->receiving().voiceIn.PendingVoiceCount(slot);
    return taken;
}

KVO_API int BvCKernel_GetRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    PeerKernel* k = CurrentKernel();
    // There is no slot range check here; the slot is left to the video queue's Get.
    if (!k || !buffer || !length || !privateFlag)
        return 0;
    return k->receiving().videoIn.Get(slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetRcvTextData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return getRecord(&ReceiveQueues::textIn, slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetRcvWbrdData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return getRecord(&ReceiveQueues::boardIn, slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetRcvMIDIData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return getRecord(&ReceiveQueues::midiIn, slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetRcvRmtConData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return getRecord(&ReceiveQueues::rmtConIn, slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetRcvWescortData(int slot, void* buffer, unsigned* length, int* privateFlag)
{
    return getRecord(&ReceiveQueues::wescortIn, slot, buffer, length, privateFlag);
}

KVO_API int BvCKernel_GetCurrentSgmntCnt(int slot)
{
    PeerKernel* k = CurrentKernel();
    // Returns 0 both when the kernel is down and when the slot is invalid, so a 0 does not
    // distinguish those cases from an empty queue.
    return k && kvoIsSlot(slot) ? k->receiving().voiceIn.PendingVoiceCount(slot) : 0;
}

// ---- peers and identity ----

KVO_API void BvCKernel_SetMyselfInfo(const char* alias, const char* userId, const char* ip)
{
    // Each null string is replaced with an empty one, so the slot table never receives a null.
    if (PeerKernel* k = CurrentKernel())
        k->slotTable().SetMyselfInfo(alias ? alias : "", userId ? userId : "", ip ? ip : "");
}

KVO_API int BvCKernel_GetRemoteClientAlias(PeerAliasTable* table)
{
    // The result is always 0, whether or not the table was filled.
    PeerKernel* k = CurrentKernel();
    if (k && table)
        k->slotTable().GetRemoteClientAlias(table);
    return 0;
}

KVO_API void BvCKernel_GetRemoteClientUserID(int slot, char* userId)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !userId)
        return;
    // SELF_SLOT reads the kernel's own ID; any other value that is not a valid slot leaves the
    // caller's buffer untouched. Both copies are bounded by KVO_USER_ID_SIZE.
    if (slot == SELF_SLOT)
        kvo::peer::copyToField(userId, KVO_USER_ID_SIZE, k->slotTable().ownUserId());
    else if (kvoIsSlot(slot))
        kvo::peer::copyToField(userId, KVO_USER_ID_SIZE, kvo::peer::fieldText(k->slotTable().slot(slot).userId));
}

KVO_API int BvCKernel_GetClientIdx(const char* userId)
{
    PeerKernel* k = CurrentKernel();
    // Returns -1 when the kernel is down or the ID is null; otherwise it returns whatever
    // FindUserId yields.
    return k && userId ? k->slotTable().FindUserId(userId) : -1;
}

KVO_API void BvCKernel_GetCurRmtClntCnctStatus(RemoteClientStatusTable* table)
{
    PeerKernel* k = CurrentKernel();
    if (k && table)
        k->slotTable().GetCurRmtClntCnctStatus(table);
}

KVO_API void BvCKernel_SetDataTransStatus(const RemoteClientStatusTable* table)
{
    PeerKernel* k = CurrentKernel();
    if (k && table)
        k->slotTable().SetDataTransStatus(table);
}

KVO_API int BvCKernel_GetNetTrafficLevel(int slot)
{
    PeerKernel* k = CurrentKernel();
    // Unavailable traffic is reported as -1, while the requester flag below falls back to 0.
    return k && kvoIsSlot(slot) ? k->slotTable().slot(slot).trafficLevel : -1;
}

KVO_API int BvCKernel_IsRequester(int slot)
{
    PeerKernel* k = CurrentKernel();
    return k && kvoIsSlot(slot) ? k->slotTable().slot(slot).requester : 0;
}

// ---- connections ----

KVO_API int BvCKernel_Connect(int mode, const char* address, int relayNumber, int requester, const char* userId)
{
    PeerKernel* k = CurrentKernel();
    // Only queues the request with QueueConnect; a nonzero result does not mean the connection is
    // up.
    return k ? kvo::peer::QueueConnect(*k, mode, address, relayNumber, requester, userId) : 0;
}

KVO_API int BvCKernel_DisConnect(int slot)
{
    // An invalid slot is returned unchanged, so DisConnect(-1) yields -1 rather than 0.
    if (!kvoIsSlot(slot))
        return slot;
    PeerKernel* k = CurrentKernel();
    // The disconnect is posted to the slot's window, where it is handled later. The result is 1
    // only when the post succeeds.
    return k && k->post(k->notices().slotWindow(slot), kvo::peer::WM_PEERCONN_DISCONNECT, 0, 0) ? 1 : 0;
}

KVO_API int BvCKernel_SvrLoggedOut(void)
{
    int result = 0;
    // Every slot is asked to disconnect in order, but the result keeps only the last slot's
    // outcome, that of slot MAX_REMOTE_CLIENTS - 1.
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        result = BvCKernel_DisConnect(slot);
    return result;
}

// ---- settings and lists ----

KVO_API int BvCKernel_SetAutoAnswer(int on)
{
    // Like the firewall and wireless settings, this echoes its argument whether or not a kernel
    // took it.
    if (PeerKernel* k = CurrentKernel())
        k->policy().autoAnswer = on;
    return on;
}

KVO_API int BvCKernel_SetAbsent(int on)
{
    PeerKernel* k = CurrentKernel();
    // Without a kernel the argument is echoed; otherwise the slot table's result is returned.
    return k ? k->slotTable().SetAbsent(on) : on;
}

KVO_API int BvCKernel_SetFirewall(int on)
{
    if (PeerKernel* k = CurrentKernel())
        k->policy().firewall = on;
    return on;
}

KVO_API int BvCKernel_SetWirelessLan(int on)
{
    if (PeerKernel* k = CurrentKernel())
        k->policy().wirelessLan = on;
    return on;
}

KVO_API void BvCKernel_SetBlockCnctUser(const char* userId)
{
    PeerKernel* k = CurrentKernel();
    // A null ID is ignored; ResetBlockCnctUser empties the whole list at once.
    if (k && userId)
        k->policy().blocked.add(userId);
}

KVO_API void BvCKernel_ResetBlockCnctUser(void)
{
    if (PeerKernel* k = CurrentKernel())
        k->policy().blocked.clear();
}
