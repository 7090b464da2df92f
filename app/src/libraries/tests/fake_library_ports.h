/*
 * Tests use these fakes to drive code that takes a LibraryPorts bundle without the real libraries.
 * Each fake derives publicly from one port and privately from FakeCalls, so only the fake itself
 * can write to the list. Query calls answer from public fields that a test sets beforehand. A few
 * calls also change those fields, so later answers follow: createRoomList sets curStatus, and
 * setInputType stores the type. The list is held by reference throughout, so the vector must
 * outlive every fake built on it.
 */
#pragma once
// Recording fakes of the nine library ports, one per library: every call that acts is written to
// one call list as "<library><Call>(arguments)"; the answers are fields a test sets.
#include "libraries/library_ports.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kvo::app::test {

// The shared call list and its formatting.
class FakeCalls {
public:
    // Only a reference is kept. All fakes given the same vector append to it in the order their
    // calls happen.
    explicit FakeCalls(std::vector<std::string>& calls) : calls_(calls) {}
    // A call with no arguments still gets "()", so a test matches the whole text, e.g.
    // "commDisconnectAllClient()".
    void log(const char* name) { calls_.emplace_back(std::string(name) + "()"); }
    // The caller joins the arguments itself. For example, log("commDisconnectPeer", "2,1") records
    // "commDisconnectPeer(2,1)".
    void log(const char* name, const std::string& args) { calls_.emplace_back(std::string(name) + "(" + args + ")"); }
    static std::string n(int v) { return std::to_string(v); }
    // n2(3, -1) gives "3,-1".
    static std::string n2(int a, int b) { return std::to_string(a) + "," + std::to_string(b); }
    static std::string d(double v)
    {
        char text[32];
        // Three fixed decimals let doubles be compared as text: 0.5 becomes "0.500" and 0.25
        // becomes "0.250".
        std::snprintf(text, sizeof text, "%.3f", v);
        return text;
    }
    // Copies a text answer into the caller's buffer: 0 for none.
    static int copy(char* out, const std::string& text)
    {
        // An empty answer leaves out untouched and returns 0, so a test says "nothing" by leaving
        // the field empty.
        if (text.empty())
            return 0;
        // The caller's buffer must hold the text plus its terminator.
        std::strcpy(out, text.c_str());
        return 1;
    }

private:
    std::vector<std::string>& calls_;
};

class FakeComm : public CommPort, private FakeCalls {
public:
    explicit FakeComm(std::vector<std::string>& calls) : FakeCalls(calls) {}
    // These are the answers each call gives until a test changes them. curStatus starts at 2 and
    // only createRoomList moves it, to 1.
    int loginResult = 0, initDataResult = 0, upgradeFiles = 0, enterRoomResult = 1, captain = 0;
    int curStatus = 2, trafficLevel = 0, commStatusShown = 0;
    // Indexed by the list number passed to listExists and listVisible; three lists are held, 0 to
    // 2.
    bool listExisting[3] = {false, false, false};
    bool listShown[3] = {false, false, false};
    std::string blockRequester, selectedUser, friendLogin, friendLogout, friendListen, friendAlarm;
    // Copied out by getBusyUserInfo and getCurrentRoomName when no other value is set.
    std::string busyId = "kim", busyAlias = "Kim", topRoom = "Lobby", room = "Tea room";
    bool fillRoomNamesWhole = false; // write 4096 bytes without a terminator
    int loginMessage = 1, loginAudio = 0;
    std::string announcement;
    // A copy of the last table given to setPeerStatus, readable after the call.
    RemoteClientStatusTable sentTable{};

