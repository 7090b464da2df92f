#pragma once
// What the community needs of the world around it, as small interfaces: the two kernels, the
// hub window and the manager window's timer. The library binds them to the kernels' exports
// and the platform's windows (kernel_bindings.cpp); tests bind them to fakes.
#include "kvo/peer_records.h"
#include "kvo/server_frame.h"
#include "kvo/window_handle.h"

#include <cstdint>

namespace kvo::comm {

class ServerKernelPort {
public:
    virtual ~ServerKernelPort() = default;
    virtual int startup(KvoHWnd parent) = 0;
    virtual void cleanup() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    // host as a zero-filled 64-byte buffer; localAddress receives 64 bytes.
    virtual int connect(const char* host, char* localAddress) = 0;
    virtual int disconnect() = 0;
    // Sends request and waits for its reply; non-zero when one arrived.
    virtual int exchange(const ServerFrame& request, ServerFrame& reply) = 0;
    // The oldest pushed frame queued for the community; 0 when there is none.
    virtual int takePush(ServerFrame& frame) = 0;
};

// Texts are passed as zero-filled buffers of the sizes the peer kernel's exports take.
class PeerKernelPort {
public:
    virtual ~PeerKernelPort() = default;
    virtual int startup(KvoHWnd parent) = 0;
    virtual void cleanup() = 0;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    virtual void setMyselfInfo(const char* alias, const char* userId, const char* address) = 0;
    virtual int connect(int mode, const char* address, int relayNumber, int requester, const char* userId) = 0;
    virtual int disconnect(int slot) = 0;
    virtual int serverLoggedOut() = 0;
    // The room the user is in, each member with his addresses; count 0 when he is in none.
    virtual void setRoomMembers(const RoomMemberAddresses* members, int count) = 0;
    virtual void getStatus(RemoteClientStatusTable* table) = 0;
    // The slot that holds userId in any state (a request under way included); -1 when none.
    virtual int slotOf(const char* userId) = 0;
    virtual void setStatus(const RemoteClientStatusTable* table) = 0;
    virtual int setMaxConnections(int count) = 0;
    virtual void blockUser(const char* userId) = 0;
    virtual void resetBlockedUsers() = 0;
    virtual void busyUserId(int slot, char* userId) = 0;
    virtual void takeRetryUser(char* userId) = 0;
    virtual void resetConnectInfo() = 0;
    virtual int setCurrentStatus(int status) = 0;
    virtual int setAutoAnswer(int on) = 0;
    virtual int setAbsent(int on) = 0;
    virtual int setWirelessLan(int on) = 0;
    virtual int setFirewall(int on) = 0;
    virtual void showStatusDialog(int slot, int show) = 0;
    virtual int isStatusDialogShown(int slot) = 0;
    virtual int trafficLevel(int slot) = 0;
};

// The hub window of the main program: posts are dropped while it is not set.
class HubPort {
public:
    virtual ~HubPort() = default;
    virtual void post(uint32_t message, intptr_t lParam) = 0;
};

// The manager window's timers.
class TimerPort {
public:
    virtual ~TimerPort() = default;
    virtual void setTimer(uintptr_t id, uint32_t intervalMs) = 0;
    virtual void killTimer(uintptr_t id) = 0;
};

} // namespace kvo::comm
