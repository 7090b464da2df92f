// The community library's exported functions: each hands its call to the running instance
// and copies texts out into the caller's buffers, bounded and terminated. Before start-up and
// after clean-up they do nothing and return 0.
#include "ui/comm_ui.h"

#include <QApplication>
#include "kvoComm.h"

#include "comm_context.h"
#include "comm_protocol.h"
#include "connect_decision.h"
#include "login.h"
#include "kvo/last_error.h"
#include "kvo/program_path.h"
#include "kvo/text_codec.h"
#include "pending_connects.h"
#include "room_operations.h"
#include "state_routines.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

using namespace kvo::comm;

namespace {

// Buffer sizes the callers are expected to pass. The upgrade list is one buffer of
// kUpgradeNameSlots fields of kUpgradeNameSize bytes each, so the caller of
// BvComm_GetNewVersionFile must hold 200 × 256 = 51200 bytes.
constexpr std::size_t kServerNameSize = 256;
constexpr std::size_t kRoomNameSize = 260;
constexpr std::size_t kPathSize = 260;
constexpr std::size_t kAnnouncementSize = 4096;
constexpr std::size_t kUpgradeNameSize = 256;
constexpr std::size_t kUpgradeNameSlots = 200;

// Null before start-up and after clean-up. Each export checks this first, which is how all of them
// turn into no-ops returning 0 (or the value they name) while there is no instance.
CommCore* core()
{
    CommContext* context = commContext();
    return context ? &context->core : nullptr;
}

// A null pointer from the caller reads as an empty text, so the routines behind the exports never
// see a null.
std::string_view textIn(const char* text) { return text ? std::string_view(text) : std::string_view(); }

// The reason a login failed, as the main program reads it from the thread's last error.
int loginFailureCode(LoginFailure failure)
{
    switch (failure) {
    case LoginFailure::None:
        return 0;
    case LoginFailure::Unreachable:
        return COMM_LOGIN_UNREACHABLE;
    case LoginFailure::NoAnswer:
        return COMM_LOGIN_NO_ANSWER;
    case LoginFailure::Refused:
        return COMM_LOGIN_REFUSED;
    case LoginFailure::UpgradeRequired:
        return COMM_LOGIN_UPGRADE_REQUIRED;
    }
    // Reached only for a value outside the listed enumerators; it reads like None, as no failure.
    return 0;
}

// Copies text into a caller's buffer of size bytes, terminated; returns the bytes copied.
int copyOut(char* buffer, std::size_t size, std::string_view text)
{
    // A null buffer is allowed and counts as nothing copied, so the exports that return this count
    // report 0 for it.
    if (!buffer)
        return 0;
    return static_cast<int>(kvo::copyAnsiBounded(buffer, size, text));
}

// Zeroes the caller's buffer first, for exports whose callers rely on a clean buffer.
int zeroAndCopyOut(char* buffer, std::size_t size, std::string_view text)
{
    if (!buffer)
        return 0;
    // The whole field is zeroed, not just the part after the text, so bytes past the terminator
    // are zero too.
    std::memset(buffer, 0, size);
    return copyOut(buffer, size, text);
}


} // namespace

// Start-up and clean-up.

KVO_API int BvComm_GetMaxRemoteClientCount(void) { return MAX_REMOTE_CLIENTS; }

// A failed start-up leaves no instance and no windows; the main program sees 0.
KVO_API int BvComm_Startup(KvoHWnd parent)
{
    if (!startCommunity(parent))
        return 0;
    // Windows need a widget application; without one (a test's core application) the
    // community keeps its screenless stand-ins.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        commContext()->ui = std::make_shared<CommUi>(commContext()->core);
    return 1;
}

KVO_API void BvComm_SetUIParenthWnd(KvoHWnd hub)
{
    // Before start-up the window is dropped, not kept for later.
    if (CommContext* context = commContext())
        context->hub.setWindow(hub);
}

KVO_API int BvComm_Cleanup(void) { return stopCommunity(); }

// Server and account.

KVO_API int BvComm_LoginToServer(const char* serverAddress, const char* userId, const char* password, const char* alias)
{
    // Without an instance the login reports LOGIN_FAILED. The thread's last error is still written
    // on every call (0 then), so a code from an earlier failed login never lingers.
    CommCore* c = core();
    const int result = c ? loginToServer(*c, textIn(serverAddress), textIn(userId), textIn(password), textIn(alias))
                         : LOGIN_FAILED;
    kvo::setLastError(c ? loginFailureCode(c->loginFailure) : 0);
    return result;
}

