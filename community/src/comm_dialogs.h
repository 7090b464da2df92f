#pragma once
// The modal dialogs that the community's operations run, as the operations see them: each
// returns what the user chose. The dialogs plug in here; until they do, NoDialogs answers as if
// the user cancelled every one (and a stand-in that answers some of them derives from it).
#include <optional>
#include <string>
#include <string_view>

namespace kvo::comm {

struct FriendEntry {
    std::string userId;
    std::string comment;
};

// What the room edit dialog is opened with in update mode.
struct RoomEditRequest {
    int maxUsers = 0;
    int roomIndex = 0;
    int topRoomIndex = -1;
    std::string captain;
    std::string name;
    std::string kind;
    std::string password; // "****" for a secret room
};

class CommDialogs {
public:
    virtual ~CommDialogs() = default;
    // The password typed for a secret room; nullopt on Cancel.
    virtual std::optional<std::string> roomPassword() = 0;
    // The friend's id and comment; nullopt on Cancel.
    virtual std::optional<FriendEntry> addFriend(std::string_view initialUserId) = 0;
    // True when the dialog ended with OK.
    virtual bool editRoom(const RoomEditRequest& request) = 0;
    // 1 when the user was registered, else 0.
    virtual int registration(std::string_view serverAddress) = 0;
    virtual void changePassword() = 0;
    // True when the user asked to edit his own information from it.
    virtual bool userInfo(std::string_view userId) = 0;
    virtual void ownInfo() = 0;
    virtual void friendSound() = 0;
    virtual void refuseMessage() = 0;
};

class NoDialogs : public CommDialogs {
public:
    std::optional<std::string> roomPassword() override { return std::nullopt; }
    std::optional<FriendEntry> addFriend(std::string_view) override { return std::nullopt; }
    bool editRoom(const RoomEditRequest&) override { return false; }
    int registration(std::string_view) override { return 0; }
    void changePassword() override {}
    bool userInfo(std::string_view) override { return false; }
    void ownInfo() override {}
    void friendSound() override {}
    void refuseMessage() override {}
};

} // namespace kvo::comm
