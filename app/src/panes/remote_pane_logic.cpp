/*
 * Implements a remote pane's peer logic. There is one RemotePaneLogic per slot, and it reads and
 * writes that slot's RemoteClientStatus in the panel's shared HubState. RefreshConnection is the
 * main entry: when the record's connected value changes, it runs the arrival or leave sequence,
 * telling the libraries, resetting whisper and talking, and switching timers. The other methods
 * react to window timers, menu commands and library results; each change goes into buttons_ or the
 * timer flags, and refreshUi lets the window read them. Free helpers build recording names and map
 * traffic levels to icons.
 */
#include "panes/remote_pane_logic.h"

#include "kvo/program_path.h"

#include <cstdio>

namespace kvo::app {
namespace {

// Indexes handed to kvoStatusSendFlag and kvoStatusPeerFlag to find a flag in a record's flags
// array.
constexpr int kFlagTalkTo = 14;
constexpr int kFlagWhisper = 15;
constexpr int kFlagMessageReject = 16;
constexpr int kFlagAway = 17;

constexpr int kTalkerIdle = 231;
constexpr int kTalkerCycle[3] = {232, 233, 230};
// One step counter for every remote pane: their talker icons move in step.
int talkerCounter = 0;

// Returns a reference, so callers write own flags in place.
int& ownFlag(RemoteClientStatus& r, int k) { return r.flags[kvoStatusSendFlag(k)]; }
int peerFlag(const RemoteClientStatus& r, int k) { return r.flags[kvoStatusPeerFlag(k)]; }

// Stops at the first NUL or at size, whichever comes first: "abc" in an 8-byte field gives "abc",
// and 8 characters with no NUL give all 8.
std::string boundedText(const char* text, std::size_t size)
{
    std::size_t n = 0;
    while (n < size && text[n] != '\0')
        ++n;
    return std::string(text, n);
}

std::tm localNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm out{};
    localtime_r(&now, &out);
    return out;
}

} // namespace

std::string recordingName(const std::string& peerUserId, const std::tm& t)
{
    std::string id;
    for (char c : peerUserId) {
        // The cap counts kept characters only; dropped ones do not use it up. For example "a.b/c"
        // keeps "abc".
        if (id.size() >= kMaxRecordIdChars)
            break;
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_';
        if (safe)
            id.push_back(c);
    }
    if (id.empty())
        id = "peer";
    char stamp[40];
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets; the 40-byte buffer holds the
    // 16-character stamp.
    std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return id + stamp;
}

std::string recordingBase(const std::string& chosenPath)
{
    std::string base = chosenPath;
    const std::size_t slash = base.find_last_of('/');
    const std::size_t dot = base.find_last_of('.');
    // Only a dot after the last slash starts an extension: "/rec/x.bvv" becomes "/rec/x", while
    // "/rec/a.b/file" is unchanged.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        base.erase(dot);
    // The 4 makes room for ".bvv" and >= keeps a byte for the terminator; a base ending in '/' has
    // no file name, so "/rec/.bvv" gives empty.
    if (base.empty() || base.back() == '/' || base.size() + 4 >= kMaxLibraryPath)
        return {};
    return base;
}

int trafficQuality(int level)
{
    // Each pair of levels gives one quality, with lower levels giving higher quality; any other
    // level, negative ones included, gives 0.
    switch (level) {
    case 0:
    case 1:
        return 3;
    case 2:
    case 3:
        return 2;
    case 4:
    case 5:
        return 1;
    default:
        return 0;
    }
}

int trafficBitmap(int quality, int blink)
{
    static constexpr int kPairs[4][2] = {{171, 172}, {173, 169}, {163, 160}, {161, 162}};
    // Any nonzero blink picks the second bitmap of the pair.
    if (quality < 0 || quality > 3)
        return 170;
    return kPairs[quality][blink ? 1 : 0];
}

RemotePaneLogic::RemotePaneLogic(int slot, LibraryPorts libs, PanelHost& host, RemotePaneOwner& owner)
    : slot_(slot), libs_(libs), host_(host), owner_(owner), clock_(localNow)
{
    for (int i = 0; i < 6; ++i) {
        buttons_[static_cast<std::size_t>(i)].bitmap = kRemotePaneButtons[static_cast<std::size_t>(i)].bitmap;
        buttons_[static_cast<std::size_t>(i)].tooltip = kRemotePaneButtons[static_cast<std::size_t>(i)].tooltip;
    }
}

