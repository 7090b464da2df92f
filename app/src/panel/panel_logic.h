#pragma once
// The main panel without its windows: the enabling and look of its fourteen buttons, the volume
// sliders' positions, the talk-to and whisper flags of the peers' status, the panel menu's grey
// and check rules and its commands, the layout change, the pane swap by dragging, and the nine
// remote panes' and the local pane's logic. CMainPanelWnd shows what this holds.
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"
#include "panel/view_layouts.h"
#include "panes/local_pane_logic.h"
#include "panes/remote_pane_logic.h"

#include <array>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kvo::app {

// Panel menu commands.
enum PanelMenuId : int {
    kMenuNotifySound = 32792,
    kMenuFriendList = 32796,
    kMenuRefuseInvitation = 32797,
    kMenuRefuseMessage = 32798,
    kMenuMailBox = 32799,
    kMenuMailSend = 32800,
    kMenuMessageSend = 32801,
    kMenuRejectMessage = 32802,
    kMenuGreeting = 32803,
    kMenuRecordPlayer = 32804,
    kMenuMidiPlayer = 32806,
    kMenuWhiteboard = 32807,
    kMenuWebescort = 32809,
    kMenuInputCamera = 32810,
    kMenuInputViewfinder = 32811,
    kMenuInputCharacter = 32812,
    kMenuSelectCharacter = 32775,
    kMenuHeadControl9 = 32855,
    kMenuHeadPort = 32856,
    kMenuSelfVideo = 32816,
    kMenuNetwork = 32817,
    kMenuDriver = 32818,
    kMenuFormat = 32819,
    kMenuSource = 32820,
    kMenuFrameRate = 32857,
    kMenuAudio = 32821,
    kMenuShowInfo = 32824,
    kMenuUpdateInfo = 32827,
    kMenuPassword = 32826,
    kMenuViewType = 32771,
    kMenuRecordTime = 32828,
    kMenuAway = 32829,
    kMenuAutoConnect = 32830,
    kMenuHelp = 32831,
    kMenuGettingStarted = 32834,
    kMenuFaq = 32832,
    kMenuQna = 32833,
    kMenuAbout = 32835,
    kMenuExit = 32773,
};

class PanelLogic;

// What the panel menu's grey and check rules read, taken once as the menu opens.
struct PanelMenuView {
    int status; // the community's: 0 logged out, 1 in the top room, 2 in a room
    int videoInput;
    bool videoConfigDialog;
    bool audioSettingDialog;
    const HubState& state;
    const UserSettingsRecord& settings;
};

// A line of the panel menu: a command with its handler and its grey and check rules (null: never
// grey, never checked), a separator (id 0, empty text) or a submenu title (id -1) whose lines
// follow up to the matching end (id -2).
struct PanelMenuLine {
    int id;
    const char* text;
    void (PanelLogic::*run)();
    bool (*grayed)(const PanelMenuView&);
    bool (*checked)(const PanelMenuView&);
};

// What the panel asks of its windows.
class PanelUi {
public:
    virtual ~PanelUi() = default;
    virtual void enablePanel(bool enable) = 0;
    virtual void refresh() = 0;
    // Modal dialogs: true for OK.
    virtual bool runGreetingDialog(std::string& greeting) = 0;
    virtual bool runNetworkDialog(UserSettingsRecord& settings) = 0;
    // The chosen layout, or -1 on Cancel.
    virtual int runViewTypeDialog(int current) = 0;
    virtual void showAbout() = 0;
    virtual void openRecordingPlayer() = 0;
    virtual void openCharacterDialog() = 0;
    virtual void toggleLocalEnlarge() = 0;
    virtual bool localFloatingOpen() = 0;
    virtual void toggleCameraControlDialog(int index) = 0;
    virtual void closeCameraControlDialog(int index) = 0;
    virtual bool cameraControlDialogExists(int index) = 0;
    // Re-skins and re-places every window for the layout.
    virtual void applyLayout(int layout) = 0;
    // Posts WM_CLOSE to the hub.
    virtual void closeHub() = 0;
};

class PanelLogic : public RemotePaneOwner {
public:
    PanelLogic(LibraryPorts libs, PanelHost& host);
    void setUi(PanelUi* ui) { ui_ = ui; }

