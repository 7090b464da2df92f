// The main panel's, the panes' and the player's logic against recording fakes of the libraries
// and the hub.
#include "panel/tests/panel_fakes.h"
#include "player/replay_logic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kvo::app {
namespace {

using test::FakePanelHost;
using test::FakeLibraryPorts;

// Records each request from the panel as a string in events, in call order, so tests can compare
// whole sequences such as disable, dialog, enable. Dialog answers come from the public fields:
// viewTypeAnswer, whose default of -1 means Cancel, and greetingOk together with greetingTyped.
// dialogs keeps one open flag per camera control dialog at indexes 0 to 9: toggle flips it, close
// clears it and exists reads it.
class FakePanelUi final : public PanelUi {
public:
    std::vector<std::string> events;
    int viewTypeAnswer = -1;
    bool greetingOk = false;
    std::string greetingTyped;
    std::array<bool, 10> dialogs{};
    void enablePanel(bool e) override { events.push_back(e ? "enable" : "disable"); }
    void refresh() override {}
    bool runGreetingDialog(std::string& g) override
    {
        // The greeting is recorded as it arrives, before any change, so an event of just
        // "greeting:" shows that the stored greeting was empty.
        events.push_back("greeting:" + g);
        // Only OK overwrites the caller's string; Cancel leaves it as it was passed in.
        if (greetingOk)
            g = greetingTyped;
        return greetingOk;
    }
    // The comma operator records the event and then answers Cancel, so no test here changes the
    // network settings through this dialog.
    bool runNetworkDialog(UserSettingsRecord&) override { return events.push_back("network"), false; }
    int runViewTypeDialog(int current) override
    {
        // Records the layout passed as current; with the host's default layout this reads
        // viewtype:2.
        events.push_back("viewtype:" + std::to_string(current));
        return viewTypeAnswer;
    }
    void showAbout() override { events.push_back("about"); }
    void openRecordingPlayer() override { events.push_back("player"); }
    void openCharacterDialog() override { events.push_back("character"); }
    void toggleLocalEnlarge() override {}
    bool localFloatingOpen() override { return false; }
    void toggleCameraControlDialog(int i) override { dialogs[static_cast<std::size_t>(i)] = !dialogs[static_cast<std::size_t>(i)]; }
    void closeCameraControlDialog(int i) override { dialogs[static_cast<std::size_t>(i)] = false; }
    bool cameraControlDialogExists(int i) override { return dialogs[static_cast<std::size_t>(i)]; }
    void applyLayout(int layout) override { events.push_back("layout:" + std::to_string(layout)); }
    void closeHub() override { events.push_back("closeHub"); }
};

// askRecordingPath remembers what it was asked and returns answer, where an empty answer stands
// for a cancelled save dialog. floatingClosed counts the closeFloating calls.
class FakePaneUi final : public RemotePaneUi {
public:
    std::string answer;
    std::string askedFolder, askedName;
    int floatingClosed = 0;
    std::string askRecordingPath(const std::string& folder, const std::string& name) override
    {
        askedFolder = folder;
        askedName = name;
        return answer;
    }
    void closeFloating() override { ++floatingClosed; }
    bool floatingOpen() override { return false; }
    void invalidate() override {}
    void refresh() override {}
};

// tm_year counts from 1900 and tm_mon from 0, so 11 is the twelfth month. These fields give the
// stamps that the recording-name and enter/leave expectations below contain, whatever the real
// clock says.
std::tm fixedTime()
{
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 2;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
}

// Members are built in declaration order, so libs and host exist before panel takes them in its
// initialiser; panel has to stay the last member.
class PanelLogicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel.setUi(&ui);
        // Every pane gets the fixed clock, so each enter, leave and recording name is stamped the
        // same way.
        for (int slot = 0; slot < kRemotePaneCount; ++slot)
            panel.pane(slot).setClock(fixedTime);
        // Only pane 1 gets a pane UI, so the tests that record or close a floating window use slot
        // 1.
        panel.pane(1).setUi(&paneUi);
    }
    // The peer enters slot and the hub refreshes the panes.
    void enter(int slot, const char* id)
    {
        // The host's status table changes first; the panes see the change only through the refresh
        // that follows.
        host.connectPeer(slot, id);
        panel.RefreshRemotePanes();
    }
    void leave(int slot)
    {
        host.disconnectPeer(slot);
        panel.RefreshRemotePanes();
    }
    // Reads the panel's own send-side flag k for the slot, at the index kvoStatusSendFlag gives.
    // The peer-side flags, set with kvoStatusPeerFlag, are separate.
    int ownFlag(int slot, int k) { return host.hubState.peerStatus.slot[slot].flags[kvoStatusSendFlag(k)]; }

    FakeLibraryPorts libs;
    FakePanelHost host;
    FakePanelUi ui;
    FakePaneUi paneUi;
    PanelLogic panel{libs, host};
};

std::vector<std::string> fiveSelective(int slot, int on)
{
    // Builds the five expected calls in the order audio, video, text, board, Webescort; for slot 1
    // and on 1 the first is audioSetSelectiveSendInfo(1,1). Comparing the result with == makes the
    // order part of the check.
    const std::string args = "(" + std::to_string(slot) + "," + std::to_string(on) + ")";
    return {"audioSetSelectiveSendInfo" + args, "videoSetSelectiveSendInfo" + args, "textSetSelectiveSendInfo" + args,
            "boardSetSelectiveSendInfo" + args, "wescortSetSelectiveSendInfo" + args};
}

std::vector<std::string> selectiveCalls(const FakeLibraryPorts& libs)
{
    // Keeps only the selective-send calls, so other calls in between do not disturb the ordered
    // comparison.
    std::vector<std::string> out;
    for (const std::string& c : libs.calls)
        if (c.find("SetSelectiveSendInfo") != std::string::npos)
            out.push_back(c);
    return out;
}

