/*
 * Owns and wires the video library's parts: the display built from the painter, the shared
 * context, the remote window of each slot, the optional camera manager with its settings, the
 * effect processors, and a replay reader made on first use. start creates only the slot windows,
 * manager and local effect that are still missing. The destructor tears these down in a fixed
 * order. Effect indexes 0..9 are handed out and closed on request; index 10 is made at start-up
 * and can only be reached through effect().
 */
#include "video_module.h"

#include "kvo/wave_file.h"

namespace kvo::video {

VideoModule::VideoModule(VideoKernel& kernel, const Clock& clock, std::unique_ptr<VideoPainter> painter)
    : display_(std::move(painter)), context_(display_, kernel, clock), settings_(std::string("/dev/null")) // no camera: the record is never loaded or saved
{
}

// Loads the record before anything reads it, and copies its recording limit into the context that
// the slot windows share.
VideoModule::VideoModule(VideoKernel& kernel, const Clock& clock, std::unique_ptr<VideoPainter> painter,
                         std::unique_ptr<CaptureSystem> cameras, std::unique_ptr<VideoDialogs> dialogs,
                         std::string settingsPath)
    : display_(std::move(painter)),
      context_(display_, kernel, clock),
      settings_(std::move(settingsPath)),
      cameras_(std::move(cameras)),
      dialogs_(std::move(dialogs))
{
    settings_.load();
    context_.recordMinutes = settings_.get().recordMinutes;
}

VideoModule::~VideoModule()
{
    // Teardown order: nothing new reaches the windows, the worker ends, then the windows go
    // (ending recordings and the replay).
    context_.uiParent = 0;
    // The settings are saved only when a camera manager existed, and only once its capture thread
    // has ended, so the last frame rate or size it stored is included.
    if (local_) {
        local_.reset(); // the capture thread ends before the display it feeds
        settings_.save();
    }
    // Only slots that got a window were registered with the peer kernel, so only those are reset
    // to 0.
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        if (slots_[slot])
            context_.kernel.setRmtVideoMngrhWnd(slot, 0);
    display_.stop();
    closeReplay();
    for (auto& w : slots_)
        w.reset();
}

void VideoModule::start(KvoHWnd parent)
{
    parent_ = parent;
    display_.start();
    for (int slot = 0; slot < MAX_REMOTE_CLIENTS; ++slot)
        if (!slots_[slot])
            slots_[slot] = std::make_unique<RemoteVideoWindow>(context_, slot, parent);
    // The manager needs both the camera system and the dialogs, so the three-argument constructor
    // never gets one. Each change of capture size re-applies every effect.
    if (cameras_ && dialogs_ && !local_) {
        local_ = std::make_unique<LocalVideoManager>(context_, *cameras_, settings_, *dialogs_, parent);
        local_->setCaptureSizeChanged([this] { reapplyEffects(); });
    }
    // The local processor always works at 160 x 120, 24 bits, whatever the capture size.
    if (!effects_[kLocalEffect])
        effects_[kLocalEffect] = std::make_unique<EffectProcessor>(160, 120, 24);
}

int VideoModule::createEffect(KvoHWnd window, bool busy)
{
    // Scans only 0..9, so the local processor at 10 is never handed out or replaced here.
    for (int i = 0; i < kLocalEffect; ++i) {
        if (effects_[i])
            continue;
        // Without a camera manager the processor gets a default-constructed size. The bit count is
        // 24 either way.
        const CaptureSize size = local_ ? local_->captureSize() : CaptureSize{};
        effects_[i] = std::make_unique<EffectProcessor>(size.width, size.height, 24);
        display_.targets().setEffectWindow(i, window);
        display_.targets().setEffectBusy(i, busy);
        return i;
    }
    return -1;
}

void VideoModule::closeEffect(int index)
{
    // Index 10 is rejected here, so the local processor lives until the module ends.
    if (index < 0 || index >= kLocalEffect)
        return;
    display_.targets().setEffectWindow(index, 0);
    display_.targets().setEffectBusy(index, false);
    effects_[index].reset();
}

EffectProcessor* VideoModule::effect(int index)
{
    // Uses > rather than >=, so 10 (the local processor) is accepted.
    if (index < 0 || index > kLocalEffect)
        return nullptr;
    return effects_[index].get();
}

void VideoModule::reapplyEffects()
{
    const CaptureSize size = local_ ? local_->captureSize() : CaptureSize{};
    // Brackets the re-apply so the camera's pictures are skipped while processors are being
    // rebuilt. Without the manager there is nothing to pause.
    if (local_)
        local_->setEffectChanging(true);
    for (auto& e : effects_)
        if (e) {
            const EffectState own = e->state();
            // Each processor gets its own current state back, applied at the capture size. A file
            // that cannot be read is handed over as an empty byte vector.
            applyEffectState(*e, own, size.width, size.height, size.bitCount, [](const std::string& path) {
                return readWholeFile(path).value_or(std::vector<uint8_t>{});
            });
        }
    if (local_)
        local_->setEffectChanging(false);
}

RemoteVideoWindow* VideoModule::slotWindow(int slot)
{
    if (slot < 0 || slot >= MAX_REMOTE_CLIENTS)
        return nullptr;
    return slots_[slot].get();
}

int VideoModule::openReplay(const std::string& path, KvoHWnd window, const FrameRect& rect)
{
    // The reader window is made once and reused by later opens. Its callback reads uiParent each
    // time, so it sees the value the destructor clears.
    if (!replay_)
        replay_ = std::make_unique<ReplayReaderWindow>(display_, parent_, [this] { return context_.uiParent.load(); });
    return replay_->reader().open(path, window, rect);
}

ReplayReader* VideoModule::replay()
{
    return replay_ ? &replay_->reader() : nullptr;
}

void VideoModule::closeReplay()
{
    if (!replay_)
        return;
    // The reader is closed before its window is destroyed.
    replay_->reader().close();
    replay_.reset();
}

} // namespace kvo::video