KVO_API int BvComm_AutoConnect(void)
{
    CommCore* c = core();
    return c ? autoConnect(*c) : 0;
}

// Only the server address is used; the other two texts are ignored.
KVO_API int BvComm_GetInitData(const char* serverAddress, const char*, const char*)
{
    CommCore* c = core();
    return c ? getInitData(*c, textIn(serverAddress)) : LOGIN_FAILED;
}

KVO_API int BvComm_DisconnectFromServer(void)
{
    CommCore* c = core();
    return c ? disconnectFromServer(*c) : 0;
}

KVO_API int BvComm_GetCurStatus(void)
{
    CommCore* c = core();
    return c ? c->state.status : 0;
}

KVO_API int BvComm_GetLocAlias(char* alias)
{
    CommCore* c = core();
    return zeroAndCopyOut(alias, KVO_ALIAS_SIZE, c ? std::string_view(c->state.alias) : std::string_view());
}

KVO_API int BvComm_GetServerListCnt(void)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // Merging happens here as a side effect of counting. The indices that BvComm_GetServerList
    // accepts refer to the list after this merge, so callers ask for the count first.
    mergeServerList(*c);
    return static_cast<int>(c->state.servers.size());
}

KVO_API int BvComm_GetServerList(int index, char* name, char* address)
{
    CommCore* c = core();
    // Returns 1 once the index is in range, even when both buffers are null and nothing is copied.
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->state.servers.size())
        return 0;
    const ServerRecord& record = c->state.servers[static_cast<std::size_t>(index)];
    copyOut(name, kServerNameSize, fieldText(record.name));
    copyOut(address, KVO_ADDRESS_SIZE, fieldText(record.address));
    return 1;
}

KVO_API int BvComm_GetUpgradeFileCount(void)
{
    CommCore* c = core();
    return c ? static_cast<int>(c->state.upgradeFiles.size()) : 0;
}

KVO_API int BvComm_GetNewVersionFile(char* buffer)
{
    CommCore* c = core();
    if (!c || !buffer)
        return 0;
    const auto& names = c->state.upgradeFiles;
    // Names past the 200 slots are not copied. With 250 upgrade files, BvComm_GetUpgradeFileCount
    // says 250 while this returns 200.
    const std::size_t count = std::min(names.size(), kUpgradeNameSlots);
    for (std::size_t i = 0; i < count; ++i)
        copyOut(buffer + kUpgradeNameSize * i, kUpgradeNameSize, names[i]);
    return static_cast<int>(count);
}

// Reports no files: the count is set to 0 and the buffer is left as it was.
KVO_API int BvComm_GetNewCMVersionFile(char*, int* count)
{
    if (count)
        *count = 0;
    return 0;
}

KVO_API int BvComm_GetAnnounceInfo(char* buffer)
{
    CommCore* c = core();
    std::string text;
    // The announcement costs a call to getAnnouncement; when that fails the buffer is left as it
    // was and 0 comes back.
    if (!c || !buffer || !getAnnouncement(*c, text))
        return 0;
    copyOut(buffer, kAnnouncementSize, text);
    return 1;
}

KVO_API int BvComm_GetMailCount(void)
{
    CommCore* c = core();
    return c ? getMailCount(*c) : 0;
}

KVO_API int BvComm_SendUserStatusInfo(int hasCamera, int hasAudio)
{
    CommCore* c = core();
    return c ? sendUserStatusInfo(*c, hasCamera, hasAudio) : 0;
}

KVO_API int BvComm_SendAlarmOnOff(void)
{
    CommCore* c = core();
    return c ? sendAlarmOnOff(*c) : 0;
}

KVO_API void BvComm_SetInviteOnOff(int on)
{
    if (CommCore* c = core())
        setInviteOnOff(*c, on);
}

// Both arguments are ignored; the panel is built from the state alone.
KVO_API void BvComm_CreateTopRoomList(int, int)
{
    if (CommCore* c = core())
        createTopRoomList(*c);
}

KVO_API int BvComm_UserRegister(const char* serverAddress, const char*)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // The dialog's own result is what the caller gets.
    const int result = c->dialogs().registration(textIn(serverAddress));
    // The registration ran on a guest session of its own, which never outlives it.
    c->server.disconnect();
    return result;
}