TEST_F(PanelLogicTest, WhisperReachesTheFiveLibrariesInOrderAndSteersTheTalkToFlags)
{
    host.hubState.audioSendType = 0; // free talk: everybody may be talked to
    enter(1, "anna");
    enter(3, "bert");
    // Clears the calls made on entering, so the comparison sees only what the toggle sends.
    libs.calls.clear();

    panel.pane(1).ToggleWhisper();
    EXPECT_EQ(selectiveCalls(libs), fiveSelective(1, 1));
    // Send-side flag 15 of the whispered slot is set in the host's table.
    EXPECT_EQ(ownFlag(1, 15), 1);
    EXPECT_TRUE(panel.AnyWhisper());
    // Only the whispered slot is talked to while someone is whispered to.
    EXPECT_EQ(libs.comm.sentTable.slot[1].flags[kvoStatusSendFlag(14)], 1);
    EXPECT_EQ(libs.comm.sentTable.slot[3].flags[kvoStatusSendFlag(14)], 0);
    EXPECT_EQ(panel.pane(1).button(3).bitmap, 176);
    EXPECT_EQ(panel.pane(1).button(3).tooltip, "Stop to Whisper");

    libs.calls.clear();
    panel.pane(1).ToggleWhisper();
    // Ending the whisper sends the same five calls with 0, and slot 3 may be talked to again.
    EXPECT_EQ(selectiveCalls(libs), fiveSelective(1, 0));
    EXPECT_EQ(libs.comm.sentTable.slot[3].flags[kvoStatusSendFlag(14)], 1);
    EXPECT_EQ(panel.pane(1).button(3).tooltip, "Start to Whisper");
}

TEST_F(PanelLogicTest, WhisperEndsInEveryLibraryWhenThePeerLeavesAndWhenANewPeerTakesTheSlot)
{
    enter(1, "anna");
    panel.pane(1).ToggleWhisper();
    libs.calls.clear();
    // Leaving ends the whisper in all five libraries with the slot's off calls, and clears both
    // the pane's whisper state and send-side flag 15.
    leave(1);
    EXPECT_EQ(selectiveCalls(libs), fiveSelective(1, 0));
    EXPECT_FALSE(panel.pane(1).whisper());
    EXPECT_EQ(ownFlag(1, 15), 0);

    libs.calls.clear();
    // A new peer in the same slot gets the off calls again, so no whisper carries over to it.
    enter(1, "carl");
    EXPECT_EQ(selectiveCalls(libs), fiveSelective(1, 0));
    EXPECT_FALSE(panel.AnyWhisper());
}

TEST_F(PanelLogicTest, ANewPeerIsGreetedInItsOwnSlotOnly)
{
    // snprintf bounds the copy by the greeting buffer and always ends it with a terminator.
    std::snprintf(host.settings.greeting, sizeof host.settings.greeting, "%s", "hello there");
    // Input type 2 is the one SelectCharacter sets once a character is chosen; here it makes the
    // newcomer receive the own character.
    libs.video.inputType = 2;
    // With message rejection on, handling the newcomer sets reject flag 16 for every slot, slot 0
    // included.
    host.hubState.rejectMessage = 1;
    enter(4, "dora");
    EXPECT_TRUE(libs.called("textSendMessage(4,hello there)"));
    // Exactly one send: only the new peer's own slot is greeted.
    EXPECT_EQ(libs.callsOf("textSendMessage").size(), 1u);
    EXPECT_TRUE(libs.called("videoSendSelfCharacter()"));
    EXPECT_TRUE(libs.called("textShowMessage(dora : enter..[2026-12-13 02:05:09])"));
    EXPECT_TRUE(libs.called("commNewUserConnected()"));
    EXPECT_TRUE(libs.called("boardNewUserConnected(4)")) << "the board is offered to the slot that connected";
    // The host resets the head record for slot 4, which it keeps as entry 5.
    EXPECT_EQ(host.headResets, std::vector<int>{4});
    EXPECT_EQ(ownFlag(0, 16), 1) << "the reject flag goes to every slot";
    EXPECT_EQ(ownFlag(4, 3), 1);
    EXPECT_TRUE(panel.pane(4).connected());
    EXPECT_TRUE(panel.pane(4).buttonsEnabled());
    EXPECT_TRUE(panel.pane(4).timerActive(kTrafficTimer));
    EXPECT_EQ(panel.pane(4).peerUserId(), "dora");

    // The same state seen again changes nothing.
    libs.calls.clear();
    panel.RefreshRemotePanes();
    EXPECT_TRUE(libs.callsOf("textShowMessage").empty());
}

TEST_F(PanelLogicTest, AnEmptyGreetingSendsNoChatRecord)
{
    // The host's settings start zero-initialised, so the greeting is empty and nothing is sent.
    enter(0, "erik");
    EXPECT_TRUE(libs.callsOf("textSendMessage").empty());
}

TEST_F(PanelLogicTest, APeerThatConnectsOutsideARoomIsDisconnectedWithoutBlocking)
{
    // Status 1 is the top room, not a room, so the entering peer is disconnected and no enter
    // message is shown. The second argument here is 0, while the pane's Disconnect command sends
    // 1.
    libs.comm.curStatus = 1;
    enter(2, "fred");
    EXPECT_TRUE(libs.called("commDisconnectPeer(2,0)"));
    EXPECT_TRUE(libs.callsOf("textShowMessage").empty());
}

