// The hub's message table against recording fakes of the libraries, the main panel, the desktop
// and the hub's windows: each notice has its effect, in its order.
#include "hub_fakes.h"
#include "app_test_app.h"

#include "hub/link_policy.h"
#include "hub/talk_state.h"

#include "kvo/comm_messages.h"
#include "kvo/ini.h"
#include "kvo/paths.h"
#include "kvo/program_path.h"
#include "kvo/prompter.h"
#include "kvo/outside_boxes.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"

#include <QEventLoop>
#include <QTimer>

#include "kvo/program_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <utility>

namespace kvo::app::test {
namespace {

using namespace kvo::comm;
using test::FakeLibraryPorts;

// Every write and read reports Unavailable and removal reports Ok, so the hub runs as if it had no
// secret storage.
class NullSecrets final : public SecretStore {
public:
    Result write(const std::string&, std::string_view) override { return Result::Unavailable; }
    Result read(const std::string&, std::string&) override { return Result::Unavailable; }
    Result remove(const std::string&) override { return Result::Ok; }
};

// Builds a hub over recording fakes, lets it finish its start-up, and then clears the log so that
// each test sees only what it causes.
class HubTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        appTestApp();
        // Installed for the test's duration and removed in TearDown, after the hub is destroyed.
        setPrompter(&prompter_);
        // Set before create() runs.
        libs_.comm.listExisting[0] = true; // the top room list
        hub_.create();
        // Runs anything create() posted, so its calls land in the log before the log is cleared.
        kvo::test::pumpPosted();
        log_.calls.clear();
    }
    void TearDown() override
    {
        // The hub is destroyed before the prompter it refers to is uninstalled.
        hub_.destroy();
        setPrompter(nullptr);
    }
    // The main phase: the panel exists.
    void withPanel() { windows_.hasPanel = true; }
    intptr_t post(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0)
    {
        // Calls the handler directly and synchronously, bypassing the event queue, and returns the
        // handler's result.
        return hub_.onMessage(message, wParam, lParam);
    }

    // Members are built in declaration order. The temp home and its environment variable come
    // before the hub, so the hub sees them; the log comes before the fakes that hold references to
    // it. The hub is built last and destroyed first.
    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    ScriptedPrompter prompter_;
    NullSecrets secrets_;
    CallLog log_;
    FakeLibraryPorts libs_{log_.calls};
    FakeWindows windows_{log_};
    FakeShell shell_{log_};
    CHubWnd hub_{quietLibraryTable(), prompter_, secrets_, HubPorts{libs_, windows_, shell_}};
};

// One row of the notice table: a message, its parameters, the handler's expected return, and calls
// expected as an ordered subsequence.
struct NoticeCase {
    const char* name;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    intptr_t result;
    std::vector<std::string> calls; // in this order
};

// Rows marked "no slot" pass a slot number the hub rejects: 9 for first voice data still returns
// 1, while 12 for record time up and -1 for lines busy return 0. Both kinds log nothing. For head
// moving, wParam 3 refreshes dialog 2, because heads map n to n-1 (see
// HeadMovingUpdatesTheHeadsEntry). The last row's message has no handler, so it returns 0.
const NoticeCase kNotices[] = {
    {"first voice data", WM_HUB_AUDIO_FIRST_DATA, 0, 4, 1, {"panel.PeerVoiceStarted(4,1)"}},
    {"first voice data, no slot", WM_HUB_AUDIO_FIRST_DATA, 0, 9, 1, {}},
    {"volume changed", WM_HUB_AUDIO_VOLUME_CHANGED, 0, 1, 1, {"panel.UpdateVolumeSliders"}},
    {"file played", WM_HUB_AUDIO_FILE_PLAYED, 0, 0, 1, {"panel.ReplayAudioDone"}},
    {"replay ended", WM_HUB_REPLAY_ENDED, 0, 0, 1, {"panel.ReplayEnded"}},
    {"video settings done", WM_HUB_VIDEO_SETTINGS_DONE, 0, 0, 1, {"panel.EnableAll(1)"}},
    {"record time up", WM_HUB_RECORD_TIME_UP, 0, 3, 1, {"panel.RecordTimeUp(3)"}},
    {"record time up, no slot", WM_HUB_RECORD_TIME_UP, 0, 12, 0, {}},
    {"peers changed", WM_HUB_PEERS_CHANGED, 0, 0, 1, {"commRenewPeerStatus()", "panel.RefreshRemotePanes"}},
    {"upgrade required", WM_HUB_UPGRADE_REQUIRED, 0, 4, 1, {}},
    {"enter top room", WM_HUB_ENTER_TOP_ROOM, 0, 0, 1,
     {"commDeleteTopRoomList()", "commCreateUserList()", "commCreateRoomList()", "panel.UpdateStatusButtons", "panel.UpdateListButtons"}},
    {"top room list hidden", WM_HUB_TOP_ROOM_LIST_HIDDEN, 0, 0, 1, {"panel.UpdateListButtons"}},
    {"room list hidden", WM_HUB_ROOM_LIST_HIDDEN, 0, 0, 1, {"panel.UpdateListButtons"}},
    {"user list hidden", WM_HUB_USER_LIST_HIDDEN, 0, 0, 1, {"panel.UpdateListButtons"}},
    {"text hidden", WM_HUB_TEXT_HIDDEN, 0, 0, 1, {"panel.UpdateListButtons"}},
    {"go to top room", WM_HUB_GO_TOP_ROOM, 0, 0, 1,
     {"commDeleteRoomList()", "commDeleteUserList()", "commCreateTopRoomList()", "panel.UpdateStatusButtons", "panel.SetLocalTalking(0)",
      "panel.UpdateListButtons"}},
    {"forced out", WM_HUB_FORCED_OUT, 0, 0, 1,
     {"commDisconnectAllClient()", "commResetConnectInfo()", "textDelete()", "panel.UpdateStatusButtons",
      "panel.UpdateListButtons"}},
    {"lines busy", WM_HUB_PEER_LINES_BUSY, 0, 2, 1, {"textShowMessage(All Kim(kim)'s lines are busy.)"}},
    {"lines busy, no slot", WM_HUB_PEER_LINES_BUSY, 0, -1, 0, {}},
    {"rejected", WM_HUB_PEER_REJECTED, 0, 8, 1, {"textShowMessage(Kim(kim) reject to connect.)"}},
    {"captain changed", WM_HUB_CAPTAIN_CHANGED, 0, 1, 1, {"boardSetOwner(1)", "wescortSetCtrlMngr(1)"}},
    {"room hidden", WM_HUB_ROOM_HIDDEN, 0, 0, 1, {std::string("textShowMessage(") + CHubWnd::kHiddenRoomNotice + ")"}},
    {"away toggled", WM_HUB_AWAY_TOGGLED, 0, 0, 1, {"panel.ToggleAway"}},
    {"enter room", WM_HUB_ENTER_ROOM, 0, 0, 1,
     {"commEnterSubRoom(0)", "textSetAudioSendType(2)", "audioSetCapFlag(0,0)", "videoSetVideoSend(1)", "boardSetOwner(0)",
      "wescortSetCtrlMngr(0)", "commDeleteRoomList()", "textCreate()", "textShowCurPosition(Location : Lobby -> Tea room    )",
      "panel.UpdateStatusButtons", "panel.UpdateListButtons"}},
    {"invitation accepted", WM_HUB_INVITATION_ACCEPTED, 0, 0, 1,
     {"commDisconnectAllClient()", "commChangeCaptain()", "commEnterSubRoom(1)", "commDeleteTopRoomList()", "boardDelete()", "wescortDelete()",
      "textCreate()", "textClear()", "textSetAudioSendType(2)", "audioSetCapFlag(0,0)", "videoSetVideoSend(1)",
      "boardSetOwner(0)", "wescortSetCtrlMngr(0)", "textShowCurPosition(Location : Lobby -> Tea room    )",
      "panel.UpdateStatusButtons", "panel.SetLocalTalking(0)",
      "panel.UpdateListButtons"}},
    {"leave room", WM_HUB_LEAVE_ROOM, 0, 0, 1,
     {"commChangeCaptain()", "commCreateUserList()", "commCreateRoomList()", "panel.UpdateStatusButtons",
      "panel.UpdateListButtons", "commDisconnectAllClient()", "commResetConnectInfo()", "boardDelete()", "wescortDelete()",
      "textDelete()", "panel.SetLocalTalking(0)"}},
    {"talk floor granted", WM_HUB_TALK_FLOOR_GRANTED, 0, 0, 1,
     {"panel.SetTalkToFlags(1)", "panel.SetLocalTalking(1)", "audioSetCapFlag(1,0)", "videoSetVideoSend(0)"}},
    {"talk state", WM_HUB_TALK_STATE, 1, 1, 1, {"panel.SetTalkToFlags(1)", "panel.SetLocalTalking(1)", "audioSetCapFlag(1,1)"}},
    {"head moving", WM_HUB_HEAD_MOVING, 3, 1, 1, {"panel.RefreshCameraControlDialog(2)"}},
    {"an unhandled community notice", WM_HUB_ROOM_USERS_CHANGED, 0, 0, 0, {}},
};

