/*
 * Keeps the main panel's state apart from its widgets and acts on the panel's commands. It holds
 * the fourteen button looks and enabled flags, the two slider positions, one RemotePaneLogic per
 * slot and the local pane logic. Each action changes the hub state or user settings through the
 * host, calls the libraries, and asks the attached PanelUi to refresh when one is attached. The
 * menu is a static table of lines, each with an id, text, a member to run, and grey and check
 * rules over a PanelMenuView snapshot. MenuState builds the items to show, and MenuCommand runs
 * the first line whose id matches. Two free functions work out which pane a drag ends on and
 * whether the drag swaps two panes.
 */
#include "panel/panel_logic.h"

#include <algorithm>
#include <cstring>

namespace kvo::app {
namespace {

// These flag indexes are handed to ownFlag to write the talk-to, message-reject and away flags
// that each peer slot carries.
constexpr int kFlagTalkTo = 14;
constexpr int kFlagMessageReject = 16;
constexpr int kFlagAway = 17;

// Returns a reference, so callers set the flag in place inside the status table.
int& ownFlag(RemoteClientStatus& r, int k) { return r.flags[kvoStatusSendFlag(k)]; }

// These are the markers fillMenu reads: -1 opens a submenu titled by the text, and -2 closes it.
// An id of 0 marks a separator.
constexpr int kSubmenu = -1;
constexpr int kSubmenuEnd = -2;

// The panel menu's grey rules.
bool loggedOut(const PanelMenuView& v) { return v.status == 0; }
// Status 0 is logged out, 1 is logged in outside a room and 2 is in a room, as these rules and
// UpdateStatusButtons read it.
bool outsideARoom(const PanelMenuView& v) { return v.status == 0 || v.status == 1; }
bool inARoom(const PanelMenuView& v) { return v.status == 2; }
bool videoDialogOpen(const PanelMenuView& v) { return v.videoConfigDialog; }
bool audioDialogOpen(const PanelMenuView& v) { return v.audioSettingDialog; }
// Its check rules.
bool invitationsRefused(const PanelMenuView& v) { return v.state.invitationOn == 0; }
bool rejectingMessages(const PanelMenuView& v) { return v.state.rejectMessage != 0; }
// Input types 0, 1 and 2 check Camera, Screen Viewfinder and Character in turn, so exactly one of
// them is checked when the input is 0 to 2.
bool cameraInput(const PanelMenuView& v) { return v.videoInput == 0; }
bool viewfinderInput(const PanelMenuView& v) { return v.videoInput == 1; }
bool characterInput(const PanelMenuView& v) { return v.videoInput == 2; }
bool away(const PanelMenuView& v) { return v.state.away != 0; }
bool autoConnect(const PanelMenuView& v) { return v.settings.autoConnect != 0; }

} // namespace

std::span<const PanelMenuLine> PanelLogic::Menu()
{
    using P = PanelLogic;
    // Built once; the order of the lines is the order of the menu. Separators and submenu markers
    // have no member, so MenuCommand runs nothing for ids 0, -1 and -2. Head control sits under
    // its own id but runs for index 9.
    static const PanelMenuLine lines[] = {
        {kMenuNotifySound, "Set Notify Sound for Friend...", &P::menuNotifySound, loggedOut, nullptr},
        {kMenuFriendList, "Friend List...", &P::menuFriendList, loggedOut, nullptr},
        {kMenuRefuseInvitation, "Refuse invitation", &P::menuRefuseInvitation, loggedOut, invitationsRefused},
        {kMenuRefuseMessage, "Set Refuse Message...", &P::menuRefuseMessage, loggedOut, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuMailBox, "Mail Box...", &P::menuMailBox, nullptr, nullptr},
        {kMenuMailSend, "Send Mail...", &P::menuMailSend, nullptr, nullptr},
        {kMenuMessageSend, "Send Message...", &P::menuMessageSend, nullptr, nullptr},
        {kMenuRejectMessage, "Reject Message", &P::menuRejectMessage, nullptr, rejectingMessages},
        {kMenuGreeting, "Set Room Entrance Message...", &P::menuGreeting, nullptr, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuRecordPlayer, "Record player...", &P::menuRecordPlayer, nullptr, nullptr},
        {kMenuMidiPlayer, "MIDI player...", &P::menuMidiPlayer, nullptr, nullptr},
        {kMenuWhiteboard, "Whiteboard...", &P::CreateWhiteboard, outsideARoom, nullptr},
        {kMenuWebescort, "Webescort...", &P::CreateWebescort, outsideARoom, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kSubmenu, "My Video", nullptr, nullptr, nullptr},
        {kMenuInputCamera, "Camera", &P::menuInputCamera, nullptr, cameraInput},
        {kMenuInputViewfinder, "Screen Viewfinder", &P::menuInputViewfinder, nullptr, viewfinderInput},
        {kMenuInputCharacter, "Character", &P::menuInputCharacter, nullptr, characterInput},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuSelectCharacter, "Select Character...", &P::menuSelectCharacter, nullptr, nullptr},
        {kSubmenuEnd, "", nullptr, nullptr, nullptr},
        {kSubmenu, "My Swivlet", nullptr, nullptr, nullptr},
        {kMenuHeadControl9, "Control...", &P::menuHeadControl, nullptr, nullptr},
        {kMenuHeadPort, "Configuration...", &P::menuHeadPort, nullptr, nullptr},
        {kSubmenuEnd, "", nullptr, nullptr, nullptr},
        // The text changes while the enlarged window is open (MenuState).
        {kMenuSelfVideo, "Enlarge My Window(Double Click)", &P::menuSelfVideo, nullptr, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kSubmenu, "Setting", nullptr, nullptr, nullptr},
        {kMenuNetwork, "Network...", &P::menuNetwork, nullptr, nullptr},
        {kMenuDriver, "Driver...", &P::menuDriver, videoDialogOpen, nullptr},
        {kMenuFormat, "Format...", &P::menuFormat, videoDialogOpen, nullptr},
        {kMenuSource, "Source...", &P::menuSource, videoDialogOpen, nullptr},
        {kMenuFrameRate, "Set Video Frame Rate...", &P::menuFrameRate, nullptr, nullptr},
        {kMenuAudio, "Audio...", &P::ShowAudioSettings, audioDialogOpen, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuShowInfo, "Show Personal Info...", &P::menuShowInfo, nullptr, nullptr},
        {kMenuUpdateInfo, "Update Personal Info...", &P::menuUpdateInfo, nullptr, nullptr},
        {kMenuPassword, "Change Password...", &P::menuPassword, nullptr, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuViewType, "Select Max View Type...", &P::menuViewType, inARoom, nullptr},
        {kMenuRecordTime, "Set Max Record Time...", &P::menuRecordTime, nullptr, nullptr},
        {kSubmenuEnd, "", nullptr, nullptr, nullptr},
        {kMenuAway, "I'm not at my desk", &P::ToggleAway, nullptr, away},
        {kMenuAutoConnect, "Auto Connect to Server", &P::menuAutoConnect, nullptr, autoConnect},
        {0, "", nullptr, nullptr, nullptr},
        {kSubmenu, "Help", nullptr, nullptr, nullptr},
        {kMenuHelp, "On-line Help...", &P::OpenHelp, nullptr, nullptr},
        {kMenuGettingStarted, "Getting Started...", &P::menuGettingStarted, nullptr, nullptr},
        {kMenuFaq, "FAQ...", &P::menuFaq, nullptr, nullptr},
        {kMenuQna, "Q&&A...", &P::menuQna, nullptr, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuAbout, "About...", &P::menuAbout, nullptr, nullptr},
        {kSubmenuEnd, "", nullptr, nullptr, nullptr},
        {0, "", nullptr, nullptr, nullptr},
        {kMenuExit, "Exit", &P::Exit, nullptr, nullptr},
    };
    // The span points at the static array, so it stays valid for the whole run of the program.
    return lines;
}

