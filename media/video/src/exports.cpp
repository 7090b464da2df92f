// The exports: argument checks and the one module instance; the behaviour is in the units.
#include "kvoVideo.h"

#include "kvoCKernel.h"
#include "kvo/capture_device.h"
#include "kvo/program_path.h"
#include "kvo/wave_file.h"
#include "video_dialogs.h"
#include "video_module.h"

#include <cstring>
#include <memory>
#include <optional>

namespace {

using kvo::video::FrameRect;
using kvo::video::VideoModule;

// Handed by reference to every VideoModule that BvVideo_Startup builds; as a namespace-scope
// object it outlives each module, so a Cleanup followed by another Startup reuses the same kernel
// object.
kvo::video::PeerKernelVideo g_kernel;
// Null before BvVideo_Startup and after BvVideo_Cleanup. Every export tests it, either directly or
// through slotWindow, local, settableEffect or replay, and while it is null each one does nothing
// or returns its failure value.
std::unique_ptr<VideoModule> g_module; // GUI thread only
// Held outside the module so that a parent set before Startup is copied into the new module's
// context when Startup builds it.
KvoHWnd g_uiParent = 0;

// Slot range 0 to MAX_REMOTE_CLIENTS - 1. Startup refuses to run unless the kernel reports this
// same count, so this check and the kernel agree on the slot range.
bool validSlot(int slot)
{
    return slot >= 0 && slot < MAX_REMOTE_CLIENTS;
}

// Null when there is no module; otherwise whatever the module gives for the slot, which callers
// test for null again before using it.
kvo::video::RemoteVideoWindow* slotWindow(int slot)
{
    return g_module ? g_module->slotWindow(slot) : nullptr;
}

// The local capture manager, or null without a module. Several exports call it more than once, and
// each call tests g_module afresh.
kvo::video::LocalVideoManager* local()
{
    return g_module ? g_module->local() : nullptr;
}

// Stored for the main program; nothing reads them.
int g_maxCaptureFrame = 15;
int g_maxSendFrame = 5;
// Milliseconds between sends, kept equal to 1000 / g_maxSendFrame by BvVideo_SetMaxSendFrame: the
// default of 5 frames gives 200.
int g_sendInterval = 200;

// A processor the setters may change: 0..9 with one made.
kvo::video::EffectProcessor* settableEffect(int index)
{
    // Indexes at or above VideoModule::kLocalEffect are refused here, so the setters below cannot
    // reach those processors. The getter, BvVideo_EffectApply and BvVideo_EffectExchange call
    // g_module->effect directly and are not limited this way.
    return g_module && index >= 0 && index < VideoModule::kLocalEffect ? g_module->effect(index) : nullptr;
}

// EffectProcessor::set stores the value and processes again from the value's stage; a state index
// outside the 119 values is dropped there, not here.
void setEffect(int index, int stateIndex, int value)
{
    if (auto* e = settableEffect(index))
        e->set(stateIndex, value);
}

void setEffectEdge(int index, int stage, int on, int kind, int threshold)
{
    using namespace kvo::video::effect;
    // The kind and threshold are written before the on flag, so the reprocessing triggered by
    // switching the filter on already uses the new kind and threshold.
    setEffect(index, stage + kEdgeKind, kind);
    setEffect(index, stage + kEdgeThreshold, threshold);
    setEffect(index, stage + kEdgeOn, on);
}

void setEffectColour(int index, int stage, const int values[8])
{
    using namespace kvo::video::effect;
    // values[i] goes to stage + offsets[i]; for example the red level, values[5], lands at 3 + 12
    // = 15 in the foreground stage and at 84 + 12 = 96 in the background stage.
    const int offsets[8] = {kRedOn, kGreenOn, kBlueOn, kGrey, kBinarize, kRedLevel, kGreenLevel, kBlueLevel};
    for (int i = 0; i < 8; ++i)
        setEffect(index, stage + offsets[i], values[i]);
}

void clearEffectStage(int index, int stage)
{
    if (auto* e = settableEffect(index))
        e->clearStage(stage);
}

// Uses g_module->effect rather than settableEffect, so a whole state can be applied to any
// processor the module returns for the index.
void applyEffect(int index, const kvo::video::EffectState& state)
{
    auto* e = g_module ? g_module->effect(index) : nullptr;
    if (!e)
        return;
    // Without a local manager a default-constructed CaptureSize is passed, and applyEffectState's
    // size rule decides whether the values are fed through at all.
    const kvo::video::CaptureSize size = local() ? local()->captureSize() : kvo::video::CaptureSize{};
    // The manager is told an effect change is in progress for the whole apply; the flag is set
    // before and cleared after the processor is reset and refilled.
    if (local())
        local()->setEffectChanging(true);
    // A file that cannot be read becomes an empty vector, which is the form applyEffectState
    // expects for an unreadable background.
    kvo::video::applyEffectState(*e, state, size.width, size.height, size.bitCount, [](const std::string& path) {
        return kvo::readWholeFile(path).value_or(std::vector<uint8_t>{});
    });
    if (local())
        local()->setEffectChanging(false);
}

kvo::video::ReplayReader* replay()
{
    return g_module ? g_module->replay() : nullptr;
}

} // namespace

