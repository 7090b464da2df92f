/*
 * Forwards each method of the two kernel ports straight to the matching export of the server or
 * peer kernel, passing arguments and results through unchanged, and binds the hub and timer ports
 * to window calls. The server binding connects, trades a request frame for its reply and reads
 * pushed frames. The peer binding handles per-slot connections to remote clients, the user's
 * identity, room members and status flags. The two window ports hold a handle set from outside and
 * do nothing while it is 0, so posts and timers issued before the windows exist are dropped.
 */
#include "kernel_bindings.h"

#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoSKernel.h"

namespace kvo::comm {

int ServerKernelBinding::startup(KvoHWnd parent) { return BvSKernel_Startup(parent); }
void ServerKernelBinding::cleanup() { BvSKernel_Cleanup(); }
void ServerKernelBinding::setManagerWindow(KvoHWnd window) { BvSKernel_SetCommMngrhWnd(window); }
int ServerKernelBinding::connect(const char* host, char* localAddress) { return BvSKernel_ConnectToServer(host, localAddress); }
int ServerKernelBinding::disconnect() { return BvSKernel_DisconnectFromServer(); }

int ServerKernelBinding::exchange(const ServerFrame& request, ServerFrame& reply)
{
    // Both frames go by address, and the reply is filled in place by the export. The trailing
    // argument is 0 for every exchange made through this port.
    return BvSKernel_ExchangeInfoWithServer(&request, &reply, 0);
}

int ServerKernelBinding::takePush(ServerFrame& frame) { return BvSKernel_GetRcvCommSegment(&frame); }

int PeerKernelBinding::startup(KvoHWnd parent) { return BvCKernel_Startup(parent); }
void PeerKernelBinding::cleanup() { BvCKernel_Cleanup(); }
int PeerKernelBinding::maxRemoteClientCount() { return BvCKernel_GetMaxRemoteClientCount(); }
void PeerKernelBinding::setManagerWindow(KvoHWnd window) { BvCKernel_SetCommMngrhWnd(window); }

void PeerKernelBinding::setMyselfInfo(const char* alias, const char* userId, const char* address)
{
    BvCKernel_SetMyselfInfo(alias, userId, address);
}

// mode, relayNumber and requester reach the export unchanged; this binding gives them no meaning
// of its own.
int PeerKernelBinding::connect(int mode, const char* address, int relayNumber, int requester, const char* userId)
{
    return BvCKernel_Connect(mode, address, relayNumber, requester, userId);
}

int PeerKernelBinding::disconnect(int slot) { return BvCKernel_DisConnect(slot); }
int PeerKernelBinding::serverLoggedOut() { return BvCKernel_SvrLoggedOut(); }

void PeerKernelBinding::setRoomMembers(const RoomMemberAddresses* members, int count)
{
    BvCKernel_SetRoomMembers(members, count);
}
void PeerKernelBinding::getStatus(RemoteClientStatusTable* table) { BvCKernel_GetCurRmtClntCnctStatus(table); }
int PeerKernelBinding::slotOf(const char* userId) { return BvCKernel_GetClientIdx(userId); }
void PeerKernelBinding::setStatus(const RemoteClientStatusTable* table) { BvCKernel_SetDataTransStatus(table); }
int PeerKernelBinding::setMaxConnections(int count) { return BvCKernel_SetMaxCnctUsers(count); }
void PeerKernelBinding::blockUser(const char* userId) { BvCKernel_SetBlockCnctUser(userId); }
void PeerKernelBinding::resetBlockedUsers() { BvCKernel_ResetBlockCnctUser(); }

// userId is an output buffer the export writes into, so the caller must supply one of the size
// that export takes.
void PeerKernelBinding::busyUserId(int slot, char* userId) { BvCKernel_GetBusyUserID(slot, userId); }
void PeerKernelBinding::takeRetryUser(char* userId) { BvCKernel_GetRetryCnctUser(userId); }
void PeerKernelBinding::resetConnectInfo() { BvCKernel_ResetConnectInfo(); }
int PeerKernelBinding::setCurrentStatus(int status) { return BvCKernel_SetCurStatus(status); }

int PeerKernelBinding::setAutoAnswer(int on) { return BvCKernel_SetAutoAnswer(on); }
int PeerKernelBinding::setAbsent(int on) { return BvCKernel_SetAbsent(on); }
int PeerKernelBinding::setWirelessLan(int on) { return BvCKernel_SetWirelessLan(on); }
int PeerKernelBinding::setFirewall(int on) { return BvCKernel_SetFirewall(on); }

void PeerKernelBinding::showStatusDialog(int slot, int show) { BvCKernel_ShowCommStatusDialogBox(slot, show); }
int PeerKernelBinding::isStatusDialogShown(int slot) { return BvCKernel_IsShowCommStatusDialogBox(slot); }

int PeerKernelBinding::trafficLevel(int slot) { return BvCKernel_GetNetTrafficLevel(slot); }

void HubWindowPort::post(uint32_t message, intptr_t lParam)
{
    // hub_ stays 0 until setWindow is called, so posts made before the hub is known are dropped
    // rather than sent to a null handle. wParam is always 0, and the whole payload travels in
    // lParam.
    if (hub_)
        postMessage(hub_, message, 0, lParam);
}

void WindowTimerPort::setTimer(uintptr_t id, uint32_t intervalMs)
{
    // With no manager window the request is ignored. It is not remembered either, so the timer
    // will not start once the window is set later.
    if (window_)
        kvo::setTimer(window_, id, intervalMs);
}

void WindowTimerPort::killTimer(uintptr_t id)
{
    // Ignored in the same way while no window is set.
    if (window_)
        kvo::killTimer(window_, id);
}

} // namespace kvo::comm
