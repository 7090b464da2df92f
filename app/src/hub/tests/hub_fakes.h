#pragma once
// Recording fakes of what the hub reaches outside itself.
#include "hub/hub.h"


#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kvo::app::test {

// Every call, in order, as "name(arguments)".
struct CallLog {
    std::vector<std::string> calls;
    void add(std::string call) { calls.push_back(std::move(call)); }
    bool has(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    std::size_t count(const std::string& call) const
    {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    // Whether the calls appear in this order (others may stand between them).
    bool inOrder(const std::vector<std::string>& expected) const
    {
        auto at = calls.begin();
        for (const std::string& call : expected) {
            at = std::find(at, calls.end(), call);
            if (at == calls.end())
                return false;
            ++at;
        }
        return true;
    }
    std::string joined() const
    {
        std::string out;
        for (const std::string& c : calls)
            out += c + " ";
        return out;
    }
};

inline std::string n(int value) { return std::to_string(value); }

class FakeLibraries final : public HubLibraries {
public:
    explicit FakeLibraries(CallLog& log) : log_(log) {}
    int loginResult = 0, initDataResult = 0, upgradeFiles = 0, enterRoomResult = 1, captain = 0, videoDriver = 1;
    std::string blockRequester, selectedUser, friendLogin, friendLogout, textSound, textUrl, friendListen, friendAlarm;
    std::string busyId = "kim", busyAlias = "Kim", topRoom = "Lobby", room = "Tea room";
    bool fillRoomNamesWhole = false; // write 4096 bytes without a terminator
    int loginMessage = 1, loginAudio = 0;
    std::string announcement;
    RemoteClientStatusTable sentStatus{};

    int loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& al) override
    {
        log_.add("login(" + a + "," + u + "," + p + "," + al + ")");
        return loginResult;
    }
    std::string loginFailureText() override { return loginFailure; }
    std::string loginFailure;
    int getInitData(const std::string& a, const std::string& u, const std::string&) override
    {
        log_.add("getInitData(" + a + "," + u + ")");
        return initDataResult;
    }
    int userRegister(const std::string& a, const std::string& u) override
    {
        log_.add("userRegister(" + a + "," + u + ")");
        return 1;
    }
    int getAnnounceInfo(char* buffer) override
    {
        if (announcement.empty())
            return 0;
        std::memcpy(buffer, announcement.data(), std::min<std::size_t>(announcement.size(), 4096));
        return 1;
    }
    int getUpgradeFileCount() override { return upgradeFiles; }
    std::vector<std::string> newVersionList() override { return {}; }
    ServerListSource serverList() override
    {
        log_.add("saveServerList");
        return {[] { return 0; }, [](int, std::string&, std::string&) { return false; }};
    }
    void renewPeerStatus(RemoteClientStatusTable*) override { log_.add("renewPeerStatus"); }
    void setPeerStatus(const RemoteClientStatusTable* t) override
    {
        sentStatus = *t;
        log_.add("setPeerStatus");
    }
    void createTopRoomList() override { log_.add("createTopRoomList"); }
    void deleteTopRoomList() override { log_.add("deleteTopRoomList"); }
    void createRoomList() override { log_.add("createRoomList"); }
    void deleteRoomList() override { log_.add("deleteRoomList"); }
    void createUserList() override { log_.add("createUserList"); }
    void deleteUserList() override { log_.add("deleteUserList"); }
    bool isExistTopRoomList() override { return true; }
    bool isExistSubRoomList() override { return false; }
    void showLists(int show) override { log_.add("showLists(" + n(show) + ")"); }
    void disconnectAllClient() override { log_.add("disconnectAllClient"); }
    void resetConnectInfo() override { log_.add("resetConnectInfo"); }
    void changeCaptain() override { log_.add("changeCaptain"); }
    void disconnectFromServer() override { log_.add("disconnectFromServer"); }
    int enterSubRoom(int by) override
    {
        log_.add("enterSubRoom(" + n(by) + ")");
        return enterRoomResult;
    }
    int isCaptain() override { return captain; }
    void getCurrentRoomName(char* top, char* roomOut) override
    {
        if (fillRoomNamesWhole) {
            std::memset(top, 'T', 4096);
            std::memset(roomOut, 'R', 4096);
            return;
        }
        std::strcpy(top, topRoom.c_str());
        std::strcpy(roomOut, room.c_str());
    }
    void getBusyUserInfo(int, char* id, char* alias) override
    {
        std::strcpy(id, busyId.c_str());
        std::strcpy(alias, busyAlias.c_str());
    }
    int getBlockCnctRequesterID(char* id) override { return copy(id, blockRequester); }
    void blockCnctRequest(const char* id) override { log_.add(std::string("blockCnctRequest(") + id + ")"); }
    int getSelectedUserID(char* id) override { return copy(id, selectedUser); }
    int getFriendListenFile(char* name) override { return copy(name, friendListen); }
    int getAlarmFriendLogin(int index, char* id) override
    {
        log_.add("getAlarmFriendLogin(" + n(index) + ")");
        return copy(id, friendLogin);
    }
    int getAlarmFriendLogout(char* id) override { return copy(id, friendLogout); }
    int isFriendLoginMessage() override { return loginMessage; }
    int isFriendLoginAudio() override { return loginAudio; }
    void getFriendAlarmFile(char* path) override { copy(path, friendAlarm); }
    void setFirewall(int on) override { log_.add("setFirewall(" + n(on) + ")"); }
    void setWirelessLan(int on) override { log_.add("setWirelessLan(" + n(on) + ")"); }
    void setMaxCnctUsers(int c) override { log_.add("setMaxCnctUsers(" + n(c) + ")"); }
    void sendUserStatusInfo(int c, int a) override { log_.add("sendUserStatusInfo(" + n(c) + "," + n(a) + ")"); }
    void sendAlarmOnOff() override { log_.add("sendAlarmOnOff"); }
    void setInviteOnOff(int on) override { log_.add("setInviteOnOff(" + n(on) + ")"); }
    void getMailCount() override { log_.add("getMailCount"); }
    void getAudioErrorMessage(char* text) override { std::strcpy(text, "No sound card"); }
    void audioFilePlay(const std::string& path) override { log_.add("play(" + path + ")"); }
    void setVolume(double w, double m, double t) override
    {
        log_.add("setVolume(" + n(int(w * 100)) + "," + n(int(m * 100)) + "," + n(int(t)) + ")");
    }
    void showAudioSettingDialog(int show) override { log_.add("showAudioSettingDialog(" + n(show) + ")"); }
    void setAudioCapFlag(int s, int v) override { log_.add("capture(" + n(s) + "," + n(v) + ")"); }
    int isExistVideoDriver() override { return videoDriver; }
    void setVideoSend(int on) override { log_.add("videoSend(" + n(on) + ")"); }
    void textShowMessage(const std::string& text) override { log_.add("textShowMessage(" + text + ")"); }
    void textSetRoomInfo(const char* names) override
    {
        roomInfoTop = std::string(names, strnlen(names, 260));
        roomInfoRoom = std::string(names + 260, strnlen(names + 260, 260));
        log_.add("textSetRoomInfo");
    }
    void textShowCurPosition(const std::string& text) override { log_.add("textShowCurPosition(" + text + ")"); }
    void textCreate() override { log_.add("textCreate"); }
    void textClear() override { log_.add("textClear"); }
    void textDelete() override { log_.add("textDelete"); }
    void textSetAudioSendType(int t) override { log_.add("textSetAudioSendType(" + n(t) + ")"); }
    int textGetSoundPlayName(char* path) override { return copy(path, textSound); }
    int textGetURL(char* url) override { return copy(url, textUrl); }
    void textShowWindow(int show) override { log_.add("textShowWindow(" + n(show) + ")"); }
    void boardSetOwner(int o) override { log_.add("boardSetOwner(" + n(o) + ")"); }
    void boardDelete() override { log_.add("boardDelete"); }
    void boardSetTray(int t) override { log_.add("boardSetTray(" + n(t) + ")"); }
    void wescortSetCtrlMngr(int m) override { log_.add("wescortSetCtrlMngr(" + n(m) + ")"); }
    void wescortDelete() override { log_.add("wescortDelete"); }
    void wescortSetTray(int t) override { log_.add("wescortSetTray(" + n(t) + ")"); }
    void showMailSendDlg(const char* id) override { log_.add(std::string("showMailSendDlg(") + id + ")"); }
    void showMessageSendDlg(const char* id) override { log_.add(std::string("showMessageSendDlg(") + id + ")"); }

    std::string roomInfoTop, roomInfoRoom;

private:
    static int copy(char* out, const std::string& text)
    {
        if (text.empty())
            return 0;
        std::strcpy(out, text.c_str());
        return 1;
    }
    CallLog& log_;
};

class FakePanel final : public HubPanel {
public:
    explicit FakePanel(CallLog& log) : log_(log) {}
    void PeerVoiceStarted(int s, int on) override { log_.add("panel.PeerVoiceStarted(" + n(s) + "," + n(on) + ")"); }
    void UpdateVolumeSliders() override { log_.add("panel.UpdateVolumeSliders"); }
    void ReplayAudioDone() override { log_.add("panel.ReplayAudioDone"); }
    void UpdateSpeakerButton() override { log_.add("panel.UpdateSpeakerButton"); }
    void ReplayEnded() override { log_.add("panel.ReplayEnded"); }
    void EnableAll(int e) override { log_.add("panel.EnableAll(" + n(e) + ")"); }
    void RecordTimeUp(int s) override { log_.add("panel.RecordTimeUp(" + n(s) + ")"); }
    void RefreshRemotePanes() override { log_.add("panel.RefreshRemotePanes"); }
    void UpdateStatusButtons() override { log_.add("panel.UpdateStatusButtons"); }
    void UpdateListButtons() override { log_.add("panel.UpdateListButtons"); }
    void SetLocalTalking(int on) override { log_.add("panel.SetLocalTalking(" + n(on) + ")"); }
    void SetTalkToFlags(int on) override { log_.add("panel.SetTalkToFlags(" + n(on) + ")"); }
    void ToggleAway() override { log_.add("panel.ToggleAway"); }
    void RefreshCameraControlDialog(int i) override { log_.add("panel.RefreshCameraControlDialog(" + n(i) + ")"); }
    void ShowPanel(bool show) override { log_.add("panel.Show(" + n(show) + ")"); }
    void MinimizePanel() override { log_.add("panel.Minimize"); }

private:
    CallLog& log_;
};

class FakeWindows final : public HubWindows {
public:
    explicit FakeWindows(CallLog& log) : log_(log), panel_(log) {}
    bool login = false, announcement = false, hasPanel = false, popup = false;
    std::string popupLine;

