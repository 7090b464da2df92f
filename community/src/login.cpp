/*
 * Drives the login sequences against the server kernel: connect, check the version, hand the
 * identity to the peer kernel, then log in, closing the connection on each failure. The
 * interactive login records why it failed in core.loginFailure, moving from Unreachable to
 * NoAnswer to Refused as each stage passes. The automatic login tells the hub by posting messages
 * instead. All of it works on the shared CommState in core.state and reads each reply through
 * core.requests.status() and fields() right after the request that made it, so no other request
 * may run in between.
 */
#include "login.h"

#include "comm_protocol.h"
#include "comm_settings.h"
#include "kvo/comm_messages.h"
#include "pending_connects.h"
#include "room_operations.h"
#include "state_routines.h"

#include <algorithm>

namespace kvo::comm {
namespace {

bool connectToServer(CommCore& core, std::string_view address)
{
    const auto host = fixedBuffer<64>(address);
    std::array<char, 64> local{};
    if (!core.server.connect(host.data(), local.data()))
        return false;
    // Forcing the last byte to 0 keeps the string copy from reading past the array when the kernel
    // wrote no terminator.
    local.back() = '\0';
    core.state.localAddress = local.data();
    return true;
}

void closeConnection(CommCore& core)
{
    // loggedIn is cleared whatever the disconnect returns.
    core.server.disconnect();
    core.state.loggedIn = false;
}

// The peer kernel learns who the user is before the server does, so that a peer that meets
// him early sees his alias.
void handIdentityToPeerKernel(CommCore& core)
{
    const CommState& s = core.state;
    core.peer.setMyselfInfo(fixedBuffer<KVO_ALIAS_SIZE>(s.alias).data(), fixedBuffer<KVO_USER_ID_SIZE>(s.userId).data(),
                            fixedBuffer<KVO_ADDRESS_SIZE>(s.localAddress).data());
}

bool loggedInReply(CommCore& core, int exchanged)
{
    // A refused login has a non-zero exchange but a status other than OK, so both checks are
    // needed.
    return exchanged && core.requests.status() == SRV_STATUS_OK;
}

} // namespace

int loginToServer(CommCore& core, std::string_view serverAddress, std::string_view userId, std::string_view password,
                  std::string_view alias)
{
    CommState& s = core.state;
    // Stored before connecting, so they stay in state even when the login fails.
    s.serverAddress = boundedText(serverAddress, 64);
    s.userId = boundedText(userId, KVO_USER_ID_SIZE);
    s.password = boundedText(password, 64);
    s.alias = boundedText(alias, KVO_ALIAS_SIZE);
    // Set before each stage so that a return from that stage leaves the right reason. A failed
    // connect reads Unreachable, and after connecting NoAnswer holds until a reply proves
    // otherwise.
    core.loginFailure = LoginFailure::Unreachable;
    if (!connectToServer(core, s.serverAddress))
        return LOGIN_FAILED;
    core.loginFailure = LoginFailure::NoAnswer;
    if (core.requests.versionCheck()) {
        if (core.requests.status() == SRV_STATUS_FAILED) {
            // A FAILED version check carries the upgrade file names in its reply fields; they are
            // kept before the connection closes.
            s.keepUpgradeList(core.requests.fields());
            closeConnection(core);
            core.loginFailure = LoginFailure::UpgradeRequired;
            return LOGIN_UPGRADE_REQUIRED;
        }
        handIdentityToPeerKernel(core);
        const int exchanged = core.requests.login(s.userId, s.password);
        if (loggedInReply(core, exchanged)) {
            // The braced text of the reply is compared with kSuperUserClass, ignoring case; a
            // match sets superUser to 1, anything else 0.
            s.superUser = equalsNoCase(core.requests.fields().ExtractBracedText(true), kSuperUserClass) ? 1 : 0;
            s.loggedIn = true;
            core.serverLossTold = false;
            core.loginFailure = LoginFailure::None;
            loadReferenceLists(core);
            return LOGIN_OK;
        }
        // A reply with a non-OK status is a refusal, while no reply at all keeps NoAnswer.
        if (exchanged)
            core.loginFailure = LoginFailure::Refused;
    }
    closeConnection(core);
    return LOGIN_FAILED;
}

int autoConnect(CommCore& core)
{
    CommState& s = core.state;
    // Only the first record marked default is used. With none, the hub hears the server is lost
    // and nothing is connected.
    const auto record = std::find_if(s.servers.begin(), s.servers.end(), [](const ServerRecord& r) { return r.isDefault != 0; });
    if (record == s.servers.end()) {
        core.post(WM_HUB_SERVER_LOST);
        return 0;
    }
    s.alias = fieldText(record->alias);
    s.userId = fieldText(record->userId);
    s.password = fieldText(record->password);
    s.serverAddress = fieldText(record->address);
    if (!connectToServer(core, s.serverAddress)) {
        core.post(WM_HUB_SERVER_LOST);
        return 0;
    }
    // Unlike loginToServer, this path sets neither superUser nor the reference lists. An upgrade
    // reaches the hub with the number of files as lParam.
    if (core.requests.versionCheck()) {
        if (core.requests.status() == SRV_STATUS_FAILED) {
            s.keepUpgradeList(core.requests.fields());
            closeConnection(core);
            core.post(WM_HUB_UPGRADE_REQUIRED, static_cast<intptr_t>(s.upgradeFiles.size()));
            return 0;
        }
        handIdentityToPeerKernel(core);
        if (loggedInReply(core, core.requests.login(s.userId, s.password))) {
            s.loggedIn = true;
            core.serverLossTold = false;
            return 1;
        }
    }
    // Covers both a failed version check and a refused login.
    core.post(WM_HUB_SERVER_LOST);
    closeConnection(core);
    return 0;
}

int getInitData(CommCore& core, std::string_view serverAddress)
{
    if (!connectToServer(core, boundedText(serverAddress, 64)))
        return LOGIN_FAILED;
    int result = LOGIN_FAILED;
    if (core.requests.versionCheck()) {
        if (core.requests.status() == SRV_STATUS_FAILED) {
            core.state.keepUpgradeList(core.requests.fields());
            result = LOGIN_UPGRADE_REQUIRED;
        } else if (const std::string account = serviceAccount();
                   loggedInReply(core, core.requests.login(account, account))) {
            loadReferenceLists(core);
            result = LOGIN_OK;
        }
    }
    // The service session is never a login of the user: whatever he was, he is not now.
    closeConnection(core);
    return result;
}

void createTopRoomList(CommCore& core)
{
    CommState& s = core.state;
    if (!core.requests.addressInfo(s.userId) || core.requests.status() != SRV_STATUS_OK) {
        core.post(WM_HUB_SERVER_LOST);
        return;
    }
    // Field 0 of the reply is the local address and field 1 the public one, each cut to
    // KVO_ADDRESS_SIZE. The local address replaces the one the connect returned.
    s.localAddress = boundedText(core.requests.fields().Field(0), KVO_ADDRESS_SIZE);
    s.publicAddress = boundedText(core.requests.fields().Field(1), KVO_ADDRESS_SIZE);
    if (!loadTopRooms(core)) {
        core.post(WM_HUB_SERVER_LOST);
        // The logout is sent while the connection is still open, then the connection is closed.
        core.requests.logout();
        closeConnection(core);
        return;
    }
    createTopRoomPanel(core);
}

int disconnectFromServer(CommCore& core)
{
    // Before the logout: a program ended from outside (a signal, a lost display) has not left
    // the room through the panel, and the members are to see the user go.
    leaveRoomOnServer(core);
    core.requests.logout();
    core.state.loggedIn = false;
    // Runs with loggedIn already false, so it sees the user as gone.
    onWhereaboutsChanged(core);
    return core.server.disconnect();
}

int sendUserStatusInfo(CommCore& core, int hasCamera, int hasAudio)
{
    const CommState& s = core.state;
    // Any non-zero flag counts as present.
    return core.requests.userStatus(hasCamera != 0, hasAudio != 0, s.userId, s.localAddress, s.alias);
}

int sendAlarmOnOff(CommCore& core)
{
    // Always switches the alarm on and reloads the friends; the result is that of the
    // online-friends load.
    core.state.friendAlarmFlag = 1;
    core.requests.alarmOnOff(1);
    loadFriends(core);
    return loadOnlineFriends(core);
}

void setInviteOnOff(CommCore& core, int on)
{
    // With no settings the refuse message is empty.
    const std::string_view refuse = core.state.settings ? fieldText(core.state.settings->refuseMessage) : "";
    core.requests.inviteOnOff(on, refuse);
}

int getMailCount(CommCore& core)
{
    if (!core.requests.mailList())
        return 0;
    // A failed exchange gives 0, the same as an empty box.
    return core.requests.fields().Number(0);
}

bool getAnnouncement(CommCore& core, std::string& text)
{
    if (!core.requests.announcement())
        return false;
    const ServerFrame& reply = core.requests.reply();
    // The stated length is clipped to the payload array: if the array held 100 bytes, a length of
    // 300 would copy 100. Bytes are copied as they are, zeros included.
    text.assign(reinterpret_cast<const char*>(reply.payload), std::min<std::size_t>(reply.length, sizeof reply.payload));
    return true;
}

} // namespace kvo::comm
