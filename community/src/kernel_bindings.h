/*
 * Declares the concrete ports bound to the kernels' exports and the platform's windows. The two
 * kernel bindings keep no state and forward every call. Each window port keeps one handle that
 * starts at 0 and is replaced through setWindow.
 */
#pragma once
// The community's ports bound to the real world: the kernels' exports and the platform's
// windows.
#include "kernel_ports.h"

namespace kvo::comm {

// Has no fields, so every instance drives the same server kernel through its free export
// functions.
class ServerKernelBinding final : public ServerKernelPort {
public:
    int startup(KvoHWnd parent) override;
    void cleanup() override;
    void setManagerWindow(KvoHWnd window) override;
    int connect(const char* host, char* localAddress) override;
    int disconnect() override;
    int exchange(const ServerFrame& request, ServerFrame& reply) override;
    int takePush(ServerFrame& frame) override;
};

// Keeps no state; the slot arguments are the indices that slotOf hands out.
class PeerKernelBinding final : public PeerKernelPort {
public:
    int startup(KvoHWnd parent) override;
    void cleanup() override;
    int maxRemoteClientCount() override;
    void setManagerWindow(KvoHWnd window) override;
    void setMyselfInfo(const char* alias, const char* userId, const char* address) override;
    int connect(int mode, const char* address, int relayNumber, int requester, const char* userId) override;
    int disconnect(int slot) override;
    int serverLoggedOut() override;
    void setRoomMembers(const RoomMemberAddresses* members, int count) override;
    void getStatus(RemoteClientStatusTable* table) override;
    int slotOf(const char* userId) override;
    void setStatus(const RemoteClientStatusTable* table) override;
    int setMaxConnections(int count) override;
    void blockUser(const char* userId) override;
    void resetBlockedUsers() override;
    void busyUserId(int slot, char* userId) override;
    void takeRetryUser(char* userId) override;
    void resetConnectInfo() override;
    int setCurrentStatus(int status) override;
    int setAutoAnswer(int on) override;
    int setAbsent(int on) override;
    int setWirelessLan(int on) override;
    int setFirewall(int on) override;
    void showStatusDialog(int slot, int show) override;
    int isStatusDialogShown(int slot) override;
    int trafficLevel(int slot) override;
};

// Posts to the hub window; nothing while it is 0.
class HubWindowPort final : public HubPort {
public:
    // Can be called again to replace the hub, or with 0 to stop posting. Nothing is queued across
    // the change.
    void setWindow(KvoHWnd hub) { hub_ = hub; }
    // Returns the handle as last set, or 0 before any setWindow.
    KvoHWnd window() const { return hub_; }
    void post(uint32_t message, intptr_t lParam) override;

private:
    KvoHWnd hub_ = 0;
};

// The timers of the manager window, once it exists.
class WindowTimerPort final : public TimerPort {
public:
    // Both timer calls address whatever window is current. Timers set on an earlier window must
    // therefore be killed before the swap.
    void setWindow(KvoHWnd window) { window_ = window; }
    void setTimer(uintptr_t id, uint32_t intervalMs) override;
    void killTimer(uintptr_t id) override;

private:
    KvoHWnd window_ = 0;
};

} // namespace kvo::comm
