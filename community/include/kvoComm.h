#pragma once
// Public interface of the community library (kvoComm): login, the server list, rooms, users,
// friends and the connections to the members of the room. Every function runs on the
// user-interface thread that owns the hub window. Texts crossing these functions are bytes in
// the configured ANSI code page (kvo::toAnsi); texts go out through buffers that the caller
// supplies (user ids 64 bytes, aliases 128, server names 256, addresses 64, room names 260,
// file paths 260): each is written bounded and terminated. Notices reach the hub as the
// messages of kvo/comm_messages.h.
#include "kvo/comm_messages.h"
#include "kvo/export.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <stdint.h>

// Start-up and clean-up.
KVO_API int BvComm_GetMaxRemoteClientCount(void);
// Starts the server kernel and the peer kernel with parent and creates the community manager
// window as its child. 0 when the peer kernel is not the one for nine peers or a step failed.
KVO_API int BvComm_Startup(KvoHWnd parent);
KVO_API void BvComm_SetUIParenthWnd(KvoHWnd hub);
// Leaves the room, saves the settings, cleans both kernels up and destroys the manager window.
KVO_API int BvComm_Cleanup(void);

// Server and account. Login results: 0 logged in, -1 failed (no connection stays open), -2 a new
// version is required (the file names are kept for BvComm_GetNewVersionFile). The calling
// thread's last error (kvo/last_error.h) then says why, as a CommLoginFailure; 0 after a login
// that succeeded, or when the library was not started.
KVO_API int BvComm_LoginToServer(const char* serverAddress, const char* userId, const char* password,
                                 const char* alias);
enum CommLoginFailure {
    COMM_LOGIN_UNREACHABLE = 1,       // no connection to the server's address
    COMM_LOGIN_NO_ANSWER = 2,         // connected, but a request got no reply in time
    COMM_LOGIN_REFUSED = 3,           // the server refused the user id or password
    COMM_LOGIN_UPGRADE_REQUIRED = 4,  // the server asks for a newer client
};
// 1 logged in with the default server record, 0 not (the hub was told).
KVO_API int BvComm_AutoConnect(void);
// The service login that only fetches the reference lists; never leaves a connection open.
KVO_API int BvComm_GetInitData(const char* serverAddress, const char* unused1, const char* unused2);
KVO_API int BvComm_DisconnectFromServer(void);
// 0 not in the community, 1 the top room or room list is up, 2 in a room.
KVO_API int BvComm_GetCurStatus(void);
KVO_API int BvComm_GetLocAlias(char* alias);
// Merges the saved server list with the server's and returns the number of servers.
KVO_API int BvComm_GetServerListCnt(void);
KVO_API int BvComm_GetServerList(int index, char* name, char* address);
KVO_API int BvComm_GetUpgradeFileCount(void);
// Names of the upgrade files in consecutive 256-byte slots of a buffer of 200 slots; returns the
// number written.
KVO_API int BvComm_GetNewVersionFile(char* buffer);
KVO_API int BvComm_GetNewCMVersionFile(char* buffer, int* count);
// The announcement text into a 4096-byte buffer; 1 when one was fetched.
KVO_API int BvComm_GetAnnounceInfo(char* buffer);
KVO_API int BvComm_GetMailCount(void);
KVO_API int BvComm_SendUserStatusInfo(int hasCamera, int hasAudio);
KVO_API int BvComm_SendAlarmOnOff(void);
KVO_API void BvComm_SetInviteOnOff(int on);
// The last step after a login: own addresses, then the top rooms and their list.
KVO_API void BvComm_CreateTopRoomList(int x, int y);
KVO_API int BvComm_UserRegister(const char* serverAddress, const char* unused);
KVO_API void BvComm_ChangePassword(void);
KVO_API void BvComm_SelfInfoRetrive(void);
KVO_API void BvComm_SelfInfoUpdate(void);