// gtest uses this to print a failing parameter by its name.
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class HubNotices : public HubTable, public ::testing::WithParamInterface<NoticeCase> {};

// inOrder allows extra calls between the expected ones, so rows with no calls also require an
// empty log.
TEST_P(HubNotices, HaveTheirEffectInOrder)
{
    const NoticeCase& c = GetParam();
    withPanel();
    EXPECT_EQ(post(c.message, c.wParam, c.lParam), c.result);
    EXPECT_TRUE(log_.inOrder(c.calls)) << "got: " << log_.joined();
    if (c.calls.empty()) {
        EXPECT_TRUE(log_.calls.empty()) << "got: " << log_.joined();
    }
}

// gtest test names may hold only letters, digits and underscores. "first voice data, no slot"
// becomes "first_voice_data__no_slot". The cast to unsigned char keeps isalnum defined for bytes
// above 127.
INSTANTIATE_TEST_SUITE_P(Table, HubNotices, ::testing::ValuesIn(kNotices), [](const auto& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
});

// Without the main panel each notice does the rest of its work, and answers as it would with one.
TEST_P(HubNotices, WithoutAPanelDoTheirOtherWork)
{
    const NoticeCase& c = GetParam();
    std::vector<std::string> calls;
    // rfind(prefix, 0) == 0 is a starts-with test; this drops every panel call from the expected
    // list.
    for (const std::string& call : c.calls)
        if (call.rfind("panel.", 0) != 0)
            calls.push_back(call);
    EXPECT_EQ(post(c.message, c.wParam, c.lParam), c.result);
    // Exact equality, which is stricter than inOrder: no other call may appear when there is no
    // panel.
    EXPECT_EQ(log_.calls, calls);
}

// The table is the hub's whole message handler: a message in two rows would never reach its
// second handler.
TEST(HubNoticeTable, EachMessageHasOneRowAndEveryTestedNoticeIsInIt)
{
    std::set<uint32_t> seen;
    for (const HubNotice& row : CHubWnd::notices()) {
        // insert().second is false for a message already seen, so a duplicate row fails here.
        EXPECT_TRUE(seen.insert(row.message).second) << std::hex << row.message;
        EXPECT_NE(row.handle, nullptr) << std::hex << row.message;
    }
    for (const NoticeCase& c : kNotices)
        EXPECT_EQ(seen.count(c.message), c.message == WM_HUB_ROOM_USERS_CHANGED ? 0u : 1u) << c.name;
}

TEST_F(HubTable, PanelNoticesWithoutAPanelChangeOnlyState)
{
    // With no panel, a mute notice with lParam 1 still turns the speaker state off.
    EXPECT_EQ(post(WM_HUB_AUDIO_MUTE_CHANGED, 0, 1), 1);
    EXPECT_EQ(hub_.state().speakerOn, 0);
    EXPECT_EQ(post(WM_HUB_FRIEND_LOGIN, 0, 1), 0) << "a friend alarm needs the main panel";
    EXPECT_EQ(post(WM_HUB_FRIEND_LOGOUT, 0, 1), 0);
    post(WM_HUB_ENTER_TOP_ROOM);
    EXPECT_TRUE(log_.inOrder({"commDeleteTopRoomList()", "commCreateUserList()", "commCreateRoomList()"}));
    // No call of any kind reaches the panel.
    for (const std::string& call : log_.calls)
        EXPECT_NE(call.rfind("panel.", 0), 0u) << call;
}

