#pragma once
// What the community manager window does with the kernels' notices: the server's pushes and
// losses, and the peer kernel's news about connections.
//
// A server may push anything at any rate, so each push is handled by what it costs:
//
// | push                          | the user is   | the server is asked          | how                           |
// |-------------------------------|---------------|------------------------------|-------------------------------|
// | duplicate login, server lost  | told          | -                            | the hub first (it ends the    |
// |                               |               |                              | program), then a notice; once |
// | owner handed                  | told          | the room again (refresh)     | notice merged; the refresh    |
// |                               |               |                              | off the window, spaced        |
// | forced out                    | told          | the hub leaves: room lists   | notice merged; once until the |
// |                               |               |                              | user is in a room again       |
// | connect back                  | -             | the asking peer's address    | off the window, once per      |
// |                               |               |                              | asking peer, bounded          |
// | relay connect                 | -             | - (the peer kernel connects) | at once                       |
// | room users, room changed      | -             | -                            | state, the hub                |
// | room hidden                   | told (chat)   | -                            | the hub writes it in the chat |
// | friend login, friend logout   | told (popup)  | -                            | a bounded list of friends     |
// | invitation                    | asked         | on yes, the hub enters       | a box per inviter, his        |
// |                               |               |                              | repeats merged                |
//
// Boxes go through the core's OutsideBoxes (kvo/outside_boxes.h): none runs an event loop of
// its own, each answers through its callback, and they close with the core. A request a push or
// the peers' news costs is never waited for on the window's thread: outside_requests.h exchanges
// it on a thread of its own and applies what came back. Once the program is ending the manager
// window drops every notice (comm_mngr_wnd.cpp).
#include "comm_core.h"

#include <cstdint>

namespace kvo::comm {

// True when message is one of the kernels' notices to the community (and it was handled).
bool handleServerNotice(CommCore& core, uint32_t message);
bool handlePeerNotice(CommCore& core, uint32_t message, intptr_t lParam);

} // namespace kvo::comm