    RemotePaneLogic& pane(int slot) { return *panes_[static_cast<std::size_t>(slot)]; }
    LocalPaneLogic& local() { return local_; }
    int layout() const { return clampLayout(host_.userSettings().viewLayout); }

    bool buttonEnabled(int index) const { return enabled_[static_cast<std::size_t>(index)]; }
    const PaneButtonLook& button(int index) const { return looks_[static_cast<std::size_t>(index)]; }
    int micSliderPos() const { return micPos_; }
    int speakerSliderPos() const { return speakerPos_; }

    // Buttons.
    void ToggleSpeaker();
    void ToggleMicrophone();
    void CreateWebescort() { libs_.wescort.create(); }
    void ShowAudioSettings() { libs_.audio.showSettingDialog(5); }
    void CreateWhiteboard() { libs_.board.create(); }
    void OpenHomepage() { host_.openConfiguredUrl("Homepage URL"); }
    void OpenHelp() { host_.openConfiguredUrl("Help URL"); }
    void GoToTray() { host_.goToTray(); }
    void ShowList(int index); // buttons 10 to 13

    // The hub's calls.
    void UpdateStatusButtons();
    void UpdateListButtons();
    void EnableAll(int enable);
    void UpdateVolumeSliders();
    void UpdateSpeakerButton();
    void RefreshRemotePanes();
    void SetTalkToFlags(int canTalk) override;
    bool AnyWhisper() const;
    void SetLocalTalking(int on) { local_.SetTalking(on); }
    void PeerVoiceStarted(int slot, int on);
    void RecordTimeUp(int slot);
    void ToggleAway();
    void Exit();

    // A slider moved: lParam is its control id, position 0 to 1000.
    void VolumeChanged(int controlId, int position);

    // The panel menu's lines, each command once.
    static std::span<const PanelMenuLine> Menu();
    // The panel menu as it shows when it opens (the "Show Windows" submenu left out).
    std::vector<MenuItemState> MenuState();
    // Runs the command's handler; an id that is no command does nothing.
    void MenuCommand(int id);
    // Stores a new layout and re-skins; the layout already current changes nothing.
    void ChangeLayout(int layout);

    // RemotePaneOwner.
    void ToggleCameraControlDialog(int index) override;
    void CloseCameraControlDialog(int index) override;
    bool CameraControlDialogExists(int index) override;

private:
    // The menu commands' handlers that no button shares.
    void menuNotifySound();
    void menuFriendList();
    void menuRefuseInvitation();
    void menuRefuseMessage();
    void menuMailBox();
    void menuMailSend();
    void menuMessageSend();
    void menuRejectMessage();
    void menuGreeting();
    void menuRecordPlayer();
    void menuMidiPlayer();
    void menuInputCamera();
    void menuInputViewfinder();
    void menuInputCharacter();
    void menuSelectCharacter();
    void menuHeadControl();
    void menuHeadPort();
    void menuSelfVideo();
    void menuNetwork();
    void menuDriver();
    void menuFormat();
    void menuSource();
    void menuFrameRate();
    void menuShowInfo();
    void menuUpdateInfo();
    void menuPassword();
    void menuViewType();
    void menuRecordTime();
    void menuAutoConnect();
    void menuGettingStarted();
    void menuFaq();
    void menuQna();
    void menuAbout();

    void sendStatus() { libs_.comm.setPeerStatus(host_.state().peerStatus); }
    void withPanelDisabled(const std::function<void()>& work);

    LibraryPorts libs_;
    PanelHost& host_;
    PanelUi* ui_ = nullptr;
    std::array<std::unique_ptr<RemotePaneLogic>, kRemotePaneCount> panes_;
    LocalPaneLogic local_;
    std::array<bool, kPanelButtonCount> enabled_{};
    std::array<PaneButtonLook, kPanelButtonCount> looks_{};
    int micPos_ = 0;
    int speakerPos_ = 0;
};

// The slot of the shown pane whose rectangle (panel coordinates) holds the point, else -1.
int dragTargetSlot(const std::array<LayoutRect, kRemotePaneCount>& paneRects, int paneCount, int x, int y);
// Whether a drag from source to target swaps two panes.
bool dragSwaps(int source, int target, int paneCount);

} // namespace kvo::app
