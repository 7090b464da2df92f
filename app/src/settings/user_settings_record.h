#pragma once
// The user's settings as the main program keeps them in kavuno_user.ini: one record stored
// whole, so every field stays at its offset across versions.
#include <cstddef>
#include <cstdint>

namespace kvo::app {

struct UserSettingsRecord {
    int32_t valid;       // 1 once the record was initialised
    int32_t viewLayout;  // 0..4
    int32_t autoConnect;
    int32_t reserved1;
    int32_t wirelessLan;
    int32_t firewall;
    double waveOutVolume;
    double micVolume;
    double thresholdDb;  // 0 or more: not set
    uint8_t reserved2[8];
    int32_t savePassword;
    char serverAddress[64];
    char userId[64];
    char password[64];   // only while savePassword is set and no secret store keeps it
    char alias[128];
    char greeting[4096];
    int32_t reserved3;
};

static_assert(sizeof(UserSettingsRecord) == 4480);
static_assert(offsetof(UserSettingsRecord, wirelessLan) == 16 && offsetof(UserSettingsRecord, firewall) == 20);
static_assert(offsetof(UserSettingsRecord, waveOutVolume) == 24 && offsetof(UserSettingsRecord, micVolume) == 32);
static_assert(offsetof(UserSettingsRecord, thresholdDb) == 40 && offsetof(UserSettingsRecord, reserved2) == 48);
static_assert(offsetof(UserSettingsRecord, savePassword) == 56 && offsetof(UserSettingsRecord, serverAddress) == 60);
static_assert(offsetof(UserSettingsRecord, userId) == 124 && offsetof(UserSettingsRecord, password) == 188);
static_assert(offsetof(UserSettingsRecord, alias) == 252 && offsetof(UserSettingsRecord, greeting) == 380);
static_assert(offsetof(UserSettingsRecord, reserved3) == 4476);

// The voice threshold handed to the voice library while the record holds none.
constexpr double kDefaultThresholdDb = -30.0;
constexpr int kDefaultViewLayout = 2;

// The threshold to hand to the voice library.
inline double voiceThresholdDb(const UserSettingsRecord& record)
{
    return record.thresholdDb >= 0.0 ? kDefaultThresholdDb : record.thresholdDb;
}

} // namespace kvo::app