TEST_F(HubTable, StateNoticesSetTheProgramWideState)
{
    post(WM_HUB_FILE_TRANSFER_BUSY, 0, 1);
    EXPECT_EQ(hub_.state().fileTransferBusy, 1);
    post(WM_HUB_AUDIO_STATE, 0, 0);
    EXPECT_EQ(hub_.state().audioAvailable, 0);
    post(WM_HUB_AUDIO_STATE, 0, 1);
    // wParam 1 means the devices opened; wParam 0 is a failure and shows the sound card box.
    post(WM_HUB_AUDIO_DEVICES_OPENED, 1, 0);
    EXPECT_FALSE(log_.has("messageBox(No sound card)")) << "devices that opened say nothing";
    post(WM_HUB_AUDIO_DEVICES_OPENED, 0, 0);
    EXPECT_EQ(log_.count("messageBox(No sound card)"), 1u);
    post(WM_HUB_AUDIO_DEVICES_FAILED);
    EXPECT_EQ(hub_.state().audioAvailable, 0);
    EXPECT_EQ(log_.count("messageBox(No sound card)"), 2u);
}

// The voice library sends this notice and waits for it: the answer comes before sendMessage returns.
TEST_F(HubTable, TheMuteNoticeIsHandledWhileItsSenderWaits)
{
    withPanel();
    // sendMessage returns the handler's result to the waiting sender.
    EXPECT_EQ(sendMessage(hub_.hwnd(), WM_HUB_AUDIO_MUTE_CHANGED, 0, 1), 1);
    EXPECT_EQ(hub_.state().speakerOn, 0);
    EXPECT_TRUE(log_.has("panel.UpdateSpeakerButton"));
    sendMessage(hub_.hwnd(), WM_HUB_AUDIO_MUTE_CHANGED, 0, 0);
    EXPECT_EQ(hub_.state().speakerOn, 1);
}

TEST_F(HubTable, HeadMovingUpdatesTheHeadsEntry)
{
    post(WM_HUB_HEAD_MOVING, 0, 1);
    // Heads are shifted by one: wParam 0 lands in entry 9 and wParam 3 in entry 2.
    EXPECT_EQ(hub_.state().headMoveState[9], 1) << "wParam 0 is the own head";
    post(WM_HUB_HEAD_MOVING, 3, 1);
    EXPECT_EQ(hub_.state().headMoveState[2], 1);
    const auto before = hub_.state().headMoveState;
    // -1 becomes the largest uintptr_t.
    post(WM_HUB_HEAD_MOVING, static_cast<uintptr_t>(-1), 1);
    EXPECT_EQ(hub_.state().headMoveState, before) << "a negative head changes nothing";
}

TEST_F(HubTable, TalkStateTable)
{
    struct Case {
        uint32_t message;
        int sendType;
        intptr_t lParam;
        std::vector<std::string> calls;
        int typeAfter, floorAfter;
    };
    // Each case starts from its given send type with the floor not held. For example, granted with
    // type 1 captures as (1,0) and keeps video sending, and the type stays 1. For AUDIO_SEND_TYPE,
    // lParam becomes the new type: 7 sets 7 and logs nothing.
    const Case cases[] = {
        {WM_HUB_TALK_FLOOR_GRANTED, 1, 0, {"audioSetCapFlag(1,0)", "videoSetVideoSend(1)"}, 1, 1},
        {WM_HUB_TALK_FLOOR_GRANTED, 0, 0, {"panel.SetTalkToFlags(1)", "panel.SetLocalTalking(1)"}, 0, 1},
        {WM_HUB_TALK_FLOOR_LOST, 2, 0,
         {"panel.SetLocalTalking(0)", "panel.SetTalkToFlags(0)", "audioSetCapFlag(0,0)", "videoSetVideoSend(1)"}, 2, 0},
        {WM_HUB_TALK_FLOOR_LOST, 0, 0, {}, 0, 0},
        {WM_HUB_AUDIO_SEND_TYPE, 2, 0,
         {"panel.SetTalkToFlags(1)", "panel.SetLocalTalking(1)", "audioSetCapFlag(1,1)", "videoSetVideoSend(1)"}, 0, 0},
        {WM_HUB_AUDIO_SEND_TYPE, 0, 1,
         {"panel.SetTalkToFlags(0)", "panel.SetLocalTalking(0)", "audioSetCapFlag(0,0)", "videoSetVideoSend(1)"}, 1, 0},
        {WM_HUB_AUDIO_SEND_TYPE, 0, 7, {}, 7, 0},
    };
    withPanel();
    for (const Case& c : cases) {
        log_.calls.clear();
        // Reset before every case, so cases do not depend on each other.
        hub_.state().audioSendType = c.sendType;
        hub_.state().talkFloorHeld = 0;
        post(c.message, 0, c.lParam);
        EXPECT_TRUE(log_.inOrder(c.calls)) << c.message << " type " << c.sendType << ": " << log_.joined();
        if (c.calls.empty()) {
            EXPECT_TRUE(log_.calls.empty()) << log_.joined();
        }
        EXPECT_EQ(hub_.state().audioSendType, c.typeAfter);
        // talkFloorHeld is 1 only after a grant.
        EXPECT_EQ(hub_.state().talkFloorHeld, c.floorAfter);
    }
    // Granted with type 0 only touches the panel.
    EXPECT_FALSE(talkEffect(WM_HUB_TALK_FLOOR_GRANTED, 0, 0, 0).capture);
}

TEST_F(HubTable, BlockingMarksTheConnectedPeerAndAlwaysBlocks)
{
    // Slot 4 holds a connected "Jonas". The requester "jonas" matches it despite the case, so the
    // slot's blocked flag is sent before the block request. A requester in no slot is only
    // blocked, and an empty one returns 0 with no calls.
    RemoteClientStatus& slot = hub_.state().peerStatus.slot[4];
    slot.connected = 1;
    std::strcpy(slot.userId, "Jonas");
    libs_.comm.blockRequester = "jonas";
    EXPECT_EQ(post(WM_HUB_BLOCK_SELECTED_USER), 1);
    EXPECT_TRUE(log_.inOrder({"commSetPeerStatus()", "commBlockCnctRequest(jonas)"})) << log_.joined();
    // Checks the table the fake community received, not the hub's own copy.
    EXPECT_EQ(libs_.comm.sentTable.slot[4].flags[kvoStatusSendFlag(kFlagBlocked)], 1);

    log_.calls.clear();
    libs_.comm.blockRequester = "stranger";
    post(WM_HUB_BLOCK_SELECTED_USER);
    EXPECT_FALSE(log_.has("commSetPeerStatus()"));
    EXPECT_TRUE(log_.has("commBlockCnctRequest(stranger)"));

    log_.calls.clear();
    libs_.comm.blockRequester.clear();
    EXPECT_EQ(post(WM_HUB_BLOCK_SELECTED_USER), 0);
    EXPECT_TRUE(log_.calls.empty());
}

