#pragma once
// Public interface of the peer kernel (kvoCKernel): flat exported functions. Every text and
// record crosses by copy into a buffer of the stated size that the caller supplies; a slot is
// 0 to 8 unless stated.
#include "kvo/export.h"
#include "kvo/peer_messages.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

// Start-up and limits.
KVO_API int BvCKernel_Startup(KvoHWnd parent);
KVO_API void BvCKernel_Cleanup(void);
KVO_API int BvCKernel_GetMaxRemoteClientCount(void);
KVO_API int BvCKernel_SetMaxCnctUsers(int count);

// Manager windows. Those tied to a receive queue make the window the receiver of that queue's
// data-arrived notices and return the handle (0 for a zero handle).
KVO_API int BvCKernel_SetAudioMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetTextMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetWBrdMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetAcsryMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetRmtConMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetMidiMngrhWnd(KvoHWnd window);
KVO_API int BvCKernel_SetWescortMngrhWnd(KvoHWnd window);
KVO_API KvoHWnd BvCKernel_SetCommMngrhWnd(KvoHWnd window);
KVO_API KvoHWnd BvCKernel_SetLocVideoMngrhWnd(KvoHWnd window);
KVO_API KvoHWnd BvCKernel_SetASMngrhWnd(KvoHWnd window);
KVO_API void BvCKernel_SetRmtVideoMngrhWnd(int slot, KvoHWnd window);

