// The exports beside the data path: the voice record buffer, the local video snapshots, more of
// the peers' identities, the channels, the file transfer, the status dialog and those kept
// without effect. Each checks that the kernel is up and, where it takes one, the slot; nothing
// here throws.
#include "kvoCKernel.h"

#include "channels/channel_links.h"
#include "slots/connect_requests.h"
#include "wire/fixed_text.h"
#include "kernel_features.h"
#include "kernel_startup.h"
#include "kvo/debug.h"
#include "kvo/text_codec.h"
#include "kvo/window.h"
#include "peer_kernel.h"

#include <cstring>

using kvo::peer::ChannelKind;
using kvo::peer::CurrentKernel;
using kvo::peer::KernelFeatures;
using kvo::peer::PeerKernel;
using kvo::peer::PeerSlot;

namespace {

// Null when the kernel is down or the kernel has no features object, so every caller must check
// before use.
KernelFeatures* features()
{
    PeerKernel* k = CurrentKernel();
    return k ? k->features() : nullptr;
}

// The kernel and its slot, when the kernel is up and the slot is 0 to 8 and in use.
PeerKernel* kernelWithSlotInUse(int slot)
{
    PeerKernel* k = CurrentKernel();
    return k && kvoIsSlot(slot) && k->slotTable().slot(slot).inUse ? k : nullptr;
}

// Copies a text into a caller's buffer of size bytes: zero-filled, then as much as fits
// without splitting a double-byte character, always terminated.
void handOut(char* out, std::size_t size, std::string_view text)
{
    std::memset(out, 0, size);
    kvo::copyAnsiBounded(out, size, text);
}

int sendCommand(int slot, int32_t code, int argument)
{
    // Commands go only to a slot that is in use. The result is 1 once the command has been handed
    // to SendControlCommand, which says nothing about delivery.
    PeerKernel* k = kernelWithSlotInUse(slot);
    if (!k)
        return 0;
    k->SendControlCommand(slot, code, argument);
    return 1;
}

int queueChannel(int slot, int32_t kind)
{
    PeerKernel* k = CurrentKernel();
    // Unlike sendCommand, this needs only a valid slot, not one in use. The result is whatever
    // QueueChannelConnect returns.
    return k && kvoIsSlot(slot) ? kvo::peer::QueueChannelConnect(*k, kind, slot) : 0;
}

kvo::peer::CChannelSocket* channelOf(ChannelKind kind, int slot)
{
    KernelFeatures* f = features();
    return f ? f->channels().channel(kind, slot) : nullptr;
}

// With no channel for this kind and slot, the result is -1 and, when the caller passed an error
// pointer, CHANNEL_NO_SOCKET_ERROR. Otherwise Send's own result and error are returned.
int channelSend(ChannelKind kind, int slot, const void* data, int length, int* error)
{
    if (kvo::peer::CChannelSocket* channel = channelOf(kind, slot))
        return channel->Send(data, length, error);
    if (error)
        *error = kvo::peer::CHANNEL_NO_SOCKET_ERROR;
    return -1;
}

// Mirrors channelSend: -1 with CHANNEL_NO_SOCKET_ERROR when there is no channel, and otherwise
// Receive's result, with the flags passed through.
int channelRead(ChannelKind kind, int slot, void* buffer, int length, int flags, int* error)
{
    if (kvo::peer::CChannelSocket* channel = channelOf(kind, slot))
        return channel->Receive(buffer, length, flags, error);
    if (error)
        *error = kvo::peer::CHANNEL_NO_SOCKET_ERROR;
    return -1;
}

int channelTimeout(ChannelKind kind, int slot, int milliseconds)
{
    // Unlike send and read, a timeout requires the slot to be in use.
    kvo::peer::CChannelSocket* channel = kernelWithSlotInUse(slot) ? channelOf(kind, slot) : nullptr;
    // A negative timeout is refused before the conversion to uint32_t, which would otherwise turn
    // -1 into a very large value. The result is 1 only when SetReceiveTimeout succeeds.
    return channel && milliseconds >= 0 && channel->SetReceiveTimeout(uint32_t(milliseconds)) ? 1 : 0;
}

int resetChannel(ChannelKind kind, int slot)
{
    KernelFeatures* f = features();
    // Closes with false and needs neither a valid nor an in-use slot here, unlike
    // BvCKernel_CloseASSocket, which closes with true.
    return f ? f->channels().Close(kind, slot, false) : 0;
}

int mayOpenChannel(int slot)
{
    PeerKernel* k = CurrentKernel();
    return k && kvoIsSlot(slot) && kvo::peer::MayOpenChannel(k->slotTable().slot(slot)) ? 1 : 0;
}

} // namespace

