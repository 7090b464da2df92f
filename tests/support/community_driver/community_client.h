#pragma once
// What the community's two support programs (the driver and the harness) share in playing the
// main program's part around the community library: the options both take, the address and
// home they run with, the hub notices' names, and the main road's steps at login and on the
// hub's notices.
#include "program_input.h"

#include <QTemporaryDir>

#include <cstdint>
#include <optional>
#include <string>

namespace kvo::test {

struct CommunityOptions {
    std::string server = "127.0.0.1:4000";
    std::string user, password, alias, bind;
    std::optional<int> topRoom, room;
};

// Applies --server, --user, --password, --alias, --bind, --top-room or --room; false for any
// other option.
bool takeCommunityOption(CommunityOptions& options, const std::string& option, const NextWord& next);

// Binds every socket to the chosen address and, without KAVUNO_HOME, gives the program a fresh
// home that goes with it: the settings file is written at clean-up. Kept for the program's life;
// made after the application and before any other thread, as SIGINT and SIGTERM then end the
// program with its home removed.
class CommunityEnvironment {
public:
    explicit CommunityEnvironment(const std::string& bind);

private:
    std::optional<QTemporaryDir> home_;
};

// A hub notice's name as the driver reports it ("HUB_PEERS_CHANGED") and as the harness prints
// it ("peers-changed"); nullptr for a message that is no hub notice.
const char* hubNoticeName(uint32_t message);
const char* hubNoticeLabel(uint32_t message);

// Logs in with the options' user, password and alias (UTF-8, sent in the code page); the
// library's result, 0 on success.
int loginToServer(const CommunityOptions& options);

// The main program's login follow-up: the connection limit, what this client can send, the
// friend notices, invitations on, the mail count when asked, and the top room list.
void followUpLogin(int maxUsers, bool hasMedia, bool countMail);

// The main road's answers to the hub: a top room entered shows its user and room lists; going
// back to the top rooms closes them; a member forced out of his room lets his peers go and sees
// the top room's lists again; an accepted invitation lets the peers go and takes the captaincy.
void openTopRoomLists();
void enterTopRoom();
void goBackToTopRooms();
void leaveForcedOutRoom();
void takeInvitation();
// Closes whichever of the top room and room lists is open, once a room has been entered.
void closeRoomChoiceLists();

} // namespace kvo::test