PanelLogic::PanelLogic(LibraryPorts libs, PanelHost& host) : libs_(libs), host_(host), local_(libs)
{
    // Each pane logic is given this object, so panes can reach back to it, for example for
    // AnyWhisper.
    for (int slot = 0; slot < kRemotePaneCount; ++slot)
        panes_[static_cast<std::size_t>(slot)] = std::make_unique<RemotePaneLogic>(slot, libs, host, *this);
    for (std::size_t i = 0; i < looks_.size(); ++i) {
        looks_[i].bitmap = kPanelButtons[i].bitmap;
        looks_[i].tooltip = kPanelButtons[i].tooltip;
    }
    // Button 5's picture follows the layout, not the button table.
    looks_[5].bitmap = viewLayout(layout()).homepageBitmap;
    enabled_.fill(true);
    UpdateSpeakerButton();
    // Set the same way ToggleMicrophone sets it, so the look matches the state when the panel
    // starts.
    looks_[1].bitmap = host_.state().micOn ? 135 : 134;
    looks_[1].tooltip = host_.state().micOn ? "Mic Off" : "Mic On";
}

void PanelLogic::ToggleSpeaker()
{
    HubState& s = host_.state();
    const int wasOn = s.speakerOn;
    // For example, when speakerOn is 1, it becomes 0 and setWaveOutSwitch receives 1.
    s.speakerOn = wasOn ? 0 : 1;
    libs_.audio.setWaveOutSwitch(wasOn ? 1 : 0);
    UpdateSpeakerButton();
}