    int loginToServer(const std::string& a, const std::string& u, const std::string& p, const std::string& al) override
    {
        // All four arguments, password included, are logged comma-joined, so a test checks exactly
        // what was sent.
        log("commLoginToServer", a + "," + u + "," + p + "," + al);
        return loginResult;
    }
    int getInitData(const std::string& a, const std::string& u, const std::string&) override
    {
        // The third argument is unnamed and not logged, so the entry holds only address and user.
        log("commGetInitData", a + "," + u);
        return initDataResult;
    }
    // Answers whatever the test stored in loginFailure, which is empty unless set.
    std::string loginFailureText() override { return loginFailure; }
    std::string loginFailure;
    int userRegister(const std::string& a, const std::string& u) override
    {
        log("commUserRegister", a + "," + u);
        return 1;
    }
    int getAnnounceInfo(char* buffer) override
    {
        // With no announcement, the buffer is left as given and 0 is returned.
        if (announcement.empty())
            return 0;
        // At most 4096 bytes are copied and no terminator is added, so where the text ends depends
        // on what the buffer already held.
        std::memcpy(buffer, announcement.data(), std::min<std::size_t>(announcement.size(), 4096));
        return 1;
    }
    int getUpgradeFileCount() override { return upgradeFiles; }
    // Always empty, whatever getUpgradeFileCount answers.
    std::vector<std::string> newVersionList() override { return {}; }
    // Each count and entry asked of the list is logged, as each is a request to the server.
    ServerListSource serverList() override
    {
        log("commServerList");
        // Both callbacks capture this and read servers when they are called, not when serverList
        // was called. The source must therefore not outlive the fake.
        return {[this] {
                    log("commServerListCount");
                    return static_cast<int>(servers.size());
                },
                [this](int i, std::string& name, std::string& address) {
                    log("commServerListEntry", n(i));
                    // The index is logged before the range check. With two servers, index 2
                    // records "commServerListEntry(2)" and returns false, leaving name and address
                    // untouched.
                    if (i < 0 || static_cast<std::size_t>(i) >= servers.size())
                        return false;
                    name = servers[static_cast<std::size_t>(i)].first;
                    address = servers[static_cast<std::size_t>(i)].second;
                    return true;
                }};
    }
    // Name first, then address, in the order the list reports them.
    std::vector<std::pair<std::string, std::string>> servers; // name, address
    int getCurStatus() override { return curStatus; }
    // The table argument is ignored; only the call is logged.
    void renewPeerStatus(RemoteClientStatusTable*) override { log("commRenewPeerStatus"); }
    void setPeerStatus(const RemoteClientStatusTable& t) override
    {
        log("commSetPeerStatus");
        sentTable = t;
    }
    void createTopRoomList() override { log("commCreateTopRoomList"); }
    void deleteTopRoomList() override { log("commDeleteTopRoomList"); }
    // As the community does: creating the room list brings the status back to the lists.
    void createRoomList() override
    {
        log("commCreateRoomList");
        curStatus = 1;
    }
    void deleteRoomList() override { log("commDeleteRoomList"); }
    void createUserList() override { log("commCreateUserList"); }
    void deleteUserList() override { log("commDeleteUserList"); }
    void createFriendList() override { log("commCreateFriendList"); }
    bool listExists(int l) override { return listExisting[l]; }
    bool listVisible(int l) override { return listShown[l]; }
    void showTopRoomList(int s) override { log("commShowTopRoomList", n(s)); }
    void showRoomList(int s) override { log("commShowRoomList", n(s)); }
    void showUserList(int s) override { log("commShowUserList", n(s)); }
    void showFriendList(int s) override { log("commShowFriendList", n(s)); }
    void enableAllWindow(int e) override { log("commEnableAllWindow", n(e)); }
    void disconnectAllClient() override { log("commDisconnectAllClient"); }
    void disconnectPeer(int s, int b) override { log("commDisconnectPeer", n2(s, b)); }
    void newUserConnected() override { log("commNewUserConnected"); }
    void resetConnectInfo() override { log("commResetConnectInfo"); }
    void changeCaptain() override { log("commChangeCaptain"); }
    void disconnectFromServer() override { log("commDisconnectFromServer"); }
    int enterSubRoom(int by) override
    {
        // Logs what was passed, then answers enterRoomResult whatever it was.
        log("commEnterSubRoom", n(by));
        return enterRoomResult;
    }
    int isCaptain() override { return captain; }
    void getCurrentRoomName(char* top, char* roomOut) override
    {
        // Fills both 4096-byte buffers with 'T' and 'R' and writes no terminator, so a test sees
        // how the reader handles such names.
        if (fillRoomNamesWhole) {
            std::memset(top, 'T', 4096);
            std::memset(roomOut, 'R', 4096);
            return;
        }
        // Otherwise copies topRoom and room with their terminators.
        std::strcpy(top, topRoom.c_str());
        std::strcpy(roomOut, room.c_str());
    }
    // The index is ignored: every slot answers the same busyId and busyAlias.
    void getBusyUserInfo(int, char* id, char* alias) override
    {
        std::strcpy(id, busyId.c_str());
        std::strcpy(alias, busyAlias.c_str());
    }
    int getBlockCnctRequesterID(char* id) override { return copy(id, blockRequester); }
    // id becomes the logged argument, so it must point at a zero-terminated text.
    void blockCnctRequest(const char* id) override { log("commBlockCnctRequest", id); }
    int getSelectedUserID(char* id) override { return copy(id, selectedUser); }
    int getFriendListenFile(char* name) override { return copy(name, friendListen); }
    int getAlarmFriendLogin(int index, char* id) override
    {
        // The index is logged even when friendLogin is empty, and the same friendLogin answers
        // every index.
        log("commGetAlarmFriendLogin", n(index));
        return copy(id, friendLogin);
    }
    int getAlarmFriendLogout(char* id) override { return copy(id, friendLogout); }
    int isFriendLoginMessage() override { return loginMessage; }
    int isFriendLoginAudio() override { return loginAudio; }
    // The result of copy is dropped; with friendAlarm empty, path keeps whatever it held.
    void getFriendAlarmFile(char* path) override { copy(path, friendAlarm); }
    // The argument is ignored, so every call answers the same trafficLevel.
    int getNetTrafficLevel(int) override { return trafficLevel; }
    void showCommStatus(int s, int o) override { log("commShowCommStatus", n2(s, o)); }
    int isShowCommStatus(int) override { return commStatusShown; }
    void setFirewall(int o) override { log("commSetFirewall", n(o)); }
    void setWirelessLan(int o) override { log("commSetWirelessLan", n(o)); }
    void setMaxCnctUsers(int c) override { log("commSetMaxCnctUsers", n(c)); }
    void sendUserStatusInfo(int c, int a) override { log("commSendUserStatusInfo", n2(c, a)); }
    void sendAlarmOnOff() override { log("commSendAlarmOnOff"); }
    void setInviteOnOff(int o) override { log("commSetInviteOnOff", n(o)); }
    void setMsgRejectStatus(int o) override { log("commSetMsgRejectStatus", n(o)); }
    void setAwayStatus(int o) override { log("commSetAwayStatus", n(o)); }
    void setEnvAlarm() override { log("commSetEnvAlarm"); }
    void setRefuseMessage() override { log("commSetRefuseMessage"); }
    void selfInfoRetrieve() override { log("commSelfInfoRetrieve"); }
    void selfInfoUpdate() override { log("commSelfInfoUpdate"); }
    void changePassword() override { log("commChangePassword"); }
    void getMailCount() override { log("commGetMailCount"); }
};