KVO_API int BvVideo_Startup(KvoHWnd parent)
{
    // Returns 0 without building anything when the kernel's remote client count differs from this
    // build's MAX_REMOTE_CLIENTS.
    if (BvCKernel_GetMaxRemoteClientCount() != MAX_REMOTE_CLIENTS)
        return 0;
    // A second Startup while a module exists returns 1 without rebuilding the module or calling
    // start again.
    if (!g_module) {
        // The capture settings and the user settings are both read from files in this one config
        // folder.
        const std::string config = GetProgramPath(FOLDER_CONFIG);
        g_module = std::make_unique<VideoModule>(
            g_kernel, kvo::systemClock(), std::make_unique<kvo::video::WindowPainter>(),
            kvo::makeCaptureSystem(kvo::captureSettings(config + "kavuno.ini")),
            std::make_unique<kvo::video::QtVideoDialogs>(), config + "kavuno_user.ini");
        // Every new module starts with the default rates, whatever an earlier module's exports
        // stored.
        g_maxCaptureFrame = 15;
        g_maxSendFrame = 5;
        g_sendInterval = 200;
        // The parent is put into the context before start(parent), so start already sees it.
        g_module->context().uiParent = g_uiParent;
        g_module->start(parent);
    }
    return 1;
}

KVO_API void BvVideo_SetUIParenthWnd(KvoHWnd uiParent)
{
    // Stored globally as well, so a module built by a later Startup receives it too.
    g_uiParent = uiParent;
    if (g_module)
        g_module->context().uiParent = uiParent;
}

KVO_API void BvVideo_Cleanup(void)
{
    // Clearing the parent means a Startup after Cleanup begins with 0 unless
    // BvVideo_SetUIParenthWnd is called again; reset destroys the module.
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
    // Detaching an extend window is done by setting window 0 at the same index.
    BvVideo_SetExtendhWnd(index, 0);
}

KVO_API int BvVideo_SetRmtControlhWnd(int index, KvoHWnd window)
{
    if (g_module)
        g_module->display().targets().setRemoteControlWindow(index, window);
    // The index is returned whether or not a module exists.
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
    // Indexes from 0 to kSourceLocal inclusive are accepted.
    if (!g_module || index < 0 || index > kvo::video::kSourceLocal)
        return;
    // A temporary WindowPainter is made for each call to draw the alias into the given window.
    kvo::video::WindowPainter().drawAlias(window, g_module->display().targets().alias(index));
}

KVO_API int BvVideo_GetVideoSize(int index, int* width, int* height, int /*reserved*/)
{
    // Both outputs start at 0, so without a module the caller gets 0 x 0 and a return of 0; null
    // output pointers are skipped.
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
    // Sources run from 0 to kDisplaySources - 1; anything outside that range returns 0 before the
    // store is touched.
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
    // Return codes: -3 for a slot out of range, -2 for no window in the slot or a null path, and
    // otherwise startRecord's own result.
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
    // A non-null replay implies the module exists, so g_module is safe to dereference after this
    // test.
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
    // The null test on out comes before resolution, so resolution is never handed a null pointer.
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
    // Integer division: 30 fps gives 33 ms, and 0 or a negative rate gives 0 instead of dividing
    // by zero.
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
    // -1 marks the missing manager, apart from whatever disconnect itself returns.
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
    // The format is read into a local array of four ints, so out is left untouched whenever 0 is
    // returned.
    int format[4] = {};
    if (!l || !out || !l->driverFormat(format))
        return 0;
    for (int i = 0; i < 4; ++i)
        out[i] = format[i];
    return 1;
}

