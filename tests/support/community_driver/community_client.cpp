/*
 * Holds the steps that the driver and the harness share around the community library. It parses
 * the common options and sets the socket address and a temporary home, with a detached signal
 * thread that removes that home. It maps hub notice messages to names through one table, and it
 * wraps the library calls made at login and on the hub's notices. The list and room helpers only
 * issue library calls in a fixed order and keep no state of their own. The one lasting state is
 * the temporary folder that a CommunityEnvironment holds.
 */
#include "community_client.h"

#include "kvo/comm_messages.h"
#include "kvo/text_codec.h"
#include "kvoComm.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <pthread.h>
#include <thread>

namespace kvo::test {

using namespace kvo::comm;

// Each recognised option takes its value through next(). The two room options go through atoi, so
// a word such as "abc" sets index 0 instead of failing, and it still engages the optional.
bool takeCommunityOption(CommunityOptions& options, const std::string& option, const NextWord& next)
{
    if (option == "--server")
        options.server = next();
    else if (option == "--user")
        options.user = next();
    else if (option == "--password")
        options.password = next();
    else if (option == "--alias")
        options.alias = next();
    else if (option == "--bind")
        options.bind = next();
    else if (option == "--top-room")
        options.topRoom = std::atoi(next().c_str());
    else if (option == "--room")
        options.room = std::atoi(next().c_str());
    else
        return false;
    // True tells the caller that the option and its value were used, so the caller should not try
    // its own options on it.
    return true;
}

namespace {

// Ctrl+C or SIGTERM ends the program with the home made for the run removed. The signals are
// taken by one thread of their own, blocked everywhere else; the program ends from there, as
// its stdin reader may hold an orderly end until stdin closes.
void removeOnTerminationSignals(std::string home)
{
    // The mask is set on the calling thread before the waiting thread starts. Any thread started
    // afterwards inherits the blocked set, so only sigwait below ever takes these two signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::thread([stopSignals, home = std::move(home)] {
        int signal = 0;
        // sigwait returns 0 and the signal number once SIGINT or SIGTERM is pending; any other
        // result returns from the thread without touching the home.
        if (sigwait(&stopSignals, &signal) != 0)
            return;
        std::error_code ignored;
        // The error_code overload keeps remove_all from throwing. An exception escaping this
        // thread would terminate the process before the exit below.
        std::filesystem::remove_all(home, ignored);
        // _Exit ends the process at once, without atexit handlers or destructors, so the
        // QTemporaryDir's own removal never runs after the folder is already gone.
        std::_Exit(0);
    }).detach();
}

} // namespace

// With an empty bind, any KAVUNO_BIND_ADDRESS already in the environment is left as it is; a given
// bind overwrites it.
CommunityEnvironment::CommunityEnvironment(const std::string& bind)
{
    if (!bind.empty())
        setenv("KAVUNO_BIND_ADDRESS", bind.c_str(), 1);
    // A KAVUNO_HOME that is already set is kept, and home_ stays empty, so then no folder and no
    // signal thread are made.
    if (!std::getenv("KAVUNO_HOME")) {
        home_.emplace();
        // The path goes to setenv as UTF-8 bytes. The folder lives only as long as home_, so the
        // environment object must outlive every use of KAVUNO_HOME.
        setenv("KAVUNO_HOME", home_->path().toUtf8().constData(), 1);
        removeOnTerminationSignals(home_->path().toStdString());
    }
}