// Media put and get.
KVO_API int BvCKernel_PutCapAudioData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_PutCapVideoData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_PutCapTextData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_PutCapWbrdData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_PutCapMIDIData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_PutCapWescortData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API void BvCKernel_PutCapRmtConData(int slot, const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_GetRcvAudioData(int slot, void* buffer, unsigned* length, int* privateFlag, int* pending);
KVO_API int BvCKernel_GetRcvVideoData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetRcvTextData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetRcvWbrdData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetRcvMIDIData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetRcvRmtConData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetRcvWescortData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API int BvCKernel_GetCurrentSgmntCnt(int slot);

// Peers and identity.
KVO_API void BvCKernel_SetMyselfInfo(const char* alias, const char* userId, const char* ip);
KVO_API int BvCKernel_GetRemoteClientAlias(PeerAliasTable* table);
KVO_API void BvCKernel_GetRemoteClientUserID(int slot, char* userId);
KVO_API int BvCKernel_GetClientIdx(const char* userId);
KVO_API void BvCKernel_GetCurRmtClntCnctStatus(RemoteClientStatusTable* table);
KVO_API void BvCKernel_SetDataTransStatus(const RemoteClientStatusTable* table);
KVO_API int BvCKernel_GetNetTrafficLevel(int slot);
KVO_API int BvCKernel_IsRequester(int slot);

// Connections.
KVO_API int BvCKernel_Connect(int mode, const char* address, int relayNumber, int requester, const char* userId);
KVO_API int BvCKernel_DisConnect(int slot);
KVO_API int BvCKernel_SvrLoggedOut(void);

// Settings and lists.
KVO_API int BvCKernel_SetAutoAnswer(int on);
KVO_API int BvCKernel_SetAbsent(int on);
KVO_API int BvCKernel_SetFirewall(int on);
KVO_API int BvCKernel_SetWirelessLan(int on);
KVO_API void BvCKernel_SetBlockCnctUser(const char* userId);
KVO_API void BvCKernel_ResetBlockCnctUser(void);

// ---- Voice record buffer, local video snapshots, more of the peers, channels, file transfer,
// the status dialog, and the exports kept without effect (exports_features.cpp) ----

// Voice record buffer.
KVO_API int BvCKernel_SetAudioRecord(int on);
KVO_API int BvCKernel_GetFeedbackAudioData(void* buffer, int* length);
KVO_API void BvCKernel_SetAudioRecordIndex(int index);
KVO_API void BvCKernel_GetAudioRecordIndex(int* index);

// Local video and the one 4096-byte snapshot buffer. Lengths above 4096 are refused (0).
KVO_API void BvCKernel_SwitchLocVideoToMe(intptr_t lParam, KvoHWnd window);
KVO_API int BvCKernel_SwitchLocVideoToUIParent(void);
KVO_API int BvCKernel_PutSnapLocVideo(const void* data, unsigned length);
KVO_API int BvCKernel_GetSnapLocVideo(void* buffer, int* length);
KVO_API int BvCKernel_RequestSnapLocVideo(void);
KVO_API int BvCKernel_RequestDisplaySnapLocVideo(const void* data, unsigned length, KvoHWnd target);
KVO_API void BvCKernel_GetSnapLocVideoToDisplay(void* buffer, int* length, KvoHWnd* target);

// Peers and identity. Texts go into buffers of 128 (alias) or 64 (user id) bytes, always
// terminated; a slot outside 0 to 8 leaves the buffer untouched.
KVO_API int BvCKernel_TextGetMyAlias(char* alias);
KVO_API void BvCKernel_GetRemoteClientUserAlias(int slot, char* alias);
KVO_API void BvCKernel_GetRemoteClientAliasJustConnected(int slot, char* alias);
KVO_API int BvCKernel_IsMessageRejectUser(const char* userId);
KVO_API void BvCKernel_GetBusyUserID(int slot, char* userId);
KVO_API void BvCKernel_GetUserIDOfDeadClnt(int slot, char* userId);
KVO_API int BvCKernel_IsASConnectRequester(int slot);
KVO_API int BvCKernel_IsClbrBoardConnectRequester(int slot);

// Commands to a connected slot and the opening of its channels.
KVO_API int BvCKernel_ASConnectToRmt(int slot);
KVO_API int BvCKernel_ClbrBoardConnectToRmt(int slot);
KVO_API int BvCKernel_SendASCommand(int slot, int argument);
KVO_API int BvCKernel_SendCommCommand(int slot, int argument);

// Settings and lists.
KVO_API int BvCKernel_SetCurStatus(int status);
KVO_API void BvCKernel_GetRetryCnctUser(char* userId);
KVO_API void BvCKernel_ResetRetryCnctUser(void);
KVO_API void BvCKernel_SetRoomOwnerOrder(const RoomOwnerEntry* entries);
KVO_API int BvCKernel_GetRoomOwnerOrder(int index, RoomOwnerEntry* entry);
KVO_API int BvCKernel_IsAdministrator(const char* userId);
// The directory server's word on who is in the user's room, replaced whole at every change:
// each member's user id and the addresses the server gives for him (his local and public
// address, and the relay the server named for a relayed connection to him; "" where none).
// count 0: the user is in no room. Until the first call the kernel knows no room.
// A count below 0 or above KVO_ROOM_MEMBERS_MAX, or no records with a count, changes nothing.
// The records are copied; any thread may call it.
KVO_API void BvCKernel_SetRoomMembers(const RoomMemberAddresses* members, int count);

// Communication status dialog of a slot.
KVO_API void BvCKernel_ShowCommStatusDialogBox(int slot, int show);
KVO_API int BvCKernel_IsShowCommStatusDialogBox(int slot);

// Application-sharing and board channels: bytes sent or read, or -1 (the error word gets -1
// without a channel, else the socket error code, 10035 for a receive that timed out).
KVO_API int BvCKernel_SendData(int slot, const void* data, int length);
KVO_API int BvCKernel_ReadData(int slot, void* buffer, int length, int flags);
KVO_API int BvCKernel_SendClbrData(int slot, const void* data, int length, int* error);
KVO_API int BvCKernel_ReadClbrData(int slot, void* buffer, int length, int flags, int* error);
KVO_API int BvCKernel_SetASSocketTimeOut(int slot, int milliseconds);
KVO_API int BvCKernel_SetClbrSocketTimeOut(int slot, int milliseconds);
KVO_API void BvCKernel_CloseASSocket(int slot);
KVO_API int BvCKernel_ResetASSocket(int slot);
KVO_API int BvCKernel_ResetClbrBoardSocket(int slot);
KVO_API int BvCKernel_IsInvalideSocket(int slot);
KVO_API int BvCKernel_IsSocketError(void);

// File and presentation transfer (mode 0 file, 1 presentation). SendFile: 0 started; -1 bad
// slot, -2 not connected, -3 a send or -4 a receive under way, -5 no file object, -6 cannot be
// packed, -7 packed file cannot be opened, -8 the slot has no window. Progress and outcome
// arrive as WM_ACSRYMNGR_* notices.
KVO_API int BvCKernel_SendFile(int slot, const char* path, int mode);
KVO_API void BvCKernel_SendFileCancel(int slot);
KVO_API void BvCKernel_RcvFileCancel(int slot);
// sender: 128 bytes, fileName: 512 bytes; both zeroed, then filled, always terminated.
KVO_API void BvCKernel_GetRcvFileName(int slot, char* sender, char* fileName);
KVO_API void BvCKernel_GetSndFileProgress(int slot, int* percent, int* sizeK);
KVO_API void BvCKernel_GetRcvFileProgress(int slot, int* percent, int* sizeK);
KVO_API void BvCKernel_SetRcvFileSaveDir(const char* folder);

// Kept for the interface; they do nothing.
KVO_API void BvCKernel_PutCapASData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API void BvCKernel_GetRcvASData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API void BvCKernel_SetAvatarMngrhWnd(KvoHWnd window);
KVO_API void BvCKernel_PutCapAvatarData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API int BvCKernel_GetRcvAvatarData(int slot, void* buffer, unsigned* length, int* privateFlag);
KVO_API void BvCKernel_PutPlayAvatarData(const void* data, int length, const SelectiveSendInfo* sendInfo);
KVO_API void BvCKernel_ChangeMode(int a, int b, int c, int d);
KVO_API void BvCKernel_GetMode(int* a, int* b);
KVO_API void BvCKernel_ResetConnectInfo(void);
