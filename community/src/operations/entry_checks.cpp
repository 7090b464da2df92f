/*
 * Checks what the user typed in the community dialogs and builds the messages for each failure.
 * personalEntryErrors collects every failed check, one per line, while roomEntryError and
 * passwordChangeError stop at the first failure. All three return an empty string when nothing
 * failed, so callers only test for emptiness. Lengths are compared in encoded bytes against
 * kMinimumIdLength.
 */
#include "operations/entry_checks.h"

#include "comm_requests.h"
#include "kvo/reply_field_list.h"

#include <cstdio>

namespace kvo::comm {
namespace {

// Both bounds appear in the member-count message, but only kMaxRoomUsers is also tested.
constexpr int kMinRoomUsers = 2;
constexpr int kMaxRoomUsers = 10;
constexpr std::size_t kMaxPasswordLength = 15;

// Each message ends with a line break, so the joined errors read one per line.
void appendLine(std::string& errors, std::string_view message)
{
    errors += message;
    errors += '\n';
}

} // namespace

std::string shortTextMessage(std::string_view what)
{
    return "The " + std::string(what) + " should be 4 characters or more.";
}

std::string forbiddenTextMessage(std::string_view label)
{
    return "A " + std::string(label) + " cannot contain any of the following characters.\n' \\\n";
}

bool hasForbiddenCharacters(std::string_view text) { return CheckForbiddenCharacters(text, {}, false) != 0; }

std::string personalEntryErrors(const PersonalEntries& e, bool checkUserId)
{
    std::string errors;
    // An empty ID adds two lines, the missing-ID message and the short-text one, since an empty ID
    // is also under 4 bytes.
    if (checkUserId) {
        if (e.userId.empty())
            appendLine(errors, "Please enter your ID.");
        if (e.userId.size() < kMinimumIdLength)
            appendLine(errors, shortTextMessage("ID"));
        if (hasForbiddenCharacters(e.userId))
            appendLine(errors, forbiddenTextMessage("ID"));
    }
    if (e.password.empty())
        appendLine(errors, kEnterPassword);
    if (e.password.size() < kMinimumIdLength)
        appendLine(errors, shortTextMessage("password"));
    if (e.password != e.confirmation)
        appendLine(errors, kPasswordMismatch);
    if (hasForbiddenCharacters(e.password))
        appendLine(errors, forbiddenTextMessage("password"));
    if (e.name.empty())
        appendLine(errors, "Please enter your name.");
    if (hasForbiddenCharacters(e.name))
        appendLine(errors, forbiddenTextMessage("name"));
    if (hasForbiddenCharacters(e.introduction))
        appendLine(errors, forbiddenTextMessage("comment"));
    if (hasForbiddenCharacters(e.city))
        appendLine(errors, forbiddenTextMessage("City"));
    return errors;
}

std::string roomEntryError(const RoomEntries& e)
{
    if (e.name.empty())
        return "Please input room name.";
    if (hasForbiddenCharacters(e.name))
        return forbiddenTextMessage("Room title");
    const int maxUsers = CReplyFieldList::ReadNumber(e.maxUsers);
    // Only 1 and counts above 10 are refused here; a value below 1 passes, and roomMaxUsers then
    // sends 10 for it.
    if (maxUsers == 1 || maxUsers > kMaxRoomUsers) {
        char text[96];
        std::snprintf(text, sizeof text, "Please choose the maximum user count between %d and %d.", kMinRoomUsers,
                      kMaxRoomUsers);
        return text;
    }
    if (e.secret) {
        // A secret room's password must be 4 to 15 bytes long; the password checks run only when
        // the room is secret.
        if (e.password.size() < kMinimumIdLength || e.password.size() > kMaxPasswordLength)
            return "The password should be 4 characters or more.";
        if (e.password != e.confirmation)
            return std::string(kPasswordMismatch);
        if (hasForbiddenCharacters(e.password))
            return forbiddenTextMessage("room password");
    }
    return {};
}

int roomMaxUsers(std::string_view typed)
{
    const int number = CReplyFieldList::ReadNumber(typed);
    // A number of 0 or below becomes 10; any other number, even one above 10, is returned as read.
    return number < 1 ? kMaxRoomUsers : number;
}

std::string passwordChangeError(const PasswordChangeEntries& e, std::string_view ownPassword)
{
    // The old password is checked first, so a wrong one hides every other problem with the new
    // entries.
    if (e.oldPassword != ownPassword)
        return "Invalid old password !";
    if (e.newPassword.empty())
        return std::string(kEnterPassword);
    if (e.newPassword.size() < kMinimumIdLength)
        return shortTextMessage("password");
    if (e.newPassword != e.confirmation)
        return std::string(kPasswordMismatch);
    if (hasForbiddenCharacters(e.newPassword))
        return forbiddenTextMessage("password");
    return {};
}

} // namespace kvo::comm
