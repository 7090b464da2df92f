/*
 * Classifies each frame from the server by its code and sub into a route and, for pushes, the
 * message to post. The checks run in a fixed order: the keep-alive, then any sub 5 as the end of
 * the connection, then the push table, then the drop of other room-notice subs; everything left is
 * taken as a reply.
 */
#include "push_routing.h"

#include "kvo/server_protocol.h"

namespace kvo::server {
namespace {

struct PushRoute {
    FrameKind kind;
    FrameRoute route;
    uint32_t message;
};

// Rows are scanned in order and the first match wins; a pair absent here falls through to the
// room-notice check and then the reply default.
constexpr PushRoute kPushRoutes[] = {
    {PUSH_OWNER_HANDED, FrameRoute::CommunityPush, WM_COMMMNGR_OWNERSHIP_RECEIVED},
    {PUSH_FORCED_OUT, FrameRoute::CommunityPush, WM_COMMMNGR_FORCED_OUT},
    {PUSH_CONNECT_BACK, FrameRoute::CommunityPush, WM_COMMMNGR_CONNECT_BACK_REQUEST},
    {PUSH_RELAY_CONNECT, FrameRoute::CommunityPush, WM_COMMMNGR_RELAY_CONNECT},
    {PUSH_ROOM_USERS, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_USERS},
    {PUSH_FRIEND_LOGIN, FrameRoute::CommunityPush, WM_COMMMNGR_FRIEND_LOGIN},
    {PUSH_FRIEND_LOGOUT, FrameRoute::CommunityPush, WM_COMMMNGR_FRIEND_LOGOUT},
    {PUSH_INVITATION, FrameRoute::CommunityPush, WM_COMMMNGR_INVITATION},
    {PUSH_ACSRY_IGNORED_20, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_SERVER_SEGMENT},
    {PUSH_ACSRY_IGNORED_32, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MAIL_SEGMENT},
    {PUSH_MAIL_BODY, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MAIL_BODY},
    {PUSH_MESSAGE, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MESSAGE_ARRIVED},
    {PUSH_ROOM_CHANGED, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_CHANGED},
    {PUSH_ROOM_HIDDEN, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_HIDDEN},
};

} // namespace

RouteDecision routeServerFrame(uint8_t code, uint8_t sub)
{
    if (code == SRV_KEEPALIVE.code && sub == SRV_KEEPALIVE.sub)
        return {FrameRoute::KeepAlive, WM_SKERNEL_KEEPALIVE};
    // Checked before the table, so a sub of 5 ends the connection whatever the code.
    if (sub == SUB_CONNECTION_END) {
        if (code == CODE_DUPLICATE_LOGIN)
            return {FrameRoute::DuplicateLogin, WM_COMMMNGR_DUPLICATE_LOGIN};
        return {FrameRoute::ServerClosed, WM_COMMMNGR_SERVER_LOST};
    }
    for (const PushRoute& row : kPushRoutes)
        if (row.kind.code == code && row.kind.sub == sub)
            return {row.route, row.message};
    // Only subs other than 1 and 2 reach this point, since those two rows match above; code 0x6E
    // with sub 3 is dropped rather than offered as a reply.
    if (code == CODE_ROOM_NOTICE)
        return {FrameRoute::Dropped, 0};
    // Any other frame, a push code with a sub of its own included (a reply to request 'D'
    // with status 3), is a reply.
    return {FrameRoute::Reply, 0};
}

} // namespace kvo::server
