#pragma once
// The community's one state for the life of the process: who the user is on which server,
// where he is, the lists the directory server delivers and those the library builds itself,
// its copy of the peer status table and its settings record. Touched only on the
// user-interface thread. Texts are bytes in the ANSI code page.
#include "comm_protocol.h"
#include "comm_records.h"
#include "kvo/peer_records.h"
#include "kvo/reply_field_list.h"
#include "kvo/text_codec.h"
#include "kvo/text_util.h"

#include <array>
#include <deque>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::comm {

// User ids and addresses compare without regard to letter case unless a rule says otherwise
// (equalsNoCase of kvo/text_util.h).
// text cut to a fixed field of size bytes (its terminator included), never inside a
// double-byte character.
std::string boundedText(std::string_view text, std::size_t size);

// A text in a zero-filled buffer of N bytes, bounded and terminated, as the kernels' exports
// take their texts.
template <std::size_t N>
std::array<char, N> fixedBuffer(std::string_view text)
{
    std::array<char, N> buffer{};
    copyAnsiBounded(buffer.data(), N, text);
    return buffer;
}

// Where the user is: the community status that the exports report and the peer kernel is told.
inline constexpr int COMM_STATUS_OUTSIDE = 0; // not in the community
inline constexpr int COMM_STATUS_LISTS = 1;   // a top room or room list panel has been created
inline constexpr int COMM_STATUS_IN_ROOM = 2; // in a room

// Flags k of a slot in the peer status table (kvoStatusSendFlag / kvoStatusPeerFlag): the
// medium pairs 0 to 7 are on in a table reset, the modes 10 to 18 off.
inline constexpr int FLAG_MEDIA_FIRST = 0, FLAG_MEDIA_LAST = 7;
inline constexpr int FLAG_MODES_FIRST = 10, FLAG_MODES_LAST = 18;
inline constexpr int FLAG_MESSAGE_REJECT = 16;
inline constexpr int FLAG_AWAY = 17;

// The friends logged in, in the order they came: a list that callers read by position, with an
// index beside it that ignores letter case, so that a lookup costs no scan of the list. What a
// server pushes is bounded: ids that cannot be user ids are never kept, nor more than kLimit.
class LoginAlarmList {
public:
    static constexpr std::size_t kLimit = 2000;

    LoginAlarmList() = default;
    LoginAlarmList(std::initializer_list<std::string> ids) { assign(ids); }
    LoginAlarmList& operator=(std::initializer_list<std::string> ids)
    {
        assign(ids);
        return *this;
    }

    bool contains(std::string_view id) const { return index_.count(lowerAscii(id)) != 0; }
    // False, and nothing kept, when the id is there already, is no user id (empty or longer
    // than a user id field holds) or the list is full.
    bool add(std::string_view id);
    // The spelling that was kept for id, taken out of the list; none when it was not there.
    std::optional<std::string> remove(std::string_view id);
    void clear()
    {
        ids_.clear();
        index_.clear();
    }

    std::size_t size() const { return ids_.size(); }
    bool empty() const { return ids_.empty(); }
    const std::string& operator[](std::size_t position) const { return ids_[position]; }
    auto begin() const { return ids_.begin(); }
    auto end() const { return ids_.end(); }
    friend bool operator==(const LoginAlarmList& list, const std::vector<std::string>& ids) { return list.ids_ == ids; }

private:
    void assign(std::initializer_list<std::string> ids)
    {
        clear();
        for (const std::string& id : ids)
            add(id);
    }

    std::vector<std::string> ids_;
    std::set<std::string, std::less<>> index_; // the ids in lower case
};

struct CommState {
    // Identity and position.
    int status = COMM_STATUS_OUTSIDE;
    bool loggedIn = false;
    std::string serverAddress, userId, password, alias, localAddress, publicAddress;
    int serverRecordIndex = -1;
    int superUser = 0;
    int captain = 0;
    int awayFlag = 0, rejectFlag = 0;
    int maxConnections = MAX_REMOTE_CLIENTS;
    int topRoomIndex = -1;
    std::string topRoomAccess;
    int roomIndex = 0;
    std::string roomPassword;
    std::string roomKind{ROOM_KIND_DELETED};
    CurrentRoom currentRoom;
    int roomChanged = 0;
    std::string selectedUserId;
    std::string blockRequestId;
    int topRoomSortKey = 0, roomSortKey = 5, userSortKey = 1;

