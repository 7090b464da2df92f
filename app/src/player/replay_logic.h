#pragma once
// The recording player without its window: opening a recording's video and voice files, its
// three states (0 nothing opened, 1 opened and stopped or paused, 2 playing), the enabling of
// its buttons, and the return to state 1 only once both libraries report their end.
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"

#include <array>
#include <string>

namespace kvo::app {

class ReplayLogic {
public:
    explicit ReplayLogic(LibraryPorts libs) : libs_(libs) {}

    int state() const { return state_; }
    const std::string& shownPath() const { return shownPath_; }
    // Open, Play, Pause, Stop (Close is always enabled).
    std::array<bool, 4> enabled() const;

    // Opens a chosen recording ("<base>.bvv" beside "<base>.bva"); window and the video area
    // go to the video library. False when nothing was opened.
    bool Open(const std::string& chosenPath, KvoHWnd window);
    void Play();
    void Pause();
    void Stop();
    void ReplayEnded();
    void ReplayAudioDone();
    // The window closes: both files close with it.
    void Close();

private:
    LibraryPorts libs_;
    int state_ = 0;
    int videoEnded_ = 0;
    int audioEnded_ = 0;
    std::string shownPath_;
};

} // namespace kvo::app
