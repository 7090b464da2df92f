#pragma once
// Fetching what the directory server keeps about a user: his record of personal data and his
// photo. Both the user information view and the own information dialog open with these.
#include "comm_core.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace kvo::comm {

enum class LookupResult { Found, Failed, Unknown };

// SRV_USER_INFO into record. A failed exchange and an unknown user are told to the user.
LookupResult lookUpUser(CommCore& core, std::string_view userId, UserInfoRecord& record);

// One SRV_USER_PHOTO. True with the photo when the server sent one whose check value matches;
// otherwise photo is left empty.
bool fetchUserPhoto(CommCore& core, std::string_view userId, std::vector<uint8_t>& photo);

} // namespace kvo::comm
