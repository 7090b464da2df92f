/*
 * Registers a new account through a guest session: connect, version check, guest login, then the
 * registration request. On success the account becomes the user's own, in state and in the current
 * server record, and an optional photo follows over the same session. Failures that leave the
 * dialog open disconnect, so the next attempt reconnects from scratch.
 */
#include "operations/registration.h"

#include "comm_message.h"
#include "comm_protocol.h"
#include "kvo/prompter.h"

#include <array>
#include <cstring>

namespace kvo::comm {
namespace {

constexpr unsigned kNotice = MB_OK | MB_ICONINFORMATION;
constexpr std::string_view kCannotConnect = "Failed to connect to server.";
constexpr std::string_view kGuestId = "guest";

// The guest session as far as the login; false when the dialog stays open.
bool openGuestSession(CommCore& core, std::string_view guestServer)
{
    const auto host = fixedBuffer<64>(guestServer);
    std::array<char, 64> local{};
    if (!core.server.connect(host.data(), local.data())) {
        ShowCommMessage(kCannotConnect, kNotice);
        return false;
    }
    // A failed exchange and an explicit failed status both end the attempt with the same message.
    if (!core.requests.versionCheck() || core.requests.status() == SRV_STATUS_FAILED) {
        ShowCommMessage(kCannotConnect, kNotice);
        core.server.disconnect();
        return false;
    }
    if (!core.requests.login(kGuestId, NoPasswordMarker)) {
        ShowCommMessage(kCannotConnect, kNotice);
        core.server.disconnect();
        return false;
    }
    // Any login status other than guest closes the session without a message.
    if (core.requests.status() != SRV_STATUS_GUEST) {
        core.server.disconnect();
        return false;
    }
    return true;
}

void adoptAccount(CommCore& core, const UserInfoRecord& record)
{
    CommState& s = core.state;
    s.userId = record.slot[0];
    s.password = record.slot[1];
    // An index outside the server list leaves only the state's id and password changed.
    if (s.serverRecordIndex < 0 || s.serverRecordIndex >= static_cast<int>(s.servers.size()))
        return;
    ServerRecord& server = s.servers[static_cast<std::size_t>(s.serverRecordIndex)];
    // The alias is cleared too, and each field is zeroed before the bounded copy, so nothing of
    // the old account remains.
    std::memset(server.userId, 0, sizeof server.userId);
    std::memset(server.password, 0, sizeof server.password);
    std::memset(server.alias, 0, sizeof server.alias);
    copyAnsiBounded(server.userId, sizeof server.userId, s.userId);
    copyAnsiBounded(server.password, sizeof server.password, s.password);
}

} // namespace

UserInfoRecord personalRecord(const PersonalEntries& entries, bool male, bool photo, const std::string& country,
                              const std::string& language)
{
    UserInfoRecord record;
    record.slot[0] = entries.userId;
    record.slot[1] = entries.password;
    record.slot[2] = entries.confirmation;
    record.slot[4] = entries.name;
    record.slot[6] = male ? "M" : "F";
    record.slot[13] = record.slot[17] = "0";
    record.slot[16] = entries.introduction;
    record.slot[18] = photo ? "Y" : "N";
    record.slot[21] = country;
    record.slot[22] = entries.city;
    record.slot[23] = language;
    return record;
}

UserInfoRecord registrationRecord(const RegistrationForm& form)
{
    UserInfoRecord record = personalRecord(form.entries, form.male, form.photo, form.country, form.language);
    // An index outside 0..3 falls back to the first text, so an unchecked form (-1) sends "Search
    // Engine".
    record.slot[11] = kHowKnownTexts[form.howKnown >= 0 && form.howKnown < 4 ? form.howKnown : 0];
    record.slot[20] = "0";
    return record;
}

int submitRegistration(CommCore& core, std::string_view guestServer, const UserInfoRecord& record,
                       std::span<const uint8_t> photo)
{
    // An empty guest server keeps the dialog open without any message.
    if (guestServer.empty() || !openGuestSession(core, guestServer))
        return kRegistrationStaysOpen;
    if (!core.requests.registerUser(record)) {
        ShowCommMessage("Failed to submit personal account information.", kNotice);
        return kNotRegistered;
    }
    const uint8_t status = core.requests.status();
    if (status == SRV_STATUS_OK) {
        adoptAccount(core, record);
        if (!photo.empty())
            uploadOwnPhoto(core, photo);
        return kRegistered;
    }
    // Only these two refusals show the server's reason; any other status closes the session
    // silently.
    if (status == SRV_STATUS_REGISTER_REFUSED_12 || status == SRV_STATUS_REGISTER_REFUSED_13)
        ShowCommMessage(core.requests.fields().ExtractBracedText(true), kNotice);
    core.server.disconnect();
    return kRegistrationStaysOpen;
}

void uploadOwnPhoto(CommCore& core, std::span<const uint8_t> photo)
{
    // A failed exchange shows nothing; only a delivered non-OK reply is told.
    if (core.requests.uploadPhoto(photo) && core.requests.status() != SRV_STATUS_OK)
        ShowCommMessage(core.requests.fields().ExtractBracedText(true), kNotice);
}

} // namespace kvo::comm
