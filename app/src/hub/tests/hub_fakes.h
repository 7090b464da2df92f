/*
 * Records every call the hub makes to its panel, windows and desktop shell as a "name(arguments)"
 * string in one shared CallLog, so a test can check which calls happened and in what order.
 * FakeWindows owns a FakePanel that writes to the same log, and hands it out only while hasPanel
 * is set. Its public flags model which windows exist, so a destroy call is logged only when there
 * was something to destroy. FakeShell reports tray availability from a field and keeps the last
 * tray frame and tip. quietLibraryTable builds, once, a library table whose entry points all
 * succeed without doing anything.
 */
#pragma once
// Recording fakes of what the hub reaches outside itself besides the libraries
// (libraries/tests/fake_library_ports.h, writing to the same call log).
#include "hub/hub.h"
#include "libraries/tests/fake_library_ports.h"


#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kvo::app::test {

// Every call, in order, as "name(arguments)".
struct CallLog {
    // Shared by every fake built on this log; tests clear it between steps so that later checks
    // see only the calls that followed.
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    // An exact string match: "panel.Show(1)" does not match "panel.Show(0)", and arguments must be
    // formatted exactly as the fakes write them.
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    std::size_t count(const std::string& call) const
    {
        // std::count returns a signed difference type, so it is cast back to a size for
        // comparisons like EXPECT_EQ(..., 1u).
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Whether the calls appear in this order (others may stand between them).
    bool inOrder(const std::vector<std::string>& expected) const
    {
        // Each expected call is searched from just past the previous match, so duplicates must
        // appear that many times. For calls {a, x, b}, expected {a, b} finds a at 0 and b at 2,
        // giving true, while {b, a} finds b at 2 and then nothing after it, giving false. An empty
        // list is always true, which is why callers also check for an empty log.
        auto at = calls.begin();
        for (const std::string& call : expected) {
            at = std::find(at, calls.end(), call);
            if (at == calls.end())
                return false;
            ++at;
        }
        return true;
    }
    // Leaves a trailing space; it is used only in failure messages.
    std::string joined() const
    {
        std::string out;
        for (const std::string& c : calls)
            out += c + " ";
        return out;
    }
};

// Formats ints in call strings; a bool passed in arrives as 0 or 1.
inline std::string n(int value) { return std::to_string(value); }

// Each entry starts with "panel.", which tests use to tell panel calls apart from library and
// window calls.
class FakePanel final : public HubPanel {
public:
    explicit FakePanel(CallLog& log) : log_(log) {}
    void PeerVoiceStarted(int s, int on) override { log_.add("panel.PeerVoiceStarted(" + n(s) + "," + n(on) + ")"); }
    void UpdateVolumeSliders() override { log_.add("panel.UpdateVolumeSliders"); }
    void ReplayAudioDone() override { log_.add("panel.ReplayAudioDone"); }
    void UpdateSpeakerButton() override { log_.add("panel.UpdateSpeakerButton"); }
    void ReplayEnded() override { log_.add("panel.ReplayEnded"); }
    void EnableAll(int e) override { log_.add("panel.EnableAll(" + n(e) + ")"); }
    void RecordTimeUp(int s) override { log_.add("panel.RecordTimeUp(" + n(s) + ")"); }
    void RefreshRemotePanes() override { log_.add("panel.RefreshRemotePanes"); }
    void UpdateStatusButtons() override { log_.add("panel.UpdateStatusButtons"); }
    void UpdateListButtons() override { log_.add("panel.UpdateListButtons"); }
    void SetLocalTalking(int on) override { log_.add("panel.SetLocalTalking(" + n(on) + ")"); }
    void SetTalkToFlags(int on) override { log_.add("panel.SetTalkToFlags(" + n(on) + ")"); }
    void ToggleAway() override { log_.add("panel.ToggleAway"); }
    void RefreshCameraControlDialog(int i) override { log_.add("panel.RefreshCameraControlDialog(" + n(i) + ")"); }
    // Logged as "panel.Show", which is the name the tests look for.
    void ShowPanel(bool show) override { log_.add("panel.Show(" + n(show) + ")"); }
    void MinimizePanel() override { log_.add("panel.Minimize"); }

private:
    CallLog& log_;
};

class FakeWindows final : public HubWindows {
public:
    // The panel shares the window fake's log, so panel calls interleave with window calls in one
    // order.
    explicit FakeWindows(CallLog& log) : log_(log), panel_(log) {}
    // Tests set these flags directly to put the hub in a phase, for example hasPanel for the main
    // phase.
    bool login = false, announcement = false, hasPanel = false, popup = false;
    std::string popupLine;
    // Runs as the wait window opens, before its work: what the real one lets in as it is drawn.
    std::function<void()> whileWaitOpens;

