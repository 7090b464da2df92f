#pragma once
// What the web escort keeps module-wide, and its port to the peer kernel (bound to the kernel's
// exports in the library, to fakes in tests). Owner: the user-interface thread that called the
// start-up.
#include "kvo/drawing/drawing_store.h"
#include "escort_packets.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <functional>
#include <string>

namespace kvo::wescort {

class WescortKernelPort {
public:
    virtual ~WescortKernelPort() = default;
    virtual int maxRemoteClientCount() = 0;
    virtual void setManagerWindow(KvoHWnd window) = 0;
    virtual int put(const void* data, int length, const SelectiveSendInfo* sendInfo) = 0;
    virtual int take(int slot, void* buffer, unsigned* length, int* privateFlag) = 0;
    // The user id of a slot; slot 9 is the user himself.
    virtual std::string userId(int slot) = 0;
};

// The peer kernel's exports.
WescortKernelPort& peerKernelPort();

inline constexpr int kEscortPageObjects = 512;

struct WescortModule {
    WescortKernelPort* kernel = nullptr;
    int controller = 0;
    int autoRun = 1;
    SelectiveSendInfo sendInfo{}; // all zero: to everybody
    KvoHWnd uiParent = 0;
    std::string ownUserId;
    // The start page in the program's own folder, and the address the current batch of
    // navigation began with.
    std::string defaultPage;
    std::string currentPage;
    // The last navigation list accepted from a peer.
    UrlList received;
    // Draw Mode's single page of long records.
    kvo::drawing::DrawingStore store{kEscortObjectSize, 1, kEscortPageObjects};
    int currentTool = 0;
    // Sees every navigation the browser asks for (refused or not) and every document it
    // finished; drivers report them. May be empty.
    std::function<void(const std::string& event, const std::string& frame, const std::string& address)> observer;

    // Back to the state right after start-up (the kernel port stays).
    void reset(const std::string& startPage);
};

} // namespace kvo::wescort
