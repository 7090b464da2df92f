#pragma once
// What the hub reaches outside itself besides the libraries (libraries/library_ports.h), as small
// interfaces so that tests put recording fakes in their place: the main panel, the desktop
// (message boxes, links, the tray icon, the window alert) and the hub's windows.
// Every call is made on the user-interface thread. Texts are ANSI bytes as the libraries keep them.
#include "libraries/library_ports.h"

#include "kvo/window_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QImage;

namespace kvo::app {

// The main panel's operations the hub calls; only while the panel exists.
class HubPanel {
public:
    virtual ~HubPanel() = default;
    virtual void PeerVoiceStarted(int slot, int on) = 0;
    virtual void UpdateVolumeSliders() = 0;
    virtual void ReplayAudioDone() = 0;
    virtual void UpdateSpeakerButton() = 0;
    virtual void ReplayEnded() = 0;
    virtual void EnableAll(int enable) = 0;
    virtual void RecordTimeUp(int slot) = 0;
    virtual void RefreshRemotePanes() = 0;
    virtual void UpdateStatusButtons() = 0;
    virtual void UpdateListButtons() = 0;
    virtual void SetLocalTalking(int on) = 0;
    virtual void SetTalkToFlags(int on) = 0;
    virtual void ToggleAway() = 0;
    virtual void RefreshCameraControlDialog(int index) = 0;
    virtual void ShowPanel(bool show) = 0;
    // Minimized, as the desktop minimizes a window (its task bar brings it back).
    virtual void MinimizePanel() = 0;
};

// The desktop.
class HubShell {
public:
    virtual ~HubShell() = default;
    // A message box with caption "kavuno" and the information icon.
    virtual void messageBox(const std::string& text) = 0;
    // Hands a checked link to the desktop.
    virtual void openUrl(const std::string& url) = 0;
    // Draws the user's attention to the program until it comes to the front.
    virtual void alert() = 0;
    // The tray icon: shown with a frame of the tray strip and a tip, or removed. False when the
    // desktop has no tray.
    virtual bool setTrayIcon(int frame, const std::string& tip) = 0;
    virtual void removeTrayIcon() = 0;
    // Number of frames of the tray strip (0 without one).
    virtual int trayFrameCount() = 0;
};

// The hub's windows.
class HubWindows {
public:
    virtual ~HubWindows() = default;
    virtual bool loginExists() = 0;
    virtual void showLogin() = 0;
    virtual void destroyLogin() = 0;
    virtual bool announcementExists() = 0;
    virtual void showAnnouncement() = 0;
    virtual void destroyAnnouncement() = 0;
    // The main panel of the layout's picture; null while there is none.
    virtual HubPanel* panel() = 0;
    virtual void createPanel(int viewLayout) = 0;
    virtual void destroyPanel() = 0;
    // The friend popup.
    virtual bool popupExists() = 0;
    virtual void createPopup(const std::string& firstLine) = 0;
    virtual std::string popupFirstLine() = 0;
    virtual void setPopupFirstLine(const std::string& firstLine) = 0;
    virtual void destroyPopup() = 0;
    // Downloads url into path (the updater); the HTTP result as the updater expects it.
    virtual int download(const std::string& url, const std::string& path) = 0;
    // Runs work with the wait window up (work may run off the user-interface thread only when
    // offThread is set).
    virtual void withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                                const std::function<void()>& work) = 0;
};

} // namespace kvo::app