    bool loginExists() override { return login; }
    void showLogin() override
    {
        log_.add("showLogin");
        login = true;
    }
    void destroyLogin() override
    {
        // Logging only when the window exists means a repeated destroy leaves the log empty.
        if (login)
            log_.add("destroyLogin");
        login = false;
    }
    bool announcementExists() override { return announcement; }
    void showAnnouncement() override
    {
        log_.add("showAnnouncement");
        announcement = true;
    }
    void destroyAnnouncement() override
    {
        if (announcement)
            log_.add("destroyAnnouncement");
        announcement = false;
    }
    // A null panel models the time before the main panel exists.
    HubPanel* panel() override { return hasPanel ? &panel_ : nullptr; }
    void createPanel(int layout) override
    {
        log_.add("createPanel(" + n(layout) + ")");
        hasPanel = true;
    }
    void destroyPanel() override
    {
        if (hasPanel)
            log_.add("destroyPanel");
        hasPanel = false;
    }
    bool popupExists() override { return popup; }
    void createPopup(const std::string& line) override
    {
        log_.add("createPopup(" + line + ")");
        popup = true;
        popupLine = line;
    }
    std::string popupFirstLine() override { return popupLine; }
    void setPopupFirstLine(const std::string& line) override
    {
        log_.add("setPopupFirstLine(" + line + ")");
        popupLine = line;
    }
    void destroyPopup() override
    {
        if (popup)
            log_.add("destroyPopup");
        popup = false;
    }
    // Ignores the second argument and always reports 0.
    int download(const std::string& url, const std::string&) override
    {
        log_.add("download(" + url + ")");
        return 0;
    }
    // Runs the work synchronously between "waitOpen" and "waitClose", whatever offThread says;
    // offThread is only logged, as 0 or 1.
    void withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                        const std::function<void()>& work) override
    {
        log_.add("waitOpen(" + text + "," + name + "," + n(offThread) + ")");
        // Runs before the work, so a test can slip events in while the window is opening.
        if (whileWaitOpens)
            whileWaitOpens();
        work();
        log_.add("waitClose");
    }

private:
    CallLog& log_;
    FakePanel panel_;
};

class FakeShell final : public HubShell {
public:
    explicit FakeShell(CallLog& log) : log_(log) {}
    // Returned from setTrayIcon; false models a desktop with no tray.
    bool trayAvailable = true;
    // With 7 frames the animation wraps at 7, which the tray tests check as tick % 7.
    int frames = 7;
    std::string lastTip;
    int lastFrame = -1;
    void messageBox(const std::string& text) override { log_.add("messageBox(" + text + ")"); }
    void openUrl(const std::string& url) override { log_.add("openUrl(" + url + ")"); }
    void alert() override { log_.add("alert"); }
    bool setTrayIcon(int frame, const std::string& tip) override
    {
        log_.add("trayIcon(" + n(frame) + ")");
        // The tip and frame are kept even when the tray is unavailable.
        lastTip = tip;
        lastFrame = frame;
        return trayAvailable;
    }
    void removeTrayIcon() override { log_.add("trayRemoved"); }
    int trayFrameCount() override { return frames; }

private:
    CallLog& log_;
};

// The nine libraries' start and stop as no-ops that succeed.
inline const LibraryTable& quietLibraryTable()
{
    // Built once by the lambda on first use and shared by every test afterwards.
    static const LibraryTable table = [] {
        LibraryTable t{};
        // Nine remote clients.
        t.getMaxRemoteClientCount = [] { return 9; };
        for (LibraryEntry& e : t.libraries) {
            e.name = "fake";
            // Returns 1 for success, as the comment above says, for every library slot.
            e.startup = [](KvoHWnd) { return 1; };
            e.setUIParent = [](KvoHWnd) {};
            e.cleanup = [] {};
        }
        t.startController = [](CameraHeadRecord*) { return 1; };
        // Writes fixed values through all three out-pointers.
        t.getVolume = [](double* w, double* m, double* th) {
            *w = 0.5;
            *m = 0.5;
            *th = -20;
        };
        return t;
    }();
    return table;
}

} // namespace kvo::app::test
