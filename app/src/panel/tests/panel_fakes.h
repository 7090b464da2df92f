#pragma once
// A recording fake of the hub for the panel's logic; the libraries' fakes are in
// libraries/tests/fake_library_ports.h.
#include "libraries/tests/fake_library_ports.h"
#include "panel/panel_logic.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvo::app::test {

class FakePanelHost final : public PanelHost {
public:
    HubState hubState;
    UserSettingsRecord settings{};
    std::vector<std::string> urls;
    std::vector<int> headResets;
    int trayCount = 0;

    FakePanelHost() { settings.viewLayout = 2; }
    HubState& state() override { return hubState; }
    UserSettingsRecord& userSettings() override { return settings; }
    KvoHWnd hubWindow() override { return 0; }
    void goToTray() override { ++trayCount; }
    void openConfiguredUrl(const std::string& key) override { urls.push_back(key); }
    void resetHeadRecord(int slot) override { headResets.push_back(slot); }
    CameraHeadRecord* headRecords() override { return heads.data(); }
    std::array<CameraHeadRecord, 10> heads{};

    // A peer in the slot, as the community reports it.
    void connectPeer(int slot, const char* userId)
    {
        RemoteClientStatus& r = hubState.peerStatus.slot[slot];
        r.connected = 1;
        std::snprintf(r.userId, sizeof r.userId, "%s", userId);
    }
    void disconnectPeer(int slot)
    {
        RemoteClientStatus& r = hubState.peerStatus.slot[slot];
        r.connected = 0;
        r.userId[0] = '\0';
    }
};

} // namespace kvo::app::test