bool RemotePaneLogic::timerActive(int id) const
{
    switch (id) {
    case kTalkerTimer:
        return talkerTimer_;
    case kTrafficTimer:
        return trafficTimer_;
    case kBlinkTimer:
        return blinkTimer_;
    case kRepaintTimer:
        return repaintTimer_;
    default:
        return false;
    }
}

// The record is looked up in the host's state on each call, never cached.
RemoteClientStatus& RemotePaneLogic::record() { return host_.state().peerStatus.slot[slot_]; }

int RemotePaneLogic::canTalk()
{
    const HubState& s = host_.state();
    // 1 when audioSendType is 0 or talkFloorHeld is nonzero.
    return s.audioSendType == 0 || s.talkFloorHeld != 0 ? 1 : 0;
}

void RemotePaneLogic::setButton(int index, int bitmap, const char* tooltip)
{
    PaneButtonLook& b = buttons_[static_cast<std::size_t>(index)];
    b.bitmap = bitmap;
    // A null tooltip keeps the old one.
    if (tooltip)
        b.tooltip = tooltip;
}

void RemotePaneLogic::setWhisperButton()
{
    if (whisper_)
        setButton(3, 176, "Stop to Whisper");
    else
        setButton(3, 177, "Start to Whisper");
}

void RemotePaneLogic::refreshUi()
{
    if (ui_)
        ui_->refresh();
}

std::string RemotePaneLogic::timeText()
{
    const std::tm t = clock_();
    char text[32];
    // Gives the 19-character form "YYYY-MM-DD hh:mm:ss", which fits the 32-byte buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &t);
    return text;
}

// A slot that changes hands must not stay selected in any library: the whisper ends there too.
void RemotePaneLogic::clearWhisper()
{
    whisper_ = 0;
    libs_.audio.setSelectiveSendInfo(slot_, 0);
    libs_.video.setSelectiveSendInfo(slot_, 0);
    libs_.text.setSelectiveSendInfo(slot_, 0);
    libs_.board.setSelectiveSendInfo(slot_, 0);
    libs_.wescort.setSelectiveSendInfo(slot_, 0);
    ownFlag(record(), kFlagWhisper) = 0;
    setWhisperButton();
}

void RemotePaneLogic::RefreshConnection()
{
    const int now = record().connected;
    // Acts only on a change of the record's connected value, so repeated calls with no change do
    // nothing.
    if (now == connected_)
        return;
    connected_ = now;
    if (connected_) {
        // A communication status other than 2 disconnects the peer and skips every arrival step.
        if (libs_.comm.getCurStatus() != 2) {
            libs_.comm.disconnectPeer(slot_, 0);
            refreshUi();
            return;
        }
        peerUserId_ = boundedText(record().userId, sizeof record().userId);
        clearWhisper();
        SetTalking(0);
        HubState& s = host_.state();
        // The reject and away flags are written into every slot, not only this one.
        for (RemoteClientStatus& r : s.peerStatus.slot) {
            ownFlag(r, kFlagMessageReject) = s.rejectMessage;
            ownFlag(r, kFlagAway) = s.away;
        }
        // Own flags 0 to 7 of this slot are set to 1 before the owner sends the table.
        for (int k = 0; k < 8; ++k)
            ownFlag(record(), k) = 1;
        owner_.SetTalkToFlags(canTalk());
        const char* greeting = host_.userSettings().greeting;
        const std::string text = boundedText(greeting, sizeof host_.userSettings().greeting);
        if (!text.empty())
            libs_.text.sendMessage(slot_, text);
        if (libs_.video.getInputType() == 2)
            libs_.video.sendSelfCharacter();
        host_.resetHeadRecord(slot_);
        headConnected_ = 0;
        // The traffic icon is set once now, before the traffic and blink timers take over.
        ReadTraffic();
        libs_.text.showMessage(peerUserId_ + " : enter..[" + timeText() + "]");
        trafficTimer_ = true;
        blinkTimer_ = true;
        libs_.comm.newUserConnected();
        libs_.board.newUserConnected(slot_);
        if (ui_)
            ui_->invalidate();
    } else {
        // Recording is stopped before the leave line, even when none was running.
        StopRecording();
        libs_.text.showMessage(peerUserId_ + " : leave..[" + timeText() + "]");
        libs_.video.resetVideo(slot_);
        libs_.head.peerDisconnected(slot_);
        peerUserId_.clear();
        clearWhisper();
        recording_ = 0;
        SetTalking(0);
        if (ui_)
            ui_->closeFloating();
        libs_.comm.showCommStatus(slot_, 0);
        setButton(0, 170);
        trafficTimer_ = false;
        blinkTimer_ = false;
        // The repaint timer runs once; the window clears it through repaintTimerDone.
        repaintTimer_ = true;
    }
    refreshUi();
}

