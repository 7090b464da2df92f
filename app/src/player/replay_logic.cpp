#include "player/replay_logic.h"

#include "panel/view_layouts.h"

namespace kvo::app {

std::array<bool, 4> ReplayLogic::enabled() const
{
    switch (state_) {
    case 0:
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return false;
    // Only the lower-case extension the recordings are written with.
    if (path.compare(dot + 1, std::string::npos, "bvv") != 0)
        return false;
    // The libraries hold paths in 260-byte buffers: a longer one is refused, not cut.
    if (path.size() + 1 > kMaxLibraryPath)
        return false;
    libs_.videoCloseReplay();
    shownPath_ = path;
    const LayoutRect& v = kReplayVideoRect;
    if (libs_.videoOpenReplay(path, window, v.left, v.top, v.right, v.bottom) <= 0)
        return false;
    libs_.audioFileClose();
    libs_.audioFileOpen(path.substr(0, dot));
    state_ = 1;
    videoEnded_ = 0;
    audioEnded_ = 0;
    return true;
}

void ReplayLogic::Play()
{
    libs_.videoPlayReplay();
    libs_.audioFilePlay();
    state_ = 2;
}

void ReplayLogic::Pause()
{
    libs_.videoPauseReplay();
    libs_.audioFilePause();
    state_ = 1;
}

void ReplayLogic::Stop()
{
    libs_.videoStopReplay();
    libs_.audioFileStop();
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
    libs_.videoCloseReplay();
    libs_.audioFileClose();
}

} // namespace kvo::app
