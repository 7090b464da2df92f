#pragma once
// Which frames the server sends on its own, and where each one goes. A frame is told apart
// from a reply by its code and sub alone.
#include <cstdint>

namespace kvo::server {

enum class FrameRoute {
    KeepAlive,         // answer it from the connection's receive thread
    DuplicateLogin,    // tell the community, close the connection
    ServerClosed,      // tell the community, fail a waiting exchange, close the connection
    CommunityPush,     // queue for the community manager and post `message`
    AccessoriesPush,   // queue for the accessories manager and post `message`
    Dropped,           // a push code with a sub nobody reads
    Reply,             // the answer to a request
};

struct RouteDecision {
    FrameRoute route;
    uint32_t message; // the message to post to the manager for a push, else 0
};

RouteDecision routeServerFrame(uint8_t code, uint8_t sub);

} // namespace kvo::server
