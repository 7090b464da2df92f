#pragma once
// Writing the user's own data back to the directory server: the personal record, then a
// changed password, then a new photo.
#include "comm_core.h"
#include "operations/entry_checks.h"

#include <cstdint>
#include <span>

namespace kvo::comm {

struct OwnInfoForm {
    PersonalEntries entries; // the user id as the lookup gave it; the password boxes
    bool male = true;
    bool photo = false;
    std::string country;
    std::string language;
};

// The record SRV_UPDATE_SELF_INFO sends: only what the form shows, whatever the lookup
// returned for the other slots.
UserInfoRecord ownInfoRecord(const OwnInfoForm& form);

// Sends the record; true when the dialog may close. A refused or undelivered update is told
// ("Failed to update." or the server's reason) and leaves the dialog open, with nothing else
// sent. After an update the password is changed when the boxes hold another one, and the photo
// uploaded when the Photo box is checked and one is held.
bool submitOwnInfo(CommCore& core, const OwnInfoForm& form, std::span<const uint8_t> photo);

} // namespace kvo::comm
