/*
 * Fetches a user's personal record and his photo from the directory server. lookUpUser first
 * resets the record, so that on a failure or an unknown id the caller sees defaults and never
 * stale data.
 */
#include "operations/user_lookup.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/prompter.h"

#include <iterator>

namespace kvo::comm {
namespace {

// The slots of a UserInfoRecord as a SRV_USER_INFO reply carries them, in order.
constexpr int kUserInfoReplySlots[] = {0, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23};

} // namespace

LookupResult lookUpUser(CommCore& core, std::string_view userId, UserInfoRecord& record)
{
    record = UserInfoRecord{};
    if (!core.requests.userInfo(userId)) {
        ShowCommMessage("Failed to get user infomation.", MB_OK | MB_ICONINFORMATION);
        return LookupResult::Failed;
    }
    if (core.requests.status() != SRV_STATUS_OK) {
        ShowCommMessage("Unknown ID..Try again...", MB_OK | MB_ICONINFORMATION);
        return LookupResult::Unknown;
    }
    const CReplyFieldList& fields = core.requests.fields();
    for (std::size_t i = 0; i < std::size(kUserInfoReplySlots); ++i)
        record.slot[static_cast<std::size_t>(kUserInfoReplySlots[i])] = fields.Field(i);
    return LookupResult::Found;
}

bool fetchUserPhoto(CommCore& core, std::string_view userId, std::vector<uint8_t>& photo)
{
    photo.clear();
    // The result is false when the exchange fails, the status is not OK or no bytes came back.
    return core.requests.userPhoto(userId, photo) && core.requests.status() == SRV_STATUS_OK && !photo.empty();
}

} // namespace kvo::comm
