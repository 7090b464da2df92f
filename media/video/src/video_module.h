#pragma once
// The video library's running state between start-up and clean-up: the display with its
// worker, the nine remote video windows and the replay reader. Created, used and destroyed on
// the window (GUI) thread; the exports are a thin layer over it.
#include "effect_processor.h"
#include "local_video_manager.h"
#include "remote_video_window.h"
#include "replay_reader.h"
#include "video_context.h"
#include "video_display.h"
#include "video_settings.h"

#include <array>
#include <memory>
#include <string>

namespace kvo::video {

class VideoModule {
public:
    VideoModule(VideoKernel& kernel, const Clock& clock, std::unique_ptr<VideoPainter> painter);
    // With the camera, the settings record and the dialogs of the local video manager.
    VideoModule(VideoKernel& kernel, const Clock& clock, std::unique_ptr<VideoPainter> painter,
                std::unique_ptr<CaptureSystem> cameras, std::unique_ptr<VideoDialogs> dialogs, std::string settingsPath);
    // Unregisters from the peer kernel, stops the worker, ends recordings and the replay.
    ~VideoModule();
    VideoModule(const VideoModule&) = delete;
    VideoModule& operator=(const VideoModule&) = delete;

    // Starts the display worker and creates the remote video windows of slots 0..8 (and, with
    // a camera system, the local video manager) as children of parent.
    void start(KvoHWnd parent);
    // nullptr when the module was made without a camera system.
    LocalVideoManager* local() { return local_.get(); }
    VideoSettings& settings() { return settings_; }

    // Effect processors: 0..9 made on request, 10 the local one (from start-up).
    static constexpr int kLocalEffect = 10;
    // The first free index 0..9 with a processor at the capture size, or -1 when all exist.
    // The display draws the local picture into the processor's window unless it is busy.
    int createEffect(KvoHWnd window, bool busy = false);
    void closeEffect(int index);
    // nullptr for an index outside 0..10 or without a processor.
    EffectProcessor* effect(int index);
    // Every processor's own state applied again for the capture size; the camera's pictures
    // are skipped meanwhile.
    void reapplyEffects();

    VideoContext& context() { return context_; }
    VideoDisplay& display() { return display_; }
    // The window of slot 0..8; nullptr for other slots.
    RemoteVideoWindow* slotWindow(int slot);

    // Replay (one reader at most; the reader window exists from open to close).
    int openReplay(const std::string& path, KvoHWnd window, const FrameRect& rect);
    // nullptr while no replay is open.
    ReplayReader* replay();
    void closeReplay();

private:
    VideoDisplay display_;
    VideoContext context_;
    KvoHWnd parent_ = 0;
    std::array<std::unique_ptr<RemoteVideoWindow>, MAX_REMOTE_CLIENTS> slots_;
    std::unique_ptr<ReplayReaderWindow> replay_;
    VideoSettings settings_;
    std::unique_ptr<CaptureSystem> cameras_;
    std::unique_ptr<VideoDialogs> dialogs_;
    std::unique_ptr<LocalVideoManager> local_;
    std::array<std::unique_ptr<EffectProcessor>, kLocalEffect + 1> effects_;
};

} // namespace kvo::video
