#pragma once
// The main panel's host in the running program: the hub's state, settings and commands, and the
// maker the hub's windows call to create the panel after the announcement.
// Owner thread: the user-interface thread.
#include "hub/hub.h"
#include "panel/panel_ports.h"

class QWidget;

namespace kvo::app {

class HubPanelHost final : public PanelHost {
public:
    HubPanelHost(CHubWnd& hub, HubShell& shell) : hub_(hub), shell_(shell) {}
    HubState& state() override { return hub_.state(); }
    UserSettingsRecord& userSettings() override { return hub_.userSettings(); }
    KvoHWnd hubWindow() override { return hub_.hwnd(); }
    void goToTray() override { hub_.GoToTray(); }
    void openConfiguredUrl(const std::string& key) override;
    void resetHeadRecord(int slot) override;
    CameraHeadRecord* headRecords() override;

private:
    CHubWnd& hub_;
    HubShell& shell_;
};

// Creates and shows the main panel at the top centre of the screen; null when its picture
// cannot be read.
QWidget* createMainPanel(LibraryPorts libs, PanelHost& host);

} // namespace kvo::app
