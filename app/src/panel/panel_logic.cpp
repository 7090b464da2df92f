#include "panel/panel_logic.h"

#include <algorithm>
#include <cstring>

namespace kvo::app {
namespace {

constexpr int kFlagTalkTo = 14;
constexpr int kFlagMessageReject = 16;
constexpr int kFlagAway = 17;

int& ownFlag(RemoteClientStatus& r, int k) { return r.flags[kvoStatusSendFlag(k)]; }

constexpr int kSubmenu = -1;
constexpr int kSubmenuEnd = -2;

} // namespace

std::vector<MenuItemState> panelMenuTemplate()
{
    return {
        {kMenuNotifySound, "Set Notify Sound for Friend..."},
        {kMenuFriendList, "Friend List..."},
        {kMenuRefuseInvitation, "Refuse invitation"},
        {kMenuRefuseMessage, "Set Refuse Message..."},
        {0, ""},
        {kMenuMailBox, "Mail Box..."},
        {kMenuMailSend, "Send Mail..."},
        {kMenuMessageSend, "Send Message..."},
        {kMenuRejectMessage, "Reject Message"},
        {kMenuGreeting, "Set Room Entrance Message..."},
        {0, ""},
        {kMenuRecordPlayer, "Record player..."},
        {kMenuMidiPlayer, "MIDI player..."},
        {kMenuWhiteboard, "Whiteboard..."},
        {kMenuWebescort, "Webescort..."},
        {0, ""},
        {kSubmenu, "My Video"},
        {kMenuInputCamera, "Camera"},
        {kMenuInputViewfinder, "Screen Viewfinder"},
        {kMenuInputCharacter, "Character"},
        {0, ""},
        {kMenuSelectCharacter, "Select Character..."},
        {kSubmenuEnd, ""},
        {kSubmenu, "My Swivlet"},
        {kMenuHeadControl9, "Control..."},
        {kMenuHeadPort, "Configuration..."},
        {kSubmenuEnd, ""},
        {kMenuSelfVideo, "Enlarge My Window(Double Click)"},
        {0, ""},
        {kSubmenu, "Setting"},
        {kMenuNetwork, "Network..."},
        {kMenuDriver, "Driver..."},
        {kMenuFormat, "Format..."},
        {kMenuSource, "Source..."},
        {kMenuFrameRate, "Set Video Frame Rate..."},
        {kMenuAudio, "Audio..."},
        {0, ""},
        {kMenuShowInfo, "Show Personal Info..."},
        {kMenuUpdateInfo, "Update Personal Info..."},
        {kMenuPassword, "Change Password..."},
        {0, ""},
        {kMenuViewType, "Select Max View Type..."},
        {kMenuRecordTime, "Set Max Record Time..."},
        {kSubmenuEnd, ""},
        {kMenuAway, "I'm not at my desk"},
        {kMenuAutoConnect, "Auto Connect to Server"},
        {0, ""},
        {kSubmenu, "Help"},
        {kMenuHelp, "On-line Help..."},
        {kMenuGettingStarted, "Getting Started..."},
        {kMenuFaq, "FAQ..."},
        {kMenuQna, "Q&&A..."},
        {0, ""},
        {kMenuAbout, "About..."},
        {kSubmenuEnd, ""},
        {0, ""},
        {kMenuExit, "Exit"},
    };
}

PanelLogic::PanelLogic(PanelLibraries& libs, PanelHost& host) : libs_(libs), host_(host), local_(libs)
{
    for (int slot = 0; slot < kRemotePaneCount; ++slot)
        panes_[static_cast<std::size_t>(slot)] = std::make_unique<RemotePaneLogic>(slot, libs, host, *this);
    for (std::size_t i = 0; i < looks_.size(); ++i) {
        looks_[i].bitmap = kPanelButtons[i].bitmap;
        looks_[i].tooltip = kPanelButtons[i].tooltip;
    }
    looks_[5].bitmap = viewLayout(layout()).homepageBitmap;
    enabled_.fill(true);
    UpdateSpeakerButton();
    looks_[1].bitmap = host_.state().micOn ? 135 : 134;
    looks_[1].tooltip = host_.state().micOn ? "Mic Off" : "Mic On";
}

void PanelLogic::ToggleSpeaker()
{
    HubState& s = host_.state();
    const int wasOn = s.speakerOn;
    s.speakerOn = wasOn ? 0 : 1;
    libs_.audioSetWaveOutSwitch(wasOn ? 1 : 0);
    UpdateSpeakerButton();
}

void PanelLogic::ToggleMicrophone()
{
    HubState& s = host_.state();
    s.micOn = s.micOn ? 0 : 1;
    libs_.audioSetCapFlag(s.micOn, 1);
    looks_[1].bitmap = s.micOn ? 135 : 134;
    looks_[1].tooltip = s.micOn ? "Mic Off" : "Mic On";
    if (ui_)
        ui_->refresh();
}

void PanelLogic::ShowList(int index)
{
    switch (index) {
    case 10:
        libs_.commShowTopRoomList();
        break;
    case 11:
        libs_.commShowRoomList();
        break;
    case 12:
        libs_.commShowUserList();
        break;
    case 13:
        libs_.textShowWindow();
        break;
    default:
        return;
    }
    UpdateListButtons();
}

void PanelLogic::UpdateStatusButtons()
{
    for (int i = 0; i <= 9; ++i)
        enabled_[static_cast<std::size_t>(i)] = true;
    const int status = libs_.commGetCurStatus();
    if (status == 0 || status == 1) {
        enabled_[2] = false;
        enabled_[4] = false;
    }
    if (ui_)
        ui_->refresh();
}

void PanelLogic::UpdateListButtons()
{
    for (int list = 0; list < 3; ++list)
        enabled_[static_cast<std::size_t>(10 + list)] = libs_.commListExists(list) && !libs_.commListVisible(list);
    enabled_[13] = libs_.textBoxExists() && !libs_.textBoxVisible();
    if (ui_)
        ui_->refresh();
}

void PanelLogic::EnableAll(int enable)
{
    if (ui_)
        ui_->enablePanel(enable != 0);
    libs_.commEnableAllWindow(enable);
    libs_.textEnableAllWindow(enable);
}

void PanelLogic::withPanelDisabled(const std::function<void()>& work)
{
    EnableAll(0);
    work();
    EnableAll(1);
}

void PanelLogic::UpdateVolumeSliders()
{
    double speaker = 0, mic = 0, threshold = 0;
    libs_.audioGetVolume(&speaker, &mic, &threshold);
    speakerPos_ = static_cast<int>(speaker * 1000);
    micPos_ = static_cast<int>(mic * 1000);
    if (ui_)
        ui_->refresh();
}

void PanelLogic::UpdateSpeakerButton()
{
    const bool on = host_.state().speakerOn != 0;
    looks_[0].bitmap = on ? 140 : 139;
    looks_[0].tooltip = on ? "Speaker Off" : "Speaker On";
    if (ui_)
        ui_->refresh();
}

void PanelLogic::VolumeChanged(int controlId, int position)
{
    double speaker = 0, mic = 0, threshold = 0;
    libs_.audioGetVolume(&speaker, &mic, &threshold);
    if (controlId == kMicSliderId)
        mic = position * 0.001;
    else if (controlId == kSpeakerSliderId)
        speaker = position * 0.001;
    else
        return;
    libs_.audioSetVolumeCtrl(speaker, mic);
}

void PanelLogic::RefreshRemotePanes()
{
    for (auto& pane : panes_) {
        pane->RefreshConnection();
        pane->CheckTalker();
        pane->UpdateWhisperFrom();
    }
}

bool PanelLogic::AnyWhisper() const
{
    for (const auto& pane : panes_)
        if (pane->whisper())
            return true;
    return false;
}

void PanelLogic::SetTalkToFlags(int canTalk)
{
    RemoteClientStatusTable& t = host_.state().peerStatus;
    const bool whispering = canTalk == 1 && AnyWhisper();
    for (int slot = 0; slot < kRemotePaneCount; ++slot)
        ownFlag(t.slot[slot], kFlagTalkTo) = whispering ? (panes_[static_cast<std::size_t>(slot)]->whisper() ? 1 : 0)
                                                        : canTalk;
    sendStatus();
}

void PanelLogic::PeerVoiceStarted(int slot, int on)
{
    if (slot >= 0 && slot < kRemotePaneCount)
        panes_[static_cast<std::size_t>(slot)]->SetTalking(on);
}

void PanelLogic::RecordTimeUp(int slot)
{
    if (slot >= 0 && slot < kRemotePaneCount)
        panes_[static_cast<std::size_t>(slot)]->StopRecording();
}

void PanelLogic::ToggleAway()
{
    HubState& s = host_.state();
    s.away = s.away ? 0 : 1;
    for (RemoteClientStatus& r : s.peerStatus.slot)
        if (r.connected)
            ownFlag(r, kFlagAway) = s.away;
    sendStatus();
    libs_.commSetAwayStatus(s.away);
}

void PanelLogic::Exit()
{
    if (libs_.commGetCurStatus() == 2) {
        libs_.commDisconnectAllClient();
        libs_.commResetConnectInfo();
        libs_.boardDelete();
        libs_.wescortDelete();
        libs_.textDelete();
        libs_.commCreateUserList();
        libs_.commCreateRoomList();
    }
    if (ui_)
        ui_->closeHub();
}

std::vector<MenuItemState> PanelLogic::MenuState()
{
    std::vector<MenuItemState> items = panelMenuTemplate();
    const int status = libs_.commGetCurStatus();
    const HubState& s = host_.state();
    const int input = libs_.videoGetInputType();
    const bool configDialog = libs_.videoIsExistConfigDialog() != 0;
    for (MenuItemState& item : items) {
        switch (item.id) {
        case kMenuNotifySound:
        case kMenuFriendList:
        case kMenuRefuseMessage:
            item.grayed = status == 0;
            break;
        case kMenuRefuseInvitation:
            item.grayed = status == 0;
            item.checked = s.invitationOn == 0;
            break;
        case kMenuRejectMessage:
            item.checked = s.rejectMessage != 0;
            break;
        case kMenuWhiteboard:
        case kMenuWebescort:
            item.grayed = status == 0 || status == 1;
            break;
        case kMenuInputCamera:
            item.checked = input == 0;
            break;
        case kMenuInputViewfinder:
            item.checked = input == 1;
            break;
        case kMenuInputCharacter:
            item.checked = input == 2;
            break;
        case kMenuSelfVideo:
            item.text = ui_ && ui_->localFloatingOpen() ? "Close Enlarged My Window(Double Click)"
                                                        : "Enlarge My Window(Double Click)";
            break;
        case kMenuDriver:
        case kMenuFormat:
        case kMenuSource:
            item.grayed = configDialog;
            break;
        case kMenuAudio:
            item.grayed = libs_.audioIsShowSettingDialog() != 0;
            break;
        case kMenuViewType:
            item.grayed = status == 2;
            break;
        case kMenuAway:
            item.checked = s.away != 0;
            break;
        case kMenuAutoConnect:
            item.checked = host_.userSettings().autoConnect != 0;
            break;
        default:
            break;
        }
    }
    return items;
}

void PanelLogic::MenuCommand(int id)
{
    HubState& s = host_.state();
    UserSettingsRecord& settings = host_.userSettings();
    switch (id) {
    case kMenuNotifySound:
        withPanelDisabled([&] { libs_.commSetEnvAlarm(); });
        break;
    case kMenuFriendList:
        libs_.commCreateFriendList();
        break;
    case kMenuRefuseInvitation:
        s.invitationOn = s.invitationOn ? 0 : 1;
        libs_.commSetInviteOnOff(s.invitationOn);
        break;
    case kMenuRefuseMessage:
        withPanelDisabled([&] {
            libs_.commSetRefuseMessage();
            libs_.commSetInviteOnOff(s.invitationOn);
        });
        break;
    case kMenuMailBox:
        libs_.acsryShowMailManager();
        break;
    case kMenuMailSend:
        libs_.acsryShowMailSendDlg("");
        break;
    case kMenuMessageSend:
        libs_.acsryShowMessageSendDlg("");
        break;
    case kMenuRejectMessage:
        s.rejectMessage = s.rejectMessage ? 0 : 1;
        for (RemoteClientStatus& r : s.peerStatus.slot)
            if (r.connected)
                ownFlag(r, kFlagMessageReject) = s.rejectMessage;
        sendStatus();
        libs_.commSetMsgRejectStatus(s.rejectMessage);
        libs_.acsrySetRejectMessage(s.rejectMessage);
        break;
    case kMenuGreeting:
        withPanelDisabled([&] {
            std::string greeting(settings.greeting, strnlen(settings.greeting, sizeof settings.greeting));
            if (ui_ && ui_->runGreetingDialog(greeting)) {
                std::memset(settings.greeting, 0, sizeof settings.greeting);
                std::memcpy(settings.greeting, greeting.data(), std::min(greeting.size(), sizeof settings.greeting - 1));
            }
        });
        break;
    case kMenuRecordPlayer:
        if (ui_)
            ui_->openRecordingPlayer();
        break;
    case kMenuMidiPlayer:
        libs_.midiCreateControl();
        break;
    case kMenuWhiteboard:
        libs_.boardCreate();
        break;
    case kMenuWebescort:
        libs_.wescortCreate();
        break;
    case kMenuInputCamera:
        local_.SelectCamera();
        break;
    case kMenuInputViewfinder:
        local_.SelectScreenViewfinder();
        break;
    case kMenuInputCharacter:
        local_.SelectCharacter();
        break;
    case kMenuSelectCharacter:
        if (ui_)
            ui_->openCharacterDialog();
        break;
    case kMenuHeadControl9:
        ToggleCameraControlDialog(9);
        break;
    case kMenuHeadPort:
        libs_.headChangeControllerPort();
        break;
    case kMenuSelfVideo:
        if (ui_)
            ui_->toggleLocalEnlarge();
        break;
    case kMenuNetwork:
        withPanelDisabled([&] {
            if (ui_ && ui_->runNetworkDialog(settings)) {
                libs_.commSetFirewall(settings.firewall);
                libs_.commSetWirelessLan(settings.wirelessLan);
            }
        });
        break;
    case kMenuDriver:
        withPanelDisabled([&] { libs_.videoConnectCapWindow(1, 1); });
        break;
    // The video library's dialogs are modeless: the hub enables the windows again when the
    // library reports the dialog's end.
    case kMenuFormat:
        EnableAll(0);
        libs_.videoSetVideoFormat();
        break;
    case kMenuSource:
        EnableAll(0);
        libs_.videoSetVideoSource();
        break;
    case kMenuFrameRate:
        EnableAll(0);
        libs_.videoSetFrame();
        break;
    case kMenuAudio:
        libs_.audioShowSettingDialog(5);
        break;
    case kMenuShowInfo:
        withPanelDisabled([&] { libs_.commSelfInfoRetrieve(); });
        break;
    case kMenuUpdateInfo:
        withPanelDisabled([&] { libs_.commSelfInfoUpdate(); });
        break;
    case kMenuPassword:
        withPanelDisabled([&] { libs_.commChangePassword(); });
        break;
    case kMenuViewType:
        withPanelDisabled([&] {
            const int chosen = ui_ ? ui_->runViewTypeDialog(layout()) : -1;
            if (chosen >= 0)
                ChangeLayout(chosen & 0xFF);
        });
        break;
    case kMenuRecordTime:
        withPanelDisabled([&] { libs_.videoSetRecordTime(); });
        break;
    case kMenuAway:
        ToggleAway();
        break;
    case kMenuAutoConnect:
        settings.autoConnect = settings.autoConnect ? 0 : 1;
        break;
    case kMenuHelp:
        host_.openConfiguredUrl("Help URL");
        break;
    case kMenuGettingStarted:
        host_.openConfiguredUrl("Getting Start URL");
        break;
    case kMenuFaq:
        host_.openConfiguredUrl("FAQ URL");
        break;
    case kMenuQna:
        host_.openConfiguredUrl("QNA URL");
        break;
    case kMenuAbout:
        withPanelDisabled([&] {
            if (ui_)
                ui_->showAbout();
        });
        break;
    case kMenuExit:
        Exit();
        break;
    default:
        break;
    }
}

void PanelLogic::ChangeLayout(int chosen)
{
    if (chosen < 0 || chosen >= kLayoutCount || chosen == host_.userSettings().viewLayout)
        return;
    host_.userSettings().viewLayout = chosen;
    looks_[5].bitmap = viewLayout(chosen).homepageBitmap;
    if (ui_)
        ui_->applyLayout(chosen);
    UpdateVolumeSliders();
    libs_.commSetMaxCnctUsers(viewLayout(chosen).paneCount);
}

void PanelLogic::ToggleCameraControlDialog(int index)
{
    if (index >= 0 && index <= 9 && ui_)
        ui_->toggleCameraControlDialog(index);
}

void PanelLogic::CloseCameraControlDialog(int index)
{
    if (index >= 0 && index <= 9 && ui_)
        ui_->closeCameraControlDialog(index);
}

bool PanelLogic::CameraControlDialogExists(int index)
{
    return index >= 0 && index <= 9 && ui_ && ui_->cameraControlDialogExists(index);
}

int dragTargetSlot(const std::array<LayoutRect, kRemotePaneCount>& rects, int paneCount, int x, int y)
{
    for (int slot = 0; slot < paneCount && slot < kRemotePaneCount; ++slot) {
        const LayoutRect& r = rects[static_cast<std::size_t>(slot)];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return slot;
    }
    return -1;
}

bool dragSwaps(int source, int target, int paneCount)
{
    return source >= 0 && target >= 0 && source != target && source < paneCount && target < paneCount;
}

} // namespace kvo::app
