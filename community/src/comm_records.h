#pragma once
// The community's records. ServerRecord and CommSettingsRecord are also the layouts saved in
// the user settings file (kavuno_user.ini) as binary values, so their sizes and offsets are
// fixed; the others live only in memory.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kvo::comm {

// One directory server, and a saved server entry. Integers little-endian, texts zero-padded.
struct ServerRecord {
    int32_t id;
    char name[256];
    char address[64];
    int32_t isDefault;
    char userId[64];
    char password[64];
    char alias[128];
    int32_t savePassword;
};
static_assert(sizeof(ServerRecord) == 588);
static_assert(offsetof(ServerRecord, name) == 4 && offsetof(ServerRecord, address) == 260);
static_assert(offsetof(ServerRecord, isDefault) == 324 && offsetof(ServerRecord, userId) == 328);
static_assert(offsetof(ServerRecord, password) == 392 && offsetof(ServerRecord, alias) == 456);
static_assert(offsetof(ServerRecord, savePassword) == 584);

struct PanelRect {
    int32_t left, top, right, bottom;
};

struct CommSettingsRecord {
    uint8_t reserved[328];
    int32_t friendLoginAudio;
    char friendAlarmSound[260];
    int32_t friendLoginMessage;
    char refuseMessage[100];
    PanelRect topRoomPanel;
    PanelRect roomPanel;
    PanelRect userPanel;
    PanelRect friendPanel;
};
static_assert(sizeof(CommSettingsRecord) == 760);
static_assert(offsetof(CommSettingsRecord, friendLoginAudio) == 328);
static_assert(offsetof(CommSettingsRecord, friendAlarmSound) == 332);
static_assert(offsetof(CommSettingsRecord, friendLoginMessage) == 592);
static_assert(offsetof(CommSettingsRecord, refuseMessage) == 596);
static_assert(offsetof(CommSettingsRecord, topRoomPanel) == 696 && offsetof(CommSettingsRecord, friendPanel) == 744);

// Texts read back from a file or the wire into a fixed field always end inside it.
template <std::size_t N>
void terminateText(char (&text)[N])
{
    text[N - 1] = '\0';
}
template <std::size_t N>
std::string_view fieldText(const char (&text)[N])
{
    std::size_t n = 0;
    while (n < N && text[n] != '\0')
        ++n;
    return std::string_view(text, n);
}

struct TopRoomRecord {
    int index = 0;
    std::string name;
    std::string access; // ACCESS_NONE, ACCESS_MEMBER, ACCESS_EVENT or anything else (open)
    int userCount = 0;
};

struct RoomRecord {
    std::string kind;         // slot 0: ROOM_KIND_*
    std::string option;       // slot 1
    std::string name;         // slot 2
    std::string maxUsers;     // slot 3, decimal text
    std::string currentUsers; // slot 4, decimal text
    std::string captain;      // slot 5: the current owner
    int index = 0;            // slot 6
    std::string creator;      // slot 7
};

// The room entered, with the password used for it.
struct CurrentRoom {
    RoomRecord room;
    std::string password;
};

struct RoomUserRecord {
    static constexpr std::size_t kFieldCount = 10;
    std::array<std::string, kFieldCount> field;

    const std::string& camera() const { return field[0]; }
    const std::string& audio() const { return field[1]; }
    const std::string& userId() const { return field[2]; }
    const std::string& localAddress() const { return field[3]; }
    const std::string& publicAddress() const { return field[4]; }
    const std::string& alias() const { return field[5]; }
};

struct FriendRecord {
    std::string userId;
    std::string comment;
};

// The 25 slots that the registration, the own information and the user information carry.
struct UserInfoRecord {
    static constexpr std::size_t kSlotCount = 25;
    std::array<std::string, kSlotCount> slot;
};

} // namespace kvo::comm
