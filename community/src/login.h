#pragma once
// Reaching the community: the interactive login, the automatic login with the default server
// record, the short service login of the registration and login windows, the follow-up after
// a login, and logging out.
#include "comm_core.h"

#include <string>
#include <string_view>

namespace kvo::comm {

inline constexpr int LOGIN_OK = 0;
inline constexpr int LOGIN_FAILED = -1;
inline constexpr int LOGIN_UPGRADE_REQUIRED = -2;

// 0 logged in with the connection open; -1 failed; -2 a new version is required (the file
// names kept). Every outcome but 0 leaves no connection open; core.loginFailure tells why.
int loginToServer(CommCore& core, std::string_view serverAddress, std::string_view userId, std::string_view password,
                  std::string_view alias);

// 1 logged in with the default server record; 0 not, after telling the hub.
int autoConnect(CommCore& core);
// Fetches the reference lists through the service account; never leaves a connection open.
int getInitData(CommCore& core, std::string_view serverAddress);
// The last step after a login: own addresses, the top rooms, then their panel (status 1).
// Every failure tells the hub that the server is lost.
void createTopRoomList(CommCore& core);
int disconnectFromServer(CommCore& core);

int sendUserStatusInfo(CommCore& core, int hasCamera, int hasAudio);
int sendAlarmOnOff(CommCore& core);
void setInviteOnOff(CommCore& core, int on);
int getMailCount(CommCore& core);
// The announcement's bytes; false when the exchange failed.
bool getAnnouncement(CommCore& core, std::string& text);

} // namespace kvo::comm