TEST_F(PanelLogicTest, APeerLeavingWhileRecordedEndsBothRecordingsAndClearsThePane)
{
    enter(1, "gina");
    // 0 counts as a successful start here; the -1 in the next test is a refusal.
    libs.video.startRecordResult = 0;
    paneUi.answer = "/rec/gina_take.bvv";
    // The save path is asked through pane 1's UI. Video is given the path as answered, and audio
    // the same path without .bvv.
    panel.pane(1).ToggleRecording();
    ASSERT_TRUE(panel.pane(1).recording());
    EXPECT_TRUE(libs.called("videoStartRecord(1,/rec/gina_take.bvv)"));
    EXPECT_TRUE(libs.called("audioSetRecord(1,/rec/gina_take)"));
    // The suggested name is the peer id followed by the fixed stamp.
    EXPECT_EQ(paneUi.askedName, "gina_20261213_020509");

    libs.calls.clear();
    leave(1);
    // Leaving stops both recordings; the video stop gets 1 as its second argument.
    EXPECT_TRUE(libs.called("videoStopRecord(1,1)"));
    EXPECT_TRUE(libs.called("audioSetRecordStop(1)"));
    EXPECT_TRUE(libs.called("textShowMessage(gina : leave..[2026-12-13 02:05:09])"));
    EXPECT_TRUE(libs.called("videoResetVideo(1)"));
    EXPECT_TRUE(libs.called("headPeerDisconnected(1)"));
    EXPECT_TRUE(libs.called("commShowCommStatus(1,0)"));
    EXPECT_FALSE(panel.pane(1).recording());
    EXPECT_TRUE(panel.pane(1).peerUserId().empty());
    // Buttons 0 and 4 return to the looks of an empty slot; 179 on button 4 is also what a refused
    // start leaves, as the next test shows.
    EXPECT_EQ(panel.pane(1).button(0).bitmap, 170);
    EXPECT_EQ(panel.pane(1).button(4).bitmap, 179);
    EXPECT_FALSE(panel.pane(1).buttonsEnabled());
    EXPECT_FALSE(panel.pane(1).timerActive(kTrafficTimer));
    // The repaint timer keeps running for the empty pane, while the traffic timer stops.
    EXPECT_TRUE(panel.pane(1).timerActive(kRepaintTimer));
    EXPECT_EQ(paneUi.floatingClosed, 1);
}

TEST_F(PanelLogicTest, ARefusedOrCancelledRecordingStartsNothing)
{
    enter(1, "hugo");
    // An empty answer acts as Cancel: no library is called.
    paneUi.answer = "";
    panel.pane(1).ToggleRecording();
    EXPECT_FALSE(panel.pane(1).recording());
    EXPECT_TRUE(libs.callsOf("videoStartRecord").empty());

    paneUi.answer = "/rec/x.bvv";
    // A failed video start leaves audio untouched. The opening parenthesis in the search text
    // keeps audioSetRecordStop from matching.
    libs.video.startRecordResult = -1;
    panel.pane(1).ToggleRecording();
    EXPECT_FALSE(panel.pane(1).recording());
    EXPECT_TRUE(libs.callsOf("audioSetRecord(").empty());
    EXPECT_EQ(panel.pane(1).button(4).bitmap, 179);

    // A path that would not fit the libraries' buffers is refused before any library sees it.
    libs.video.startRecordResult = 0;
    libs.calls.clear();
    // A 261-byte path is over the bound that recordingBase enforces below, where 255 bytes fit and
    // 256 do not.
    paneUi.answer = "/" + std::string(256, 'a') + ".bvv";
    panel.pane(1).ToggleRecording();
    EXPECT_FALSE(panel.pane(1).recording());
    EXPECT_TRUE(libs.callsOf("videoStartRecord").empty());
}

