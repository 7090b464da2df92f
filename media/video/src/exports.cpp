// The exports: argument checks and the one module instance; the behaviour is in the units.
#include "kvoVideo.h"

#include "kvoCKernel.h"
#include "kvo/capture_device.h"
#include "kvo/program_path.h"
#include "video_dialogs.h"
#include "video_module.h"

#include <memory>

namespace {

using kvo::video::FrameRect;
using kvo::video::VideoModule;

kvo::video::PeerKernelVideo g_kernel;
std::unique_ptr<VideoModule> g_module; // GUI thread only
KvoHWnd g_uiParent = 0;

bool validSlot(int slot)
{
    return slot >= 0 && slot < MAX_REMOTE_CLIENTS;
}

kvo::video::RemoteVideoWindow* slotWindow(int slot)
{
    return g_module ? g_module->slotWindow(slot) : nullptr;
}

kvo::video::LocalVideoManager* local()
{
    return g_module ? g_module->local() : nullptr;
}

// Stored for the main program; nothing reads them.
int g_maxCaptureFrame = 15;
int g_maxSendFrame = 5;
int g_sendInterval = 200;

kvo::video::ReplayReader* replay()
{
    return g_module ? g_module->replay() : nullptr;
}

} // namespace

KVO_API int BvVideo_Startup(KvoHWnd parent)
{
    if (BvCKernel_GetMaxRemoteClientCount() != MAX_REMOTE_CLIENTS)
        return 0;
    if (!g_module) {
        const std::string config = GetProgramPath(FOLDER_CONFIG);
        g_module = std::make_unique<VideoModule>(
            g_kernel, kvo::systemClock(), std::make_unique<kvo::video::WindowPainter>(),
            kvo::makeCaptureSystem(kvo::captureSettings(config + "kavuno.ini")),
            std::make_unique<kvo::video::QtVideoDialogs>(), config + "kavuno_user.ini");
        g_maxCaptureFrame = 15;
        g_maxSendFrame = 5;
        g_sendInterval = 200;
        g_module->context().uiParent = g_uiParent;
        g_module->start(parent);
    }
    return 1;
}

KVO_API void BvVideo_SetUIParenthWnd(KvoHWnd uiParent)
{
    g_uiParent = uiParent;
    if (g_module)
        g_module->context().uiParent = uiParent;
}

KVO_API void BvVideo_Cleanup(void)
{
    g_uiParent = 0;
    g_module.reset();
}

KVO_API int BvVideo_SetLocVideohWnd(KvoHWnd window, int x1, int y1, int x2, int y2)
{
    if (!g_module)
        return 0;
    g_module->display().targets().setLocalPreview(window, FrameRect{x1, y1, x2, y2});
    return 1;
}

KVO_API void BvVideo_SetRmtVideohWnd(int slot, KvoHWnd window, int x1, int y1, int x2, int y2)
{
    if (g_module)
        g_module->display().targets().setSlotDisplay(slot, window, FrameRect{x1, y1, x2, y2});
}

KVO_API void BvVideo_SetExtendhWnd(int index, KvoHWnd window)
{
    if (g_module)
        g_module->display().targets().setExtendWindow(index, window);
}

KVO_API void BvVideo_ResetExtendhWnd(int index)
{
    BvVideo_SetExtendhWnd(index, 0);
}

KVO_API int BvVideo_SetRmtControlhWnd(int index, KvoHWnd window)
{
    if (g_module)
        g_module->display().targets().setRemoteControlWindow(index, window);
    return index;
}

KVO_API void BvVideo_SetRmtVideoDisp(int slot, int on)
{
    if (auto* w = slotWindow(slot))
        w->setDisplaySwitch(on != 0);
}

KVO_API void BvVideo_ChangeRmtVideohWnd(int slot, int mode)
{
    if (auto* w = slotWindow(slot))
        w->setMode(mode);
}

KVO_API void BvVideo_UserAliasDisplay(KvoHWnd window, int index)
{
    if (!g_module || index < 0 || index > kvo::video::kSourceLocal)
        return;
    kvo::video::WindowPainter().drawAlias(window, g_module->display().targets().alias(index));
}

KVO_API int BvVideo_GetVideoSize(int index, int* width, int* height, int /*reserved*/)
{
    int w = 0, h = 0;
    const bool ok = g_module && g_module->display().targets().size(index, w, h);
    if (width)
        *width = w;
    if (height)
        *height = h;
    return ok ? 1 : 0;
}

KVO_API void BvVideo_ResetVideoSize(int index)
{
    if (g_module)
        g_module->display().targets().resetSize(index);
}

KVO_API int BvVideo_ResetVideo(int source)
{
    if (!g_module || source < 0 || source >= kvo::video::kDisplaySources)
        return 0;
    g_module->display().store().reset(source);
    return 1;
}

KVO_API int BvVideo_ReDrawVideoImage(int source)
{
    if (!g_module || source < 0 || source >= kvo::video::kDisplaySources)
        return 0;
    g_module->display().redraw(source);
    return 1;
}

KVO_API int BvVideo_StartRecord(int slot, const char* path)
{
    if (!validSlot(slot))
        return -3;
    auto* w = slotWindow(slot);
    if (!w || !path)
        return -2;
    return w->startRecord(path);
}

KVO_API void BvVideo_StopRecord(int slot, int keep)
{
    if (auto* w = slotWindow(slot))
        w->stopRecord(keep != 0);
}