// List panels.
KVO_API int BvComm_CreateRoomList(int x, int y);
KVO_API int BvComm_CreateUserList(int x, int y);
KVO_API int BvComm_CreateFriendList(void);
KVO_API int BvComm_DeleteTopRoomList(void);
KVO_API int BvComm_DeleteRoomList(void);
KVO_API int BvComm_DeleteUserList(void);
KVO_API int BvComm_DeleteFriendList(void);
KVO_API void BvComm_ShowTopRoomList(int showCommand);
KVO_API void BvComm_ShowRoomList(int showCommand);
KVO_API void BvComm_ShowUserList(int showCommand);
KVO_API void BvComm_ShowFriendList(int showCommand);
KVO_API int BvComm_IsExistTopRoomList(void);
KVO_API int BvComm_IsExistSubRoomList(void);
KVO_API int BvComm_IsExistUserList(void);
KVO_API int BvComm_IsExistFriendList(void);
KVO_API int BvComm_ExistFriendList(void);
KVO_API int BvComm_IsVisibleTopRoomList(void);
KVO_API int BvComm_IsVisibleSubRoomList(void);
KVO_API int BvComm_IsVisibleUserList(void);
KVO_API void BvComm_EnableAllWindow(int enable);
// Opacity percents of the top room, room and user panels in bytes 1, 2 and 3.
KVO_API void BvComm_SetTPW(const uint32_t* panelTransparency);
KVO_API int BvComm_ResetTPW(void);
KVO_API int BvComm_RedrawUserList(void);

// Rooms.
KVO_API int BvComm_EnterSubRoom(int byInvitation);
KVO_API int BvComm_CurRoomUpdate(void);
KVO_API int BvComm_CurRoomDelete(void);
KVO_API int BvComm_GetCurrentRoomName(char* topRoomName, char* roomName);
KVO_API int BvComm_GetChangedRoomName(char* roomName);
KVO_API int BvComm_IsCaptain(void);
KVO_API int BvComm_IsCreator(void);
KVO_API int BvComm_IsRoomDeleted(void);
KVO_API int BvComm_IsMemberRoom(void);
KVO_API int BvComm_IsEventRoom(void);
KVO_API void BvComm_ChangeCaptain(void);
KVO_API int BvComm_CheckValidationUser(const char* userId);
KVO_API int BvComm_GetAlias(const char* userId, char* alias);
KVO_API int BvComm_GetSelectedUserID(char* userId);

// Peers.
KVO_API int BvComm_DisConnectAllClient(void);
KVO_API void BvComm_RmtClntDisConnect(int slot, int addToBlocked);
KVO_API void BvComm_BlockCnctRequest(const char* userId);
KVO_API int BvComm_GetBlockCnctRequesterID(char* userId);
KVO_API void BvComm_GetBusyUserInfo(int slot, char* userId, char* alias);
KVO_API int BvComm_NewUserConnected(void);
KVO_API int BvComm_ResetConnectInfo(void);
KVO_API int BvComm_GetCountConnectingUser(void);
KVO_API void BvComm_RemoveConnectingUser(const char* userId);
KVO_API void BvComm_RenewRmtClntCnctStatus(RemoteClientStatusTable* table);
KVO_API void BvComm_SetRmtClntCnctStatus(const RemoteClientStatusTable* table);
KVO_API void BvComm_SetMaxCnctUsers(int count);
KVO_API void BvComm_SetAwayStatus(int on);
KVO_API void BvComm_SetMsgRejectStatus(int on);
KVO_API void BvComm_SetMyMediaInfo(void* pointer, int value);
KVO_API int BvComm_SetAutoAnswer(int on);
KVO_API int BvComm_SetAbsent(int on);
KVO_API int BvComm_SetWirelessLan(int on);
KVO_API int BvComm_SetFirewall(int on);
KVO_API void BvComm_ShowCommStatus(int slot, int show);
KVO_API int BvComm_IsShowCommStatusDialogBox(int slot);
KVO_API int BvComm_GetNetTrafficLevel(int slot);

// Friends.
KVO_API int BvComm_GetAlarmFriendLogin(int index, char* userId);
KVO_API int BvComm_GetAlarmFriendLogout(char* userId);
KVO_API void BvComm_SetEnvAlarm(void);
KVO_API void BvComm_SetRefuseMessage(void);
KVO_API void BvComm_GetFriendAlarmFile(char* path);
KVO_API int BvComm_GetFriendListenFile(char* name);
KVO_API int BvComm_IsFriendLoginAudio(void);
KVO_API int BvComm_IsFriendLoginMessage(void);

// Kept for the interface; they do nothing.
KVO_API void BvComm_ConnectToClient(int unused);
KVO_API void BvComm_GetAudioSendBtnStatus(int unused);
KVO_API void BvComm_GetAV_USERINFO(int unused);
KVO_API void BvComm_ShowRcvBuffSize(void);