// ---- voice record buffer ----

KVO_API int BvCKernel_SetAudioRecord(int on)
{
    // The flag set here gates the copy into voiceRecord in BvCKernel_PutCapAudioData.
    PeerKernel* k = CurrentKernel();
    if (!k)
        return 0;
    k->sending().voiceRecording = on;
    // Turning recording off also empties the buffer, so a later recording never hands back audio
    // captured earlier.
    if (!on)
        k->sending().voiceRecord.Clear();
    return on;
}

KVO_API int BvCKernel_GetFeedbackAudioData(void* buffer, int* length)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !buffer || !length)
        return 0;
    // Returns Pop's result directly; the caller's length is read through the pointer.
    return k->sending().voiceRecord.Pop(buffer, *length);
}

KVO_API void BvCKernel_SetAudioRecordIndex(int index)
{
    if (KernelFeatures* f = features())
        f->audioRecordIndex = index;
}

KVO_API void BvCKernel_GetAudioRecordIndex(int* index)
{
    // When features are absent, the index reads as 0 rather than leaving the caller's value as it
    // was.
    if (index)
        *index = features() ? features()->audioRecordIndex.load() : 0;
}

// ---- local video and snapshots ----

KVO_API void BvCKernel_SwitchLocVideoToMe(intptr_t lParam, KvoHWnd window)
{
    PeerKernel* k = CurrentKernel();
    // A null lParam or window makes the call do nothing, so the snapshot receiver is only ever set
    // to a real window.
    if (!k || !k->features() || !lParam || !window)
        return;
    // The window becomes the receiver that BvCKernel_PutSnapLocVideo announces new snapshots to.
    k->features()->snapshot.receiver = window;
    k->notices().notify(k->windows().locVideo, WM_LOCVIDEOMNGR_SHOW_IN_WINDOW, lParam);
}

KVO_API int BvCKernel_SwitchLocVideoToUIParent(void)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !k->features())
        return 0;
    // Clearing the receiver stops snapshot announcements before the video goes back to its parent.
    k->features()->snapshot.receiver = 0;
    const KvoHWnd manager = k->windows().locVideo.load();
    // Returns the local video manager's reply, or 0 when no manager is registered.
    return manager ? int(kvo::sendMessage(manager, WM_LOCVIDEOMNGR_SHOW_IN_PARENT, 0, 0)) : 0;
}

KVO_API int BvCKernel_PutSnapLocVideo(const void* data, unsigned length)
{
    PeerKernel* k = CurrentKernel();
    // Store refuses a length above SnapshotBuffer::SIZE, or data that is null with a nonzero
    // length. Storing with target 0 replaces any photo and target left by
    // RequestDisplaySnapLocVideo, because both share one buffer.
    if (!k || !k->features() || !k->features()->snapshot.Store(data, length, 0))
        return 0;
    const KvoHWnd receiver = k->features()->snapshot.receiver.load();
    return kvo::peer::postIfRegistered(*k, receiver, WM_SNAPWND_SNAPSHOT_READY, 0, 0) ? 1 : 0;
}

KVO_API int BvCKernel_GetSnapLocVideo(void* buffer, int* length)
{
    KernelFeatures* f = features();
    // Copy zero-fills SnapshotBuffer::SIZE bytes of the caller's buffer whatever the stored
    // length, so the buffer must hold that many bytes.
    const int n = f && buffer ? f->snapshot.Copy(buffer, nullptr) : 0;
    // When there are no features or the buffer is null, the length is still written as 0.
    if (length)
        *length = n;
    return n;
}

