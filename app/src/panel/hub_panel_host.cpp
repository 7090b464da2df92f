/*
 * Carries out the panel host's calls using the hub window and the shell. It opens web addresses
 * read from the main settings file, clears camera head records in the hub's settings, and builds
 * the main panel. If the panel cannot be created, it is deleted and null is returned.
 */
#include "panel/hub_panel_host.h"

#include "camera_records/head_records.h"
#include "hub/hub_messages.h"
#include "settings/user_settings.h"
#include "panel/main_panel_wnd.h"

#include "kvo/debug.h"
#include "kvo/ini.h"
#include "kvo/program_path.h"

#include <QGuiApplication>
#include <QScreen>

namespace kvo::app {

void HubPanelHost::openConfiguredUrl(const std::string& key)
{
    // An empty default stands for a missing key, so a missing or empty entry opens nothing.
    const std::string url = getProfileString("Init", key, "", mainSettingsPath());
    if (!url.empty())
        shell_.openUrl(url);
}

void HubPanelHost::resetHeadRecord(int slot)
{
    // Slots 0 to 8 map to heads[1] to heads[9]; for example, slot 0 resets heads[1]. Any other
    // slot is ignored.
    if (slot >= 0 && slot < 9)
        ::kvo::app::resetHeadRecord(hub_.settings().heads[static_cast<std::size_t>(slot + 1)]);
}

CameraHeadRecord* HubPanelHost::headRecords() { return hub_.settings().heads.data(); }

QWidget* createMainPanel(LibraryPorts libs, PanelHost& host)
{
    auto* panel = new CMainPanelWnd(QString::fromStdString(GetProgramPath(FOLDER_SKIN)), libs, host);
    if (!panel->Create(nullptr, kMainPanelId)) {
        debugOutput("hub: the main panel's picture cannot be read\n");
        delete panel;
        return nullptr;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen, a width of 1024 is assumed; for example, an 800-wide panel then sits
    // at x = 112.
    const int width = screen ? screen->geometry().width() : 1024;
    panel->move((width - panel->width()) / 2, 0);
    panel->show();
    return panel;
}

} // namespace kvo::app
