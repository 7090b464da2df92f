/*
 * C entry points of kvoRemoteCon, each a thin forward. Window handles and settings go into the
 * shared module state from rmtConModule. Commands, port changes and control calls go to the
 * manager from rmtConManager, when one exists. While there is no manager, the calls that need one
 * do nothing and return 0. Commands for the own head go to the manager's engine, and those for
 * peers go to its remote part.
 */
#include "kvoRemoteCon.h"
#include "rmtcon_library.h"
#include "rmtcon_mngr_wnd.h"

using kvo::head::rmtConManager;
using kvo::head::rmtConModule;

KVO_API int BvRmtCon_Startup(KvoHWnd parent)
{
    return kvo::head::rmtConStartup(parent);
}

KVO_API void BvRmtCon_SetUIParenthWnd(KvoHWnd uiParent)
{
    rmtConModule().uiParent = uiParent;
}

KVO_API int BvRmtCon_Cleanup(void)
{
    return kvo::head::rmtConCleanup();
}

KVO_API void BvRmtCon_SetLocRmtControlhWnd(KvoHWnd localControl)
{
    rmtConModule().localControl = localControl;
    if (auto* m = rmtConManager())
        m->remote().setLocalControlWindow(localControl);
}

KVO_API int BvRmtCon_StartController(CameraHeadRecord* records)
{
    auto* m = rmtConManager();
    return m ? m->startController(records) : 0;
}

KVO_API int BvRmtCon_SendCommand(int peer, CameraHeadRecord* records)
{
    auto* m = rmtConManager();
    // Peer −1 runs on the own head and peers 0..8 go to a peer. Any other negative peer only hands
    // over the records and still returns 1.
    if (!m || peer >= 9 || !records)
        return 0;
    // The records are set on every call, so the engine always works on the array the caller passes
    // now.
    m->engine().setRecords(records);
    if (peer == -1)
        m->engine().runCommand(records[0], true);
    else if (peer >= 0)
        m->remote().sendRecord(peer, records[peer + 1]);
    return 1;
}

KVO_API int BvRmtCon_ChangeControllerPort(void)
{
    auto* m = rmtConManager();
    kvo::head::RmtConModule& module = rmtConModule();
    if (!m || !module.configDialog)
        return 0;
    // The dialog returns −1 on cancel, 0 when no port is selected, and the chosen port otherwise.
    // It has already written the allow flag and any new password into the settings.
    const int port = module.configDialog(module.settings);
    if (port < 0)
        return 0;
    if (!module.settings.allowRemote)
        m->remote().remoteControlTurnedOff();
    // A port of 0 keeps the current port and leaves the controller open.
    if (port > 0) {
        module.settings.port = port;
        m->reopenAfterConfiguration(port);
    }
    return 1;
}

KVO_API int BvRmtCon_GetCurControllerPort(int* port, int* allow, char* /*password*/)
{
    const kvo::head::HeadSettings& s = rmtConModule().settings;
    if (port)
        *port = s.port;
    if (allow)
        *allow = s.allowRemote;
    // The return value is the allow flag itself, so it is nonzero only while peers may take
    // control.
    return s.allowRemote;
}

KVO_API int BvRmtCon_ConnectRmtControl(KvoHWnd notify, int slot)
{
    if (auto* m = rmtConManager())
        m->remote().connect(notify, slot);
    return 0;
}

KVO_API int BvRmtCon_IsControlUserDisconnect(int slot)
{
    if (auto* m = rmtConManager())
        m->remote().peerLeft(slot);
    return 0;
}

KVO_API int BvRmtCon_CtlDisconnect(void)
{
    if (auto* m = rmtConManager())
        m->remote().endControl();
    return 0;
}

KVO_API int BvRmtCon_IsExistRemController(void)
{
    return 0;
}