class FakeAudio : public AudioPort, private FakeCalls {
public:
    explicit FakeAudio(std::vector<std::string>& calls) : FakeCalls(calls) {}
    int settingDialog = 0;
    // Read by getVolume only. setVolume does not change them, so a test reads the same values
    // after a set.
    double speaker = 0.5, mic = 0.25, threshold = -30;
    std::string errorText = "No sound card";

    // Always writes, even when errorText is empty, in which case text holds just a terminator.
    void getLastErrorMessage(char* text) override { std::strcpy(text, errorText.c_str()); }
    void playSoundFile(const std::string& path) override { log("audioPlaySoundFile", path); }
    void setVolume(double w, double m, double t) override
    {
        // Speaker and mic are logged as truncated whole percents, and the threshold is truncated
        // to an int. For example, (0.5, 0.257, -30.9) records "audioSetVolume(50,25,-30)".
        log("audioSetVolume", n(int(w * 100)) + "," + n(int(m * 100)) + "," + n(int(t)));
    }
    void getVolume(double* s, double* m, double* t) override
    {
        *s = speaker;
        *m = mic;
        *t = threshold;
    }
    // Unlike setVolume, keeps three decimals: (0.5, 0.25) records
    // "audioSetVolumeCtrl(0.500,0.250)".
    void setVolumeCtrl(double s, double m) override { log("audioSetVolumeCtrl", d(s) + "," + d(m)); }
    void setWaveOutSwitch(int mute) override { log("audioSetWaveOutSwitch", n(mute)); }
    void setCapFlag(int s, int v) override { log("audioSetCapFlag", n2(s, v)); }
    void showSettingDialog(int s) override { log("audioShowSettingDialog", n(s)); }
    int isShowSettingDialog() override { return settingDialog; }
    void setSelectiveSendInfo(int s, int o) override { log("audioSetSelectiveSendInfo", n2(s, o)); }
    void setRcvFirstData(int s, int o) override { log("audioSetRcvFirstData", n2(s, o)); }
    // Answers 1 whatever the arguments, as fileOpen and the file play calls below also do.
    int setRecord(int s, const std::string& b) override
    {
        log("audioSetRecord", n(s) + "," + b);
        return 1;
    }
    void setRecordStop(int s) override { log("audioSetRecordStop", n(s)); }
    int fileOpen(const std::string& b) override
    {
        log("audioFileOpen", b);
        return 1;
    }
    // The comma operator logs first, then yields 1.
    int filePlay() override { return log("audioFilePlay"), 1; }
    int filePause() override { return log("audioFilePause"), 1; }
    int fileStop() override { return log("audioFileStop"), 1; }
    int fileClose() override { return log("audioFileClose"), 1; }
};

