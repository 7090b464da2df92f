#pragma once
// A remote video pane without its window: what it knows of its peer, what it tells the libraries
// when the peer comes, goes, is whispered to or recorded, and the look of its six buttons. The
// window (CRemoteVideoWnd) shows what this holds and runs its timers.
// Owner thread: the user-interface thread.
#include "panel/panel_ports.h"
#include "panel/view_layouts.h"

#include <array>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace kvo::app {

// Pane timers.
constexpr int kTalkerTimer = 101;  // 1000 ms
constexpr int kTrafficTimer = 102; // 3000 ms
constexpr int kBlinkTimer = 103;   // 500 ms
constexpr int kRepaintTimer = 108; // 500 ms, once

// Pane menu commands.
enum RemoteMenuId : int {
    kMenuShowCommStatus = 32841,
    kMenuHeadConnect = 32854,
    kMenuHeadControl = 32843,
    kMenuWhisper = 32845,
    kMenuEnlarge = 32846,
    kMenuFileTransfer = 32847,
    kMenuPresentation = 32848,
    kMenuRecording = 32849,
    kMenuSendMail = 32850,
    kMenuSendMessage = 32851,
    kMenuDisconnect = 32852,
};

struct MenuItemState {
    int id = 0;
    std::string text;
    bool grayed = false;
    bool checked = false;
};

// The recording name of a peer at a time: "<id>_YYYYMMDD_hhmmss". The user id comes from the
// peer, so only letters, digits, '-' and '_' of it are kept, at most kMaxRecordIdChars of them
// ("peer" when none is left): the name never leaves the record folder.
constexpr std::size_t kMaxRecordIdChars = 32;
std::string recordingName(const std::string& peerUserId, const std::tm& localTime);
// The chosen recording path less its extension; empty when base + ".bvv" would not fit the
// libraries' 260-byte buffers.
std::string recordingBase(const std::string& chosenPath);

// Traffic quality 0 to 3 from the level the community reports.
int trafficQuality(int level);
// The traffic icon of a quality and blink phase; 170 stands for no connection.
int trafficBitmap(int quality, int blink);

// What the pane asks of the panel and of its window.
class RemotePaneOwner {
public:
    virtual ~RemotePaneOwner() = default;
    // The panel's SetTalkToFlags: sets own flag 14 of every slot and sends the table.
    virtual void SetTalkToFlags(int canTalk) = 0;
    virtual void ToggleCameraControlDialog(int index) = 0;
    virtual void CloseCameraControlDialog(int index) = 0;
    virtual bool CameraControlDialogExists(int index) = 0;
};
class RemotePaneUi {
public:
    virtual ~RemotePaneUi() = default;
    // The save-file dialog of a recording: the chosen full path, empty on cancel.
    virtual std::string askRecordingPath(const std::string& folder, const std::string& defaultName) = 0;
    virtual void closeFloating() = 0;
    virtual bool floatingOpen() = 0;
    virtual void invalidate() = 0;
    // Buttons, enabling or timers changed.
    virtual void refresh() = 0;
};

struct PaneButtonLook {
    int bitmap = 0;
    std::string tooltip;
};

class RemotePaneLogic {
public:
    RemotePaneLogic(int slot, LibraryPorts libs, PanelHost& host, RemotePaneOwner& owner);
    void setUi(RemotePaneUi* ui) { ui_ = ui; }

    int slot() const { return slot_; }
    bool connected() const { return connected_ != 0; }
    bool whisper() const { return whisper_ != 0; }
    bool recording() const { return recording_ != 0; }
    bool talking() const { return talking_ != 0; }
    bool headConnected() const { return headConnected_ != 0; }
    bool headConnectPending() const { return headConnectPending_ != 0; }
    const std::string& peerUserId() const { return peerUserId_; }
    int trafficLevel() const { return trafficLevel_; }
    const PaneButtonLook& button(int index) const { return buttons_[static_cast<std::size_t>(index)]; }
    bool buttonsEnabled() const { return connected_ != 0; }
    bool timerActive(int id) const;
    // Timer 108 fired: it runs once.
    void repaintTimerDone() { repaintTimer_ = false; }

    // The clock of the chat lines and recording names; tests set a fixed one.
    void setClock(std::function<std::tm()> clock) { clock_ = std::move(clock); }

    void RefreshConnection();
    void CheckTalker();
    void SetTalking(int on);
    void UpdateWhisperFrom();
    void ToggleWhisper();
    void ToggleRecording();
    bool StartRecording();
    void StopRecording();
    void ReadTraffic();
    void UpdateTrafficIcon();
    void TalkerStep();
    void HeadConnectResult(int result);
    // The pane menu's items as they show when the menu opens.
    std::vector<MenuItemState> MenuState() const;
    // A menu command other than enlarge (which the window runs).
    void MenuCommand(int id, KvoHWnd paneWindow);

private:
    RemoteClientStatus& record();
    int canTalk();
    void clearWhisper();
    void setWhisperButton();
    void setButton(int index, int bitmap, const char* tooltip = nullptr);
    std::string timeText();
    void refreshUi();

    int slot_;
    LibraryPorts libs_;
    PanelHost& host_;
    RemotePaneOwner& owner_;
    RemotePaneUi* ui_ = nullptr;
    std::function<std::tm()> clock_;
    std::array<PaneButtonLook, 6> buttons_{};
    int connected_ = 0;
    int whisper_ = 0;
    int recording_ = 0;
    int headConnected_ = 0;
    int headConnectPending_ = 0;
    std::string peerUserId_;
    int trafficLevel_ = 0;
    int trafficQuality_ = 0;
    int trafficBlink_ = 0;
    int talking_ = 0;
    bool talkerTimer_ = false;
    bool trafficTimer_ = false;
    bool blinkTimer_ = false;
    bool repaintTimer_ = false;
};

} // namespace kvo::app
