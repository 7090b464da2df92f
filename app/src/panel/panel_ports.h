#pragma once
// What the main panel, its panes and the recording player reach outside themselves besides the
// libraries (libraries/library_ports.h): the hub's program-wide state and commands (PanelHost).
// Tests put recording fakes in their place. Every call is made on the user-interface thread.
// Texts are ANSI bytes as the libraries keep them; paths are at most kMaxLibraryPath - 1 bytes.
#include "hub/hub_state.h"
#include "libraries/library_ports.h"
#include "settings/user_settings_record.h"

#include "kvo/camera_head_record.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"

#include <string>

namespace kvo::app {

// The hub's side: its program-wide state, the user settings and its commands.
class PanelHost {
public:
    virtual ~PanelHost() = default;
    virtual HubState& state() = 0;
    virtual UserSettingsRecord& userSettings() = 0;
    virtual KvoHWnd hubWindow() = 0;
    // The hub goes to the tray.
    virtual void goToTray() = 0;
    // Opens the address of the named key of section "Init" of kavuno.ini.
    virtual void openConfiguredUrl(const std::string& key) = 0;
    // Re-initialises a peer's camera head record (the head of slot + 1).
    virtual void resetHeadRecord(int slot) = 0;
    // The ten camera head records (entry 0 the own head, slot + 1 a peer's).
    virtual CameraHeadRecord* headRecords() = 0;
};

} // namespace kvo::app