class FakeVideo : public VideoPort, private FakeCalls {
public:
    explicit FakeVideo(std::vector<std::string>& calls) : FakeCalls(calls) {}
    // These are the answers to isExistVideoDriver, getInputType, isSelectedCharacter, startRecord
    // and openReplay until a test changes them.
    int driver = 1, inputType = 0, selectedCharacter = 0, startRecordResult = 0, openReplayResult = 1;
    int configDialog = 0;
    // Both start at 0, so getSize fails until a test sets both above zero.
    int width = 0, height = 0;

    int isExistVideoDriver() override { return driver; }
    void setVideoSend(int on) override { log("videoSetVideoSend", n(on)); }
    // Only the slot is logged; the window handle is not.
    void setExtendWindow(int s, KvoHWnd) override { log("videoSetExtendWindow", n(s)); }
    void resetExtendWindow(int s) override { log("videoResetExtendWindow", n(s)); }
    int getInputType() override { return inputType; }
    void setInputType(int t) override
    {
        log("videoSetInputType", n(t));
        // Stored, so the next getInputType answers the type just set.
        inputType = t;
    }
    void resetVideo(int s) override { log("videoResetVideo", n(s)); }
    void resetVideoSize(int s) override { log("videoResetVideoSize", n(s)); }
    void sendSelfCharacter() override { log("videoSendSelfCharacter"); }
    int isSelectedCharacter() override { return selectedCharacter; }
    void loadSelfCharacter(const std::string& p) override { log("videoLoadSelfCharacter", p); }
    void setSelectiveSendInfo(int s, int o) override { log("videoSetSelectiveSendInfo", n2(s, o)); }
    int startRecord(int s, const std::string& p) override
    {
        log("videoStartRecord", n(s) + "," + p);
        return startRecordResult;
    }
    void stopRecord(int s, int k) override { log("videoStopRecord", n2(s, k)); }
    bool getSize(int, int& w, int& h) override
    {
        w = width;
        h = height;
        // Both sides are written out even on failure. Width 640 and height 0 give w 640, h 0 and
        // false.
        return w > 0 && h > 0;
    }
    void setLocalWindow(KvoHWnd, int a, int b, int c, int e) override
    {
        // The four numbers are logged in order; the handle is left out.
        log("videoSetLocalWindow", n2(a, b) + "," + n2(c, e));
    }
    void setRemoteWindow(int s, KvoHWnd, int a, int b, int c, int e) override
    {
        log("videoSetRemoteWindow", n(s) + "," + n2(a, b) + "," + n2(c, e));
    }
    void setRemoteControlWnd(int index, KvoHWnd window) override
    {
        // Only whether a window was given is logged. Index 1 with a handle that tests false
        // records "videoSetRemoteControlWnd(1 none)".
        log("videoSetRemoteControlWnd", n(index) + (window ? " window" : " none"));
    }
    int createCapWindow(KvoHWnd) override { return log("videoCreateCapWindow"), 1; }
    void connectCapWindow(int a, int b) override { log("videoConnectCapWindow", n2(a, b)); }
    void sendScreenViewData(int a, int b, int c, int e) override
    {
        log("videoSendScreenViewData", n2(a, b) + "," + n2(c, e));
    }
    int isExistConfigDialog() override { return configDialog; }
    void setVideoFormat() override { log("videoSetVideoFormat"); }
    void setVideoSource() override { log("videoSetVideoSource"); }
    void setFrame() override { log("videoSetFrame"); }
    void setRecordTime() override { log("videoSetRecordTime"); }
    int openReplay(const std::string& p, KvoHWnd, int a, int b, int c, int e) override
    {
        // The path comes first, then the four numbers; the handle is not logged.
        log("videoOpenReplay", p + "," + n2(a, b) + "," + n2(c, e));
        return openReplayResult;
    }
    void playReplay() override { log("videoPlayReplay"); }
    void pauseReplay() override { log("videoPauseReplay"); }
    void stopReplay() override { log("videoStopReplay"); }
    void closeReplay() override { log("videoCloseReplay"); }
    void displayCurrentFrame() override { log("videoDisplayCurrentFrame"); }
    void redraw(int s) override { log("videoRedraw", n(s)); }
    void aliasDisplay(KvoHWnd, int s) override { log("videoAliasDisplay", n(s)); }
};