    // Lists from the server.
    std::vector<ServerRecord> servers;
    std::vector<TopRoomRecord> topRooms;
    std::vector<RoomRecord> rooms;
    // The top room whose rooms the list holds (-1 before the first list).
    int roomsTopRoom = -1;
    std::vector<RoomUserRecord> roomUsers;
    std::vector<FriendRecord> friends;
    bool friendsKnown = false; // the server's friend list has been read since the login
    std::vector<std::string> countries, languages, extras;
    std::vector<std::string> upgradeFiles;
    int friendAlarmFlag = 0;

    // Lists of the library's own.
    LoginAlarmList loginAlarms;
    std::deque<std::string> logoutAlarms;
    std::vector<std::string> relayTried;
    std::vector<std::string> blocked;
    // The relay the server named for a member of the room (when a relay connection to him was
    // started or asked for), kept while he is listed; emptied by each entry into a room.
    struct NamedRelay {
        std::string userId;
        std::string address;
    };
    std::vector<NamedRelay> namedRelays;
    // The peer kernel answers requests itself (on from start-up, BvComm_SetAutoAnswer); while it
    // is off the user answers each one.
    bool autoAnswer = true;

    RemoteClientStatusTable peerStatus{};
    std::array<std::array<char, KVO_USER_ID_SIZE>, MAX_REMOTE_CLIENTS> busyUsers{};

    uint32_t panelTransparency = 0;
    int transparencyApplied = 0;
    std::string soundPreview;
    void* myMediaPointer = nullptr;
    int myMediaValue = 0;
    // Held from start-up to clean-up.
    std::optional<CommSettingsRecord> settings;

    // Every item back to its start value (the settings are loaded separately).
    void reset();
    void resetStatusTable();

    // Lookups.
    int roomPosition(int index) const;
    int roomUserPosition(std::string_view id) const;
    const RoomUserRecord* roomUser(std::string_view id) const;
    const TopRoomRecord* topRoom(int index) const;
    int friendPosition(std::string_view id) const;
    bool isConnected(std::string_view id) const;
    bool isConnectedAndRejectsMessages(std::string_view id) const;
    bool isConnectedAndAway(std::string_view id) const;
    int connectedCount() const;
    bool isRoomMember(std::string_view id) const { return roomUserPosition(id) >= 0; }
    // Logged in and in a room (not a top room's lobby, room 0, where the leave takes him).
    bool inRoom() const { return loggedIn && status == COMM_STATUS_IN_ROOM && roomIndex != 0; }
    // The relay named for a member; "" when none.
    std::string_view namedRelay(std::string_view id) const;
    void nameRelay(std::string_view id, std::string_view address);
    // Exact comparison: the captain's id as the room list has it.
    bool isCaptainOfCurrentRoom(std::string_view id) const;
    bool isBlocked(std::string_view id) const;
    bool isRelayTried(std::string_view id) const;
    bool isLoginAlarm(std::string_view id) const { return loginAlarms.contains(id); }
    // A friend that logged in, as the server pushed it: once the friend list is known, an id
    // that is not on it is not kept. True when it was added.
    bool addLoginAlarm(std::string_view id);

    // List edits.
    void addBlocked(std::string_view id);
    void removeBlocked(std::string_view id);
    void removeRelayTried(std::string_view id);
    void setCurrentRoom(const RoomRecord& room);

    // Fills from a parsed reply (or push). Counts are bounded by the fields present and
    // negative counts read as 0; an incomplete last record is dropped.
    // 1 when the list holds top rooms; the list is emptied in any case.
    int fillTopRooms(const CReplyFieldList& reply);
    // 1 when the count was above 0; rooms whose index reads 0 are dropped.
    int fillRooms(const CReplyFieldList& reply);
    // The room list, then the remaining fields as room users.
    void fillEnterRoom(const CReplyFieldList& reply);
    void fillRoomUsers(const CReplyFieldList& reply, std::size_t firstField = 0);
    // status 4 leaves the list as it was.
    void fillFriends(const CReplyFieldList& reply, int replyStatus);
    void fillOnlineFriends(const CReplyFieldList& reply, int replyStatus);
    // Every field after the count.
    static void fillTextList(std::vector<std::string>& list, const CReplyFieldList& reply);
    void keepUpgradeList(const CReplyFieldList& reply);
    // Server triples replace the list, keeping the saved credentials of a server with the same
    // id; no complete triple keeps the list.
    void mergeServerList(const CReplyFieldList& reply);
};

} // namespace kvo::comm
