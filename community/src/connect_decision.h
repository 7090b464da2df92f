#pragma once
// How to reach a member of the room: directly, by asking him through the server to connect
// back, or through the relay the server names, decided from both sides' local and public
// addresses; and the server's connect-back and relay notices.
#include "comm_core.h"

#include <optional>
#include <string_view>

namespace kvo::comm {

// 1 when a side is behind address translation (its public and local address differ) or on a
// private address (10/8, 172.16/12, 192.168/16), else 0.
int isBehindNatOrPrivate(std::string_view publicAddress, std::string_view localAddress);

// The connect mode 1..5 for a member, from the own pair and the member's pair.
int chooseConnectMode(std::string_view ownLocal, std::string_view ownPublic, std::string_view memberLocal,
                      std::string_view memberPublic);

// A relay number as the server sends it (a decimal number, a fraction cut off); nullopt for
// one that, read as unsigned, is above 1999999999 (every negative one included).
std::optional<int> boundedRelayNumber(const CReplyFieldList& fields, std::size_t field);

// Starts a connection to a member when the status, the connection count and the lists allow
// it: a direct connect, a connect-back request or a relay connection. True when anything was
// asked of the peer kernel or the server; false when nothing was sent (he is connected already,
// blocked, or the user is in no room).
bool connectToUser(CommCore& core, std::string_view userId, std::string_view memberLocal,
                   std::string_view memberPublic, bool clearRelayMark, bool forceRelay);

// The server's notices; obeyed only while logged in.
void onConnectBackRequest(CommCore& core);
void onRelayConnect(CommCore& core);

} // namespace kvo::comm