class FakeText : public TextPort, private FakeCalls {
public:
    explicit FakeText(std::vector<std::string>& calls) : FakeCalls(calls) {}
    // Answers to boxExists and boxVisible. create, deleteText and showWindow only log and leave
    // these as set.
    bool exists = false, visible = false;
    std::string sound, url;
    std::string roomInfoTop, roomInfoRoom;

    void create() override { log("textCreate"); }
    void clear() override { log("textClear"); }
    void deleteText() override { log("textDelete"); }
    bool boxExists() override { return exists; }
    bool boxVisible() override { return visible; }
    void showWindow(int s) override { log("textShowWindow", n(s)); }
    void enableAllWindow(int e) override { log("textEnableAllWindow", n(e)); }
    void showMessage(const std::string& t) override { log("textShowMessage", t); }
    void sendMessage(int s, const std::string& t) override { log("textSendMessage", n(s) + "," + t); }
    void setRoomInfo(const char* names) override
    {
        // names is read as two 260-byte fields, the first into roomInfoTop and the one at offset
        // 260 into roomInfoRoom. Each is cut at its first zero or at 260 bytes, so the caller must
        // pass at least 520 readable bytes.
        roomInfoTop = std::string(names, strnlen(names, 260));
        roomInfoRoom = std::string(names + 260, strnlen(names + 260, 260));
        // Logged without arguments; a test reads the two fields instead.
        log("textSetRoomInfo");
    }
    void showCurPosition(const std::string& t) override { log("textShowCurPosition", t); }
    void setAudioSendType(int t) override { log("textSetAudioSendType", n(t)); }
    void setSelectiveSendInfo(int s, int o) override { log("textSetSelectiveSendInfo", n2(s, o)); }
    // Empty sound or url gives 0 and leaves the buffer untouched.
    int getSoundPlayName(char* path) override { return copy(path, sound); }
    int getURL(char* out) override { return copy(out, url); }
};

class FakeBoard : public BoardPort, private FakeCalls {
public:
    explicit FakeBoard(std::vector<std::string>& calls) : FakeCalls(calls) {}
    void create() override { log("boardCreate"); }
    void deleteBoard() override { log("boardDelete"); }
    void setOwner(int o) override { log("boardSetOwner", n(o)); }
    void setTray(int t) override { log("boardSetTray", n(t)); }
    void setSelectiveSendInfo(int s, int o) override { log("boardSetSelectiveSendInfo", n2(s, o)); }
    // Only the slot number is logged.
    void newUserConnected(int slot) override { log("boardNewUserConnected", n(slot)); }
};

class FakeWescort : public WescortPort, private FakeCalls {
public:
    explicit FakeWescort(std::vector<std::string>& calls) : FakeCalls(calls) {}
    void create() override { log("wescortCreate"); }
    void deleteWescort() override { log("wescortDelete"); }
    void setCtrlMngr(int m) override { log("wescortSetCtrlMngr", n(m)); }
    void setTray(int t) override { log("wescortSetTray", n(t)); }
    void setSelectiveSendInfo(int s, int o) override { log("wescortSetSelectiveSendInfo", n2(s, o)); }
};

