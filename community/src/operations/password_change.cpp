/*
 * Asks the server to change the user's password, and keeps the new one in state only on an OK
 * status.
 */
#include "operations/password_change.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/prompter.h"

#include <string>

namespace kvo::comm {

void changeOwnPassword(CommCore& core, std::string_view oldPassword, std::string_view newPassword, bool tellFailure)
{
    const std::string own = core.state.userId;
    // Kept as a string so the same text can be stored once the server agrees.
    const std::string next(newPassword);
    if (!core.requests.changePassword(own, oldPassword, next)) {
        if (tellFailure)
            ShowCommMessage("Failed to change your password.", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // A delivered refusal is always told, whatever tellFailure says.
    if (core.requests.status() == SRV_STATUS_OK)
        core.state.password = next;
    else
        ShowCommMessage(core.requests.fields().ExtractBracedText(true), MB_OK | MB_ICONINFORMATION);
}

} // namespace kvo::comm
