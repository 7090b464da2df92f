#include "kvoSKernel.h"

#include "server_kernel.h"

#include "kvo/program_end.h"
#include "kvo/server_protocol.h"

#include <mutex>

namespace {

// Never destroyed: a program that exits without the clean-up must not tear the kernel's window
// down after the message loop is gone.
kvo::server::ServerKernel& kernel()
{
    static auto* instance = new kvo::server::ServerKernel;
    return *instance;
}

} // namespace

KVO_API int BvSKernel_Startup(KvoHWnd parent)
{
    // A program whose own clean-up cannot run still closes the connection and stops its thread.
    static std::once_flag stopRegistered;
    std::call_once(stopRegistered, [] { kvo::stopAtProcessEnd([] { kernel().cleanup(); }); });
    return kernel().startup(parent);
}

KVO_API void BvSKernel_Cleanup(void) { kernel().cleanup(); }

KVO_API int BvSKernel_ConnectToServer(const char* host, char* localAddress)
{
    return kernel().connect(host, localAddress);
}

KVO_API int BvSKernel_DisconnectFromServer(void) { return kernel().disconnect(); }

KVO_API int BvSKernel_ExchangeInfoWithServer(const ServerFrame* request, ServerFrame* reply, int noWait)
{
    return kernel().exchange(request, reply, noWait);
}

KVO_API int BvSKernel_GetRcvCommSegment(ServerFrame* frame) { return kernel().takeCommunityFrame(frame); }

KVO_API int BvSKernel_GetRcvAcsrySegment(ServerFrame* frame) { return kernel().takeAccessoriesFrame(frame); }

KVO_API KvoHWnd BvSKernel_SetCommMngrhWnd(KvoHWnd window) { return kernel().setCommunityManager(window); }

KVO_API KvoHWnd BvSKernel_SetAcsryMngrhWnd(KvoHWnd window) { return kernel().setAccessoriesManager(window); }

KVO_API int BvSKernel_ShowMailBox(void)
{
    return kernel().postToAccessories(kvo::server::WM_ACSRYMNGR_SHOW_MAILBOX);
}

KVO_API int BvSKernel_SvrLoggedIn(void)
{
    return kernel().postToAccessories(kvo::server::WM_ACSRYMNGR_SERVER_LOGGED_IN);
}