TEST_F(HubTable, SelectedUserGetsMailOrAMessage)
{
    libs_.comm.selectedUser = "mira";
    post(WM_HUB_SEND_MAIL_TO_SELECTED);
    post(WM_HUB_SEND_MESSAGE_TO_SELECTED);
    EXPECT_TRUE(log_.inOrder({"acsryShowMailSendDlg(mira)", "acsryShowMessageSendDlg(mira)"}));
}

// Room names are read from caller buffers the library may fill to the last byte: each half of
// the chat's room information stays terminated inside its 260 bytes.
TEST_F(HubTable, RoomNamesAreBoundedInTheirHalves)
{
    // The first pass has no panel; "Lobby" and "Tea room" are the names the fake gives.
    post(WM_HUB_ROOM_CHANGED);
    EXPECT_EQ(libs_.text.roomInfoTop, "Lobby");
    EXPECT_EQ(libs_.text.roomInfoRoom, "Tea room");
    // The fake now fills each 260-byte name buffer to its last byte. The hub keeps 259 characters
    // and a terminator in each half.
    libs_.comm.fillRoomNamesWhole = true;
    withPanel();
    post(WM_HUB_ROOM_CHANGED);
    EXPECT_EQ(libs_.text.roomInfoTop, std::string(259, 'T'));
    EXPECT_EQ(libs_.text.roomInfoRoom, std::string(259, 'R'));
    post(WM_HUB_ENTER_ROOM);
    // The enter room row ends with the position line and then two panel calls, so the position
    // line is third from the end.
    const std::string shown = log_.calls[log_.calls.size() - 3];
    EXPECT_EQ(shown.rfind("textShowCurPosition(Location : ", 0), 0u) << shown;
    // "textShowCurPosition(" and ")" add 21 characters to the shown text, which must stay within
    // 4096 bytes.
    EXPECT_LE(shown.size(), 4096u + 21);
}

// The room an invitation enters hands back its members with its entry: the hub asks for no user
// list after it, which would put the user back in the top room's lobby.
TEST_F(HubTable, AnAcceptedInvitationEntersOnceAndStaysInItsRoom)
{
    withPanel();
    post(WM_HUB_INVITATION_ACCEPTED);
    EXPECT_EQ(log_.count("commEnterSubRoom(1)"), 1u) << log_.joined();
    // No user list is requested after the entry.
    EXPECT_EQ(log_.count("commCreateUserList()"), 0u) << log_.joined();
}

// The server's word that the user was forced out leaves the room at once and asks the server
// for nothing on the window's thread, then or later: the community has put the user in the
// lobby's lists and asks for their rows off it. Each Yes the user gives an invitation is entered
// as it comes, through nothing that waits or drops.
TEST_F(HubTable, ForcedOutAsksTheServerNothingAndEveryAcceptedInvitationIsEnteredAtOnce)
{
    withPanel();
    // Under a loop of its own, as the program runs.
    QEventLoop loop;
    // Fires inside loop.exec(), so the three notices are handled under a running event loop.
    QTimer::singleShot(0, [&] {
        for (int i = 0; i < 3; ++i)
            post(WM_HUB_FORCED_OUT);
        loop.quit();
    });
    loop.exec();
    EXPECT_GE(log_.count("commDisconnectAllClient()"), 1u) << "still connected to the room's members";
    EXPECT_GE(log_.count("panel.UpdateListButtons"), 1u) << "the panel's list buttons stay as in the room";
    for (int i = 0; i < 3; ++i) {
        // Each accepted invitation is entered synchronously, so the count grows by one per post.
        post(WM_HUB_INVITATION_ACCEPTED);
        EXPECT_EQ(log_.count("commEnterSubRoom(1)"), std::size_t(i + 1)) << "an accepted invitation waited";
    }
    // Long enough for work left for a later turn to have run.
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    kvo::test::pumpPosted();
    // Neither the lobby's user list nor its room list is requested from the window's thread.
    EXPECT_EQ(log_.count("commCreateUserList()"), 0u) << "the lobby's members asked for on the window's thread";
    EXPECT_EQ(log_.count("commCreateRoomList()"), 0u) << log_.joined();
}

// The loss may be heard more than once (a duplicate login, then the connection's end), and a
// logout may follow: the program ends once.
TEST_F(HubTable, ServerLostAndLogoutCloseTheProgram)
{
    int closed = 0;
    hub_.setOnDestroyed([&] { ++closed; });
    // Queued rather than handled directly, so all three are pending when the first one closes the
    // program.
    for (uint32_t message : {WM_HUB_SERVER_LOST, WM_HUB_SERVER_LOST, WM_HUB_LOGOUT})
        postMessage(hub_.hwnd(), message, 0, 0);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return closed > 0; }));
    // Every close those posted has been taken by now.
    kvo::test::pumpPosted();
    // Three close requests end the program exactly once and leave the room once.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(log_.count("boardDelete()"), 1u) << log_.joined();
    EXPECT_TRUE(log_.inOrder({"boardDelete()", "commChangeCaptain()", "commDisconnectAllClient()", "commDisconnectFromServer()",
                              "commDeleteTopRoomList()", "commDeleteRoomList()", "commDeleteUserList()", "textDelete()",
                              "wescortDelete()"}))
        << log_.joined();
}

TEST_F(HubTable, ShutDownLeavesTheRoomThenClosesTheWindowsInOrder)
{
    // Every window exists, so each destroy is logged and its order can be checked.
    windows_.login = windows_.popup = windows_.hasPanel = true;
    hub_.destroy();
    EXPECT_TRUE(log_.inOrder({"boardDelete()", "commChangeCaptain()", "commDisconnectAllClient()", "commDisconnectFromServer()",
                              "commDeleteTopRoomList()", "commDeleteRoomList()", "commDeleteUserList()", "textDelete()",
                              "wescortDelete()", "destroyLogin", "destroyPopup", "destroyPanel"}))
        << log_.joined();
    log_.calls.clear();
    // The second destroy must find nothing left to do.
    hub_.destroy();
    EXPECT_TRUE(log_.calls.empty()) << "a second destroy does nothing";
}

