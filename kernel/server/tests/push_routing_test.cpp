/*
 * Checks routeServerFrame against a table of code and sub pairs: each pair must give one route
 * and, where one is expected, one notice message. The same code can route differently by sub; for
 * example 0x44 with sub 5 is a server close, with sub 6 a community push, and with sub 3 a reply.
 * Code 0x6E with any sub outside the listed ones is dropped.
 */
#include "push_routing.h"

#include "kvo/server_protocol.h"

#include <gtest/gtest.h>

using namespace kvo::server;

TEST(PushRouting, EveryFrameGoesWhereTheServerMeantIt)
{
    // One row per frame: its code and sub, the route it must take, and the message, which is 0 in
    // every Reply and Dropped row.
    struct Case {
        uint8_t code, sub;
        FrameRoute route;
        uint32_t message;
    } cases[] = {
        {0x03, 1, FrameRoute::KeepAlive, WM_SKERNEL_KEEPALIVE},
        {0x0B, 5, FrameRoute::DuplicateLogin, WM_COMMMNGR_DUPLICATE_LOGIN},
        {0x6E, 5, FrameRoute::ServerClosed, WM_COMMMNGR_SERVER_LOST},
        {0x03, 5, FrameRoute::ServerClosed, WM_COMMMNGR_SERVER_LOST},
        {0x44, 5, FrameRoute::ServerClosed, WM_COMMMNGR_SERVER_LOST},
        {0x44, 6, FrameRoute::CommunityPush, WM_COMMMNGR_OWNERSHIP_RECEIVED},
        {0x3E, 6, FrameRoute::CommunityPush, WM_COMMMNGR_FORCED_OUT},
        {0x51, 10, FrameRoute::CommunityPush, WM_COMMMNGR_CONNECT_BACK_REQUEST},
        {0x51, 13, FrameRoute::CommunityPush, WM_COMMMNGR_RELAY_CONNECT},
        {0x5A, 3, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_USERS},
        {0x68, 6, FrameRoute::CommunityPush, WM_COMMMNGR_FRIEND_LOGIN},
        {0x69, 6, FrameRoute::CommunityPush, WM_COMMMNGR_FRIEND_LOGOUT},
        {0x53, 6, FrameRoute::CommunityPush, WM_COMMMNGR_INVITATION},
        {0x20, 1, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_SERVER_SEGMENT},
        {0x32, 1, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MAIL_SEGMENT},
        {0x32, 2, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MAIL_BODY},
        {0x0D, 6, FrameRoute::AccessoriesPush, WM_ACSRYMNGR_MESSAGE_ARRIVED},
        {0x6E, 1, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_CHANGED},
        {0x6E, 2, FrameRoute::CommunityPush, WM_COMMMNGR_ROOM_HIDDEN},
        // Code 0x6E is never a reply.
        {0x6E, 0, FrameRoute::Dropped, 0},
        {0x6E, 3, FrameRoute::Dropped, 0},
        {0x6E, 7, FrameRoute::Dropped, 0},
        // A push code with a sub of its own is a reply to that request.
        {0x44, 3, FrameRoute::Reply, 0},
        {0x53, 4, FrameRoute::Reply, 0},
        {0x51, 3, FrameRoute::Reply, 0},
        {0x5A, 6, FrameRoute::Reply, 0},
        {0x32, 3, FrameRoute::Reply, 0},
        {0x0D, 3, FrameRoute::Reply, 0},
        {0x03, 2, FrameRoute::Reply, 0},
        {0x0B, 3, FrameRoute::Reply, 0},
        {0x0B, 11, FrameRoute::Reply, 0},
        {0x4B, 4, FrameRoute::Reply, 0},
    };
    // Each row is checked for both route and message, and failures print the code in hex and the
    // sub in decimal, so the row is easy to find.
    for (const Case& c : cases) {
        const RouteDecision d = routeServerFrame(c.code, c.sub);
        EXPECT_EQ(d.route, c.route) << "code 0x" << std::hex << int(c.code) << " sub " << std::dec << int(c.sub);
        EXPECT_EQ(d.message, c.message) << "code 0x" << std::hex << int(c.code) << " sub " << std::dec << int(c.sub);
    }
}