KVO_API int BvVideo_OpenReplay(const char* path, KvoHWnd window, int x1, int y1, int x2, int y2)
{
    if (!g_module || !path)
        return 0;
    return g_module->openReplay(path, window, FrameRect{x1, y1, x2, y2});
}

KVO_API int BvVideo_PlayReplay(void)
{
    auto* r = replay();
    return r ? r->play() : 0;
}

KVO_API int BvVideo_PauseReplay(void)
{
    auto* r = replay();
    if (!r)
        return 0;
    r->pause();
    return 1;
}

KVO_API int BvVideo_StopReplay(void)
{
    auto* r = replay();
    if (!r)
        return 0;
    r->stop();
    return 1;
}

KVO_API int BvVideo_CloseReplay(void)
{
    if (!replay())
        return 0;
    g_module->closeReplay();
    return 1;
}

KVO_API int BvVideo_DisplayCurrentFrame(void)
{
    auto* r = replay();
    return r ? r->showCurrent() : 0;
}

KVO_API int BvVideo_GetCurRpyVideoResolution(int* out)
{
    auto* r = replay();
    return r && out && r->resolution(out) ? 1 : 0;
}

KVO_API void BvVideo_SetSelectiveSendInfo(int slot, int on)
{
    if (auto* l = local())
        l->setSelectiveSend(slot, on != 0);
}

KVO_API void BvVideo_SetVideoSend(int on)
{
    if (auto* l = local())
        l->setSendSwitch(on != 0);
}

KVO_API void BvVideo_SetVideoCapture(int on)
{
    if (auto* l = local())
        l->setCaptureSwitch(on != 0);
}

KVO_API void BvVideo_SetMaxCaptureFrame(int fps)
{
    g_maxCaptureFrame = fps;
}

KVO_API void BvVideo_SetMaxSendFrame(int fps)
{
    g_maxSendFrame = fps;
    g_sendInterval = fps > 0 ? 1000 / fps : 0;
}

KVO_API int BvVideo_CreateCapVideoWindow(KvoHWnd /*parent*/)
{
    auto* l = local();
    return l && l->createCaptureWindow() ? 1 : 0;
}

KVO_API int BvVideo_ConnectCapVideoWindow(int choose, int showDialog)
{
    auto* l = local();
    return l && l->connect(choose != 0, showDialog != 0) ? 1 : 0;
}

KVO_API int BvVideo_DisConnectCapVideoWindow(int destroy)
{
    auto* l = local();
    return l ? l->disconnect(destroy != 0) : -1;
}

KVO_API int BvVideo_SelectCapureDriverIdx(int showDialog)
{
    auto* l = local();
    return l ? l->selectDriver(showDialog != 0) : -1;
}

KVO_API int BvVideo_SetVideoFormat(void)
{
    auto* l = local();
    return l ? l->startFormatDialog() : 0;
}

KVO_API int BvVideo_SetVideoSource(void)
{
    auto* l = local();
    return l ? l->startSourceDialog() : 0;
}

KVO_API int BvVideo_SetVideoDisplay(void)
{
    auto* l = local();
    return l ? l->startDisplayDialog() : 0;
}

KVO_API int BvVideo_SetFrame(void)
{
    auto* l = local();
    return l ? l->startFrameRateDialog() : 0;
}

KVO_API KvoHWnd BvVideo_GetLocVideoCaphWnd(void)
{
    auto* l = local();
    return l && l->hasCaptureWindow() ? l->hwnd() : 0;
}

KVO_API int BvVideo_IsDrvConnected(void)
{
    auto* l = local();
    return l && l->connected() ? 1 : 0;
}

KVO_API int BvVideo_IsExistVideoDriver(void)
{
    auto* l = local();
    return l && l->driversFound() ? 1 : 0;
}

KVO_API int BvVideo_IsExistConfigDialog(void)
{
    auto* l = local();
    return l && l->configDialogOpen() ? 1 : 0;
}

KVO_API int BvVideo_GetVideoFormat(int* out)
{
    auto* l = local();
    int format[4] = {};
    if (!l || !out || !l->driverFormat(format))
        return 0;
    for (int i = 0; i < 4; ++i)
        out[i] = format[i];
    return 1;
}

KVO_API int BvVideo_GetCurrentFrameRate(void)
{
    return g_module ? g_module->settings().frameRate() : 30;
}

KVO_API int BvVideo_SetVideoInputType(int type)
{
    auto* l = local();
    return l && l->setInputType(type) ? 1 : 0;
}

KVO_API int BvVideo_GetInputType(void)
{
    auto* l = local();
    return l ? l->inputType() : 0;
}

KVO_API int BvVideo_SendScreenViewData(int x1, int y1, int x2, int y2)
{
    auto* l = local();
    return l ? l->sendScreenView(x1, y1, x2, y2) : 1;
}

KVO_API int BvVideo_SendSelfCharacter(void)
{
    auto* l = local();
    return l ? l->sendCharacter() : 0;
}

KVO_API int BvVideo_LoadSelfCharacter(const char* path)
{
    auto* l = local();
    return l && path && l->loadCharacter(path) ? 1 : 0;
}

KVO_API int BvVideo_IsSelectedCharacter(void)
{
    auto* l = local();
    return l && l->characterSelected() ? 1 : 0;
}

KVO_API int BvVideo_IsChangedOption(void)
{
    return 0;
}