KVO_API void BvComm_ChangePassword(void)
{
    if (CommCore* c = core())
        c->dialogs().changePassword();
}

KVO_API void BvComm_SelfInfoRetrive(void)
{
    CommCore* c = core();
    // Without an instance, or when CheckForbiddenCharacters reports true for the own id, no dialog
    // opens. The own-info dialog follows only when the user-info request reports success.
    if (!c || CheckForbiddenCharacters(c->state.userId, "", false))
        return;
    if (c->dialogs().userInfo(c->state.userId))
        c->dialogs().ownInfo();
}

KVO_API void BvComm_SelfInfoUpdate(void)
{
    if (CommCore* c = core())
        c->dialogs().ownInfo();
}

// List panels.

KVO_API int BvComm_CreateRoomList(int, int)
{
    CommCore* c = core();
    return c ? createRoomPanel(*c) : 0;
}

KVO_API int BvComm_CreateUserList(int, int)
{
    CommCore* c = core();
    return c ? createUserList(*c) : 0;
}

KVO_API int BvComm_CreateFriendList(void)
{
    CommCore* c = core();
    return c ? createFriendPanel(*c) : 0;
}

namespace {

// Shared bodies of the per-panel exports below, each guarded by the instance check.
int destroy(PanelKind kind)
{
    CommCore* c = core();
    return c ? destroyPanel(*c, kind) : 0;
}

void show(PanelKind kind, int showCommand)
{
    if (CommCore* c = core())
        showPanel(*c, kind, showCommand);
}

int exists(PanelKind kind)
{
    CommCore* c = core();
    // Existence asks the core for the panel object; visibility, in the next helper, goes through
    // isPanelVisible.
    return c && c->hasPanel(kind) ? 1 : 0;
}

int visible(PanelKind kind)
{
    CommCore* c = core();
    return c && isPanelVisible(*c, kind) ? 1 : 0;
}

} // namespace

KVO_API int BvComm_DeleteTopRoomList(void) { return destroy(PanelKind::TopRoom); }
KVO_API int BvComm_DeleteRoomList(void) { return destroy(PanelKind::Room); }
KVO_API int BvComm_DeleteUserList(void) { return destroy(PanelKind::User); }
KVO_API int BvComm_DeleteFriendList(void) { return destroy(PanelKind::Friend); }
KVO_API void BvComm_ShowTopRoomList(int showCommand) { show(PanelKind::TopRoom, showCommand); }
KVO_API void BvComm_ShowRoomList(int showCommand) { show(PanelKind::Room, showCommand); }
KVO_API void BvComm_ShowUserList(int showCommand) { show(PanelKind::User, showCommand); }
KVO_API void BvComm_ShowFriendList(int showCommand) { show(PanelKind::Friend, showCommand); }
KVO_API int BvComm_IsExistTopRoomList(void) { return exists(PanelKind::TopRoom); }
KVO_API int BvComm_IsExistSubRoomList(void) { return exists(PanelKind::Room); }
KVO_API int BvComm_IsExistUserList(void) { return exists(PanelKind::User); }
KVO_API int BvComm_IsExistFriendList(void) { return exists(PanelKind::Friend); }
// Answers exactly as BvComm_IsExistFriendList; both names are exported.
KVO_API int BvComm_ExistFriendList(void) { return exists(PanelKind::Friend); }
KVO_API int BvComm_IsVisibleTopRoomList(void) { return visible(PanelKind::TopRoom); }
KVO_API int BvComm_IsVisibleSubRoomList(void) { return visible(PanelKind::Room); }
KVO_API int BvComm_IsVisibleUserList(void) { return visible(PanelKind::User); }

KVO_API void BvComm_EnableAllWindow(int enable)
{
    if (CommCore* c = core())
        enablePanels(*c, enable != 0);
}

KVO_API void BvComm_SetTPW(const uint32_t* panelTransparency)
{
    CommCore* c = core();
    if (!c || !panelTransparency)
        return;
    // A null pointer changes nothing. Otherwise the value is stored before it is applied, and the
    // applied mark is set after applyPanelTransparency returns.
    c->state.panelTransparency = *panelTransparency;
    applyPanelTransparency(*c);
    c->state.transparencyApplied = 1;
}