TEST_F(HubTable, ThresholdNoticeComesAfterEveryLogin)
{
    // Each login's timer shows the notice and then the audio settings, in this run or a later
    // one: nothing about having seen it is kept.
    for (int login = 0; login < 2; ++login) {
        log_.calls.clear();
        // The timer's id travels in wParam.
        post(WM_TIMER, kThresholdNoticeTimer);
        EXPECT_TRUE(log_.inOrder({std::string("messageBox(") + CHubWnd::kThresholdNotice + ")", "audioShowSettingDialog(5)"}))
            << login << ": " << log_.joined();
        EXPECT_EQ(log_.count(std::string("messageBox(") + CHubWnd::kThresholdNotice + ")"), 1u) << login;
    }
}

TEST_F(HubTable, NewMailPlaysTheNotifySound)
{
    post(WM_HUB_NEW_MAIL);
    EXPECT_TRUE(log_.has("audioPlaySoundFile(" + GetProgramPath(FOLDER_VOICE) + "Notify.Wav)"));
}

// --- Links and sounds from peers ---------------------------------------------------------------

TEST(LinkPolicy, OnlyWebAndMailLinksOpen)
{
    struct Case {
        const char* url;
        bool opens;
    };
    // A scheme may be in any case and surrounding spaces are allowed. A bare "http:" or "mailto:"
    // with nothing after it does not open, and neither do other schemes or plain paths.
    const Case cases[] = {
        {"http://example.org/a", true},      {"HTTPS://example.org", true}, {"mailto:mira@example.org", true},
        {"  https://example.org  ", true},   {"file:///etc/passwd", false}, {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},      {"http:", false},              {"ftp://example.org", false},
        {"smb://host/share", false},         {"", false},                   {"mailto:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isOpenableLink(c.url), c.opens) << c.url;
}

TEST_F(HubTable, ChatLinksOpenOnlyWhenTheyAreWebOrMail)
{
    libs_.text.url = "https://example.org/page";
    EXPECT_EQ(post(WM_HUB_OPEN_LINK), 1);
    libs_.text.url = "file:///bin/sh";
    // A link that is not web or mail still returns 1 but opens nothing; only an empty link returns
    // 0.
    EXPECT_EQ(post(WM_HUB_OPEN_LINK), 1);
    libs_.text.url.clear();
    EXPECT_EQ(post(WM_HUB_OPEN_LINK), 0);
    EXPECT_EQ(log_.calls, std::vector<std::string>{"openUrl(https://example.org/page)"});
}

TEST_F(HubTable, TheVoiceHelpOpensItsConfiguredAddress)
{
    // The config folder must exist before the settings file is written into it.
    ensureDirectory(GetProgramPath(FOLDER_CONFIG));
    writeProfileString("Init", "Audio Help URL", "https://example.org/voice", mainSettingsPath());
    post(WM_HUB_AUDIO_HELP);
    // The help address is read again on each request, and a plain path is not opened.
    writeProfileString("Init", "Audio Help URL", "/usr/bin/xterm", mainSettingsPath());
    post(WM_HUB_AUDIO_HELP);
    EXPECT_EQ(log_.calls, std::vector<std::string>{"openUrl(https://example.org/voice)"});
}

TEST_F(HubTable, ChatSoundsPlayOnlyFromTheSoundFolder)
{
    namespace fs = std::filesystem;
    const std::string voice = GetProgramPath(FOLDER_VOICE);
    fs::create_directories(voice);
    std::ofstream(voice + "ring.wav") << "RIFF";
    std::ofstream(home_.file("outside.wav")) << "RIFF";
    struct Case {
        std::string path;
        bool plays;
    };
    // Only an existing file inside the sound folder plays. A path that climbs out with "..", a
    // file elsewhere, a missing file and the folder itself do not.
    const Case cases[] = {
        {voice + "ring.wav", true},
        {voice + "../../outside.wav", false},
        {home_.file("outside.wav"), false},
        {voice + "missing.wav", false},
        {voice, false},
    };
    for (const Case& c : cases) {
        log_.calls.clear();
        libs_.text.sound = c.path;
        // Any non-empty path returns 1 whether or not it plays; only an empty one returns 0.
        EXPECT_EQ(post(WM_HUB_PLAY_TEXT_SOUND), 1);
        EXPECT_EQ(log_.has("audioPlaySoundFile(" + c.path + ")"), c.plays) << c.path;
    }
    libs_.text.sound.clear();
    EXPECT_EQ(post(WM_HUB_PLAY_TEXT_SOUND), 0);
}

// --- Login sequence with fakes -----------------------------------------------------------------

TEST_F(HubTable, AutomaticLoginReachesTheAnnouncementOrFallsBackToTheLoginWindow)
{
    // A result of 0 closes the login window and shows the announcement. A result of -1 reports the
    // community's reason if it gave one, or a plain retry message, and reopens the login window. A
    // result of -2 expects no particular calls.
    const struct {
        int result;
        std::string failure;
        std::vector<std::string> calls;
    } cases[] = {
        {0, "", {"destroyLogin", "showAnnouncement"}},
        {-1, "", {"messageBox(Failed to Log in. Retry)", "showLogin"}},
        // The community says why, and the user reads it.
        {-1, "Wrong user id or password.", {"messageBox(Failed to Log in: Wrong user id or password.)", "showLogin"}},
        {-1, "Cannot reach the server at 127.0.0.1:4000.",
         {"messageBox(Failed to Log in: Cannot reach the server at 127.0.0.1:4000.)", "showLogin"}},
        {-2, "", {}},
    };
    std::strcpy(hub_.userSettings().userId, "mira");
    std::strcpy(hub_.userSettings().password, "tea");
    hub_.userSettings().savePassword = 1;
    for (const auto& c : cases) {
        log_.calls.clear();
        windows_.login = true;
        windows_.announcement = false;
        libs_.comm.loginResult = c.result;
        libs_.comm.loginFailure = c.failure;
        // Posted and then pumped, so the login runs as it would from the event queue.
        postMessage(hub_.hwnd(), WM_HUB_AUTO_LOGIN, 0, 0);
        kvo::test::pumpPosted();
        // The first and last arguments are empty; the id and password come from the user settings
        // set above.
        EXPECT_TRUE(log_.has("commLoginToServer(,mira,tea,)"));
        EXPECT_TRUE(log_.inOrder(c.calls)) << c.result << ": " << log_.joined();
    }
}

// "Auto Connect to Server" with no password kept logs in with none at every start and fails:
// it starts at the login window instead (the id is filled in from the same fields), saying why.
TEST_F(HubTable, AutomaticLoginWithoutAKeptPasswordAsksForItInTheLoginWindow)
{
    std::strcpy(hub_.userSettings().userId, "mira");
    // With no password, whether or not savePassword is set, no login is attempted.
    for (int kept : {0, 1}) {
        hub_.userSettings().savePassword = kept;
        log_.calls.clear();
        postMessage(hub_.hwnd(), WM_HUB_AUTO_LOGIN, 0, 0);
        kvo::test::pumpPosted();
        EXPECT_TRUE(std::none_of(log_.calls.begin(), log_.calls.end(),
                                 [](const std::string& call) { return call.rfind("commLoginToServer", 0) == 0; }))
            << kept << ": " << log_.joined();
        EXPECT_TRUE(log_.inOrder({std::string("messageBox(") + kAutoConnectWithoutPassword + ")", "showLogin"}))
            << kept << ": " << log_.joined();
    }
}

// The server list is saved first, an entry a tick (each count and entry is a request to the
// server); the panel and the login's requests follow only once the saving has ended, with every
// entry or at its budget, so that the server sees the login's requests in their order.
TEST_F(HubTable, AnnouncementSavesTheServerListThenLeadsToThePanelAndTheLoginFollowUp)
{
    hub_.userSettings().viewLayout = 3;
    hub_.userSettings().firewall = 1;
    hub_.userSettings().thresholdDb = 0;
    // This exact sequence must follow the saving. The layout and firewall set above appear as
    // createPanel(3) and commSetFirewall(1).
    const std::vector<std::string> followUp = {
        "commSetFirewall(1)", "commSetWirelessLan(0)", "audioSetVolume(0,0,-30)", "audioShowSettingDialog(0)",
        "waitOpen(Please wait...\nNow detecting the camera.,WAITDIALOG,0)", "createPanel(3)", "waitClose",
        "commSetMaxCnctUsers(8)", "commSendUserStatusInfo(1,1)", "commSendAlarmOnOff()", "commSetInviteOnOff(1)",
        "commGetMailCount()", "commCreateTopRoomList()", "panel.UpdateListButtons"};
    const struct {
        const char* name;
        int servers;
        uint32_t budgetMs;
        std::vector<std::string> save;
    } cases[] = {
        {"no servers", 0, 5000, {"commServerListCount()"}},
        {"two servers", 2, 5000,
         {"commServerListCount()", "commServerListEntry(0)", "commServerListCount()", "commServerListEntry(1)",
          "commServerListCount()"}},
        {"budget spent", 2, 0, {}},
    };
    for (const auto& c : cases) {
        libs_.comm.servers.clear();
        for (int i = 1; i <= c.servers; ++i)
            libs_.comm.servers.emplace_back("Server " + n(i), "127.0.0.1:" + n(4000 + i));
        // Sets how long the saving may run before the follow-up starts anyway.
        setIntervalOverride("app.server_list_save_budget", c.budgetMs);
        windows_.announcement = true;
        windows_.hasPanel = false;
        log_.calls.clear();
        post(WM_HUB_ANNOUNCE_CLICKED);
        // Right after the click only these two calls have happened; the saving runs on later
        // ticks.
        EXPECT_EQ(log_.calls, (std::vector<std::string>{"destroyAnnouncement", "commServerList()"})) << c.name;
        ASSERT_TRUE(kvo::test::waitUntil([&] { return log_.has("panel.UpdateListButtons"); })) << c.name;
        std::vector<std::string> expected = {"destroyAnnouncement", "commServerList()"};
        expected.insert(expected.end(), c.save.begin(), c.save.end());
        expected.insert(expected.end(), followUp.begin(), followUp.end());
        // Exact equality: nothing may come between the saving and the follow-up.
        EXPECT_EQ(log_.calls, expected) << c.name << ": " << log_.joined();
        // The audio threshold notice comes once, after the follow-up.
        ASSERT_TRUE(kvo::test::waitUntil([&] { return log_.has("audioShowSettingDialog(5)"); })) << c.name;
        // The top room list is created once, even after the threshold notice.
        EXPECT_EQ(log_.count("commCreateTopRoomList()"), 1u) << c.name;
    }
    EXPECT_EQ(readServerList(serverListPath()).size(), 2u);
    // Later tests get the default budget back.
    clearIntervalOverrides();
}

// A program closed while the server list is saved stops saving and starts nothing more with the
// server.
TEST_F(HubTable, ClosedWhileTheServerListIsSavedTheLoginDoesNotFollowUp)
{
    for (int i = 1; i <= 3; ++i)
        libs_.comm.servers.emplace_back("Server " + n(i), "127.0.0.1:" + n(4000 + i));
    windows_.announcement = true;
    // The close is handled right after the click, before the first tick of saving.
    post(WM_HUB_ANNOUNCE_CLICKED);
    post(WM_CLOSE);
    // A predicate that is never true turns this into a plain 300 ms wait for any late work.
    kvo::test::waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(log_.has("commServerListEntry(0)")) << log_.joined();
    EXPECT_FALSE(log_.has("createPanel(2)")) << log_.joined();
    EXPECT_FALSE(log_.has("commSendUserStatusInfo(1,1)")) << log_.joined();
}

TEST_F(HubTable, UpgradeWithMoreThanThreeEntriesFetchesAndCloses)
{
    libs_.comm.upgradeFiles = 3;
    // With three entries, the count is stored and nothing else happens.
    EXPECT_EQ(post(WM_HUB_UPGRADE_NEEDED), 1);
    EXPECT_TRUE(log_.calls.empty()) << "three entries or fewer do nothing";
    EXPECT_EQ(hub_.state().upgradeFileCount, 3);

    bool closed = false;
    hub_.setOnDestroyed([&] { closed = true; });
    libs_.comm.upgradeFiles = 4;
    post(WM_HUB_UPGRADE_NEEDED);
    // The wait window is opened with an empty name and offThread 1.
    EXPECT_TRUE(log_.inOrder({"waitOpen(Preparing to upgrade... \nWait a minute please...,,1)", "waitClose"}));
    ASSERT_TRUE(kvo::test::waitUntil([&] { return closed; })) << "the program closes after the upgrade";
}

// --- The end ----------------------------------------------------------------------------------

// The board whose closing is the end's save question: asked calls back while it stands.
class AskingBoard final : public FakeBoard {
public:
    AskingBoard(std::vector<std::string>& calls, std::function<void()> asked) : FakeBoard(calls), asked_(std::move(asked)) {}
    void deleteBoard() override
    {
        // The board's deletion is logged first, so the callback's snapshot already contains it.
        FakeBoard::deleteBoard();
        asked_();
    }

private:
    std::function<void()> asked_;
};

// The chat whose closing waits for its picture thread: joined calls back before it waits.
class JoiningText final : public FakeText {
public:
    JoiningText(std::vector<std::string>& calls, std::function<void()> joined) : FakeText(calls), joined_(std::move(joined)) {}
    void deleteText() override
    {
        // The callback runs before the chat's deletion is logged.
        joined_();
        FakeText::deleteText();
    }

private:
    std::function<void()> joined_;
};

class HubEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        appTestApp();
        setPrompter(&prompter_);
        hub_.create();
        kvo::test::pumpPosted();
        log_.calls.clear();
        // No settings file may exist before the end, or settingsWritten could not tell when it was
        // written.
        ASSERT_FALSE(std::filesystem::exists(userSettingsPath())) << "written before the end";
    }
    void TearDown() override
    {
        hub_.destroy();
        setPrompter(nullptr);
    }
    bool settingsWritten() const { return std::filesystem::exists(userSettingsPath()); }

    kvo::test::TempDir home_;
    kvo::test::ScopedEnv homeEnv_{"KAVUNO_HOME", home_.path()};
    ScriptedPrompter prompter_;
    NullSecrets secrets_;
    CallLog log_;
    FakeLibraryPorts libs_{log_.calls};
    // What the hub had done while the board's question stood, and when it began to wait.
    std::vector<std::string> duringQuestion_;
    std::vector<std::string> atWait_;
    bool settingsAtWait_ = false;
    // What else happens while the question stands (once).
    std::function<void()> whileAsked_;
    AskingBoard board_{log_.calls, [this] {
                           // Only the first question's snapshot is kept.
                           if (duringQuestion_.empty())
                               duringQuestion_ = log_.calls;
                           // Taken and cleared with std::exchange, so the extra action runs at
                           // most once even if the board is deleted again.
                           if (auto also = std::exchange(whileAsked_, nullptr))
                               also();
                       }};
    JoiningText text_{log_.calls, [this] {
                          atWait_ = log_.calls;
                          settingsAtWait_ = settingsWritten();
                      }};
    FakeWindows windows_{log_};
    FakeShell shell_{log_};
    // The chat and board fakes are swapped for the ones above. The last port logs "beginEnd",
    // which is the end's mark the tests order against.
    CHubWnd hub_{quietLibraryTable(), prompter_, secrets_,
                 HubPorts{LibraryPorts{libs_.comm, libs_.audio, libs_.video, text_, board_, libs_.wescort, libs_.acsry,
                                       libs_.head, libs_.midi},
                          windows_, shell_, [this] { log_.add("beginEnd"); }}};
};

