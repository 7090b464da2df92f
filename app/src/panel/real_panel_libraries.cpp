/*
 * Binds every call of the panel's library interface to one exported function of the feature
 * libraries, most of them one line that passes the arguments through in the same order. The
 * adapters do only small conversions: std::string to a C string pointer for the length of the
 * call, non-zero int results to bool, an empty id to a null pointer, and an index that picks among
 * three list functions. One instance, holding no state, lives as a function-local static behind
 * realPanelLibraries(), so every caller reaches the same object and no set-up order is needed.
 */
#include "panel/real_panel_libraries.h"

#include "kvoAcsry.h"
#include "kvoAudio.h"
#include "kvoComm.h"
#include "kvoMidi.h"
#include "kvoRemoteCon.h"
#include "kvoText.h"
#include "kvoVideo.h"
#include "kvoWboard.h"
#include "kvoWescort.h"

namespace kvo::app {
namespace {

// Has no fields: each override reads only its arguments and returns at once, so calls may come in
// any order.
class RealPanelLibraries final : public PanelLibraries {
public:
    void setExtendWindow(int source, KvoHWnd window) override { BvVideo_SetExtendhWnd(source, window); }
    void resetExtendWindow(int source) override { BvVideo_ResetExtendhWnd(source); }
    void audioSetWaveOutSwitch(int mute) override { BvAudio_SetWaveOutSwitch(mute); }
    void audioSetCapFlag(int s, int v) override { BvAudio_SetAudioCapFlag(s, v); }
    void audioShowSettingDialog(int s) override { BvAudio_ShowAudioSettingDialog(s); }
    int audioIsShowSettingDialog() override { return BvAudio_IsShowAudioSettingDialog(); }
    void audioGetVolume(double* s, double* m, double* t) override { BvAudio_GetVolume(s, m, t); }
    void audioSetVolumeCtrl(double s, double m) override { BvAudio_SetVolumeCtrl(s, m); }
    void audioSetSelectiveSendInfo(int s, int o) override { BvAudio_SetSelectiveSendInfo(s, o); }
    void audioSetRcvFirstData(int s, int o) override { BvAudio_SetRcvFirstData(s, o); }
    // c_str() stays valid only while the caller's string lives unchanged, which holds for the
    // whole call; the int result comes back as the library gives it.
    int audioSetRecord(int s, const std::string& b) override { return BvAudio_SetAudioRecord(s, b.c_str()); }
    void audioSetRecordStop(int s) override { BvAudio_SetAudioRecordStop(s); }
    int audioFileOpen(const std::string& b) override { return BvAudio_SaveAudioFileOpen(b.c_str()); }
    int audioFilePlay() override { return BvAudio_SaveAudioFilePlay(); }
    int audioFilePause() override { return BvAudio_SaveAudioFilePause(); }
    int audioFileStop() override { return BvAudio_SaveAudioFileStop(); }
    int audioFileClose() override { return BvAudio_SaveAudioFileClose(); }
    int videoGetInputType() override { return BvVideo_GetInputType(); }
    void videoSetInputType(int t) override { BvVideo_SetVideoInputType(t); }
    void videoResetVideo(int s) override { BvVideo_ResetVideo(s); }
    void videoResetVideoSize(int s) override { BvVideo_ResetVideoSize(s); }
    void videoSendSelfCharacter() override { BvVideo_SendSelfCharacter(); }
    int videoIsSelectedCharacter() override { return BvVideo_IsSelectedCharacter(); }
    void videoLoadSelfCharacter(const std::string& p) override { BvVideo_LoadSelfCharacter(p.c_str()); }
    void videoSetSelectiveSendInfo(int s, int o) override { BvVideo_SetSelectiveSendInfo(s, o); }
    int videoStartRecord(int s, const std::string& p) override { return BvVideo_StartRecord(s, p.c_str()); }
    void videoStopRecord(int s, int k) override { BvVideo_StopRecord(s, k); }
    bool videoGetSize(int source, int& w, int& h) override
    {
        // Both outputs are zeroed before the call, so a library that writes nothing leaves 0 in
        // them, not the caller's old values.
        w = 0;
        h = 0;
        // True needs a non-zero return and both sides above zero. For example, a non-zero return
        // with 320 by 0 still gives false, and w is left at 320 for the caller.
        return BvVideo_GetVideoSize(source, &w, &h, 0) != 0 && w > 0 && h > 0;
    }
    void videoSetLocalWindow(KvoHWnd w, int a, int b, int c, int d) override { BvVideo_SetLocVideohWnd(w, a, b, c, d); }
    void videoSetRemoteWindow(int s, KvoHWnd w, int a, int b, int c, int d) override
    {
        BvVideo_SetRmtVideohWnd(s, w, a, b, c, d);
    }
    int videoCreateCapWindow(KvoHWnd parent) override { return BvVideo_CreateCapVideoWindow(parent); }
    void videoConnectCapWindow(int a, int b) override { BvVideo_ConnectCapVideoWindow(a, b); }
    void videoSendScreenViewData(int a, int b, int c, int d) override { BvVideo_SendScreenViewData(a, b, c, d); }
    int videoIsExistConfigDialog() override { return BvVideo_IsExistConfigDialog(); }
    void videoSetVideoFormat() override { BvVideo_SetVideoFormat(); }
    void videoSetVideoSource() override { BvVideo_SetVideoSource(); }
    void videoSetFrame() override { BvVideo_SetFrame(); }
    void videoSetRecordTime() override { BvVideo_SetRecordTime(); }
    int videoOpenReplay(const std::string& p, KvoHWnd w, int a, int b, int c, int d) override
    {
        return BvVideo_OpenReplay(p.c_str(), w, a, b, c, d);
    }
    void videoPlayReplay() override { BvVideo_PlayReplay(); }
    void videoPauseReplay() override { BvVideo_PauseReplay(); }
    void videoStopReplay() override { BvVideo_StopReplay(); }
    void videoCloseReplay() override { BvVideo_CloseReplay(); }
    void videoDisplayCurrentFrame() override { BvVideo_DisplayCurrentFrame(); }
    void videoRedraw(int s) override { BvVideo_ReDrawVideoImage(s); }
    void videoAliasDisplay(KvoHWnd w, int s) override { BvVideo_UserAliasDisplay(w, s); }
    int commGetCurStatus() override { return BvComm_GetCurStatus(); }
    // The table is passed by address, so the library sees the caller's object as it stands at the
    // call.
    void commSetPeerStatus(const RemoteClientStatusTable& t) override { BvComm_SetRmtClntCnctStatus(&t); }
    void commDisconnectPeer(int s, int b) override { BvComm_RmtClntDisConnect(s, b); }
    void commNewUserConnected() override { BvComm_NewUserConnected(); }
    int commGetNetTrafficLevel(int s) override { return BvComm_GetNetTrafficLevel(s); }
    void commShowCommStatus(int s, int o) override { BvComm_ShowCommStatus(s, o); }
    int commIsShowCommStatus(int s) override { return BvComm_IsShowCommStatusDialogBox(s); }
    void commEnableAllWindow(int e) override { BvComm_EnableAllWindow(e); }
    // The 1 passed to each of the three show-list calls is fixed here and is not part of the
    // interface.
    void commShowTopRoomList() override { BvComm_ShowTopRoomList(1); }
    void commShowRoomList() override { BvComm_ShowRoomList(1); }
    void commShowUserList() override { BvComm_ShowUserList(1); }
    bool commListExists(int l) override
    {
        // 0 picks the top room list and 1 the sub-room list. Every other value, negatives
        // included, picks the user list. The panel's list buttons 10 to 12 use indexes 0 to 2, as
        // ButtonsEnableByStatusAndListWindows shows.
        return (l == 0 ? BvComm_IsExistTopRoomList() : l == 1 ? BvComm_IsExistSubRoomList() : BvComm_IsExistUserList()) != 0;
    }
    bool commListVisible(int l) override
    {
        // Makes the same choice by index as commListExists, but asks whether the list is shown,
        // not whether it exists.
        return (l == 0   ? BvComm_IsVisibleTopRoomList()
                : l == 1 ? BvComm_IsVisibleSubRoomList()
                         : BvComm_IsVisibleUserList()) != 0;
    }
    void commSetMaxCnctUsers(int c) override { BvComm_SetMaxCnctUsers(c); }
    void commSetMsgRejectStatus(int o) override { BvComm_SetMsgRejectStatus(o); }
    void commSetAwayStatus(int o) override { BvComm_SetAwayStatus(o); }
    void commSetInviteOnOff(int o) override { BvComm_SetInviteOnOff(o); }
    void commSetEnvAlarm() override { BvComm_SetEnvAlarm(); }
    void commCreateFriendList() override { BvComm_CreateFriendList(); }
    void commSetRefuseMessage() override { BvComm_SetRefuseMessage(); }
    void commSelfInfoRetrieve() override { BvComm_SelfInfoRetrive(); }
    void commSelfInfoUpdate() override { BvComm_SelfInfoUpdate(); }
    void commChangePassword() override { BvComm_ChangePassword(); }
    void commSetFirewall(int o) override { BvComm_SetFirewall(o); }
    void commSetWirelessLan(int o) override { BvComm_SetWirelessLan(o); }
    void commDisconnectAllClient() override { BvComm_DisConnectAllClient(); }
    void commResetConnectInfo() override { BvComm_ResetConnectInfo(); }
    // Both create calls pass two fixed zero arguments.
    void commCreateUserList() override { BvComm_CreateUserList(0, 0); }
    void commCreateRoomList() override { BvComm_CreateRoomList(0, 0); }
    void textSetSelectiveSendInfo(int s, int o) override { kvoText_SetSelectiveSendInfo(s, o); }
    void textSendMessage(int s, const std::string& t) override
    {
        // The byte count goes with the text, cast to int; the last argument is fixed at 0.
        kvoText_SendMessage(s, t.c_str(), static_cast<int>(t.size()), 0);
    }
    void textShowMessage(const std::string& t) override { kvoText_ShowMessage(t.c_str(), 0); }
    void textShowWindow() override { kvoText_ShowTextWindow(1); }
    bool textBoxExists() override { return kvoText_IsExistTextBox() != 0; }
    bool textBoxVisible() override { return kvoText_IsVisibleTextBox() != 0; }
    void textEnableAllWindow(int e) override { kvoText_EnableAllWindow(e); }
    void textDelete() override { kvoText_DeleteText(); }
    void boardSetSelectiveSendInfo(int s, int o) override { kvoClbrBoard_SetSelectiveSendInfo(s, o); }
    void boardCreate() override
    {
        // On every call, creation comes first and the page-info request follows; 64 is a fixed
        // argument that the interface does not expose.
        kvoClbrBoard_CreateClbrBoard(0, 0, 64);
        kvoClbrBoard_RequestPageInfo();
    }
    void boardNewUserConnected() override { kvoClbrBoard_NewUserConnected(); }
    void boardDelete() override { kvoClbrBoard_DeleteClbrBoard(); }
    void wescortSetSelectiveSendInfo(int s, int o) override { kvoWescort_SetSelectiveSendInfo(s, o); }
    void wescortCreate() override { kvoWescort_CreateWebescort(); }
    void wescortDelete() override { kvoWescort_DeleteWebescort(); }
    void acsryShowMailManager() override { BvAcsry_ShowMailManager(); }
    // An empty id goes out as a null pointer, never as an empty C string; the panel menu's mail
    // command reaches here with no id, recorded as acsryShowMailSendDlg() in the tests.
    void acsryShowMailSendDlg(const std::string& id) override { BvAcsry_ShowMailSendDlg(id.empty() ? nullptr : id.c_str()); }
    void acsryShowMessageSendDlg(const std::string& id) override
    {
        // Applies the same empty-to-null rule as the mail dialog.
        BvAcsry_ShowMessageSendDlg(id.empty() ? nullptr : id.c_str());
    }
    void acsrySetRejectMessage(int o) override { BvAcsry_SetRejectMessage(o); }
    void acsryShowFileSendDlg(int s) override { BvAcsry_ShowFileSendDlg(s); }
    void acsryShowFileSendPresentDlg(int s) override { BvAcsry_ShowFileSendPresentDlg(s); }
    void headConnect(KvoHWnd notify, int s) override { BvRmtCon_ConnectRmtControl(notify, s); }
    // The records pointer is passed on as given; the host supplies ten records, entry 0 its own
    // head.
    int headSendCommand(int head, CameraHeadRecord* records) override { return BvRmtCon_SendCommand(head, records); }
    void headSetLocalControlWnd(KvoHWnd window) override { BvRmtCon_SetLocRmtControlhWnd(window); }
    void videoSetRemoteControlWnd(int index, KvoHWnd window) override { BvVideo_SetRmtControlhWnd(index, window); }
    void headPeerDisconnected(int s) override { BvRmtCon_IsControlUserDisconnect(s); }
    void headChangeControllerPort() override { BvRmtCon_ChangeControllerPort(); }
    void midiCreateControl() override { BvMidi_CreateMIDIControl(); }
};

} // namespace

PanelLibraries& realPanelLibraries()
{
    // Built on the first call and returned by reference on every later call, so all callers share
    // one instance that lasts until program exit. The language constructs a local static only
    // once, even if first calls overlap.
    static RealPanelLibraries libraries;
    return libraries;
}

} // namespace kvo::app