void PanelLogic::ToggleMicrophone()
{
    HubState& s = host_.state();
    s.micOn = s.micOn ? 0 : 1;
    // The new microphone state goes to the capture flag together with a fixed second argument of
    // 1.
    libs_.audio.setCapFlag(s.micOn, 1);
    looks_[1].bitmap = s.micOn ? 135 : 134;
    looks_[1].tooltip = s.micOn ? "Mic Off" : "Mic On";
    if (ui_)
        ui_->refresh();
}

void PanelLogic::ShowList(int index)
{
    // Indexes 10 to 13 are the four list buttons. Any other index returns without touching the
    // buttons.
    switch (index) {
    case 10:
        libs_.comm.showTopRoomList(1);
        break;
    case 11:
        libs_.comm.showRoomList(1);
        break;
    case 12:
        libs_.comm.showUserList(1);
        break;
    case 13:
        libs_.text.showWindow(1);
        break;
    default:
        return;
    }
    // Runs after the window is shown, so its list is now visible and its button turns off.
    UpdateListButtons();
}

void PanelLogic::UpdateStatusButtons()
{
    // Buttons 0 to 9 are switched back on first. Buttons 2 and 4 are then turned off outside a
    // room, which matches the outsideARoom rule for Whiteboard and Webescort.
    for (int i = 0; i <= 9; ++i)
        enabled_[static_cast<std::size_t>(i)] = true;
    const int status = libs_.comm.getCurStatus();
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
        enabled_[static_cast<std::size_t>(10 + list)] = libs_.comm.listExists(list) && !libs_.comm.listVisible(list);
    enabled_[13] = libs_.text.boxExists() && !libs_.text.boxVisible();
    if (ui_)
        ui_->refresh();
}

void PanelLogic::EnableAll(int enable)
{
    if (ui_)
        ui_->enablePanel(enable != 0);
    libs_.comm.enableAllWindow(enable);
    libs_.text.enableAllWindow(enable);
}

void PanelLogic::withPanelDisabled(const std::function<void()>& work)
{
    // The panel and the library windows stay disabled until the work returns, so modal work cannot
    // be interrupted from them.
    EnableAll(0);
    work();
    EnableAll(1);
}

void PanelLogic::UpdateVolumeSliders()
{
    double speaker = 0, mic = 0, threshold = 0;
    libs_.audio.getVolume(&speaker, &mic, &threshold);
    // Volumes are scaled to the slider range 0 to 1000; for example, 0.75 becomes 750, with any
    // fraction cut off.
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
    // Both volumes are read first so the other one is passed back unchanged. For example, the mic
    // slider at 420 sets mic to 0.42 and keeps the speaker volume. An unknown id returns before
    // anything is set.
    libs_.audio.getVolume(&speaker, &mic, &threshold);
    if (controlId == kMicSliderId)
        mic = position * 0.001;
    else if (controlId == kSpeakerSliderId)
        speaker = position * 0.001;
    else
        return;
    libs_.audio.setVolumeCtrl(speaker, mic);
}

void PanelLogic::RefreshRemotePanes()
{
    // Each pane refreshes its connection, then its talker state, then who it is whispering from.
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
    // When talking is allowed and any pane whispers, only the whispering slots get 1. Otherwise
    // every slot gets canTalk. For example, canTalk 1 with slot 2 whispering gives slot 2 a 1 and
    // 0 to all the others.
    const bool whispering = canTalk == 1 && AnyWhisper();
    for (int slot = 0; slot < kRemotePaneCount; ++slot)
        ownFlag(t.slot[slot], kFlagTalkTo) = whispering ? (panes_[static_cast<std::size_t>(slot)]->whisper() ? 1 : 0)
                                                        : canTalk;
    // The flags are sent only after every slot has been written.
    sendStatus();
}

void PanelLogic::PeerVoiceStarted(int slot, int on)
{
    // A slot outside the pane range is ignored, as in RecordTimeUp.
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
    // Only connected slots take the new away flag, and the flags are sent before the library is
    // told.
    for (RemoteClientStatus& r : s.peerStatus.slot)
        if (r.connected)
            ownFlag(r, kFlagAway) = s.away;
    sendStatus();
    libs_.comm.setAwayStatus(s.away);
}

