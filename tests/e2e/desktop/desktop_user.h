#pragma once
// The real programs as an ordinary user meets them on a desktop: installed (cmake --install) into
// a private folder that user can read, run as that user (nobody when the tests run as root, so
// that nothing that refuses root or needs a sandbox is skipped) on a real X server, under the xcb
// platform and the desktop's own graphics. Everything the scenario makes
// is under one folder in the temporary folder, removed when the object goes.
#include "kvo/testing/child_process.h"

#include "kvo/testing/x_display.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <cstdint>

#include <sys/types.h>

namespace kvo::desktop {

// " (the program ended: killed by signal N)" once the program has ended, empty while it runs;
// for failure texts (the process stays to be reaped).
std::string howItEnded(kvo::test::ChildProcess& process);

// What a mouse does on that display, through the X server itself (its XTEST extension): the
// pointer moved to (x, y) of the screen, the left button pressed and released there. The click
// reaches whatever window the screen shows at that point, and a program takes it or not as it
// takes a user's (a window under a modal one takes none). False when the display takes no such
// input.
bool clickOnScreen(const std::string& display, int x, int y);
// The left button pressed at the first point, the pointer moved through the others at a hand's
// pace and the button released at the last, through the X server as clickOnScreen's click; the
// keys holding (X keysyms, e.g. 0xffe9 Alt_L, with which a window manager drags a window by any
// point of it) held down from before the press until after the release.
bool dragOnScreen(const std::string& display, const std::vector<std::pair<int, int>>& points,
                  const std::vector<uint32_t>& holding = {});
// The text typed on that display's keyboard through the X server, one key after another with
// perKey between them (a person's pace), Shift held for the characters that need it: it reaches
// whatever window has the keyboard focus as the X server and the window manager decide, as a
// user's typing does. Printable ASCII and '\n' (the Return key); false at a character the
// keyboard has no key for, or when the display takes no such input.
bool typeOnScreen(const std::string& display, const std::string& text, std::chrono::milliseconds perKey);
// The keys (X keysyms, e.g. 0xffe3 Control_L and 'a') pressed in order and released in reverse,
// as a shortcut is; false when the keyboard lacks one.
bool chordOnScreen(const std::string& display, const std::vector<uint32_t>& keysyms);
// The window of the screen (the window manager's frame, under one) that holds window.
uint32_t topLevelOf(const std::string& display, uint32_t window);
// The window of the screen (the window manager's frame, under one) that holds the keyboard focus
// as the X server has it; 0 when no window has it.
uint32_t focusedTopLevel(const std::string& display);
// The X server's keyboard focus, watched on a connection of its own from a thread of its own for
// as long as the object lives: each window of the screen (as focusedTopLevel gives it) that took
// the focus, in turn, with when it took it. Asked every few milliseconds, so a focus that moves
// and comes back within that is not seen; a box that takes the keys from the user keeps them far
// longer.
class FocusWatch {
public:
    struct Change {
        std::chrono::steady_clock::time_point at;
        uint32_t window; // 0: no window has the focus
        std::string what; // the window's class as it took the focus, for a message
    };
    explicit FocusWatch(const std::string& display);
    ~FocusWatch();
    FocusWatch(const FocusWatch&) = delete;
    FocusWatch& operator=(const FocusWatch&) = delete;
    // False when the display could not be watched.
    bool watching() const;
    // The changes so far, the window that had the focus when the watch began first.
    std::vector<Change> changes() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The windows of the screen that the X server stacks above window's own and that overlap it, a
// tooltip aside (it goes as the pointer moves and takes no click);
// nullopt when window is not on the screen at all.
std::optional<std::vector<uint32_t>> windowsAbove(const std::string& display, uint32_t window);
// The class a window (or the program window a frame holds) tells the X server, for a message.
std::string windowClassOf(const std::string& display, uint32_t window);
// Where a window stands on the screen, "x,y wxh", for a message.
std::string whereIs(const std::string& display, uint32_t window);

// The whole screen of that display as the X server shows it, saved as a picture at path.
bool saveScreen(const std::string& display, const std::string& path);

class DesktopUser {
public:
    // A screen of that size (a laptop's, a large monitor's).
    explicit DesktopUser(int width = 1280, int height = 1024);
    ~DesktopUser();
    DesktopUser(const DesktopUser&) = delete;
    DesktopUser& operator=(const DesktopUser&) = delete;

    // Empty when all is set; otherwise what is missing (no Xvfb, the install failed...).
    const std::string& problem() const { return problem_; }
    const std::string& display() const { return display_.name(); }
    // The display of another desktop, managed as the user's is, for a second person at a machine
    // of their own: what one program's windows do (open, take the focus) never reaches another
    // person's desktop. Empty when it could not be started. It lives as long as this object.
    std::string anotherDesktop();
    uid_t uid() const { return uid_; }
    // The private install's prefix (bin/, lib/kavuno/, share/).
    const std::string& prefix() const { return prefix_; }

    // A folder of the user's own (0700) under the scenario's folder, with run/ and tmp/ in it;
    // the test's own user's with asTester.
    std::string makeHome(const std::string& name, bool asTester = false);
    // Gives what was written into home as root to the user.
    void handOver(const std::string& home);

    // The environment of a program run by the user with that home: xcb on the display, the
    // tests' fonts, its own run-time and temporary folders, plus extra.
    std::map<std::string, std::string> environment(const std::string& home,
                                                   const std::map<std::string, std::string>& extra) const;
    // Starts an installed program (a file name in bin/) as the user (as the test's own user
    // with asTester), with a preloaded module from lib/kavuno/ (empty for none).
    std::unique_ptr<kvo::test::ChildProcess> start(const std::string& program, const std::vector<std::string>& args,
                                             const std::string& preload, const std::string& home,
                                             const std::map<std::string, std::string>& extra = {},
                                             bool asTester = false);

private:
    bool install();
    // Starts that window manager on the display and waits until it manages it; false (and none
    // left running) when it ends first or does not take the display.
    static bool managed(test::XDisplay& display, const std::string& program, const std::vector<std::string>& args);
    // A window manager on the display; what is missing when none manages it.
    static std::string manage(test::XDisplay& display);

    std::string root_, prefix_, fonts_, problem_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    test::XDisplay display_;
    std::vector<std::unique_ptr<test::XDisplay>> otherDesktops_;
};

} // namespace kvo::desktop