KVO_API int BvCKernel_RequestSnapLocVideo(void)
{
    PeerKernel* k = CurrentKernel();
    if (!k)
        return 0;
    const KvoHWnd video = k->windows().locVideo.load();
    return kvo::peer::postIfRegistered(*k, video, WM_LOCVIDEOMNGR_SNAPSHOT_REQUEST, 0, 0) ? 1 : 0;
}

KVO_API int BvCKernel_RequestDisplaySnapLocVideo(const void* data, unsigned length, KvoHWnd target)
{
    PeerKernel* k = CurrentKernel();
    // The photo and its target window go into the same buffer that snapshots use. The local video
    // manager then fetches both through BvCKernel_GetSnapLocVideoToDisplay.
    if (!k || !k->features() || !k->features()->snapshot.Store(data, length, target))
        return 0;
    return kvo::peer::postIfRegistered(*k, k->windows().locVideo.load(), WM_LOCVIDEOMNGR_SHOW_PHOTO, 0, 0) ? 1 : 0;
}

KVO_API void BvCKernel_GetSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target)
{
    KernelFeatures* f = features();
    // Unlike BvCKernel_GetSnapLocVideo, the length is left untouched when nothing was copied.
    if (!f || !buffer)
        return;
    const int n = f->snapshot.Copy(buffer, target);
    if (length)
        *length = n;
}

// ---- peers and identity ----

KVO_API int BvCKernel_TextGetMyAlias(char* alias)
{
    PeerKernel* k = CurrentKernel();
    if (!k || !alias)
        return 0;
    handOut(alias, KVO_ALIAS_SIZE, k->slotTable().ownAlias());
    // Counts the bytes actually handed out. Because handOut always terminates the text, the count
    // is below KVO_ALIAS_SIZE.
    return int(strnlen(alias, KVO_ALIAS_SIZE));
}

KVO_API void BvCKernel_GetRemoteClientUserAlias(int slot, char* alias)
{
    PeerKernel* k = CurrentKernel();
    // A slot outside the valid range leaves the caller's buffer as it was.
    if (k && alias && kvoIsSlot(slot))
        handOut(alias, KVO_ALIAS_SIZE, kvo::peer::fieldText(k->slotTable().slot(slot).alias));
}

KVO_API void BvCKernel_GetRemoteClientAliasJustConnected(int slot, char* alias)
{
    // Reads the same alias field as BvCKernel_GetRemoteClientUserAlias, with no check of whether
    // the peer has just connected.
    BvCKernel_GetRemoteClientUserAlias(slot, alias);
}

KVO_API int BvCKernel_IsMessageRejectUser(const char* userId)
{
    PeerKernel* k = CurrentKernel();
    return k && userId ? k->slotTable().IsMessageRejectUser(userId) : 0;
}

KVO_API void BvCKernel_GetBusyUserID(int slot, char* userId)
{
    PeerKernel* k = CurrentKernel();
    if (k && userId && kvoIsSlot(slot))
        handOut(userId, KVO_USER_ID_SIZE, kvo::peer::fieldText(k->slotTable().side(slot).busyUserId));
}

KVO_API void BvCKernel_GetUserIDOfDeadClnt(int slot, char* userId)
{
    PeerKernel* k = CurrentKernel();
    if (k && userId && kvoIsSlot(slot))
        handOut(userId, KVO_USER_ID_SIZE, kvo::peer::fieldText(k->slotTable().side(slot).lastUserId));
}

KVO_API int BvCKernel_IsASConnectRequester(int slot)
{
    // Both requester queries apply the same MayOpenChannel test; neither distinguishes the sharing
    // channel from the board channel.
    return mayOpenChannel(slot);
}

KVO_API int BvCKernel_IsClbrBoardConnectRequester(int slot)
{
    return mayOpenChannel(slot);
}

// ---- commands and channel connects ----

KVO_API int BvCKernel_ASConnectToRmt(int slot)
{
    return queueChannel(slot, kvo::peer::CONNECT_SHARING_CHANNEL);
}

KVO_API int BvCKernel_ClbrBoardConnectToRmt(int slot)
{
    return queueChannel(slot, kvo::peer::CONNECT_BOARD_CHANNEL);
}