KVO_API int BvVideo_GetCurrentFrameRate(void)
{
    // The stored value as it stands: reading it must not write a default into the record.
    return g_module ? g_module->settings().get().frameRate : 30;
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
    // With no local manager this returns 1, not 0.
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

KVO_API void BvVideo_SetRecordTime(void)
{
    if (auto* l = local())
        l->runRecordTimeDialog();
}

KVO_API int BvVideo_IsChangedOption(void)
{
    auto* l = local();
    return l && l->optionsChanged() ? 1 : 0;
}

using namespace kvo::video::effect;

KVO_API int BvVideo_CreateIAnalyzerWindow(KvoHWnd window, int* indexOut, int busy)
{
    // -1 without a module. The same index is written to indexOut, when it is not null, and also
    // returned.
    const int index = g_module ? g_module->createEffect(window, busy != 0) : -1;
    if (indexOut)
        *indexOut = index;
    return index;
}

KVO_API void BvVideo_CloseIAnalyzerWindow(int index)
{
    if (g_module)
        g_module->closeEffect(index);
}

KVO_API void BvVideo_GetEffectVideoInfo(int index, void* out)
{
    auto* e = g_module ? g_module->effect(index) : nullptr;
    // Copies the whole 476-byte state (119 int32 values), so out must hold at least that many
    // bytes.
    if (e && out)
        std::memcpy(out, e->state().data(), sizeof(kvo::video::EffectState));
}

KVO_API void BvVideo_EffectApply(int from, int to)
{
    auto* source = g_module ? g_module->effect(from) : nullptr;
    // The state is copied first. from and to may name the same processor, and applying resets the
    // target to the defaults before feeding values in, which would alter a state read by
    // reference.
    if (source)
        applyEffect(to, kvo::video::EffectState(source->state()));
}

KVO_API void BvVideo_EffectExchange(int index, EffectStateBlock state)
{
    kvo::video::EffectState s;
    // sizeof(EffectState) bytes, 119 ints, are copied out of the block into a local state, which
    // is then applied as in BvVideo_EffectApply.
    std::memcpy(s.data(), state.value, sizeof s);
    applyEffect(index, s);
}

// Each one-value setter writes a single state index. For example, ForeRotate writes 3 + 3 = 6,
// BackRotate writes 84 + 3 = 87 and MergedRotate writes 99 + 3 = 102.
KVO_API void BvVideo_EffectSetQuality(int index, int quality) { setEffect(index, kQuality, quality); }
KVO_API void BvVideo_EffectForeHide(int index, int on) { setEffect(index, kForeHidden, on); }
KVO_API void BvVideo_EffectForeCapture(int index, int on) { setEffect(index, kForeCapture, on); }
KVO_API void BvVideo_EffectForeMirror(int index, int on) { setEffect(index, kForeStage + kMirror, on); }
KVO_API void BvVideo_EffectForeUpset(int index, int on) { setEffect(index, kForeStage + kUpset, on); }
KVO_API void BvVideo_EffectForeNot(int index, int on) { setEffect(index, kForeStage + kInverse, on); }
KVO_API void BvVideo_EffectForeRotate(int index, int degrees) { setEffect(index, kForeStage + kRotate, degrees); }
KVO_API void BvVideo_EffectForeEdge(int index, int on, int kind, int threshold)
{
    setEffectEdge(index, kForeStage, on, kind, threshold);
}
KVO_API void BvVideo_EffectForeColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                     int greenLevel, int blueLevel)
{
    const int v[8] = {red, green, blue, grey, binarize, redLevel, greenLevel, blueLevel};
    setEffectColour(index, kForeStage, v);
}
KVO_API void BvVideo_EffectForeClear(int index) { clearEffectStage(index, kForeStage); }
// Index 18. Setting it only changes whether the background takes part; a loaded picture is kept.
KVO_API void BvVideo_EffectBackHide(int index, int hide) { setEffect(index, kBackHidden, hide); }

KVO_API int BvVideo_EffectLoadBackImage(int index, const char* path)
{
    // Only settable processors accept a background; a missing processor or a null path returns 0
    // before any file is read.
    auto* e = settableEffect(index);
    if (!e || !path)
        return 0;
    const std::optional<std::vector<uint8_t>> file = kvo::readWholeFile(path);
    // Returns 0 when the file cannot be read or when loadBackground rejects its bytes; on success
    // the processor also records the path.
    return file && e->loadBackground(*file, path) ? 1 : 0;
}

