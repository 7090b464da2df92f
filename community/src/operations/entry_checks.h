#pragma once
// The checks the community's dialogs run on what the user typed before anything is sent, with
// their messages. Texts are ANSI bytes, so lengths count encoded bytes.
#include <string>
#include <string_view>

namespace kvo::comm {

inline constexpr std::string_view kPasswordMismatch = "The password and confirmation password you entered do not match.";
inline constexpr std::string_view kEnterPassword = "Please enter your password.";
inline constexpr std::size_t kMinimumIdLength = 4;

// "The <what> should be 4 characters or more."
std::string shortTextMessage(std::string_view what);
// The message naming the characters a field may not hold.
std::string forbiddenTextMessage(std::string_view label);
// A character the directory server refuses, or one that would break the request.
bool hasForbiddenCharacters(std::string_view text);

// The personal entries of the registration and the own information.
struct PersonalEntries {
    std::string userId;
    std::string password;
    std::string confirmation;
    std::string name;
    std::string introduction;
    std::string city;
};

// Every failed check, each message followed by a line break; empty when all passed. The user
// id is checked only where it can be typed (the registration).
std::string personalEntryErrors(const PersonalEntries& entries, bool checkUserId);

struct RoomEntries {
    std::string name;
    std::string maxUsers; // as typed
    bool secret = false;
    std::string password;
    std::string confirmation;
};
// The first failed check's message, empty when all passed.
std::string roomEntryError(const RoomEntries& entries);
// The member limit sent for what was typed: the number, or 10 for an empty box, a text without
// a number or a number below 1.
int roomMaxUsers(std::string_view typed);

struct PasswordChangeEntries {
    std::string oldPassword;
    std::string newPassword;
    std::string confirmation;
};
// The first failed check's message, empty when all passed.
std::string passwordChangeError(const PasswordChangeEntries& entries, std::string_view ownPassword);

} // namespace kvo::comm
