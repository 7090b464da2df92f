#include "kvoCKernel.h"
#include "text_manager.h"

namespace kvo::text {

namespace {
class PeerKernelPort final : public TextKernelPort {
public:
    void setManagerWindow(KvoHWnd window) override { BvCKernel_SetTextMngrhWnd(window); }
    int put(const void* data, int length, const SelectiveSendInfo* sendInfo) override
    {
        return BvCKernel_PutCapTextData(data, length, sendInfo);
    }
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        return BvCKernel_GetRcvTextData(slot, buffer, length, privateFlag);
    }
    int aliases(PeerAliasTable* table) override { return BvCKernel_GetRemoteClientAlias(table); }
};
} // namespace

TextKernelPort& peerKernelPort()
{
    static PeerKernelPort port;
    return port;
}

} // namespace kvo::text
