/*
 * Starts and stops the camera head library's single manager window over a module-wide state.
 * rmtConStartup fills in whatever a driver or test left unset: the kernel port, the settings files
 * and the two dialogs. It then checks the peer kernel's client count, loads the settings and
 * builds the window. rmtConCleanup saves the settings and destroys the window. The kernel port
 * forwards each call to the peer kernel's exported functions.
 */
#include "rmtcon_library.h"

#include "head_dialogs.h"
#include "kvo/prompter.h"
#include "kvoCKernel.h"
#include "rmtcon_mngr_wnd.h"

#include <memory>

namespace kvo::head {
namespace {

// The one manager window. rmtConManager hands out a raw pointer to it, which is null before
// start-up and after clean-up.
std::unique_ptr<CRmtConMngrWnd> g_manager;

class PeerKernelExports : public RmtConKernelPort {
public:
    int maxRemoteClientCount() override { return BvCKernel_GetMaxRemoteClientCount(); }
    void setManagerWindow(KvoHWnd window) override { BvCKernel_SetRmtConMngrhWnd(window); }
    void send(int slot, const void* data, int length, const SelectiveSendInfo* targets) override
    {
        BvCKernel_PutCapRmtConData(slot, data, length, targets);
    }
    int take(int slot, void* buffer, unsigned* length, int* privateFlag) override
    {
        return BvCKernel_GetRcvRmtConData(slot, buffer, length, privateFlag);
    }
};

} // namespace

RmtConKernelPort& peerKernelPort()
{
    static PeerKernelExports port;
    return port;
}

RmtConModule& rmtConModule()
{
    static RmtConModule module;
    return module;
}

CRmtConMngrWnd* rmtConManager()
{
    return g_manager.get();
}

int rmtConStartup(KvoHWnd parent)
{
    RmtConModule& m = rmtConModule();
    if (!m.kernel)
        m.kernel = &peerKernelPort();
    // The count must equal the 9 slots the remote control keeps per-slot state for (its
    // wrongPending_ array has 9 entries). Any other count shows a box and fails start-up with 0.
    if (m.kernel->maxRemoteClientCount() != 9) {
        kvo::prompter().messageBox(parent, "Sorry... Library Version does not matched(Text Manager) !", "", kvo::MB_OK);
        return 0;
    }
    if (m.files.ini.empty())
        m.files = defaultHeadSettingsFiles();
    if (!m.configDialog)
        m.configDialog = [](HeadSettings& s) { return runConfigDialog(s); };
    if (!m.connectDialog)
        m.connectDialog = [] { return runConnectDialog(); };
    m.sendInfo = SelectiveSendInfo{};
    m.settings = loadHeadSettings(m.files);
    // The old window is destroyed before the new one is built. Its destructor clears the kernel's
    // manager window before the new constructor registers its own.
    g_manager.reset();
    g_manager = std::make_unique<CRmtConMngrWnd>(parent, m);
    return g_manager->hwnd() != 0;
}

int rmtConCleanup()
{
    RmtConModule& m = rmtConModule();
    if (!g_manager)
        return 0;
    // Settings are saved only when a window exists; a second clean-up returns 0 and writes
    // nothing.
    saveHeadSettings(m.settings, m.files);
    g_manager.reset();
    return 1;
}

} // namespace kvo::head