KVO_API int BvComm_ResetTPW(void)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // The applied mark is cleared whatever clearPanelTransparency returns.
    const int result = clearPanelTransparency(*c);
    c->state.transparencyApplied = 0;
    return result;
}

KVO_API int BvComm_RedrawUserList(void)
{
    CommCore* c = core();
    return c ? redrawUserList(*c) : 0;
}

// Rooms.

KVO_API int BvComm_EnterSubRoom(int byInvitation)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // A nonzero argument enters the room of the invitation that was accepted. Zero enters a room
    // with no room record given (nullptr), leaving the choice to enterRoom.
    return byInvitation ? enterAcceptedInvitation(*c) : enterRoom(*c, nullptr);
}

KVO_API int BvComm_CurRoomUpdate(void)
{
    CommCore* c = core();
    return c ? updateCurrentRoom(*c) : 0;
}

KVO_API int BvComm_CurRoomDelete(void)
{
    CommCore* c = core();
    return c ? deleteCurrentRoom(*c) : 0;
}

KVO_API int BvComm_GetCurrentRoomName(char* topRoomName, char* roomName)
{
    CommCore* c = core();
    if (!c)
        return -1;
    const CommState& s = c->state;
    // The negative top room index itself is returned, -1 before any top room was chosen.
    if (s.topRoomIndex < 0)
        return s.topRoomIndex;
    // The top room name is written before the room is looked up. A room index not found in the
    // room list returns -1 with topRoomName possibly filled already.
    if (const TopRoomRecord* top = s.topRoom(s.topRoomIndex))
        copyOut(topRoomName, kRoomNameSize, top->name);
    const int position = s.roomPosition(s.roomIndex);
    if (position < 0)
        return -1;
    // On success the result is the byte count copied for the room name, not 1.
    return copyOut(roomName, kRoomNameSize, s.rooms[static_cast<std::size_t>(position)].name);
}

KVO_API int BvComm_GetChangedRoomName(char* roomName)
{
    CommCore* c = core();
    // Copies the name from the current room record, which can differ from the room list's entry
    // for the same room.
    return c ? copyOut(roomName, kRoomNameSize, c->state.currentRoom.room.name) : 0;
}

KVO_API int BvComm_IsCaptain(void)
{
    CommCore* c = core();
    return c ? c->state.captain : 0;
}

KVO_API int BvComm_IsCreator(void)
{
    CommCore* c = core();
    // An empty own id answers 0, so an empty creator field never counts as a match. Otherwise the
    // ids compare without regard to letter case.
    if (!c || c->state.userId.empty())
        return 0;
    return kvo::equalsNoCase(c->state.currentRoom.room.creator, c->state.userId) ? 1 : 0;
}

KVO_API int BvComm_IsRoomDeleted(void)
{
    CommCore* c = core();
    return c ? c->state.roomChanged : 0;
}

KVO_API int BvComm_IsMemberRoom(void)
{
    CommCore* c = core();
    // Compares the access text stored at entry, while BvComm_IsEventRoom looks up the top room
    // record itself.
    return c && c->state.topRoomAccess == ACCESS_MEMBER ? 1 : 0;
}

KVO_API int BvComm_IsEventRoom(void)
{
    CommCore* c = core();
    if (!c)
        return 0;
    const TopRoomRecord* top = c->state.topRoom(c->state.topRoomIndex);
    return top && top->access == ACCESS_EVENT ? 1 : 0;
}

KVO_API void BvComm_ChangeCaptain(void)
{
    if (CommCore* c = core())
        changeCaptain(*c);
}

KVO_API int BvComm_CheckValidationUser(const char* userId)
{
    CommCore* c = core();
    return c && c->state.isRoomMember(textIn(userId)) ? 1 : 0;
}

KVO_API int BvComm_GetAlias(const char* userId, char* alias)
{
    CommCore* c = core();
    // 0 when the id is not among the room users. A member found returns 1 even if the alias buffer
    // is null.
    const RoomUserRecord* member = c ? c->state.roomUser(textIn(userId)) : nullptr;
    if (!member)
        return 0;
    copyOut(alias, KVO_ALIAS_SIZE, member->alias());
    return 1;
}

KVO_API int BvComm_GetSelectedUserID(char* userId)
{
    CommCore* c = core();
    // Without an instance the buffer is still zeroed and 0 comes back.
    return zeroAndCopyOut(userId, KVO_USER_ID_SIZE, c ? std::string_view(c->state.selectedUserId) : std::string_view());
}

