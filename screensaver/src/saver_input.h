#pragma once
// What the user's input does to a saver window: end the saver (after the grace time and the
// password check), pause or resume every window, show the next or the previous picture. The
// window forwards its mouse and key events here and carries out the answer.
// Owner: the window's thread (the GUI thread).
#include <cstdint>
#include <functional>

namespace vistrelle {

// Milliseconds of a monotonic clock, wrapping like a 32-bit tick count.
using TickSource = std::function<uint32_t()>;
TickSource steadyTicks();

enum class InputAction {
    None,
    RequestClose,
    BroadcastPause,  // every window pauses or resumes
    BroadcastNext,
    BroadcastBack,
    ChangeHere,      // the next picture, on this window only
};

enum class MouseButton { Left, Right, Middle };
enum class SaverKey { Space, Enter, Backspace, Left, Other };

struct InputSettings {
    int exitMMove = 1, exitMClick = 1, exitKClick = 1, keyCmd = 0, mouseCmd = 0;
};

class InputRules {
public:
    InputSettings settings;

    InputAction mouseMove(int x, int y);
    InputAction mouseButton(MouseButton button) const;
    InputAction key(SaverKey key) const;

private:
    int firstX_ = -1, firstY_ = -1;
};

// The grace time: an exit request within a second of the start, or of the last request, is
// ignored. verify is the password check (true: the saver may end).
class CloseGate {
public:
    explicit CloseGate(TickSource ticks);
    // True when the exit is accepted.
    bool request(const std::function<bool()>& verify);

private:
    TickSource ticks_;
    uint32_t graceStart_;
};

} // namespace vistrelle