TEST(RecordingName, KeepsOnlySafeCharactersOfThePeersIdAndBoundsIt)
{
    // Each case runs an id through recordingName with the fixed time. Separators, dots, spaces,
    // backslashes, colons, wildcards and bytes above 127 are dropped; letters, digits, hyphen and
    // underscore stay. An id that ends up empty, as ../.. does, becomes peer, and a 100-character
    // id is cut to kMaxRecordIdChars before the stamp.
    const std::tm t = fixedTime();
    struct Case {
        std::string id;
        std::string name;
    } cases[] = {
        {"anna", "anna_20261213_020509"},
        {"../../etc/passwd", "etcpasswd_20261213_020509"},
        {"a b\\c:d*e?.f", "abcdef_20261213_020509"},
        {"", "peer_20261213_020509"},
        {"../..", "peer_20261213_020509"},
        {std::string(100, 'x'), std::string(kMaxRecordIdChars, 'x') + "_20261213_020509"},
        {"\xC3\xA9t\xC3\xA9-_9", "t-_9_20261213_020509"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(recordingName(c.id, t), c.name) << c.id;
    // Only an extension in the last path part is removed: the dot of b.c stays, and a name without
    // an extension comes back unchanged.
    EXPECT_EQ(recordingBase("/a/b.c/name.bvv"), "/a/b.c/name");
    EXPECT_EQ(recordingBase("/a/b.c/name"), "/a/b.c/name");
    // The bound is 255 bytes: a 255-byte path comes back whole, and a 256-byte one comes back as
    // an empty string.
    EXPECT_EQ(recordingBase("/" + std::string(254, 'n')), "/" + std::string(254, 'n'));
    EXPECT_EQ(recordingBase("/" + std::string(255, 'n')), "");
}

TEST(Traffic, QualityAndIconFromTheLevel)
{
    // Each pair of levels shares a quality: 0 and 1 give 3, and 6 and 7 give 0. A negative level
    // counts as the worst, 0.
    const int quality[] = {3, 3, 2, 2, 1, 1, 0, 0};
    for (int level = 0; level < 8; ++level)
        EXPECT_EQ(trafficQuality(level), quality[level]) << level;
    EXPECT_EQ(trafficQuality(-1), 0);
    // The second argument picks one of two icons per quality, and the pane blinks between them.
    EXPECT_EQ(trafficBitmap(0, 0), 171);
    EXPECT_EQ(trafficBitmap(0, 1), 172);
    EXPECT_EQ(trafficBitmap(3, 1), 162);
}

TEST_F(PanelLogicTest, TrafficIconBlinksBetweenTheQualitysPair)
{
    // Level -1 maps to quality 0, so the first icon is 171 and one blink step gives 172.
    libs.comm.trafficLevel = -1;
    enter(1, "ivan");
    EXPECT_EQ(panel.pane(1).button(0).bitmap, 171);
    panel.pane(1).UpdateTrafficIcon();
    EXPECT_EQ(panel.pane(1).button(0).bitmap, 172);
    // Level 2 maps to quality 2; reading the traffic again gives icon 163 at once.
    libs.comm.trafficLevel = 2;
    panel.pane(1).ReadTraffic();
    EXPECT_EQ(panel.pane(1).button(0).bitmap, 163);
}

TEST_F(PanelLogicTest, TalkerIndicatorFollowsThePeersTalkFlagAndFirstVoice)
{
    enter(1, "jan");
    RemoteClientStatus& r = host.hubState.peerStatus.slot[1];
    // Peer-side flag 14 is what the refresh turns into the slot's first-data call.
    r.flags[kvoStatusPeerFlag(14)] = 1;
    libs.calls.clear();
    panel.RefreshRemotePanes();
    EXPECT_TRUE(libs.called("audioSetRcvFirstData(1,1)"));
    // The first voice starts the talker timer, and each TalkerStep moves the indicator off its
    // rest icon, 231.
    panel.PeerVoiceStarted(1, 1);
    EXPECT_TRUE(panel.pane(1).talking());
    EXPECT_TRUE(panel.pane(1).timerActive(kTalkerTimer));
    panel.pane(1).TalkerStep();
    EXPECT_NE(panel.pane(1).button(1).bitmap, 231);
    // Clearing the flag ends talking and puts the rest icon back; peer-side flag 15 then changes
    // button 2.
    r.flags[kvoStatusPeerFlag(14)] = 0;
    panel.RefreshRemotePanes();
    EXPECT_FALSE(panel.pane(1).talking());
    EXPECT_EQ(panel.pane(1).button(1).bitmap, 231);
    r.flags[kvoStatusPeerFlag(15)] = 1;
    panel.RefreshRemotePanes();
    EXPECT_EQ(panel.pane(1).button(2).bitmap, 174);
}

TEST_F(PanelLogicTest, PaneMenuGreysAndNamesItsItems)
{
    auto find = [](const std::vector<MenuItemState>& items, int id) {
        for (const MenuItemState& i : items)
            if (i.id == id)
                return i;
        return MenuItemState{};
    };
    // With no peer in slot 1, every item of the pane menu is grey.
    for (const MenuItemState& item : panel.pane(1).MenuState())
        EXPECT_TRUE(item.grayed) << item.text;
    enter(1, "kim");
    // A busy file transfer greys the transfer item even with a peer present. Head control stays
    // grey until a head is connected.
    host.hubState.fileTransferBusy = 1;
    auto items = panel.pane(1).MenuState();
    EXPECT_EQ(find(items, kMenuWhisper).text, "Whispering Talk On (kim)");
    EXPECT_TRUE(find(items, kMenuFileTransfer).grayed);
    EXPECT_TRUE(find(items, kMenuHeadControl).grayed);
    EXPECT_FALSE(find(items, kMenuHeadConnect).grayed);

    panel.pane(1).MenuCommand(kMenuHeadConnect, 0);
    EXPECT_TRUE(libs.called("headConnect(1)"));
    EXPECT_TRUE(find(panel.pane(1).MenuState(), kMenuHeadConnect).grayed) << "grey while pending";

    // Result 1 opens the control dialog at the slot's index, and while it is open the control item
    // stays grey.
    panel.pane(1).HeadConnectResult(1);
    EXPECT_TRUE(ui.dialogs[1]);
    EXPECT_TRUE(find(panel.pane(1).MenuState(), kMenuHeadControl).grayed) << "the dialog is open";
    panel.pane(1).HeadConnectResult(6);
    EXPECT_FALSE(ui.dialogs[1]) << "a cancelled password closes the peer's control dialog";
    EXPECT_FALSE(panel.pane(1).headConnected());
    // Result 7 clears the pending state.
    panel.pane(1).HeadConnectResult(7);
    EXPECT_FALSE(panel.pane(1).headConnectPending());

    panel.pane(1).MenuCommand(kMenuDisconnect, 0);
    EXPECT_TRUE(libs.called("commDisconnectPeer(1,1)"));
    panel.pane(1).MenuCommand(kMenuSendMail, 0);
    EXPECT_TRUE(libs.called("acsryShowMailSendDlg(kim)"));
}

TEST_F(PanelLogicTest, PanelMenuGreyAndCheckRulesByStatus)
{
    // MenuState is called anew for each lookup, because it reads the libraries' state only once,
    // as the menu opens. A missing id fails the test.
    auto state = [&](int id) {
        for (const MenuItemState& i : panel.MenuState())
            if (i.id == id)
                return i;
        ADD_FAILURE() << id;
        return MenuItemState{};
    };
    // The Show Windows submenu is left out of MenuState.
    for (const MenuItemState& i : panel.MenuState())
        EXPECT_NE(i.text, "Show Windows");
    struct Case {
        int status;
        bool friendGrey, boardGrey, viewTypeGrey;
    } cases[] = {{0, true, true, false}, {1, false, true, false}, {2, false, false, true}};
    for (const Case& c : cases) {
        libs.comm.curStatus = c.status;
        EXPECT_EQ(state(kMenuFriendList).grayed, c.friendGrey) << c.status;
        EXPECT_EQ(state(kMenuRefuseInvitation).grayed, c.friendGrey) << c.status;
        EXPECT_EQ(state(kMenuWhiteboard).grayed, c.boardGrey) << c.status;
        EXPECT_EQ(state(kMenuWebescort).grayed, c.boardGrey) << c.status;
        EXPECT_EQ(state(kMenuViewType).grayed, c.viewTypeGrey) << c.status;
    }
    // Input type 1 checks the viewfinder and leaves the camera unchecked.
    libs.video.inputType = 1;
    EXPECT_TRUE(state(kMenuInputViewfinder).checked);
    EXPECT_FALSE(state(kMenuInputCamera).checked);
    libs.video.configDialog = 1;
    EXPECT_TRUE(state(kMenuFormat).grayed);
    libs.audio.settingDialog = 1;
    EXPECT_TRUE(state(kMenuAudio).grayed);
    EXPECT_FALSE(state(kMenuRefuseInvitation).checked);
    // The command flips the refusal: its check appears, and invitations are switched off with 0.
    panel.MenuCommand(kMenuRefuseInvitation);
    EXPECT_TRUE(state(kMenuRefuseInvitation).checked);
    EXPECT_TRUE(libs.called("commSetInviteOnOff(0)"));
    // Away and auto-connect also show their new state as a check right after their command.
    panel.MenuCommand(kMenuAway);
    EXPECT_TRUE(state(kMenuAway).checked);
    panel.MenuCommand(kMenuAutoConnect);
    EXPECT_TRUE(state(kMenuAutoConnect).checked);
}

// Each menu command reaches its own handler: the library call or window it stands for.
TEST_F(PanelLogicTest, EachMenuCommandRunsItsOwnHandler)
{
    // An empty call or event means that kind is not checked. url is always checked, and an empty
    // one means no address may be opened.
    struct Case {
        int id;
        std::string call;  // the library call, or
        std::string event; // what the panel's windows were asked
        std::string url;   // or the configured address opened
    };
    // The five commands not in the table are InputCamera, InputCharacter, SelfVideo, HeadControl9
    // and AutoConnect; the last two are checked after the loop.
    const Case cases[] = {
        {kMenuNotifySound, "commSetEnvAlarm()", "", ""},
        {kMenuFriendList, "commCreateFriendList()", "", ""},
        {kMenuRefuseInvitation, "commSetInviteOnOff(0)", "", ""},
        {kMenuRefuseMessage, "commSetRefuseMessage()", "", ""},
        {kMenuMailBox, "acsryShowMailManager()", "", ""},
        {kMenuMailSend, "acsryShowMailSendDlg()", "", ""},
        {kMenuMessageSend, "acsryShowMessageSendDlg()", "", ""},
        {kMenuRejectMessage, "acsrySetRejectMessage(1)", "", ""},
        {kMenuGreeting, "", "greeting:", ""},
        {kMenuRecordPlayer, "", "player", ""},
        {kMenuMidiPlayer, "midiCreateControl()", "", ""},
        {kMenuWhiteboard, "boardCreate()", "", ""},
        {kMenuWebescort, "wescortCreate()", "", ""},
        {kMenuInputViewfinder, "videoSetInputType(1)", "", ""},
        {kMenuSelectCharacter, "", "character", ""},
        {kMenuHeadPort, "headChangeControllerPort()", "", ""},
        {kMenuNetwork, "", "network", ""},
        {kMenuDriver, "videoConnectCapWindow(1,1)", "", ""},
        {kMenuFormat, "videoSetVideoFormat()", "", ""},
        {kMenuSource, "videoSetVideoSource()", "", ""},
        {kMenuFrameRate, "videoSetFrame()", "", ""},
        {kMenuAudio, "audioShowSettingDialog(5)", "", ""},
        {kMenuShowInfo, "commSelfInfoRetrieve()", "", ""},
        {kMenuUpdateInfo, "commSelfInfoUpdate()", "", ""},
        {kMenuPassword, "commChangePassword()", "", ""},
        {kMenuViewType, "", "viewtype:2", ""},
        {kMenuRecordTime, "videoSetRecordTime()", "", ""},
        {kMenuAway, "commSetAwayStatus(1)", "", ""},
        {kMenuHelp, "", "", "Help URL"},
        {kMenuGettingStarted, "", "", "Getting Start URL"},
        {kMenuFaq, "", "", "FAQ URL"},
        {kMenuQna, "", "", "QNA URL"},
        {kMenuAbout, "", "about", ""},
        {kMenuExit, "", "closeHub", ""},
    };
    for (const Case& c : cases) {
        // Each pass clears the recordings, so each command is judged by its own calls. The panel's
        // state carries over from one command to the next.
        libs.calls.clear();
        ui.events.clear();
        host.urls.clear();
        panel.MenuCommand(c.id);
        if (!c.call.empty()) {
            EXPECT_TRUE(libs.called(c.call)) << c.id << ": " << ::testing::PrintToString(libs.calls);
        }
        if (!c.event.empty()) {
            EXPECT_NE(std::find(ui.events.begin(), ui.events.end(), c.event), ui.events.end()) << c.id;
        }
        // Only the four help commands may open a configured address, each of them exactly one.
        EXPECT_EQ(host.urls, c.url.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.url}) << c.id;
    }
    // kMenuHeadControl9 toggles the control dialog at index 9.
    panel.MenuCommand(kMenuHeadControl9);
    EXPECT_TRUE(ui.dialogs[9]);
    // Auto-connect flips the stored setting from its zero start to 1.
    panel.MenuCommand(kMenuAutoConnect);
    EXPECT_EQ(host.settings.autoConnect, 1);
}

// Every command of the menu has one line and a handler; separators and submenu marks have none.
TEST(PanelMenu, EachCommandHasOneLineWithAHandler)
{
    // Ids above 0 are commands and must be unique and have a handler; 0, -1 and -2 are separators
    // and submenu marks, which have none. 39 is the number of PanelMenuId's enumerators, so a new
    // command needs both a menu line and a raised count.
    std::set<int> seen;
    for (const PanelMenuLine& line : PanelLogic::Menu()) {
        if (line.id <= 0) {
            EXPECT_EQ(line.run, nullptr) << line.text;
            continue;
        }
        EXPECT_TRUE(seen.insert(line.id).second) << line.id;
        EXPECT_NE(line.run, nullptr) << line.id;
    }
    EXPECT_EQ(seen.size(), 39u) << "the commands of PanelMenuId";
}

TEST_F(PanelLogicTest, RejectMessageAndAwayMarkConnectedSlotsAndTellTheLibraries)
{
    // Only slot 2 is connected, so only it gets reject flag 16, and slot 5 stays at 0.
    enter(2, "lena");
    panel.MenuCommand(kMenuRejectMessage);
    EXPECT_EQ(ownFlag(2, 16), 1);
    EXPECT_EQ(ownFlag(5, 16), 0);
    EXPECT_TRUE(libs.called("commSetMsgRejectStatus(1)"));
    EXPECT_TRUE(libs.called("acsrySetRejectMessage(1)"));
    // Away sets flag 17 both in the host's table and in the table sent to the comm library.
    panel.ToggleAway();
    EXPECT_EQ(ownFlag(2, 17), 1);
    EXPECT_EQ(libs.comm.sentTable.slot[2].flags[kvoStatusSendFlag(17)], 1);
    EXPECT_TRUE(libs.called("commSetAwayStatus(1)"));
}

TEST_F(PanelLogicTest, ModalDialogsReEnableTheWindowsAfterOkAndCancel)
{
    panel.MenuCommand(kMenuGreeting);
    // A modal dialog is bracketed by disable and enable even on Cancel, and the re-enable also
    // reaches the comm and text libraries.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "greeting:", "enable"}));
    EXPECT_TRUE(libs.called("commEnableAllWindow(1)"));
    EXPECT_TRUE(libs.called("textEnableAllWindow(1)"));
    ui.greetingOk = true;
    ui.greetingTyped = "welcome";
    // OK copies the typed text into the stored greeting.
    panel.MenuCommand(kMenuGreeting);
    EXPECT_STREQ(host.settings.greeting, "welcome");
    ui.events.clear();
    panel.MenuCommand(kMenuNetwork);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "network", "enable"}));
    // The network dialog answers Cancel, so no firewall setting is sent.
    EXPECT_TRUE(libs.callsOf("commSetFirewall").empty());
    // The video library's own dialogs leave the windows disabled until it reports their end.
    ui.events.clear();
    panel.MenuCommand(kMenuFormat);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"disable"}));
}