// Peers.

KVO_API int BvComm_DisConnectAllClient(void)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // Every slot, 0 through MAX_REMOTE_CLIENTS - 1, is dropped without adding anyone to the
    // blocked list. Only then is the kernel told of the logout, and its answer is returned.
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        disconnectPeer(*c, slot, false);
    return c->peer.serverLoggedOut();
}

KVO_API void BvComm_RmtClntDisConnect(int slot, int addToBlocked)
{
    if (CommCore* c = core())
        disconnectPeer(*c, slot, addToBlocked != 0);
}

KVO_API void BvComm_BlockCnctRequest(const char* userId)
{
    if (CommCore* c = core())
        blockConnectRequest(*c, textIn(userId));
}

KVO_API int BvComm_GetBlockCnctRequesterID(char* userId)
{
    CommCore* c = core();
    // The id is handed out once: it is cleared after the copy, even when the buffer was null, so a
    // second call returns 0 until another request is stored.
    if (!c || c->state.blockRequestId.empty())
        return 0;
    copyOut(userId, KVO_USER_ID_SIZE, c->state.blockRequestId);
    c->state.blockRequestId.clear();
    return 1;
}

KVO_API void BvComm_GetBusyUserInfo(int slot, char* userId, char* alias)
{
    CommCore* c = core();
    // A slot that kvoIsSlot rejects leaves both buffers untouched.
    if (!c || !kvoIsSlot(slot))
        return;
    const std::string_view busy = c->state.busyUsers[static_cast<std::size_t>(slot)].data();
    std::string_view memberAlias;
    // The loop does not stop at a match, so when two members match, the last one's alias is the
    // one kept. With no match the alias field comes back all zero.
    for (const RoomUserRecord& member : c->state.roomUsers)
        if (kvo::equalsNoCase(member.userId(), busy))
            memberAlias = member.alias();
    zeroAndCopyOut(alias, KVO_ALIAS_SIZE, memberAlias);
    zeroAndCopyOut(userId, KVO_USER_ID_SIZE, busy);
}

KVO_API int BvComm_NewUserConnected(void)
{
    CommCore* c = core();
    return c ? connectNextPending(*c) : 0;
}

KVO_API int BvComm_ResetConnectInfo(void)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // The library's pending queue is emptied before the kernel resets its own connect information;
    // the export always returns 0 once started.
    clearPendingConnects(*c);
    c->peer.resetConnectInfo();
    return 0;
}

// Always 0; no list of connecting users is kept here.
KVO_API int BvComm_GetCountConnectingUser(void) { return 0; }

KVO_API void BvComm_RemoveConnectingUser(const char*) {}

KVO_API void BvComm_RenewRmtClntCnctStatus(RemoteClientStatusTable* table)
{
    CommCore* c = core();
    // Copies the library's table out; a null table is ignored.
    if (c && table)
        *table = c->state.peerStatus;
}

KVO_API void BvComm_SetRmtClntCnctStatus(const RemoteClientStatusTable* table)
{
    CommCore* c = core();
    if (!c || !table)
        return;
    c->state.peerStatus = *table;
    // The kernel gets a pointer to the state's copy, not the caller's table, so the caller's table
    // need not outlive the call.
    c->peer.setStatus(&c->state.peerStatus);
}

KVO_API void BvComm_SetMaxCnctUsers(int count)
{
    CommCore* c = core();
    // Counts outside 1..MAX_REMOTE_CLIENTS are dropped silently. The stored value is what
    // connectToUser compares the connected count with.
    if (!c || count < 1 || count > MAX_REMOTE_CLIENTS)
        return;
    c->state.maxConnections = count;
    c->peer.setMaxConnections(count);
}

KVO_API void BvComm_SetAwayStatus(int on)
{
    if (CommCore* c = core()) {
        // The flag is only stored and the user list redrawn; nothing is sent to the peer kernel
        // here.
        c->state.awayFlag = on;
        redrawUserList(*c);
    }
}

KVO_API void BvComm_SetMsgRejectStatus(int on)
{
    if (CommCore* c = core()) {
        c->state.rejectFlag = on;
        redrawUserList(*c);
    }
}

KVO_API void BvComm_SetMyMediaInfo(void* pointer, int value)
{
    if (CommCore* c = core()) {
        // Both values are only stored for later readers.
        c->state.myMediaPointer = pointer;
        c->state.myMediaValue = value;
    }
}

