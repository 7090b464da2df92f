#pragma once
// What the community manager window does with the kernels' notices: the server's pushes and
// losses, and the peer kernel's news about connections.
#include "comm_core.h"

#include <cstdint>

namespace kvo::comm {

// True when message is one of the kernels' notices to the community (and it was handled).
bool handleServerNotice(CommCore& core, uint32_t message);
bool handlePeerNotice(CommCore& core, uint32_t message, intptr_t lParam);

} // namespace kvo::comm
