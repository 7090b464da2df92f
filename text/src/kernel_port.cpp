/*
 * Gives the text code one TextKernelPort: by default a function-local port whose methods each
 * forward to the matching BvCKernel call, or the port last set by overridePeerKernelPort until it
 * is reset with nullptr.
 */
#include "kvoCKernel.h"
#include "text_manager.h"

namespace kvo::text {

namespace {
class PeerKernelPort final : public TextKernelPort {
public:
    int maxRemoteClientCount() override { return BvCKernel_GetMaxRemoteClientCount(); }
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
TextKernelPort* g_override = nullptr;
} // namespace

TextKernelPort& peerKernelPort()
{
    static PeerKernelPort port;
    // The override is checked on every call, so setting or clearing it takes effect at once.
    return g_override ? *g_override : port;
}

void overridePeerKernelPort(TextKernelPort* port) { g_override = port; }

} // namespace kvo::text
