/*
 * Holds the player's state without a window and forwards each command to the video and audio
 * libraries. Open checks the path, opens the video first and the voice only once the video opened,
 * then enters state 1. Play moves to state 2; Pause and Stop return to state 1. At the end of
 * playback, state 1 returns only when both ReplayEnded and ReplayAudioDone have arrived, in either
 * order.
 */
#include "player/replay_logic.h"

#include "panel/view_layouts.h"

namespace kvo::app {

std::array<bool, 4> ReplayLogic::enabled() const
{
    switch (state_) {
    case 0:
        // State 0 enables only Open, state 1 adds Play, and playing enables only Pause and Stop.
        return {true, false, false, false};
    case 1:
        return {true, true, false, false};
    default:
        return {false, false, true, true};
    }
}

bool ReplayLogic::Open(const std::string& path, KvoHWnd window)
{
    const std::size_t slash = path.find_last_of('/');
    const std::size_t dot = path.find_last_of('.');
    // "/rec/a.bvv" passes, while "/rec.d/file" is refused because its last dot lies before its
    // last slash.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    // Only the lower-case extension the recordings are written with.
    if (path.compare(dot + 1, std::string::npos, "bvv") != 0)
        return false;
    // The libraries hold paths in 260-byte buffers: a longer one is refused, not cut.
    if (path.size() + 1 > kMaxLibraryPath)
        return false;
    // Any previous recording is closed before the new one is tried.
    libs_.video.closeReplay();
    shownPath_ = path;
    const LayoutRect& v = kReplayVideoRect;
    if (libs_.video.openReplay(path, window, v.left, v.top, v.right, v.bottom) <= 0)
        return false;
    libs_.audio.fileClose();
    // The voice file is given the path without its extension; "/rec/a.bvv" hands the audio library
    // "/rec/a".
    libs_.audio.fileOpen(path.substr(0, dot));
    state_ = 1;
    // Both end flags are cleared, so a new playback waits for two fresh end reports.
    videoEnded_ = 0;
    audioEnded_ = 0;
    return true;
}

void ReplayLogic::Play()
{
    libs_.video.playReplay();
    libs_.audio.filePlay();
    state_ = 2;
}

void ReplayLogic::Pause()
{
    libs_.video.pauseReplay();
    libs_.audio.filePause();
    state_ = 1;
}

void ReplayLogic::Stop()
{
    libs_.video.stopReplay();
    libs_.audio.fileStop();
    state_ = 1;
}

void ReplayLogic::ReplayEnded()
{
    videoEnded_ = 1;
    if (audioEnded_)
        state_ = 1;
}

void ReplayLogic::ReplayAudioDone()
{
    audioEnded_ = 1;
    if (videoEnded_)
        state_ = 1;
}

void ReplayLogic::Close()
{
    libs_.video.closeReplay();
    libs_.audio.fileClose();
}

} // namespace kvo::app
