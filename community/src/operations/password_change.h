#pragma once
// Changing the user's password on the directory server.
#include "comm_core.h"

#include <string_view>

namespace kvo::comm {

// SRV_CHANGE_PASSWORD; the own password follows only when the server agreed. A refusal is told
// with the server's reason; a failed exchange is told only when tellFailure is set.
void changeOwnPassword(CommCore& core, std::string_view oldPassword, std::string_view newPassword, bool tellFailure);

} // namespace kvo::comm