KVO_API void BvVideo_EffectBackMirror(int index, int on) { setEffect(index, kBackStage + kMirror, on); }
KVO_API void BvVideo_EffectBackUpset(int index, int on) { setEffect(index, kBackStage + kUpset, on); }
KVO_API void BvVideo_EffectBackNot(int index, int on) { setEffect(index, kBackStage + kInverse, on); }
KVO_API void BvVideo_EffectBackRotate(int index, int degrees) { setEffect(index, kBackStage + kRotate, degrees); }
KVO_API void BvVideo_EffectBackEdge(int index, int on, int kind, int threshold)
{
    setEffectEdge(index, kBackStage, on, kind, threshold);
}
KVO_API void BvVideo_EffectBackColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                     int greenLevel, int blueLevel)
{
    const int v[8] = {red, green, blue, grey, binarize, redLevel, greenLevel, blueLevel};
    setEffectColour(index, kBackStage, v);
}
KVO_API void BvVideo_EffectBackClear(int index) { clearEffectStage(index, kBackStage); }
KVO_API void BvVideo_EffectMergedMirror(int index, int on) { setEffect(index, kMergedStage + kMirror, on); }
KVO_API void BvVideo_EffectMergedUpset(int index, int on) { setEffect(index, kMergedStage + kUpset, on); }
KVO_API void BvVideo_EffectMergedNot(int index, int on) { setEffect(index, kMergedStage + kInverse, on); }
KVO_API void BvVideo_EffectMergedRotate(int index, int degrees) { setEffect(index, kMergedStage + kRotate, degrees); }
KVO_API void BvVideo_EffectMergedEdge(int index, int on, int kind, int threshold)
{
    setEffectEdge(index, kMergedStage, on, kind, threshold);
}
KVO_API void BvVideo_EffectMergedColor(int index, int red, int green, int blue, int grey, int binarize, int redLevel,
                                       int greenLevel, int blueLevel)
{
    const int v[8] = {red, green, blue, grey, binarize, redLevel, greenLevel, blueLevel};
    setEffectColour(index, kMergedStage, v);
}
KVO_API void BvVideo_EffectMergedClear(int index) { clearEffectStage(index, kMergedStage); }

KVO_API void BvVideo_EffectAllClear(int index)
{
    if (auto* e = settableEffect(index))
        e->clearAll();
}

// Takes no flag: the key merge is chosen outright, and setKeyMerge clears the four merge flags at
// 115 to 118.
KVO_API void BvVideo_EffectMergeKeyMasking(int index)
{
    if (auto* e = settableEffect(index))
        e->setKeyMerge();
}

// These write indexes 115 to 118. The Addition export writes the average flag, 118.
KVO_API void BvVideo_EffectMergeAndMasking(int index, int on) { setEffect(index, kMergeAnd, on); }
KVO_API void BvVideo_EffectMergeORing(int index, int on) { setEffect(index, kMergeOr, on); }
KVO_API void BvVideo_EffectMergeSubtraction(int index, int on) { setEffect(index, kMergeSubtract, on); }
KVO_API void BvVideo_EffectMergeAddition(int index, int on) { setEffect(index, kMergeAverage, on); }

// 1 only when a local manager exists and it reports that the image effect started.
KVO_API int BvVideo_StartImageEffect(void)
{
    auto* l = local();
    return l && l->startImageEffect() ? 1 : 0;
}

// These exports ignore their arguments and report 1 with no other effect.
KVO_API int BvVideo_EndImageEffect(void) { return 1; }
KVO_API int BvVideo_IsPossibleImageProcess(void) { return 1; }
KVO_API int BvVideo_SelectCapDriver(void) { return 1; }
KVO_API int BvVideo_SetAppPath(int) { return 1; }
KVO_API int BvVideo_SetAdministrator(int) { return 1; }
KVO_API int BvVideo_ShowVideoSettingDialog(int, int, int, int) { return 1; }
KVO_API int BvVideo_CloseVideoSettingDialog(int) { return 1; }
KVO_API int BvVideo_ShowRecTimeSettingDialog(int, int, int, int) { return 1; }
KVO_API int BvVideo_CloseRecTimeSettingDialog(int) { return 1; }
KVO_API int BvVideo_WriteSelfCharacter(int) { return 1; }
// A flag nothing reads.
namespace {
int g_changingCharacter = 0;
}
// Start sets the flag to 1 and Stop sets it back to 0.
KVO_API void BvVideo_StartChangeCharacter(void) { g_changingCharacter = 1; }
KVO_API void BvVideo_StopChangeCharacter(void) { g_changingCharacter = 0; }