    bool loginExists() override { return login; }
    void showLogin() override
    {
        log_.add("showLogin");
        login = true;
    }
    void destroyLogin() override
    {
        if (login)
            log_.add("destroyLogin");
        login = false;
    }
    bool announcementExists() override { return announcement; }
    void showAnnouncement() override
    {
        log_.add("showAnnouncement");
        announcement = true;
    }
    void destroyAnnouncement() override
    {
        if (announcement)
            log_.add("destroyAnnouncement");
        announcement = false;
    }
    HubPanel* panel() override { return hasPanel ? &panel_ : nullptr; }
    void createPanel(int layout) override
    {
        log_.add("createPanel(" + n(layout) + ")");
        hasPanel = true;
    }
    void destroyPanel() override
    {
        if (hasPanel)
            log_.add("destroyPanel");
        hasPanel = false;
    }
    bool popupExists() override { return popup; }
    void createPopup(const std::string& line) override
    {
        log_.add("createPopup(" + line + ")");
        popup = true;
        popupLine = line;
    }
    std::string popupFirstLine() override { return popupLine; }
    void setPopupFirstLine(const std::string& line) override
    {
        log_.add("setPopupFirstLine(" + line + ")");
        popupLine = line;
    }
    void destroyPopup() override
    {
        if (popup)
            log_.add("destroyPopup");
        popup = false;
    }
    int download(const std::string& url, const std::string&) override
    {
        log_.add("download(" + url + ")");
        return 0;
    }
    void withWaitWindow(const std::string& text, const std::string& name, bool offThread,
                        const std::function<void()>& work) override
    {
        log_.add("waitOpen(" + text + "," + name + "," + n(offThread) + ")");
        work();
        log_.add("waitClose");
    }

private:
    CallLog& log_;
    FakePanel panel_;
};

class FakeShell final : public HubShell {
public:
    explicit FakeShell(CallLog& log) : log_(log) {}
    bool trayAvailable = true;
    int frames = 7;
    std::string lastTip;
    int lastFrame = -1;
    void messageBox(const std::string& text) override { log_.add("messageBox(" + text + ")"); }
    void openUrl(const std::string& url) override { log_.add("openUrl(" + url + ")"); }
    void alert() override { log_.add("alert"); }
    bool setTrayIcon(int frame, const std::string& tip) override
    {
        log_.add("trayIcon(" + n(frame) + ")");
        lastTip = tip;
        lastFrame = frame;
        return trayAvailable;
    }
    void removeTrayIcon() override { log_.add("trayRemoved"); }
    int trayFrameCount() override { return frames; }

private:
    CallLog& log_;
};

// The nine libraries' start and stop as no-ops that succeed.
inline const LibraryTable& quietLibraryTable()
{
    static const LibraryTable table = [] {
        LibraryTable t{};
        t.getMaxRemoteClientCount = [] { return 9; };
        for (LibraryEntry& e : t.libraries) {
            e.name = "fake";
            e.startup = [](KvoHWnd) { return 1; };
            e.setUIParent = [](KvoHWnd) {};
            e.cleanup = [] {};
        }
        t.startController = [](CameraHeadRecord*) { return 1; };
        t.getVolume = [](double* w, double* m, double* th) {
            *w = 0.5;
            *m = 0.5;
            *th = -20;
        };
        return t;
    }();
    return table;
}

} // namespace kvo::app::test