KVO_API int BvCKernel_SendASCommand(int slot, int argument)
{
    return sendCommand(slot, kvo::peer::CTRL_AS_COMMAND, argument);
}

KVO_API int BvCKernel_SendCommCommand(int slot, int argument)
{
    return sendCommand(slot, kvo::peer::CTRL_COMM_COMMAND, argument);
}

// ---- settings and lists ----

KVO_API int BvCKernel_SetCurStatus(int status)
{
    PeerKernel* k = CurrentKernel();
    // Without features, the status is echoed back and the busy list is left as it is.
    if (!k || !k->features())
        return status;
    k->features()->currentStatus = status;
    // Only while busy (2) are the connections waiting for a busy user kept.
    if (status != 2)
        k->policy().busyUsers.clear();
    return status;
}

KVO_API void BvCKernel_GetRetryCnctUser(char* userId)
{
    PeerKernel* k = CurrentKernel();
    if (k && userId)
        k->policy().retryUsers.takeFirst(userId, KVO_USER_ID_SIZE);
}

KVO_API void BvCKernel_ResetRetryCnctUser(void)
{
    if (PeerKernel* k = CurrentKernel())
        k->policy().retryUsers.clear();
}

KVO_API void BvCKernel_SetRoomOwnerOrder(const RoomOwnerEntry* entries)
{
    if (PeerKernel* k = CurrentKernel())
        k->slotTable().SetRoomOwnerOrder(entries);
}

KVO_API void BvCKernel_SetRoomMembers(const RoomMemberAddresses* members, int count)
{
    PeerKernel* k = CurrentKernel();
    // A refused room list is only logged; the caller gets no result.
    if (k && !k->room().Set(members, count))
        kvo::debugOutput("kvoCKernel: a room list of %d members refused\n", count);
}

KVO_API int BvCKernel_GetRoomOwnerOrder(int index, RoomOwnerEntry* entry)
{
    PeerKernel* k = CurrentKernel();
    // Returns 0 when the kernel is down; otherwise the slot table's result for that index.
    return k ? k->slotTable().GetRoomOwnerOrder(index, entry) : 0;
}

KVO_API int BvCKernel_IsAdministrator(const char* userId)
{
    PeerKernel* k = CurrentKernel();
    return k && userId ? k->slotTable().IsAdministrator(userId) : 0;
}

// ---- status dialog ----

KVO_API void BvCKernel_ShowCommStatusDialogBox(int slot, int show)
{
    PeerKernel* k = CurrentKernel();
    if (k && kvoIsSlot(slot))
        k->notices().postToSlotWindow(slot,
                                      show ? kvo::peer::WM_PEERCONN_SHOW_STATUS : kvo::peer::WM_PEERCONN_HIDE_STATUS);
}

KVO_API int BvCKernel_IsShowCommStatusDialogBox(int slot)
{
    KernelFeatures* f = features();
    // The slot goes to IsShown without a range check here.
    return f && f->statusDialogs().IsShown(slot) ? 1 : 0;
}

// ---- sharing and board channels ----

KVO_API int BvCKernel_SendData(int slot, const void* data, int length)
{
    // Sharing-channel calls pass no error pointer, so callers get only the -1; the board calls
    // below forward the caller's error pointer.
    return channelSend(ChannelKind::Sharing, slot, data, length, nullptr);
}

KVO_API int BvCKernel_ReadData(int slot, void* buffer, int length, int flags)
{
    return channelRead(ChannelKind::Sharing, slot, buffer, length, flags, nullptr);
}

KVO_API int BvCKernel_SendClbrData(int slot, const void* data, int length, int* error)
{
    return channelSend(ChannelKind::Board, slot, data, length, error);
}

KVO_API int BvCKernel_ReadClbrData(int slot, void* buffer, int length, int flags, int* error)
{
    return channelRead(ChannelKind::Board, slot, buffer, length, flags, error);
}

KVO_API int BvCKernel_SetASSocketTimeOut(int slot, int milliseconds)
{
    return channelTimeout(ChannelKind::Sharing, slot, milliseconds);
}

