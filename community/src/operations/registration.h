#pragma once
// A new account on the directory server: the record the registration form makes and its
// submission through a guest session of its own.
#include "comm_core.h"
#include "operations/entry_checks.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace kvo::comm {

// How the user came to know the product: the wire texts, by the index of the first checked box.
inline constexpr std::string_view kHowKnownTexts[] = {"Search Engine", "Recommendation", "Mess Media", "Etc"};

struct RegistrationForm {
    PersonalEntries entries;
    bool male = true;
    int howKnown = -1; // -1 when no box is checked
    std::string country;
    std::string language;
    bool photo = false;
};

// The slots of the personal entries, as the registration and the own information send them.
UserInfoRecord personalRecord(const PersonalEntries& entries, bool male, bool photo, const std::string& country,
                              const std::string& language);
UserInfoRecord registrationRecord(const RegistrationForm& form);

// What the opener reads after the dialog.
inline constexpr int kRegistered = 0;
inline constexpr int kNotRegistered = 1;
// The dialog stays open after an OK that changed nothing.
inline constexpr int kRegistrationStaysOpen = 2;

// Connects to guestServer, checks the version, logs in as the guest and registers the record;
// a registered account becomes the user's own (and that of the current server record), and the
// photo, when there is one, is uploaded. Tells the user what went wrong. A guest session that
// ends with the dialog still open is closed again, so that the next OK starts afresh.
int submitRegistration(CommCore& core, std::string_view guestServer, const UserInfoRecord& record,
                       std::span<const uint8_t> photo);

// Uploads a photo that the user took; a refusal is told with the server's reason.
void uploadOwnPhoto(CommCore& core, std::span<const uint8_t> photo);

} // namespace kvo::comm