// Exit and the main window's close both post the close; the end asks its question while the
// user is still in the room, then marks the end, writes the settings and tells the room and the
// server (sent without waiting once marked), and only then closes what waits for its threads.
TEST_F(HubEnd, AsksThenMarksTheEndWritesAndLeavesBeforeItWaits)
{
    windows_.hasPanel = true;
    // Registered globally and removed at the end of the test.
    const int question = addQuitQuestion([this] { log_.add("quitQuestion"); });
    bool closed = false;
    hub_.setOnDestroyed([&] { closed = true; });
    postMessage(hub_.hwnd(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(kvo::test::waitUntil([&] { return closed; }));

    const auto said = [](const std::vector<std::string>& calls, const char* call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    // The board was deleted while its question stood, so the question was asked.
    ASSERT_TRUE(said(duringQuestion_, "boardDelete()")) << "no save question";
    for (const char* early : {"beginEnd", "commChangeCaptain()", "commDisconnectAllClient()", "commDisconnectFromServer()"})
        EXPECT_FALSE(said(duringQuestion_, early)) << early << " while the board's question stood";
    // The settings file already existed when the chat began to wait for its thread.
    EXPECT_TRUE(settingsAtWait_) << "the chat's thread was waited for before the settings were written";
    for (const char* early : {"beginEnd", "commDisconnectFromServer()"})
        EXPECT_TRUE(said(atWait_, early)) << early << " only after the chat's thread was waited for";
    // What becomes of drawing the disk holds is told after the save question, while the user can
    // still read it, before anything of the end.
    EXPECT_TRUE(log_.inOrder({"boardDelete()", "quitQuestion", "beginEnd", "commChangeCaptain()",
                              "commDisconnectAllClient()", "commDisconnectFromServer()", "textDelete()",
                              "wescortDelete()", "destroyPanel"}))
        << log_.joined();
    // Both the end mark and the quit question happen exactly once.
    EXPECT_EQ(log_.count("beginEnd"), 1u);
    EXPECT_EQ(log_.count("quitQuestion"), 1u);
    removeQuitQuestion(question);
}

// --- Tray and friend alarms -------------------------------------------------------------------

using HubLeave = HubEnd;

// The user leaves the room while his board asks whether to save: the server hears it and the
// community is out of the room before the question, which may stand for as long as he likes. A
// room he is taken into meanwhile (an invitation he accepted) keeps its own windows.
TEST_F(HubLeave, TheRoomIsLeftBeforeTheBoardAsksAndARoomEnteredMeanwhileKeepsItsWindows)
{
    windows_.hasPanel = true;
    // While the board's question stands, the user accepts an invitation into another room.
    whileAsked_ = [this] {
        libs_.comm.curStatus = 2;
        hub_.onMessage(WM_HUB_INVITATION_ACCEPTED, 0, 0);
        log_.add("entered");
    };
    // Handled directly; the callback above runs nested inside this call.
    EXPECT_EQ(hub_.onMessage(WM_HUB_LEAVE_ROOM, 0, 0), 1);
    const auto said = [&](const char* call) {
        return std::find(duringQuestion_.begin(), duringQuestion_.end(), call) != duringQuestion_.end();
    };
    ASSERT_TRUE(said("boardDelete()")) << "no save question";
    // All of these were already logged when the question was asked.
    for (const char* before : {"commDisconnectAllClient()", "commResetConnectInfo()", "commChangeCaptain()",
                               "commCreateUserList()", "commCreateRoomList()"})
        EXPECT_TRUE(said(before)) << before << " only after the board's question";
    const auto entered = std::find(log_.calls.begin(), log_.calls.end(), "entered");
    ASSERT_NE(entered, log_.calls.end());
    // None of the old room's teardown calls may follow the new entry.
    for (const char* late : {"textDelete()", "wescortDelete()", "panel.SetLocalTalking(0)"})
        EXPECT_EQ(std::find(entered, log_.calls.end(), late), log_.calls.end())
            << late << " after the user was in a room again: " << log_.joined();
}

TEST_F(HubTable, TrayComesAndGoesWithTheDoubleClick)
{
    withPanel();
    hub_.GoToTray();
    EXPECT_TRUE(hub_.inTray());
    EXPECT_TRUE(log_.inOrder({"trayIcon(0)", "panel.Show(0)", "commShowTopRoomList(0)", "commShowFriendList(0)", "textShowWindow(0)", "boardSetTray(1)",
                              "wescortSetTray(1)"}))
        << log_.joined();
    EXPECT_EQ(shell_.lastTip, "kavuno");

    log_.calls.clear();
    // Any tray notice other than a double click returns 0 and does nothing.
    EXPECT_EQ(post(WM_HUB_TRAY_NOTIFY, 128, 0x0201), 0);
    EXPECT_TRUE(log_.calls.empty()) << "only a double click acts";
    EXPECT_EQ(post(WM_HUB_TRAY_NOTIFY, 128, WM_LBUTTONDBLCLK), 0);
    EXPECT_FALSE(hub_.inTray());
    // Leaving the tray reverses the hiding in the same order.
    EXPECT_TRUE(log_.inOrder({"trayRemoved", "panel.Show(1)", "commShowTopRoomList(1)", "commShowFriendList(1)", "textShowWindow(1)", "boardSetTray(0)"}));
}

TEST_F(HubTable, WithoutATrayMinimizeMinimizesThePanel)
{
    withPanel();
    shell_.trayAvailable = false;
    hub_.GoToTray();
    EXPECT_FALSE(hub_.inTray());
    EXPECT_FALSE(log_.has("panel.Show(0)")) << "hidden with nothing to bring it back";
    // Without a tray, the panel is minimized instead of hidden.
    EXPECT_TRUE(log_.has("panel.Minimize")) << log_.joined();
}

TEST_F(HubTable, FriendLoginInTheTrayAnimatesTheIconAndSetsTheTip)
{
    withPanel();
    hub_.GoToTray();
    libs_.comm.friendLogin = "jonas";
    libs_.comm.loginMessage = 0;
    // lParam is the count of login entries; 3 fetches entry 2.
    post(WM_HUB_FRIEND_LOGIN, 0, 3);
    EXPECT_TRUE(log_.has("commGetAlarmFriendLogin(2)")) << "the newest entry is count - 1";
    EXPECT_FALSE(log_.has("createPopup(jonas)")) << "the message option is off";
    // The friend's line is appended to the base tip with no separator.
    EXPECT_EQ(hub_.trayTip(), "kavunoYour friend (jonas) has logged in.");
    // Animation ticks, driven by hand: seven frames, then the first again.
    for (int tick = 1; tick <= 7; ++tick) {
        post(WM_TIMER, kTrayAnimationTimer);
        // The frame advances by one each tick and wraps back to 0 after the fake's seven frames.
        EXPECT_EQ(hub_.flashFrame(), tick % 7);
        EXPECT_EQ(shell_.lastFrame, tick % 7);
    }
    EXPECT_EQ(shell_.lastTip, "kavunoYour friend (jonas) has logged in.");
    libs_.comm.friendLogout = "jonas";
    post(WM_HUB_FRIEND_LOGOUT, 0, 1);
    // A friend's logout stops the animation on frame 0.
    EXPECT_EQ(hub_.flashFrame(), 0);
    EXPECT_EQ(shell_.lastFrame, 0) << "the first frame stays as the icon";
}

TEST_F(HubTable, TheTrayTipIsCutTo63Bytes)
{
    withPanel();
    hub_.GoToTray();
    libs_.comm.friendLogin = std::string(60, 'x');
    // A 60-character name plus the rest of the tip is longer than 63 bytes, so the tip is cut to
    // 63.
    post(WM_HUB_FRIEND_LOGIN, 0, 1);
    post(WM_TIMER, kTrayAnimationTimer);
    EXPECT_EQ(shell_.lastTip.size(), 63u);
}

TEST_F(HubTable, FriendPopupIsReplacedAndOnlyItsFriendsLogoutClosesIt)
{
    withPanel();
    libs_.comm.friendLogin = "jonas";
    post(WM_HUB_FRIEND_LOGIN, 0, 1);
    // The popup is opened for the friend, then the alert sounds.
    EXPECT_TRUE(log_.inOrder({"createPopup(jonas)", "alert"}));
    libs_.comm.friendLogin = "mira";
    post(WM_HUB_FRIEND_LOGIN, 0, 2);
    EXPECT_TRUE(log_.has("setPopupFirstLine(mira)")) << "a second login replaces the first line";
    EXPECT_EQ(log_.count("createPopup(jonas)"), 1u);

    libs_.comm.friendLogout = "jonas";
    post(WM_HUB_FRIEND_LOGOUT, 0, 1);
    EXPECT_TRUE(windows_.popup) << "another friend's logout leaves the popup";
    libs_.comm.friendLogout = "MIRA";
    // The friend's name is matched despite the case, so "MIRA" closes mira's popup.
    post(WM_HUB_FRIEND_LOGOUT, 0, 1);
    EXPECT_FALSE(windows_.popup);

    // Expired (time-out or close button): destroyed, and a later login opens a new one.
    libs_.comm.friendLogin = "kim";
    post(WM_HUB_FRIEND_LOGIN, 0, 1);
    // An expired popup is destroyed, and the next login opens a new one.
    post(WM_HUB_NOTIFY_EXPIRED);
    EXPECT_FALSE(windows_.popup);
    post(WM_HUB_FRIEND_LOGIN, 0, 1);
    EXPECT_EQ(log_.count("createPopup(kim)"), 2u);
}

TEST_F(HubTable, FriendLoginSoundPlaysWhenAsked)
{
    withPanel();
    libs_.comm.friendLogin = "jonas";
    libs_.comm.loginAudio = 1;
    libs_.comm.friendAlarm = "/sounds/bell.wav";
    post(WM_HUB_FRIEND_LOGIN, 0, 1);
    // When loginAudio is set, the friend's alarm sound plays after the alert.
    EXPECT_TRUE(log_.inOrder({"alert", "audioPlaySoundFile(/sounds/bell.wav)"}));
}

} // namespace
} // namespace kvo::app::test