TEST_F(PanelLogicTest, LayoutChangeReskinsOnlyForANewLayout)
{
    ui.viewTypeAnswer = 2; // the current one
    panel.MenuCommand(kMenuViewType);
    // Choosing the current layout again is still bracketed, but no pane count is sent and no
    // layout is applied.
    EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "viewtype:2", "enable"}));
    EXPECT_TRUE(libs.callsOf("commSetMaxCnctUsers").empty());
    ui.events.clear();
    // The answer carries a bit above the layout; only 4 is stored, as the expectations show.
    ui.viewTypeAnswer = 0x100 | 4;
    panel.MenuCommand(kMenuViewType);
    EXPECT_EQ(ui.events, (std::vector<std::string>{"disable", "viewtype:2", "layout:4", "enable"}));
    EXPECT_EQ(host.settings.viewLayout, 4);
    // Layout 4 shows nine panes (see the ViewLayouts test), so up to nine users may connect.
    EXPECT_TRUE(libs.called("commSetMaxCnctUsers(9)"));
    EXPECT_EQ(panel.button(5).bitmap, 132);
}

TEST_F(PanelLogicTest, ButtonsEnableByStatusAndListWindows)
{
    // In the top room, buttons 2 and 4 are off and button 9 is on; entering a room turns button 2
    // on.
    libs.comm.curStatus = 1;
    panel.UpdateStatusButtons();
    EXPECT_FALSE(panel.buttonEnabled(2));
    EXPECT_FALSE(panel.buttonEnabled(4));
    EXPECT_TRUE(panel.buttonEnabled(9));
    libs.comm.curStatus = 2;
    panel.UpdateStatusButtons();
    EXPECT_TRUE(panel.buttonEnabled(2));

    // Buttons 10 to 12 follow lists 0 to 2, and button 13 follows the text box. Each is on when
    // its window exists and is not shown.
    libs.comm.listExisting[0] = true;
    libs.comm.listExisting[1] = true;
    libs.comm.listShown[1] = true;
    libs.text.exists = true;
    panel.UpdateListButtons();
    EXPECT_TRUE(panel.buttonEnabled(10));
    EXPECT_FALSE(panel.buttonEnabled(11)) << "shown already";
    EXPECT_FALSE(panel.buttonEnabled(12)) << "no user list";
    EXPECT_TRUE(panel.buttonEnabled(13));
}

