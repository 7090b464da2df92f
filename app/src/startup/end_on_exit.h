#pragma once
// A library may end the process with exit() from inside the loop that main runs: the toolkit
// does so when the display's connection breaks (a logout, the X server ending, a forwarded
// display dropping). main's stack then never unwinds, so the hub is never closed: the settings
// go unsaved, the peers are not told, and the libraries' threads still run while the statics
// they use are torn down. While an EndOnExit lives, such an exit first keeps what a signal's
// end keeps (boxes answer with their safe choice, unsaved work goes to recovery files) and
// tells the server as a signal's end does (the room left, the user logged out), then the
// network kernels tell their peers and stop (kvo/program_end.h), and the process is gone
// at once; the windows are left as they are, the toolkit being half gone. Whatever path ends
// the process, it ends within a bound, whatever a library is doing.
// Owner thread: main's, which is also the one that calls exit() in that case.
#include <functional>

namespace kvo::app {

class EndOnExit {
public:
    // keep runs once, from the exit handler, if the process exits from main's thread while
    // this object lives; it must close no window, and use only what existed before the first
    // EndOnExit was made (the .cpp says why).
    explicit EndOnExit(std::function<void()> keep);
    ~EndOnExit();
    EndOnExit(const EndOnExit&) = delete;
    EndOnExit& operator=(const EndOnExit&) = delete;

    // From the start of the exit, the longest the process may take to end.
    static constexpr int kExitBoundMs = 1800;

private:
    static void onExit(int status, void*);

    std::function<void()> keep_;
};

} // namespace kvo::app
