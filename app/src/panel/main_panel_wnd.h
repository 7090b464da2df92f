#pragma once
// The main panel: the skinned window the user works in while logged in. It holds the local pane,
// the nine remote panes, fourteen buttons and the two volume sliders, all placed by the current
// view layout, and owns the recording player and the character dialog. Its logic is PanelLogic;
// the hub reaches it through HubPanel.
// Owner thread: the user-interface thread.
#include "controls/app_buttons.h"
#include "controls/skin_wnd.h"
#include "controls/volume_slider.h"
#include "dialogs/character_dlg.h"
#include "hub/hub_ports.h"
#include "panel/panel_logic.h"
#include "panes/local_video_wnd.h"
#include "panes/remote_video_wnd.h"
#include "player/replay_wnd.h"

#include "kvo/window.h"

#include <QPointer>

#include <array>

namespace kvo::app::camera {
class CCameraControlDlg;
}
#include <functional>

class CReplayWnd;
class CCharacterDlg;

class CMainPanelWnd final : public CSkinWnd,
                            public kvo::MessageTarget,
                            public kvo::app::HubPanel,
                            public kvo::app::PanelUi,
                            public PanelButtonTarget,
                            public kvo::app::PaneDragHost,
                            public LocalPaneHost,
                            public CharacterDlgOwner {
    Q_OBJECT
public:
    // skinFolder ends with '/'; the panel wears the layout of the user settings.
    CMainPanelWnd(const QString& skinFolder, kvo::app::LibraryPorts libs, kvo::app::PanelHost& host);
    ~CMainPanelWnd() override;

    // Creates the panel, its panes, buttons and sliders; false when its picture cannot be read.
    bool Create(QWidget* parent, int controlId) override;

    KvoHWnd hwnd() const { return hwnd_; }
    kvo::app::PanelLogic& Logic() { return logic_; }
    CLocalVideoWnd* LocalPane() const { return localPane_; }
    CRemoteVideoWnd* RemotePane(int slot) const { return remotePanes_[static_cast<std::size_t>(slot)]; }
    CPanelButton* Button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    CVolumeSlider* MicSlider() const { return micSlider_; }
    CVolumeSlider* SpeakerSlider() const { return speakerSlider_; }
    CReplayWnd* Player() const { return replay_; }
    QString SkinPath(const char* name) const { return skinFolder_ + QString::fromLatin1(name); }
    // Dialogs the panel would run modally; tests answer in their place.
    void SetViewTypeChooser(std::function<int(int)> chooser) { viewTypeChooser_ = std::move(chooser); }

    intptr_t onMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // HubPanel.
    void PeerVoiceStarted(int slot, int on) override { logic_.PeerVoiceStarted(slot, on); }
    void UpdateVolumeSliders() override { logic_.UpdateVolumeSliders(); }
    void ReplayAudioDone() override;
    void UpdateSpeakerButton() override { logic_.UpdateSpeakerButton(); }
    void ReplayEnded() override;
    void EnableAll(int enable) override { logic_.EnableAll(enable); }
    void RecordTimeUp(int slot) override { logic_.RecordTimeUp(slot); }
    void RefreshRemotePanes() override { logic_.RefreshRemotePanes(); }
    void UpdateStatusButtons() override { logic_.UpdateStatusButtons(); }
    void UpdateListButtons() override { logic_.UpdateListButtons(); }
    void SetLocalTalking(int on) override { logic_.SetLocalTalking(on); }
    void SetTalkToFlags(int on) override { logic_.SetTalkToFlags(on); }
    void ToggleAway() override { logic_.ToggleAway(); }
    void RefreshCameraControlDialog(int index) override;
    void ShowPanel(bool show) override { setVisible(show); }
    void MinimizePanel() override { showMinimized(); }

    // PanelUi.
    void enablePanel(bool enable) override { setEnabled(enable); }
    void refresh() override;
    bool runGreetingDialog(std::string& greeting) override;
    bool runNetworkDialog(kvo::app::UserSettingsRecord& settings) override;
    int runViewTypeDialog(int current) override;
    void showAbout() override;
    void openRecordingPlayer() override;
    void openCharacterDialog() override { OpenCharacterDialog(); }
    void toggleLocalEnlarge() override;
    bool localFloatingOpen() override;
    void toggleCameraControlDialog(int index) override;
    void closeCameraControlDialog(int index) override;
    bool cameraControlDialogExists(int index) override;
    void applyLayout(int layout) override;
    void closeHub() override;

    // PanelButtonTarget.
    void ToggleSpeaker() override { logic_.ToggleSpeaker(); }
    void ToggleMicrophone() override { logic_.ToggleMicrophone(); }
    void CreateWebescort() override { logic_.CreateWebescort(); }
    void ShowAudioSettings() override { logic_.ShowAudioSettings(); }
    void CreateWhiteboard() override { logic_.CreateWhiteboard(); }
    void OpenHomepage() override { logic_.OpenHomepage(); }
    void ContextMenuAt(QPoint inParent) override { PanelMenuAt(inParent); }
    void OpenHelp() override { logic_.OpenHelp(); }
    void GoToTray() override { logic_.GoToTray(); }
    void Exit() override { logic_.Exit(); }
    void ShowTopRoomList() override { logic_.ShowList(10); }
    void ShowRoomList() override { logic_.ShowList(11); }
    void ShowUserList() override { logic_.ShowList(12); }
    void ShowTextWindow() override { logic_.ShowList(13); }

    // PaneDragHost.
    void PaneDragStarted(int slot) override { dragSourceSlot_ = slot; }
    void PaneDragEnded(int slot, QPoint global) override;

    // LocalPaneHost.
    bool CharacterDialogOpen() override { return !characterDlg_.isNull(); }
    void OpenCharacterDialog() override;
    void PanelMenuAt(QPoint inPanel) override;
    bool AskOpenCharacterDialog() override;

    // CharacterDlgOwner.
    void LoadSelfCharacter(const std::string& path) override { libs_.video.loadSelfCharacter(path); }
    void SelectCharacterInput() override { logic_.local().SelectCharacter(); }
    void CharacterDialogGone() override { characterDlg_ = nullptr; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // The desktop closing the panel ends the program through the hub, as Exit does.
    void closeEvent(QCloseEvent* event) override;

private:
    void passShowState(bool shown);
    void closeReplay();

    QString skinFolder_;
    kvo::app::LibraryPorts libs_;
    kvo::app::PanelHost& host_;
    // The camera control dialogs by index: 0..8 a peer's head, 9 the own head. Each frees
    // itself when closed and tells the panel.
    std::array<kvo::app::camera::CCameraControlDlg*, 10> cameraDialogs_{};
    kvo::app::PanelLogic logic_;
    KvoHWnd hwnd_ = 0;
    CLocalVideoWnd* localPane_ = nullptr;
    std::array<CRemoteVideoWnd*, kvo::app::kRemotePaneCount> remotePanes_{};
    std::array<CPanelButton*, kvo::app::kPanelButtonCount> buttons_{};
    CVolumeSlider* micSlider_ = nullptr;
    CVolumeSlider* speakerSlider_ = nullptr;
    QPointer<CReplayWnd> replay_;
    QPointer<CCharacterDlg> characterDlg_;
    int dragSourceSlot_ = -1;
    int dragTargetSlot_ = -1;
    std::function<int(int)> viewTypeChooser_;
};
