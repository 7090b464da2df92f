/*
 * Sends the own-information form as a directory update. The password change and the photo upload
 * follow only when that update was delivered and accepted.
 */
#include "operations/own_info_update.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "operations/password_change.h"
#include "operations/registration.h"
#include "kvo/prompter.h"

namespace kvo::comm {

UserInfoRecord ownInfoRecord(const OwnInfoForm& form)
{
    return personalRecord(form.entries, form.male, form.photo, form.country, form.language);
}

bool submitOwnInfo(CommCore& core, const OwnInfoForm& form, std::span<const uint8_t> photo)
{
    const bool delivered = core.requests.updateSelfInfo(ownInfoRecord(form)) != 0;
    if (!delivered || core.requests.status() != SRV_STATUS_OK) {
        // A server reason is read only from a delivered reply; an empty reason falls back to the
        // generic message.
        const std::string reason = delivered ? core.requests.fields().ExtractBracedText(true) : std::string();
        ShowCommMessage(reason.empty() ? std::string_view("Failed to update.") : std::string_view(reason),
                        MB_OK | MB_ICONINFORMATION);
        return false;
    }
    // The old password passed is the one held in state, and a failed exchange for this change
    // stays silent.
    if (form.entries.password != core.state.password)
        changeOwnPassword(core, core.state.password, form.entries.password, false);
    if (form.photo && !photo.empty())
        uploadOwnPhoto(core, photo);
    return true;
}

} // namespace kvo::comm