namespace {

// One row per hub message: its number, the upper-case name that the driver prints and the
// lower-case label that the harness prints.
struct HubNotice {
    uint32_t message;
    const char* name;
    const char* label;
};

// Searched row by row. A message listed twice would always yield its first row.
const HubNotice kHubNotices[] = {
    {WM_HUB_PEERS_CHANGED, "HUB_PEERS_CHANGED", "peers-changed"},
    {WM_HUB_SERVER_LOST, "HUB_SERVER_LOST", "server-lost"},
    {WM_HUB_ENTER_ROOM, "HUB_ENTER_ROOM", "enter-room"},
    {WM_HUB_ENTER_TOP_ROOM, "HUB_ENTER_TOP_ROOM", "enter-top-room"},
    {WM_HUB_LOGOUT, "HUB_LOGOUT", "logout"},
    {WM_HUB_GO_TOP_ROOM, "HUB_GO_TOP_ROOM", "go-top-room"},
    {WM_HUB_ENTER_ROOM_FAILED, "HUB_ENTER_ROOM_FAILED", "enter-room-failed"},
    {WM_HUB_FORCED_OUT, "HUB_FORCED_OUT", "forced-out"},
    {WM_HUB_SEND_MAIL_TO_SELECTED, "HUB_SEND_MAIL_TO_SELECTED", "send-mail"},
    {WM_HUB_SEND_MESSAGE_TO_SELECTED, "HUB_SEND_MESSAGE_TO_SELECTED", "send-message"},
    {WM_HUB_TOP_ROOM_LIST_HIDDEN, "HUB_TOP_ROOM_LIST_HIDDEN", "top-room-panel-hidden"},
    {WM_HUB_ROOM_LIST_HIDDEN, "HUB_ROOM_LIST_HIDDEN", "room-panel-hidden"},
    {WM_HUB_USER_LIST_HIDDEN, "HUB_USER_LIST_HIDDEN", "user-panel-hidden"},
    {WM_HUB_CONNECT_REQUEST_SENT, "HUB_CONNECT_REQUEST_SENT", "connect-request-sent"},
    {WM_HUB_CONNECT_REQUEST_ANSWERED, "HUB_CONNECT_REQUEST_ANSWERED", "connect-request-answered"},
    {WM_HUB_CONNECT_REQUEST_RECEIVED, "HUB_CONNECT_REQUEST_RECEIVED", "connect-request-received"},
    {WM_HUB_CONNECT_REQUEST_CLOSED, "HUB_CONNECT_REQUEST_CLOSED", "connect-request-closed"},
    {WM_HUB_PEER_LINES_BUSY, "HUB_PEER_LINES_BUSY", "peer-lines-busy"},
    {WM_HUB_PEER_REFUSED, "HUB_PEER_REFUSED", "peer-refused"},
    {WM_HUB_PEER_REJECTED, "HUB_PEER_REJECTED", "peer-rejected"},
    {WM_HUB_UPGRADE_REQUIRED, "HUB_UPGRADE_REQUIRED", "upgrade-required"},
    {WM_HUB_FILE_TRANSFER_MODE, "HUB_FILE_TRANSFER_MODE", "file-transfer-mode"},
    {WM_HUB_CAPTAIN_CHANGED, "HUB_CAPTAIN_CHANGED", "captain-changed"},
    {WM_HUB_BLOCK_SELECTED_USER, "HUB_BLOCK_SELECTED_USER", "block-selected-user"},
    {WM_HUB_AWAY_TOGGLED, "HUB_AWAY_TOGGLED", "away-toggled"},
    {WM_HUB_ROOM_CHANGED, "HUB_ROOM_CHANGED", "room-changed"},
    {WM_HUB_ROOM_HIDDEN, "HUB_ROOM_HIDDEN", "room-hidden"},
    {WM_HUB_ROOM_USERS_CHANGED, "HUB_ROOM_USERS_CHANGED", "room-users-changed"},
    {WM_HUB_INVITATION_ACCEPTED, "HUB_INVITATION_ACCEPTED", "invitation-accepted"},
    {WM_HUB_FRIEND_LOGIN, "HUB_FRIEND_LOGIN", "friend-login"},
    {WM_HUB_PLAY_FRIEND_SOUND, "HUB_PLAY_FRIEND_SOUND", "play-friend-sound"},
    {WM_HUB_FRIEND_LOGOUT, "HUB_FRIEND_LOGOUT", "friend-logout"},
    {WM_HUB_CONNECT_ALL_STATE, "HUB_CONNECT_ALL_STATE", "connect-all-state"},
};

// Linear scan. The nullptr for an unlisted message is passed on unchanged by both lookups below.
const HubNotice* findHubNotice(uint32_t message)
{
    for (const HubNotice& notice : kHubNotices)
        if (notice.message == message)
            return &notice;
    return nullptr;
}

} // namespace

const char* hubNoticeName(uint32_t message)
{
    const HubNotice* notice = findHubNotice(message);
    return notice ? notice->name : nullptr;
}

const char* hubNoticeLabel(uint32_t message)
{
    const HubNotice* notice = findHubNotice(message);
    return notice ? notice->label : nullptr;
}

// The server address goes as given, while user, password and alias are converted from UTF-8 to the
// ANSI code page. The toAnsi temporaries live until the call returns, so the pointers stay valid.
int loginToServer(const CommunityOptions& options)
{
    return BvComm_LoginToServer(options.server.c_str(), kvo::toAnsi(options.user).c_str(),
                                kvo::toAnsi(options.password).c_str(), kvo::toAnsi(options.alias).c_str());
}

void followUpLogin(int maxUsers, bool hasMedia, bool countMail)
{
    BvComm_SetMaxCnctUsers(maxUsers);
    // hasMedia sets both status values together, either both 1 or both 0.
    BvComm_SendUserStatusInfo(hasMedia ? 1 : 0, hasMedia ? 1 : 0);
    BvComm_SendAlarmOnOff();
    BvComm_SetInviteOnOff(1);
    if (countMail)
        BvComm_GetMailCount();
    // The top room list is created last, after the limit, status, alarm and invitation settings
    // are sent.
    BvComm_CreateTopRoomList(0, 0);
}

// Shared by enterTopRoom and leaveForcedOutRoom, which both end with the user and room lists
// shown.
void openTopRoomLists()
{
    BvComm_CreateUserList(0, 0);
    BvComm_CreateRoomList(0, 0);
}

void enterTopRoom()
{
    // The top room list is deleted before the user and room lists are created.
    BvComm_DeleteTopRoomList();
    openTopRoomLists();
}

void goBackToTopRooms()
{
    // The reverse of enterTopRoom: the room and user lists go first, then the top room list is
    // made again.
    BvComm_DeleteRoomList();
    BvComm_DeleteUserList();
    BvComm_CreateTopRoomList(0, 0);
}

void leaveForcedOutRoom()
{
    // Peer connections are dropped and the connect info is reset before the lists are reopened.
    BvComm_DisConnectAllClient();
    BvComm_ResetConnectInfo();
    openTopRoomLists();
}

void takeInvitation()
{
    // Peers are dropped before ChangeCaptain is called.
    BvComm_DisConnectAllClient();
    BvComm_ChangeCaptain();
}

void closeRoomChoiceLists()
{
    // Each list is deleted only if the library reports it as existing, so with neither list open
    // this does nothing.
    if (BvComm_IsExistTopRoomList())
        BvComm_DeleteTopRoomList();
    if (BvComm_IsExistSubRoomList())
        BvComm_DeleteRoomList();
}

} // namespace kvo::test
