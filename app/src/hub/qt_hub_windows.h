#pragma once
// The hub's windows and desktop on Qt: the login and announcement windows, the main panel (an
// empty one until the panel itself is built), the friend popup, the wait window, the tray icon,
// message boxes, links and the window alert.
// Owner thread: the user-interface thread.
#include "hub/hub_ports.h"
#include "hub/notify_wnd.h"
#include "login/announce_wnd.h"
#include "login/login_host.h"
#include "login/login_wnd.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace kvo::app {

class CHubWnd;

// The main panel's place holder: a plain window whose close ends the program.
class EmptyMainPanel final : public QWidget, public HubPanel {
    Q_OBJECT
public:
    explicit EmptyMainPanel(KvoHWnd hub);
    void PeerVoiceStarted(int, int) override {}
    void UpdateVolumeSliders() override {}
    void ReplayAudioDone() override {}
    void UpdateSpeakerButton() override {}
    void ReplayEnded() override {}
    void EnableAll(int) override {}
    void RecordTimeUp(int) override {}
    void RefreshRemotePanes() override {}
    void UpdateStatusButtons() override {}
    void UpdateListButtons() override {}
    void SetLocalTalking(int) override {}
    void SetTalkToFlags(int) override {}
    void ToggleAway() override {}
    void RefreshCameraControlDialog(int) override {}
    void ShowPanel(bool show) override { setVisible(show); }
    void MinimizePanel() override { showMinimized(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    KvoHWnd hub_;
};

class QtHubWindows : public HubWindows, public LoginHost {
public:
    explicit QtHubWindows(CommPort& community);
    ~QtHubWindows() override;
    // The hub the windows report to; set before the hub is created.
    void setHub(CHubWnd* hub) { hub_ = hub; }

    bool loginExists() override;
    void showLogin() override;
    void destroyLogin() override;
    bool announcementExists() override;
    void showAnnouncement() override;
    void destroyAnnouncement() override;
    HubPanel* panel() override;
    void createPanel(int viewLayout) override;
    void destroyPanel() override;
    bool popupExists() override;
    void createPopup(const std::string& firstLine) override;
    std::string popupFirstLine() override;
    void setPopupFirstLine(const std::string& firstLine) override;
    void destroyPopup() override;
    int download(const std::string& url, const std::string& path) override;
    void withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                        const std::function<void()>& work) override;

    // LoginHost.
    int loginToServer(const std::string& address, const std::string& userId, const std::string& password,
                      const std::string& alias) override;
    int getInitData(const std::string& address, const std::string& userId, const std::string& password) override;
    std::string loginFailureText() override;
    int userRegister(const std::string& address, const std::string& userId) override;
    LoginFieldsRef fields() override;
    std::string guestPassword() override;
    std::string serverListFile() override;
    std::string mainSettingsFile() override;
    KvoHWnd hub() override;

    // The main panel's maker: a window that is also the HubPanel; without one the place holder.
    void setPanelFactory(std::function<QWidget*(int viewLayout)> factory) { panelFactory_ = std::move(factory); }

    CLoginWnd* loginWindow() const { return login_; }
    CAnnounceWnd* announcementWindow() const { return announce_; }
    QWidget* panelWidget() const { return panel_; }
    CNotifyWnd* popup() const { return popup_; }

private:
    CommPort& comm_;
    CHubWnd* hub_ = nullptr;
    QPointer<CLoginWnd> login_;
    QPointer<CAnnounceWnd> announce_;
    QPointer<QWidget> panel_;
    HubPanel* panelInterface_ = nullptr;
    std::function<QWidget*(int)> panelFactory_;
    QPointer<CNotifyWnd> popup_;
};

class QtHubShell final : public HubShell {
public:
    // window: the window to alert the user with (the main panel).
    explicit QtHubShell(std::function<QWidget*()> window);
    ~QtHubShell() override;
    void setHub(KvoHWnd hub) { hub_ = hub; }

    void messageBox(const std::string& text) override;
    void openUrl(const std::string& url) override;
    void alert() override;
    bool setTrayIcon(int frame, const std::string& tip) override;
    void removeTrayIcon() override;
    int trayFrameCount() override;

private:
    std::function<QWidget*()> window_;
    KvoHWnd hub_ = 0;
    std::unique_ptr<QSystemTrayIcon> tray_;
};

// Posts the user's activation of the tray icon to the hub (hub() at the time) as the user's own
// step, whichever way the tray reports it: a click on an icon in the window system's tray, or a
// status notifier's call over D-Bus, which arrives as any call from outside does.
void postTrayActivations(QSystemTrayIcon& tray, std::function<KvoHWnd()> hub);

// The guest check's password in kavuno.ini ("Init", "Guest Password"), never shown or logged.
std::string guestPasswordSetting(const std::string& mainSettings);

} // namespace kvo::app