KVO_API int BvComm_SetAutoAnswer(int on)
{
    CommCore* c = core();
    if (!c)
        return 0;
    // The state mirrors the request before the kernel is asked, and keeps it whatever the kernel
    // answers.
    c->state.autoAnswer = on != 0;
    return c->peer.setAutoAnswer(on);
}

KVO_API int BvComm_SetAbsent(int on)
{
    CommCore* c = core();
    return c ? c->peer.setAbsent(on) : 0;
}

KVO_API int BvComm_SetWirelessLan(int on)
{
    CommCore* c = core();
    return c ? c->peer.setWirelessLan(on) : 0;
}

KVO_API int BvComm_SetFirewall(int on)
{
    CommCore* c = core();
    return c ? c->peer.setFirewall(on) : 0;
}

KVO_API void BvComm_ShowCommStatus(int slot, int show)
{
    if (CommCore* c = core())
        c->peer.showStatusDialog(slot, show);
}

KVO_API int BvComm_IsShowCommStatusDialogBox(int slot)
{
    CommCore* c = core();
    return c ? c->peer.isStatusDialogShown(slot) : 0;
}

KVO_API int BvComm_GetNetTrafficLevel(int slot)
{
    CommCore* c = core();
    // -1, not 0, without an instance.
    return c ? c->peer.trafficLevel(slot) : -1;
}

// Friends.

KVO_API int BvComm_GetAlarmFriendLogin(int index, char* userId)
{
    CommCore* c = core();
    // Reads by position and leaves the entry in the list; callers can walk it from 0 up to the
    // list's size.
    if (!c || index < 0 || static_cast<std::size_t>(index) >= c->state.loginAlarms.size())
        return 0;
    copyOut(userId, KVO_USER_ID_SIZE, c->state.loginAlarms[static_cast<std::size_t>(index)]);
    return 1;
}

KVO_API int BvComm_GetAlarmFriendLogout(char* userId)
{
    CommCore* c = core();
    if (!c || c->state.logoutAlarms.empty())
        return 0;
    // Unlike the login list, each logout is handed out once, oldest first, and removed.
    copyOut(userId, KVO_USER_ID_SIZE, c->state.logoutAlarms.front());
    c->state.logoutAlarms.pop_front();
    return 1;
}

KVO_API void BvComm_SetEnvAlarm(void)
{
    if (CommCore* c = core())
        c->dialogs().friendSound();
}

KVO_API void BvComm_SetRefuseMessage(void)
{
    if (CommCore* c = core())
        c->dialogs().refuseMessage();
}

KVO_API void BvComm_GetFriendAlarmFile(char* path)
{
    CommCore* c = core();
    // Before the settings record is loaded the path buffer is left as it was.
    if (!c || !path || !c->state.settings)
        return;
    const std::string_view sound = fieldText(c->state.settings->friendAlarmSound);
    // The name is one file of the bell folder: a name that would lead elsewhere gives no path.
    if (sound.find('/') != std::string_view::npos)
        return;
    // A sound named ding gives the bell folder's path followed by ding.wav.
    copyOut(path, kPathSize, GetProgramPath(FOLDER_BELL) + std::string(sound) + ".wav");
}

KVO_API int BvComm_GetFriendListenFile(char* name)
{
    CommCore* c = core();
    // The byte count plus one, so an empty preview or a null buffer still gives 1; only a missing
    // instance gives 0.
    return c ? copyOut(name, kPathSize, c->state.soundPreview) + 1 : 0;
}

KVO_API int BvComm_IsFriendLoginAudio(void)
{
    CommCore* c = core();
    // 0 while no settings record is held; BvComm_IsFriendLoginMessage below behaves the same.
    return c && c->state.settings ? c->state.settings->friendLoginAudio : 0;
}

KVO_API int BvComm_IsFriendLoginMessage(void)
{
    CommCore* c = core();
    return c && c->state.settings ? c->state.settings->friendLoginMessage : 0;
}

// Kept for the interface.

KVO_API void BvComm_ConnectToClient(int) {}
// Accept their argument and do nothing.
KVO_API void BvComm_GetAudioSendBtnStatus(int) {}
KVO_API void BvComm_GetAV_USERINFO(int) {}
KVO_API void BvComm_ShowRcvBuffSize(void) {}