KVO_API int BvCKernel_SetClbrSocketTimeOut(int slot, int milliseconds)
{
    return channelTimeout(ChannelKind::Board, slot, milliseconds);
}

KVO_API void BvCKernel_CloseASSocket(int slot)
{
    // Closing needs a slot in use and passes true, unlike BvCKernel_ResetASSocket.
    KernelFeatures* f = kernelWithSlotInUse(slot) ? features() : nullptr;
    if (f)
        f->channels().Close(ChannelKind::Sharing, slot, true);
}

KVO_API int BvCKernel_ResetASSocket(int slot)
{
    return resetChannel(ChannelKind::Sharing, slot);
}

KVO_API int BvCKernel_ResetClbrBoardSocket(int slot)
{
    return resetChannel(ChannelKind::Board, slot);
}

KVO_API int BvCKernel_IsInvalideSocket(int slot)
{
    // Returns 1 only when the slot is in use and its board channel reports bound().
    kvo::peer::CChannelSocket* channel = kernelWithSlotInUse(slot) ? channelOf(ChannelKind::Board, slot) : nullptr;
    return channel && channel->bound() ? 1 : 0;
}

KVO_API int BvCKernel_IsSocketError(void)
{
    // Only CHANNEL_WOULD_BLOCK counts as no error; every other value of LastChannelError gives 1.
    return kvo::peer::LastChannelError() == kvo::peer::CHANNEL_WOULD_BLOCK ? 0 : 1;
}

// ---- file transfer ----

KVO_API int BvCKernel_SendFile(int slot, const char* path, int mode)
{
    KernelFeatures* f = features();
    // Without features, a valid slot is reported as not connected and an invalid one as a bad
    // slot.
    if (!f)
        return kvoIsSlot(slot) ? kvo::peer::SEND_FILE_NOT_CONNECTED : kvo::peer::SEND_FILE_BAD_SLOT;
    return f->transfer().SendFile(slot, path, mode);
}

KVO_API void BvCKernel_SendFileCancel(int slot)
{
    // This and the other file-transfer calls below do nothing while features are absent.
    if (KernelFeatures* f = features())
        f->transfer().SendFileCancel(slot);
}

KVO_API void BvCKernel_RcvFileCancel(int slot)
{
    if (KernelFeatures* f = features())
        f->transfer().RcvFileCancel(slot);
}

KVO_API void BvCKernel_GetRcvFileName(int slot, char* sender, char* fileName)
{
    if (KernelFeatures* f = features())
        f->transfer().GetRcvFileName(slot, sender, fileName);
}

KVO_API void BvCKernel_GetSndFileProgress(int slot, int* percent, int* sizeK)
{
    if (KernelFeatures* f = features())
        f->transfer().GetSndFileProgress(slot, percent, sizeK);
}

KVO_API void BvCKernel_GetRcvFileProgress(int slot, int* percent, int* sizeK)
{
    if (KernelFeatures* f = features())
        f->transfer().GetRcvFileProgress(slot, percent, sizeK);
}

KVO_API void BvCKernel_SetRcvFileSaveDir(const char* folder)
{
    if (KernelFeatures* f = features())
        f->transfer().SetRcvFileSaveDir(folder);
}

// ---- kept for the interface ----

KVO_API void BvCKernel_PutCapASData(const void*, int, const SelectiveSendInfo*) {}
// These exports do nothing with their arguments. Only GetRcvAvatarData returns a value, and it
// always returns 1 without writing anything.
KVO_API void BvCKernel_GetRcvASData(int, void*, unsigned*, int*) {}
KVO_API void BvCKernel_SetAvatarMngrhWnd(KvoHWnd) {}
KVO_API void BvCKernel_PutCapAvatarData(const void*, int, const SelectiveSendInfo*) {}
KVO_API int BvCKernel_GetRcvAvatarData(int, void*, unsigned*, int*)
{
    return 1;
}
KVO_API void BvCKernel_PutPlayAvatarData(const void*, int, const SelectiveSendInfo*) {}
KVO_API void BvCKernel_ChangeMode(int, int, int, int) {}
KVO_API void BvCKernel_GetMode(int*, int*) {}
KVO_API void BvCKernel_ResetConnectInfo(void) {}