void RemotePaneLogic::CheckTalker()
{
    RemoteClientStatus& r = record();
    // While the peer is connected with its talk-to flag set, only the first check before talking_
    // is set asks the audio library for first-data notice.
    if (r.connected && peerFlag(r, kFlagTalkTo)) {
        if (!talking_)
            libs_.audio.setRcvFirstData(slot_, 1);
        return;
    }
    // Otherwise talking ends: the animation stops and the idle icon shows.
    talking_ = 0;
    talkerTimer_ = false;
    setButton(1, kTalkerIdle);
    refreshUi();
}

void RemotePaneLogic::SetTalking(int on)
{
    // On while disconnected leaves talking_ unchanged but the timer off.
    talkerTimer_ = false;
    if (on && connected_) {
        talking_ = 1;
        talkerTimer_ = true;
    } else if (!on) {
        talking_ = 0;
        setButton(1, kTalkerIdle);
    }
    refreshUi();
}

void RemotePaneLogic::TalkerStep()
{
    // The counter is shared by all panes, so every talker icon shows the same phase.
    setButton(1, kTalkerCycle[talkerCounter % 3]);
    talkerCounter = (talkerCounter + 1) % 3;
    refreshUi();
}

void RemotePaneLogic::UpdateWhisperFrom()
{
    // Button 2 shows whether the peer's whisper flag is set.
    setButton(2, peerFlag(record(), kFlagWhisper) ? 174 : 175);
    refreshUi();
}

void RemotePaneLogic::ToggleWhisper()
{
    // The whisper turns on or off for all five libraries, then the own flag is set and the owner
    // resends the table.
    whisper_ = whisper_ ? 0 : 1;
    libs_.audio.setSelectiveSendInfo(slot_, whisper_);
    libs_.video.setSelectiveSendInfo(slot_, whisper_);
    libs_.text.setSelectiveSendInfo(slot_, whisper_);
    libs_.board.setSelectiveSendInfo(slot_, whisper_);
    libs_.wescort.setSelectiveSendInfo(slot_, whisper_);
    ownFlag(record(), kFlagWhisper) = whisper_;
    owner_.SetTalkToFlags(canTalk());
    setWhisperButton();
    refreshUi();
}

void RemotePaneLogic::ToggleRecording()
{
    if (recording_) {
        StopRecording();
        return;
    }
    // On failure recording_ stays 0.
    recording_ = StartRecording() ? 1 : 0;
    refreshUi();
}

bool RemotePaneLogic::StartRecording()
{
    if (!ui_)
        return false;
    const std::string chosen = ui_->askRecordingPath(GetProgramPath(FOLDER_RECORD), recordingName(peerUserId_, clock_()));
    if (chosen.empty())
        return false;
    const std::string base = recordingBase(chosen);
    if (base.empty())
        return false;
    // Video recording starts first; a negative result aborts before audio is touched. Audio gets
    // the base without an extension.
    if (libs_.video.startRecord(slot_, base + ".bvv") < 0)
        return false;
    libs_.audio.setRecord(slot_, base);
    setButton(4, 178, "Stop Recording");
    return true;
}

void RemotePaneLogic::StopRecording()
{
    recording_ = 0;
    // Both video and audio are stopped even if only one, or neither, was started.
    libs_.video.stopRecord(slot_, 1);
    libs_.audio.setRecordStop(slot_);
    setButton(4, 179, "Start Recording");
    refreshUi();
}

void RemotePaneLogic::ReadTraffic()
{
    trafficLevel_ = libs_.comm.getNetTrafficLevel(slot_);
    trafficQuality_ = trafficQuality(trafficLevel_);
    UpdateTrafficIcon();
}

void RemotePaneLogic::UpdateTrafficIcon()
{
    if (trafficQuality_ < 0 || trafficQuality_ > 3)
        return;
    setButton(0, trafficBitmap(trafficQuality_, trafficBlink_));
    // Flips on each call, so the blink timer alternates the two bitmaps of a pair.
    trafficBlink_ = trafficBlink_ ? 0 : 1;
    refreshUi();
}

