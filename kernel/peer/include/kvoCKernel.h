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