TEST_F(PanelLogicTest, SpeakerMicrophoneAndVolumeSliders)
{
    // The first toggle calls the wave-out switch with 1 and changes the button's look and tooltip.
    panel.ToggleSpeaker();
    EXPECT_TRUE(libs.called("audioSetWaveOutSwitch(1)"));
    EXPECT_EQ(panel.button(0).bitmap, 139);
    EXPECT_EQ(panel.button(0).tooltip, "Speaker On");
    panel.ToggleMicrophone();
    EXPECT_TRUE(libs.called("audioSetCapFlag(0,1)"));
    EXPECT_EQ(panel.button(1).bitmap, 134);

    // Slider positions are volumes times 1000: the 0.500 and 0.250 in the calls below are the same
    // values.
    panel.UpdateVolumeSliders();
    EXPECT_EQ(panel.speakerSliderPos(), 500);
    EXPECT_EQ(panel.micSliderPos(), 250);
    libs.calls.clear();
    // Position 1000 sends 1.000 for the microphone, paired with the speaker's 0.500.
    panel.VolumeChanged(kMicSliderId, 1000);
    EXPECT_EQ(libs.calls, std::vector<std::string>{"audioSetVolumeCtrl(0.500,1.000)"});
    // The microphone goes out as 0.250 again, not the 1.000 sent before, so the unmoved volume is
    // not taken from the last send.
    panel.VolumeChanged(kSpeakerSliderId, 0);
    EXPECT_TRUE(libs.called("audioSetVolumeCtrl(0.000,0.250)"));
    libs.calls.clear();
    // A control id that is neither slider sends nothing.
    panel.VolumeChanged(12345, 10);
    EXPECT_TRUE(libs.calls.empty());
}

