#pragma once
// Socket notices registered by selectToWindow end when their socket is closed.

namespace kvo::net::detail {

void cancelSelections(int fd);

} // namespace kvo::net::detail
