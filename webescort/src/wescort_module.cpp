/*
 * Resets the module-wide escort state, and binds the kernel port interface to the peer kernel's
 * exported functions. Each port method passes its arguments and result straight through, except
 * userId, which turns a fixed-size buffer into a string.
 */
#include "wescort_module.h"

#include "kvoCKernel.h"

#include <cstring>

namespace kvo::wescort {

// The kernel pointer and the observer are left as they were, and both page fields take the start
// page.
void WescortModule::reset(const std::string& startPage)
{
    controller = 0;
    autoRun = 1;
    sendInfo = SelectiveSendInfo{};
    uiParent = 0;
    ownUserId.clear();
    defaultPage = startPage;
    currentPage = startPage;
    received.clear();
    store.ClearAllPages();
    store.ClearSelection();
    store.ClearDeletedObjects();
    currentTool = 0;
}

namespace {
class PeerKernelPort final : public WescortKernelPort {
public:
    int maxRemoteClientCount() override { return BvCKernel_GetMaxRemoteClientCount(); }
    void setManagerWindow(KvoHWnd window) override { BvCKernel_SetWescortMngrhWnd(window); }
    int put(const void* data, int length, const SelectiveSendInfo* sendInfo) override
    {
        return BvCKernel_PutCapWescortData(data, length, sendInfo);
    }
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        return BvCKernel_GetRcvWescortData(slot, buffer, length, privateFlag);
    }
    std::string userId(int slot) override
    {
        // One byte longer than the id size and zero-filled, so an id that fills every byte still
        // ends in a terminator.
        char id[KVO_USER_ID_SIZE + 1] = {};
        BvCKernel_GetRemoteClientUserID(slot, id);
        return std::string(id, strnlen(id, KVO_USER_ID_SIZE));
    }
};
} // namespace

WescortKernelPort& peerKernelPort()
{
    // One port serves the whole program and is built on first use.
    static PeerKernelPort port;
    return port;
}

} // namespace kvo::wescort
