/*
 * Exposes the web escort to its host as flat C entry points, each forwarding to the module state
 * or to the manager window. Every call that needs the manager checks wescortManager() first and
 * does nothing, or returns 0, when it is null.
 */
#include "kvoWescort.h"
#include "wescort_library.h"

using namespace kvo::wescort;

KVO_API int kvoWescort_Startup(KvoHWnd parent) { return wescortStartup(parent); }

KVO_API void kvoWescort_SetUIParenthWnd(KvoHWnd uiParent) { wescortModule().uiParent = uiParent; }

KVO_API int kvoWescort_Cleanup(void) { return wescortCleanup(); }

KVO_API void kvoWescort_SetSelectiveSendInfo(int slot, int on) { kvoSetSendTarget(&wescortModule().sendInfo, slot, on); }

// The current page is reset to the default before the dialog opens; the result is 1 only when a
// window exists afterwards.
KVO_API int kvoWescort_CreateWebescort(void)
{
    WescortModule& m = wescortModule();
    m.currentPage = m.defaultPage;
    if (CWescortMngrWnd* manager = wescortManager()) {
        manager->OpenDialog();
        return manager->window() != nullptr;
    }
    return 0;
}

KVO_API int kvoWescort_DeleteWebescort(void)
{
    if (CWescortMngrWnd* manager = wescortManager()) {
        manager->CloseDialog();
        return 1;
    }
    return 0;
}

KVO_API int kvoWescort_IsShowWebescort(void)
{
    CWescortMngrWnd* manager = wescortManager();
    return manager && manager->window() ? 1 : 0;
}

KVO_API void kvoWescort_ShowWebescort(int nCmdShow)
{
    if (CWescortMngrWnd* manager = wescortManager())
        manager->ShowDialog(nCmdShow);
}

// The flag is stored before the manager is told, so ControllerChanged sees the new value.
KVO_API void kvoWescort_SetCtrlMngr(int isController)
{
    wescortModule().controller = isController;
    if (CWescortMngrWnd* manager = wescortManager())
        manager->ControllerChanged();
}

// A null address is stored as empty, and the current page follows the new default at once.
KVO_API void kvoWescort_SetDefaultURL(const char* address)
{
    WescortModule& m = wescortModule();
    m.defaultPage = address ? address : "";
    m.currentPage = m.defaultPage;
}

// Only a controller answers a newly connected user; a follower returns 0 without reaching the
// manager.
KVO_API int kvoWescort_NotifyNewUserConnect(int slot)
{
    if (!wescortModule().controller)
        return 0;
    if (CWescortMngrWnd* manager = wescortManager())
        manager->NotifyNewUser(slot);
    return 1;
}

KVO_API void kvoWescort_SetTray(int toTray)
{
    if (CWescortMngrWnd* manager = wescortManager())
        manager->SetTray(toTray);
}

KVO_API void kvoWescort_EnableAllWindow(int enable)
{
    if (CWescortMngrWnd* manager = wescortManager())
        manager->EnableWindows(enable);
}
