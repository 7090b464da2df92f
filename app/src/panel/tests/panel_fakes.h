#pragma once
// Recording fakes of the libraries and the hub for the panel's logic: every library call is
// written to `calls` as "name(args)"; the answers are fields a test sets.
#include "panel/panel_logic.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kvo::app::test {

class FakePanelLibraries : public PanelLibraries {
public:
    std::vector<std::string> calls;
    int curStatus = 2;
    int inputType = 0;
    int selectedCharacter = 0;
    int startRecordResult = 0;
    int openReplayResult = 1;
    int trafficLevel = 0;
    int configDialog = 0;
    int audioDialog = 0;
    int commStatusShown = 0;
    bool listExists[3] = {false, false, false};
    bool listVisible[3] = {false, false, false};
    bool textExists = false;
    bool textVisible = false;
    double speaker = 0.5, mic = 0.25, threshold = -30;
    int videoWidth = 0, videoHeight = 0;

    void log(const char* name) { calls.emplace_back(std::string(name) + "()"); }
    void log(const char* name, const std::string& args) { calls.emplace_back(std::string(name) + "(" + args + ")"); }
    static std::string n(int v) { return std::to_string(v); }
    static std::string n2(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
    static std::string d(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", v);
        return text;
    }
    bool called(const std::string& call) const
    {
        for (const std::string& c : calls)
            if (c == call)
                return true;
        return false;
    }
    // The calls whose name starts with prefix, in order.
    std::vector<std::string> callsOf(const std::string& prefix) const
    {
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }

    void setExtendWindow(int s, KvoHWnd) override { log("setExtendWindow", n(s)); }
    void resetExtendWindow(int s) override { log("resetExtendWindow", n(s)); }
    void audioSetWaveOutSwitch(int mute) override { log("audioSetWaveOutSwitch", n(mute)); }
    void audioSetCapFlag(int s, int v) override { log("audioSetCapFlag", n2(s, v)); }
    void audioShowSettingDialog(int s) override { log("audioShowSettingDialog", n(s)); }
    int audioIsShowSettingDialog() override { return audioDialog; }
    void audioGetVolume(double* s, double* m, double* t) override
    {
        *s = speaker;
        *m = mic;
        *t = threshold;
    }
    void audioSetVolumeCtrl(double s, double m) override { log("audioSetVolumeCtrl", d(s) + "," + d(m)); }
    void audioSetSelectiveSendInfo(int s, int o) override { log("audioSetSelectiveSendInfo", n2(s, o)); }
    void audioSetRcvFirstData(int s, int o) override { log("audioSetRcvFirstData", n2(s, o)); }
    int audioSetRecord(int s, const std::string& b) override
    {
        log("audioSetRecord", n(s) + "," + b);
        return 1;
    }
    void audioSetRecordStop(int s) override { log("audioSetRecordStop", n(s)); }
    int audioFileOpen(const std::string& b) override
    {
        log("audioFileOpen", b);
        return 1;
    }
    int audioFilePlay() override { return log("audioFilePlay"), 1; }
    int audioFilePause() override { return log("audioFilePause"), 1; }
    int audioFileStop() override { return log("audioFileStop"), 1; }
    int audioFileClose() override { return log("audioFileClose"), 1; }
    int videoGetInputType() override { return inputType; }
    void videoSetInputType(int t) override
    {
        log("videoSetInputType", n(t));
        inputType = t;
    }
    void videoResetVideo(int s) override { log("videoResetVideo", n(s)); }
    void videoResetVideoSize(int s) override { log("videoResetVideoSize", n(s)); }
    void videoSendSelfCharacter() override { log("videoSendSelfCharacter"); }
    int videoIsSelectedCharacter() override { return selectedCharacter; }
    void videoLoadSelfCharacter(const std::string& p) override { log("videoLoadSelfCharacter", p); }
    void videoSetSelectiveSendInfo(int s, int o) override { log("videoSetSelectiveSendInfo", n2(s, o)); }
    int videoStartRecord(int s, const std::string& p) override
    {
        log("videoStartRecord", n(s) + "," + p);
        return startRecordResult;
    }
    void videoStopRecord(int s, int k) override { log("videoStopRecord", n2(s, k)); }
    bool videoGetSize(int, int& w, int& h) override
    {
        w = videoWidth;
        h = videoHeight;
        return w > 0 && h > 0;
    }
    void videoSetLocalWindow(KvoHWnd, int a, int b, int c, int e) override
    {
        log("videoSetLocalWindow", n2(a, b) + "," + n2(c, e));
    }
    void videoSetRemoteWindow(int s, KvoHWnd, int a, int b, int c, int e) override
    {
        log("videoSetRemoteWindow", n(s) + "," + n2(a, b) + "," + n2(c, e));
    }
    int videoCreateCapWindow(KvoHWnd) override { return log("videoCreateCapWindow"), 1; }
    void videoConnectCapWindow(int a, int b) override { log("videoConnectCapWindow", n2(a, b)); }
    void videoSendScreenViewData(int a, int b, int c, int e) override
    {
        log("videoSendScreenViewData", n2(a, b) + "," + n2(c, e));
    }
    int videoIsExistConfigDialog() override { return configDialog; }
    void videoSetVideoFormat() override { log("videoSetVideoFormat"); }
    void videoSetVideoSource() override { log("videoSetVideoSource"); }
    void videoSetFrame() override { log("videoSetFrame"); }
    void videoSetRecordTime() override { log("videoSetRecordTime"); }
    int videoOpenReplay(const std::string& p, KvoHWnd, int a, int b, int c, int e) override
    {
        log("videoOpenReplay", p + "," + n2(a, b) + "," + n2(c, e));
        return openReplayResult;
    }
    void videoPlayReplay() override { log("videoPlayReplay"); }
    void videoPauseReplay() override { log("videoPauseReplay"); }
    void videoStopReplay() override { log("videoStopReplay"); }
    void videoCloseReplay() override { log("videoCloseReplay"); }
    void videoDisplayCurrentFrame() override { log("videoDisplayCurrentFrame"); }
    void videoRedraw(int s) override { log("videoRedraw", n(s)); }
    void videoAliasDisplay(KvoHWnd, int s) override { log("videoAliasDisplay", n(s)); }
    int commGetCurStatus() override { return curStatus; }
    void commSetPeerStatus(const RemoteClientStatusTable& t) override
    {
        log("commSetPeerStatus");
        sentTable = t;
    }
    RemoteClientStatusTable sentTable{};
    void commDisconnectPeer(int s, int b) override { log("commDisconnectPeer", n2(s, b)); }
    void commNewUserConnected() override { log("commNewUserConnected"); }
    int commGetNetTrafficLevel(int) override { return trafficLevel; }
    void commShowCommStatus(int s, int o) override { log("commShowCommStatus", n2(s, o)); }
    int commIsShowCommStatus(int) override { return commStatusShown; }
    void commEnableAllWindow(int e) override { log("commEnableAllWindow", n(e)); }
    void commShowTopRoomList() override { log("commShowTopRoomList"); }
    void commShowRoomList() override { log("commShowRoomList"); }
    void commShowUserList() override { log("commShowUserList"); }
    bool commListExists(int l) override { return listExists[l]; }
    bool commListVisible(int l) override { return listVisible[l]; }
    void commSetMaxCnctUsers(int c) override { log("commSetMaxCnctUsers", n(c)); }
    void commSetMsgRejectStatus(int o) override { log("commSetMsgRejectStatus", n(o)); }
    void commSetAwayStatus(int o) override { log("commSetAwayStatus", n(o)); }
    void commSetInviteOnOff(int o) override { log("commSetInviteOnOff", n(o)); }
    void commSetEnvAlarm() override { log("commSetEnvAlarm"); }
    void commCreateFriendList() override { log("commCreateFriendList"); }
    void commSetRefuseMessage() override { log("commSetRefuseMessage"); }
    void commSelfInfoRetrieve() override { log("commSelfInfoRetrieve"); }
    void commSelfInfoUpdate() override { log("commSelfInfoUpdate"); }
    void commChangePassword() override { log("commChangePassword"); }
    void commSetFirewall(int o) override { log("commSetFirewall", n(o)); }
    void commSetWirelessLan(int o) override { log("commSetWirelessLan", n(o)); }
    void commDisconnectAllClient() override { log("commDisconnectAllClient"); }
    void commResetConnectInfo() override { log("commResetConnectInfo"); }
    void commCreateUserList() override { log("commCreateUserList"); }
    void commCreateRoomList() override { log("commCreateRoomList"); }
    void textSetSelectiveSendInfo(int s, int o) override { log("textSetSelectiveSendInfo", n2(s, o)); }
    void textSendMessage(int s, const std::string& t) override { log("textSendMessage", n(s) + "," + t); }
    void textShowMessage(const std::string& t) override { log("textShowMessage", t); }
    void textShowWindow() override { log("textShowWindow"); }
    bool textBoxExists() override { return textExists; }
    bool textBoxVisible() override { return textVisible; }
    void textEnableAllWindow(int e) override { log("textEnableAllWindow", n(e)); }
    void textDelete() override { log("textDelete"); }
    void boardSetSelectiveSendInfo(int s, int o) override { log("boardSetSelectiveSendInfo", n2(s, o)); }
    void boardCreate() override { log("boardCreate"); }
    void boardNewUserConnected() override { log("boardNewUserConnected"); }
    void boardDelete() override { log("boardDelete"); }
    void wescortSetSelectiveSendInfo(int s, int o) override { log("wescortSetSelectiveSendInfo", n2(s, o)); }
    void wescortCreate() override { log("wescortCreate"); }
    void wescortDelete() override { log("wescortDelete"); }
    void acsryShowMailManager() override { log("acsryShowMailManager"); }
    void acsryShowMailSendDlg(const std::string& id) override { log("acsryShowMailSendDlg", id); }
    void acsryShowMessageSendDlg(const std::string& id) override { log("acsryShowMessageSendDlg", id); }
    void acsrySetRejectMessage(int o) override { log("acsrySetRejectMessage", n(o)); }
    void acsryShowFileSendDlg(int s) override { log("acsryShowFileSendDlg", n(s)); }
    void acsryShowFileSendPresentDlg(int s) override { log("acsryShowFileSendPresentDlg", n(s)); }
    void headConnect(KvoHWnd, int s) override { log("headConnect", n(s)); }
    int headSendCommand(int head, CameraHeadRecord*) override
    {
        log("headSendCommand", n(head));
        return 1;
    }
    void headSetLocalControlWnd(KvoHWnd) override { log("headSetLocalControlWnd", ""); }
    void videoSetRemoteControlWnd(int index, KvoHWnd window) override
    {
        log("videoSetRemoteControlWnd", n(index) + (window ? " window" : " none"));
    }
    void headPeerDisconnected(int s) override { log("headPeerDisconnected", n(s)); }
    void headChangeControllerPort() override { log("headChangeControllerPort"); }
    void midiCreateControl() override { log("midiCreateControl"); }
};

class FakePanelHost final : public PanelHost {
public:
    HubState hubState;
    UserSettingsRecord settings{};
    std::vector<std::string> urls;
    std::vector<int> headResets;
    int trayCount = 0;

    FakePanelHost() { settings.viewLayout = 2; }
    HubState& state() override { return hubState; }
    UserSettingsRecord& userSettings() override { return settings; }
    KvoHWnd hubWindow() override { return 0; }
    void goToTray() override { ++trayCount; }
    void openConfiguredUrl(const std::string& key) override { urls.push_back(key); }
    void resetHeadRecord(int slot) override { headResets.push_back(slot); }
    CameraHeadRecord* headRecords() override { return heads.data(); }
    std::array<CameraHeadRecord, 10> heads{};

    // A peer in the slot, as the community reports it.
    void connectPeer(int slot, const char* userId)
    {
        RemoteClientStatus& r = hubState.peerStatus.slot[slot];
        r.connected = 1;
        std::snprintf(r.userId, sizeof r.userId, "%s", userId);
    }
    void disconnectPeer(int slot)
    {
        RemoteClientStatus& r = hubState.peerStatus.slot[slot];
        r.connected = 0;
        r.userId[0] = '\0';
    }
};

} // namespace kvo::app::test