TEST_F(PanelLogicTest, ExitLeavesTheEndToTheHub)
{
    // In a room or not, Exit asks nothing of the server itself: the hub's end does, once the
    // board's question is answered, without waiting.
    for (int status : {2, 1}) {
        libs.calls.clear();
        ui.events.clear();
        libs.comm.curStatus = status;
        panel.Exit();
        EXPECT_TRUE(libs.calls.empty()) << status << ": " << ::testing::PrintToString(libs.calls);
        EXPECT_EQ(ui.events, std::vector<std::string>{"closeHub"}) << status;
    }
}

TEST(PaneSwap, OnlyBetweenTwoShownPanes)
{
    // Each rectangle is one of layout 2's pane origins with a fixed 177 by 160 size, in panel
    // coordinates.
    std::array<LayoutRect, kRemotePaneCount> rects{};
    const ViewLayout& l = viewLayout(2);
    for (int s = 0; s < kRemotePaneCount; ++s)
        rects[static_cast<std::size_t>(s)] = {l.remotePanes[static_cast<std::size_t>(s)].x,
                                              l.remotePanes[static_cast<std::size_t>(s)].y,
                                              l.remotePanes[static_cast<std::size_t>(s)].x + 177,
                                              l.remotePanes[static_cast<std::size_t>(s)].y + 160};
    // 270,115 falls in slot 0 and 460,290 in slot 4; with a pane count of 1, slot 4 is hidden and
    // is no target.
    EXPECT_EQ(dragTargetSlot(rects, 5, 270, 115), 0);
    EXPECT_EQ(dragTargetSlot(rects, 5, 460, 290), 4);
    EXPECT_EQ(dragTargetSlot(rects, 5, 5, 5), -1);
    EXPECT_EQ(dragTargetSlot(rects, 1, 460, 290), -1) << "a hidden pane is no target";
    // A swap needs two different slots, both below the pane count; the -1 of a miss never swaps.
    EXPECT_TRUE(dragSwaps(0, 4, 5));
    EXPECT_FALSE(dragSwaps(4, 4, 5));
    EXPECT_FALSE(dragSwaps(0, -1, 5));
    EXPECT_FALSE(dragSwaps(0, 5, 5));
}

TEST(ViewLayouts, PaneCountsAndOutOfRangeIndex)
{
    // Layouts 0 to 4 show 1, 2, 5, 8 and 9 panes.
    const int counts[kLayoutCount] = {1, 2, 5, 8, 9};
    for (int i = 0; i < kLayoutCount; ++i)
        EXPECT_EQ(viewLayout(i).paneCount, counts[i]);
    // An index out of range returns the default layout's own object, at the same address.
    EXPECT_EQ(&viewLayout(7), &viewLayout(kDefaultLayout));
    EXPECT_EQ(&viewLayout(-1), &viewLayout(kDefaultLayout));
}

// The screen viewfinder.
TEST(Viewfinder, SendsTheHollowInsideTheFrame)
{
    EXPECT_EQ(kFinderStart.width(), 186);
    EXPECT_EQ(kFinderStart.height(), 155);
    EXPECT_EQ(finderHollow(kFinderStart), (FinderRect{16, 25, 176, 145}));
}

TEST(Viewfinder, ResizesInStepsOfSixteenByTwelveNeverBelowTheMinimum)
{
    // A 186 by 155 frame at 100,100. The right and bottom edges move toward x,y by one 16 or 12
    // step once the distance reaches a step; the left and top edges never move.
    const FinderRect w{100, 100, 286, 255};
    struct Case {
        int x, y;
        FinderRect expected;
    } cases[] = {
        {286 + 15, 255 + 11, w},                   // less than a step: nothing
        {286 + 16, 255 + 12, {100, 100, 302, 267}}, // one step each way
        {286 - 16, 255, {100, 100, 270, 255}},
        {286, 255 - 12, {100, 100, 286, 243}},
        {286 + 40, 255 - 30, {100, 100, 302, 243}}, // one step per move however far
    };
    for (const Case& c : cases)
        EXPECT_EQ(finderResize(w, c.x, c.y), c.expected) << c.x << "," << c.y;

    FinderRect r = w;
    // Thirty moves toward 0,0 shrink the frame until one more step would fall below the minimum,
    // and then it stays there.
    for (int i = 0; i < 30; ++i)
        r = finderResize(r, 0, 0);
    EXPECT_GE(r.width(), kFinderMinWidth);
    EXPECT_GE(r.height(), kFinderMinHeight);
    EXPECT_LT(r.width() - kFinderStepX, kFinderMinWidth);
    EXPECT_LT(r.height() - kFinderStepY, kFinderMinHeight);
}

TEST(Viewfinder, CursorByPlace)
{
    const FinderRect w = kFinderStart;
    EXPECT_EQ(finderCursor(w, 180, 150, false), 185);
    EXPECT_EQ(finderCursor(w, 50, 5, false), 187);
    EXPECT_EQ(finderCursor(w, 50, 80, false), 186);
    // The last argument changes the cursor chosen inside the frame: 186 without it, 185 with it.
    EXPECT_EQ(finderCursor(w, 50, 80, true), 185);
}