void PanelLogic::Exit()
{
    // The hub's end asks the board's question, then leaves the room and logs out without waiting
    // for the server: leaving here first would wait for its answers and tell the members before
    // the user had answered.
    if (ui_)
        ui_->closeHub();
}

std::vector<MenuItemState> PanelLogic::MenuState()
{
    // One snapshot is taken, so every grey and check rule sees the same state.
    const PanelMenuView view{libs_.comm.getCurStatus(),
                             libs_.video.getInputType(),
                             libs_.video.isExistConfigDialog() != 0,
                             libs_.audio.isShowSettingDialog() != 0,
                             host_.state(),
                             host_.userSettings()};
    // With no panel attached, the ordinary enlarge text is shown.
    const bool enlarged = ui_ && ui_->localFloatingOpen();
    std::vector<MenuItemState> items;
    for (const PanelMenuLine& line : Menu()) {
        MenuItemState& item = items.emplace_back(MenuItemState{line.id, line.text});
        // A line with no rule is neither greyed nor checked.
        item.grayed = line.grayed && line.grayed(view);
        item.checked = line.checked && line.checked(view);
        if (line.id == kMenuSelfVideo && enlarged)
            item.text = "Close Enlarged My Window(Double Click)";
    }
    return items;
}

void PanelLogic::MenuCommand(int id)
{
    for (const PanelMenuLine& line : Menu()) {
        // The first line with a matching id and a member runs, so an id missing from the table
        // does nothing.
        if (line.id == id && line.run) {
            (this->*line.run)();
            return;
        }
    }
}

void PanelLogic::menuNotifySound()
{
    withPanelDisabled([&] { libs_.comm.setEnvAlarm(); });
}

void PanelLogic::menuFriendList() { libs_.comm.createFriendList(); }

void PanelLogic::menuRefuseInvitation()
{
    HubState& s = host_.state();
    // The Refuse invitation line is checked while invitationOn is 0.
    s.invitationOn = s.invitationOn ? 0 : 1;
    libs_.comm.setInviteOnOff(s.invitationOn);
}

void PanelLogic::menuRefuseMessage()
{
    withPanelDisabled([&] {
        libs_.comm.setRefuseMessage();
        // The invitation state is sent again after the refuse-message dialog.
        libs_.comm.setInviteOnOff(host_.state().invitationOn);
    });
}

void PanelLogic::menuMailBox() { libs_.acsry.showMailManager(); }

void PanelLogic::menuMailSend() { libs_.acsry.showMailSendDlg(nullptr); }

void PanelLogic::menuMessageSend() { libs_.acsry.showMessageSendDlg(nullptr); }

void PanelLogic::menuRejectMessage()
{
    HubState& s = host_.state();
    s.rejectMessage = s.rejectMessage ? 0 : 1;
    for (RemoteClientStatus& r : s.peerStatus.slot)
        if (r.connected)
            ownFlag(r, kFlagMessageReject) = s.rejectMessage;
    sendStatus();
    libs_.comm.setMsgRejectStatus(s.rejectMessage);
    libs_.acsry.setRejectMessage(s.rejectMessage);
}

void PanelLogic::menuGreeting()
{
    UserSettingsRecord& settings = host_.userSettings();
    withPanelDisabled([&] {
        // strnlen stops at the array end when the stored greeting has no terminator.
        std::string greeting(settings.greeting, strnlen(settings.greeting, sizeof settings.greeting));
        if (ui_ && ui_->runGreetingDialog(greeting)) {
            // The array is cleared and at most size - 1 bytes are copied, so the last byte stays
            // zero. For example, a 70-character text in a 64-byte array keeps 63 characters.
            std::memset(settings.greeting, 0, sizeof settings.greeting);
            std::memcpy(settings.greeting, greeting.data(), std::min(greeting.size(), sizeof settings.greeting - 1));
        }
    });
}

void PanelLogic::menuRecordPlayer()
{
    if (ui_)
        ui_->openRecordingPlayer();
}

void PanelLogic::menuMidiPlayer() { libs_.midi.createControl(); }

void PanelLogic::menuInputCamera() { local_.SelectCamera(); }

void PanelLogic::menuInputViewfinder() { local_.SelectScreenViewfinder(); }

void PanelLogic::menuInputCharacter() { local_.SelectCharacter(); }