class FakeAcsry : public AcsryPort, private FakeCalls {
public:
    explicit FakeAcsry(std::vector<std::string>& calls) : FakeCalls(calls) {}
    void showMailManager() override { log("acsryShowMailManager"); }
    // A null id is logged as empty, so null and "" both record "acsryShowMailSendDlg()".
    void showMailSendDlg(const char* id) override { log("acsryShowMailSendDlg", id ? id : ""); }
    void showMessageSendDlg(const char* id) override { log("acsryShowMessageSendDlg", id ? id : ""); }
    void setRejectMessage(int o) override { log("acsrySetRejectMessage", n(o)); }
    void showFileSendDlg(int s) override { log("acsryShowFileSendDlg", n(s)); }
    void showFileSendPresentDlg(int s) override { log("acsryShowFileSendPresentDlg", n(s)); }
};

class FakeHead : public HeadPort, private FakeCalls {
public:
    explicit FakeHead(std::vector<std::string>& calls) : FakeCalls(calls) {}
    void connect(KvoHWnd, int s) override { log("headConnect", n(s)); }
    int sendCommand(int head, CameraHeadRecord*) override
    {
        // The record pointer is not read; the head number is logged and 1 answered.
        log("headSendCommand", n(head));
        return 1;
    }
    // An empty argument gives "headSetLocalControlWnd()", the same text as log without arguments.
    void setLocalControlWnd(KvoHWnd) override { log("headSetLocalControlWnd", ""); }
    void peerDisconnected(int s) override { log("headPeerDisconnected", n(s)); }
    void changeControllerPort() override { log("headChangeControllerPort"); }
};

class FakeMidi : public MidiPort, private FakeCalls {
public:
    explicit FakeMidi(std::vector<std::string>& calls) : FakeCalls(calls) {}
    void createControl() override { log("midiCreateControl"); }
};

// The nine fakes over one call list: their own, or one a test shares with other fakes.
class FakeLibraryPorts {
public:
    // Delegates, so the default case binds calls to ownCalls_.
    FakeLibraryPorts() : FakeLibraryPorts(ownCalls_) {}
    // The shared vector must outlive this object; ownCalls_ then stays empty and unused.
    explicit FakeLibraryPorts(std::vector<std::string>& sharedCalls) : calls(sharedCalls) {}
    // Deleted, because every reference in a copy would still name the source's list.
    FakeLibraryPorts(const FakeLibraryPorts&) = delete;
    FakeLibraryPorts& operator=(const FakeLibraryPorts&) = delete;

private:
    // Declared first, so it is constructed before, and destroyed after, every fake that refers to
    // it.
    std::vector<std::string> ownCalls_;

public:
    // Declared before the fakes because their initializers below read it, and members are
    // initialized in declaration order.
    std::vector<std::string>& calls;
    FakeComm comm{calls};
    FakeAudio audio{calls};
    FakeVideo video{calls};
    FakeText text{calls};
    FakeBoard board{calls};
    FakeWescort wescort{calls};
    FakeAcsry acsry{calls};
    FakeHead head{calls};
    FakeMidi midi{calls};

    // Hands all nine fakes to code under test. The conversion below lets this object be passed
    // wherever a LibraryPorts is taken.
    LibraryPorts ports() { return {comm, audio, video, text, board, wescort, acsry, head, midi}; }
    operator LibraryPorts() { return ports(); }

    // Matches a whole entry, arguments included: "commCreateRoomList" does not match the logged
    // "commCreateRoomList()".
    bool called(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    // The calls whose name starts with prefix, in order.
    std::vector<std::string> callsOf(const std::string& prefix) const
    {
        // rfind from position 0 only matches at the start, so this is a prefix test. "comm"
        // returns every community call, and "commShow" returns the four list shows plus
        // commShowCommStatus.
        std::vector<std::string> out;
        for (const std::string& c : calls)
            if (c.rfind(prefix, 0) == 0)
                out.push_back(c);
        return out;
    }
};

} // namespace kvo::app::test