class FakeLocalUi final : public LocalPaneUi {
public:
    // Counts viewfinder opens, closes and character dialogs. open mirrors whether the viewfinder
    // is open, and yes answers the question about opening the character dialog.
    int opened = 0, closed = 0, dialogsOpened = 0;
    bool open = false, dialog = false, yes = false;
    void openViewfinder() override { ++opened, open = true; }
    void closeViewfinder() override { ++closed, open = false; }
    bool viewfinderOpen() override { return open; }
    bool characterDialogOpen() override { return dialog; }
    bool askOpenCharacterDialog() override { return yes; }
    void openCharacterDialog() override { ++dialogsOpened; }
    void invalidate() override {}
    void refresh() override {}
};

TEST(LocalPane, InputChoicesAndIndicators)
{
    FakeLibraryPorts libs;
    FakeLocalUi ui;
    LocalPaneLogic local(libs);
    local.setUi(&ui);
    EXPECT_EQ(local.buttonBitmap(1), 154);
    // Selecting the viewfinder twice opens it only once, and changes the look of buttons 1 and 2.
    local.SelectScreenViewfinder();
    local.SelectScreenViewfinder();
    EXPECT_EQ(ui.opened, 1) << "one viewfinder only";
    EXPECT_EQ(local.buttonBitmap(2), 156);
    EXPECT_EQ(local.buttonBitmap(1), 153);

    // No character chosen: ask; No opens nothing, Yes opens the dialog.
    local.SelectCharacter();
    EXPECT_EQ(ui.dialogsOpened, 0);
    ui.yes = true;
    local.SelectCharacter();
    EXPECT_EQ(ui.dialogsOpened, 1);
    // Opening the dialog does not switch the input; the type stays at the viewfinder's 1.
    EXPECT_EQ(libs.video.inputType, 1);

    // Once a character is chosen, selecting it switches the input to 2 and closes the viewfinder;
    // selecting it again only sends it again.
    libs.video.selectedCharacter = 1;
    local.SelectCharacter();
    EXPECT_EQ(libs.video.inputType, 2);
    EXPECT_FALSE(ui.open);
    EXPECT_EQ(local.buttonBitmap(3), 152);
    libs.calls.clear();
    local.SelectCharacter();
    EXPECT_EQ(libs.calls, std::vector<std::string>{"videoSendSelfCharacter()"}) << "sent again";

    // Going back to the camera calls videoResetVideo with 9 and restores button 1's look.
    local.SelectCamera();
    EXPECT_TRUE(libs.called("videoResetVideo(9)"));
    EXPECT_EQ(local.buttonBitmap(1), 154);
}

// The recording player.
TEST(ReplayLogic, StatesAndButtonsFollowOpenPlayPauseStopAndBothEnds)
{
    // The player drives both replays. As the expectations show, state 0 means nothing is open, 1
    // open but not playing, and 2 playing. enabled holds four buttons, and only the first is on
    // before an open.
    FakeLibraryPorts libs;
    ReplayLogic player(libs);
    using E = std::array<bool, 4>;
    EXPECT_EQ(player.enabled(), (E{true, false, false, false}));

    // A path is refused before any library call unless its file name ends in lower-case .bvv and
    // it fits the length bound.
    EXPECT_FALSE(player.Open("/rec/take.BVV", 0)) << "upper case is not a recording";
    EXPECT_FALSE(player.Open("/rec/take.bva", 0));
    EXPECT_FALSE(player.Open("/rec.bvv/take", 0));
    EXPECT_FALSE(player.Open("/" + std::string(256, 'p') + ".bvv", 0));
    EXPECT_TRUE(libs.calls.empty());
    EXPECT_EQ(player.state(), 0);

    // A failed video open keeps the path for display, but leaves the state at 0 and opens no
    // audio.
    libs.video.openReplayResult = 0;
    EXPECT_FALSE(player.Open("/rec/broken.bvv", 0));
    EXPECT_EQ(player.shownPath(), "/rec/broken.bvv");
    EXPECT_EQ(player.state(), 0);
    EXPECT_TRUE(libs.callsOf("audioFileOpen").empty());

    libs.video.openReplayResult = 1;
    ASSERT_TRUE(player.Open("/rec/take.bvv", 0));
    // The audio file is the same path without .bvv.
    EXPECT_TRUE(libs.called("videoOpenReplay(/rec/take.bvv,30,44,350,282)"));
    EXPECT_TRUE(libs.called("audioFileOpen(/rec/take)"));
    EXPECT_EQ(player.enabled(), (E{true, true, false, false}));
    player.Play();
    EXPECT_EQ(player.state(), 2);
    EXPECT_EQ(player.enabled(), (E{false, false, true, true}));
    player.Pause();
    EXPECT_EQ(player.state(), 1);
    player.Play();
    // The video end alone keeps the player playing; only the audio done notice after it stops it.
    player.ReplayEnded();
    EXPECT_EQ(player.state(), 2) << "the voice has not ended yet";
    player.ReplayAudioDone();
    EXPECT_EQ(player.state(), 1);
    // A new play after a whole one: the first end notice stops it (the flags stay until an open).
    player.Play();
    player.ReplayAudioDone();
    EXPECT_EQ(player.state(), 1);
    player.Play();
    player.Stop();
    EXPECT_EQ(player.state(), 1);
    EXPECT_TRUE(libs.called("videoStopReplay()"));
    EXPECT_TRUE(libs.called("audioFileStop()"));
    libs.calls.clear();
    // Close shuts the video first and then the audio.
    player.Close();
    EXPECT_EQ(libs.calls, (std::vector<std::string>{"videoCloseReplay()", "audioFileClose()"}));
}

} // namespace
} // namespace kvo::app