void PanelLogic::menuSelectCharacter()
{
    if (ui_)
        ui_->openCharacterDialog();
}

// Index 9 is the user's own head.
void PanelLogic::menuHeadControl() { ToggleCameraControlDialog(9); }

void PanelLogic::menuHeadPort() { libs_.head.changeControllerPort(); }

void PanelLogic::menuSelfVideo()
{
    if (ui_)
        ui_->toggleLocalEnlarge();
}

void PanelLogic::menuNetwork()
{
    UserSettingsRecord& settings = host_.userSettings();
    withPanelDisabled([&] {
        if (ui_ && ui_->runNetworkDialog(settings)) {
            libs_.comm.setFirewall(settings.firewall);
            libs_.comm.setWirelessLan(settings.wirelessLan);
        }
    });
}

void PanelLogic::menuDriver()
{
    withPanelDisabled([&] { libs_.video.connectCapWindow(1, 1); });
}

// The video library's dialogs are modeless: the hub enables the windows again when the library
// reports the dialog's end.
void PanelLogic::menuFormat()
{
    EnableAll(0);
    libs_.video.setVideoFormat();
}

void PanelLogic::menuSource()
{
    EnableAll(0);
    libs_.video.setVideoSource();
}

void PanelLogic::menuFrameRate()
{
    EnableAll(0);
    libs_.video.setFrame();
}

void PanelLogic::menuShowInfo()
{
    withPanelDisabled([&] { libs_.comm.selfInfoRetrieve(); });
}

void PanelLogic::menuUpdateInfo()
{
    withPanelDisabled([&] { libs_.comm.selfInfoUpdate(); });
}

void PanelLogic::menuPassword()
{
    withPanelDisabled([&] { libs_.comm.changePassword(); });
}

void PanelLogic::menuViewType()
{
    withPanelDisabled([&] {
        const int chosen = ui_ ? ui_->runViewTypeDialog(layout()) : -1;
        // Only the low byte is kept; for example, 0x102 gives 2. ChangeLayout then rejects values
        // outside the layouts.
        if (chosen >= 0)
            ChangeLayout(chosen & 0xFF);
    });
}

void PanelLogic::menuRecordTime()
{
    withPanelDisabled([&] { libs_.video.setRecordTime(); });
}

void PanelLogic::menuAutoConnect()
{
    UserSettingsRecord& settings = host_.userSettings();
    // Only the setting changes here; no library is called.
    settings.autoConnect = settings.autoConnect ? 0 : 1;
}

// The key is looked up by the host's openConfiguredUrl.
void PanelLogic::menuGettingStarted() { host_.openConfiguredUrl("Getting Start URL"); }

void PanelLogic::menuFaq() { host_.openConfiguredUrl("FAQ URL"); }

void PanelLogic::menuQna() { host_.openConfiguredUrl("QNA URL"); }

void PanelLogic::menuAbout()
{
    withPanelDisabled([&] {
        if (ui_)
            ui_->showAbout();
    });
}

void PanelLogic::ChangeLayout(int chosen)
{
    // An out-of-range layout or the current one returns early, so an unchanged choice causes no
    // reskin.
    if (chosen < 0 || chosen >= kLayoutCount || chosen == host_.userSettings().viewLayout)
        return;
    host_.userSettings().viewLayout = chosen;
    looks_[5].bitmap = viewLayout(chosen).homepageBitmap;
    if (ui_)
        ui_->applyLayout(chosen);
    // The sliders are read again after the reskin, and the server is told the new layout's pane
    // count.
    UpdateVolumeSliders();
    libs_.comm.setMaxCnctUsers(viewLayout(chosen).paneCount);
}

void PanelLogic::ToggleCameraControlDialog(int index)
{
    // Only indexes 0 to 9 are passed on, and only when a panel is attached.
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
    // Only the first paneCount slots are tested, and each rectangle is half-open. For example,
    // with {0, 0, 100, 80}, the point x = 100 misses. When no slot holds the point, the result is
    // -1.
    for (int slot = 0; slot < paneCount && slot < kRemotePaneCount; ++slot) {
        const LayoutRect& r = rects[static_cast<std::size_t>(slot)];
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return slot;
    }
    return -1;
}

bool dragSwaps(int source, int target, int paneCount)
{
    // For example, (1, 3, 4) swaps, while (2, 2, 4), (0, 5, 4) and (-1, 2, 4) do not.
    return source >= 0 && target >= 0 && source != target && source < paneCount && target < paneCount;
}

} // namespace kvo::app