void RemotePaneLogic::HeadConnectResult(int result)
{
    headConnectPending_ = 0;
    // Pending is cleared even for ignored results above 6. A result of 1 or 5 connects and toggles
    // the dialog; any other result, negatives included, closes it.
    if (result > 6)
        return;
    if (result == 1 || result == 5) {
        headConnected_ = 1;
        owner_.ToggleCameraControlDialog(slot_);
    } else {
        headConnected_ = 0;
        owner_.CloseCameraControlDialog(slot_);
    }
}

std::vector<MenuItemState> RemotePaneLogic::MenuState() const
{
    std::vector<MenuItemState> items = {
        {kMenuShowCommStatus, "Show Communication Status..."},
        {kMenuHeadConnect, "Connect to Swivlet..."},
        {kMenuHeadControl, "Control Swivlet..."},
        {kMenuWhisper, "Whispering talk On/Off"},
        {kMenuEnlarge, "Enlarge This Window(Double Click)"},
        {kMenuFileTransfer, "File Transfer..."},
        {kMenuPresentation, "Presentation File Transfer..."},
        {kMenuRecording, "Start Recording..."},
        {kMenuSendMail, "Send Mail..."},
        {kMenuSendMessage, "Send Message..."},
        {kMenuDisconnect, "Disconnect"},
    };
    // Disconnected: every item is grayed and keeps its default text.
    if (!connected_) {
        for (MenuItemState& item : items)
            item.grayed = true;
        return items;
    }
    const bool dialog = owner_.CameraControlDialogExists(slot_);
    const bool busy = host_.state().fileTransferBusy != 0;
    for (MenuItemState& item : items) {
        switch (item.id) {
        case kMenuShowCommStatus:
            // Grayed while the status is already shown.
            item.grayed = libs_.comm.isShowCommStatus(slot_) != 0;
            break;
        case kMenuWhisper:
            item.text = (whisper_ ? "Whispering Talk Off (" : "Whispering Talk On (") + peerUserId_ + ")";
            break;
        case kMenuEnlarge:
            if (ui_ && ui_->floatingOpen())
                item.text = "Close Enlarged Window(Double Click)";
            break;
        case kMenuFileTransfer:
        case kMenuPresentation:
            item.grayed = busy;
            break;
        case kMenuRecording:
            if (recording_)
                item.text = "Stop Recording";
            break;
        case kMenuHeadConnect:
            // Connect is grayed while a connect is pending or a dialog exists; control is enabled
            // only when connected and no dialog exists.
            item.grayed = headConnectPending_ || dialog;
            break;
        case kMenuHeadControl:
            item.grayed = !(headConnected_ && !dialog);
            break;
        default:
            break;
        }
    }
    return items;
}

void RemotePaneLogic::MenuCommand(int id, KvoHWnd paneWindow)
{
    // The record is read once, for the mail and message addressee.
    const RemoteClientStatus& r = record();
    switch (id) {
    case kMenuShowCommStatus:
        libs_.comm.showCommStatus(slot_, 1);
        break;
    case kMenuHeadConnect:
        // Stays pending until HeadConnectResult clears it.
        headConnectPending_ = 1;
        libs_.head.connect(paneWindow, slot_);
        break;
    case kMenuHeadControl:
        owner_.ToggleCameraControlDialog(slot_);
        break;
    case kMenuWhisper:
        ToggleWhisper();
        break;
    case kMenuFileTransfer:
        libs_.acsry.showFileSendDlg(slot_);
        break;
    case kMenuPresentation:
        libs_.acsry.showFileSendPresentDlg(slot_);
        break;
    case kMenuRecording:
        ToggleRecording();
        break;
    case kMenuSendMail:
    case kMenuSendMessage: {
        // A peer without an id is no addressee: the dialog opens blank.
        const std::string userId = boundedText(r.userId, sizeof r.userId);
        const char* to = userId.empty() ? nullptr : userId.c_str();
        if (id == kMenuSendMail)
            libs_.acsry.showMailSendDlg(to);
        else
            libs_.acsry.showMessageSendDlg(to);
        break;
    }
    case kMenuDisconnect:
        libs_.comm.disconnectPeer(slot_, 1);
        break;
    default:
        break;
    }
}

} // namespace kvo::app
