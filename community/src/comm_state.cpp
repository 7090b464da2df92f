/*
 * Keeps the community's view of the server: rooms, top rooms, room users, friends, login alarms,
 * blocked and relay lists, named relays and the peer status table. The fill methods read
 * fixed-size records after a count field. boundedCount limits them, so a count larger than the
 * fields present reads only complete records. User ids are compared without case everywhere but
 * the captain check. reset clears everything except the settings record.
 */
#include "comm_state.h"

#include "kvo/text_codec.h"

#include <algorithm>
#include <cstring>

namespace kvo::comm {
namespace {

constexpr std::size_t kRoomFieldCount = 8;
constexpr std::size_t kTopRoomFieldCount = 4;

// A room as the server lists it: kind, name, max, current, captain, index, option, creator.
RoomRecord roomFromFields(const CReplyFieldList& reply, std::size_t base)
{
    RoomRecord room;
    room.kind = reply.Field(base + 0);
    room.name = reply.Field(base + 1);
    room.maxUsers = reply.Field(base + 2);
    room.currentUsers = reply.Field(base + 3);
    room.captain = reply.Field(base + 4);
    room.index = reply.Number(base + 5);
    room.option = reply.Field(base + 6);
    room.creator = reply.Field(base + 7);
    return room;
}

// The count of records that field countField announces, bounded by the complete records that
// follow from firstField on.
std::size_t boundedCount(const CReplyFieldList& reply, std::size_t countField, std::size_t firstField,
                         std::size_t recordSize)
{
    // Example: announced 5, Count 18, firstField 1, recordSize 4 gives min(5, 17 / 4) = 4. A count
    // of zero or below, or no fields after the count, gives 0.
    const int announced = reply.Number(countField);
    if (announced <= 0 || reply.Count() <= firstField)
        return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(announced), (reply.Count() - firstField) / recordSize);
}

template <class List>
void removeFirst(List& list, std::string_view id)
{
    // Removes only the first match; later duplicates stay.
    const auto it = std::find_if(list.begin(), list.end(), [&](const std::string& s) { return equalsNoCase(s, id); });
    if (it != list.end())
        list.erase(it);
}

template <class List>
bool contains(const List& list, std::string_view id)
{
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return equalsNoCase(s, id); });
}

template <std::size_t N>
void copyField(char (&dst)[N], std::string_view src)
{
    // The whole array is zeroed first, so every byte after the copied text is zero.
    std::memset(dst, 0, N);
    copyAnsiBounded(dst, N, src);
}

} // namespace

std::string boundedText(std::string_view text, std::size_t size)
{
    // Shorter texts come back unchanged. Otherwise the result keeps as many bytes as
    // copyAnsiBounded reports it wrote into size bytes.
    if (text.size() < size)
        return std::string(text);
    std::string buffer(size, '\0');
    const std::size_t n = copyAnsiBounded(buffer.data(), size, text);
    buffer.resize(n);
    return buffer;
}

void CommState::reset()
{
    // The settings are taken out before the reset and put back after it.
    const std::optional<CommSettingsRecord> keptSettings = std::move(settings);
    *this = CommState();
    settings = keptSettings;
    // Resets the status table after the assignment.
    resetStatusTable();
}

void CommState::resetStatusTable()
{
    // Each slot is set disconnected with empty texts. Media flags become 1 and mode flags 0, for
    // both the send side and the peer side.
    for (RemoteClientStatus& slot : peerStatus.slot) {
        slot.connected = 0;
        std::memset(slot.alias, 0, sizeof slot.alias);
        std::memset(slot.userId, 0, sizeof slot.userId);
        std::memset(slot.ipAddress, 0, sizeof slot.ipAddress);
        for (int k = FLAG_MEDIA_FIRST; k <= FLAG_MEDIA_LAST; ++k)
            slot.flags[kvoStatusSendFlag(k)] = slot.flags[kvoStatusPeerFlag(k)] = 1;
        for (int k = FLAG_MODES_FIRST; k <= FLAG_MODES_LAST; ++k)
            slot.flags[kvoStatusSendFlag(k)] = slot.flags[kvoStatusPeerFlag(k)] = 0;
    }
}

std::string_view CommState::namedRelay(std::string_view id) const
{
    for (const NamedRelay& relay : namedRelays)
        if (equalsNoCase(relay.userId, id))
            return relay.address;
    return {};
}

void CommState::nameRelay(std::string_view id, std::string_view address)
{
    // Only for a member listed now: what a server names is bounded by the room's list.
    if (!isRoomMember(id))
        return;
    // Drops any entry for a member who has left, and the earlier entry for this id. That leaves at
    // most one entry per id, none beyond the room's list.
    std::erase_if(namedRelays, [&](const NamedRelay& relay) { return !isRoomMember(relay.userId) || equalsNoCase(relay.userId, id); });
    namedRelays.push_back({std::string(id), std::string(address)});
}

int CommState::roomPosition(int index) const
{
    // The position in rooms, matched by the server's room index; -1 when the room is not listed.
    for (std::size_t i = 0; i < rooms.size(); ++i)
        if (rooms[i].index == index)
            return static_cast<int>(i);
    return -1;
}

int CommState::roomUserPosition(std::string_view id) const
{
    for (std::size_t i = 0; i < roomUsers.size(); ++i)
        if (equalsNoCase(roomUsers[i].userId(), id))
            return static_cast<int>(i);
    return -1;
}

const RoomUserRecord* CommState::roomUser(std::string_view id) const
{
    const int position = roomUserPosition(id);
    // Points into roomUsers, so the next fillRoomUsers or fillEnterRoom leaves it dangling.
    return position < 0 ? nullptr : &roomUsers[static_cast<std::size_t>(position)];
}

const TopRoomRecord* CommState::topRoom(int index) const
{
    for (const TopRoomRecord& top : topRooms)
        if (top.index == index)
            return &top;
    return nullptr;
}

int CommState::friendPosition(std::string_view id) const
{
    for (std::size_t i = 0; i < friends.size(); ++i)
        if (equalsNoCase(friends[i].userId, id))
            return static_cast<int>(i);
    return -1;
}

namespace {
const RemoteClientStatus* connectedSlot(const RemoteClientStatusTable& table, std::string_view id)
{
    // Only connected slots match, so a disconnected slot that still holds the id is ignored.
    for (const RemoteClientStatus& slot : table.slot)
        if (slot.connected && equalsNoCase(fieldText(slot.userId), id))
            return &slot;
    return nullptr;
}
} // namespace

bool CommState::isConnected(std::string_view id) const { return connectedSlot(peerStatus, id) != nullptr; }

bool CommState::isConnectedAndRejectsMessages(std::string_view id) const
{
    const RemoteClientStatus* slot = connectedSlot(peerStatus, id);
    return slot && slot->flags[kvoStatusPeerFlag(FLAG_MESSAGE_REJECT)];
}

bool CommState::isConnectedAndAway(std::string_view id) const
{
    const RemoteClientStatus* slot = connectedSlot(peerStatus, id);
    return slot && slot->flags[kvoStatusPeerFlag(FLAG_AWAY)];
}

int CommState::connectedCount() const
{
    int n = 0;
    for (const RemoteClientStatus& slot : peerStatus.slot)
        n += slot.connected != 0;
    return n;
}

bool CommState::isCaptainOfCurrentRoom(std::string_view id) const
{
    const int position = roomPosition(roomIndex);
    // The captain is compared exactly, including case. The result is false when the current room
    // is not in rooms.
    return position >= 0 && rooms[static_cast<std::size_t>(position)].captain == id;
}

bool CommState::isBlocked(std::string_view id) const { return contains(blocked, id); }
bool CommState::isRelayTried(std::string_view id) const { return contains(relayTried, id); }
bool LoginAlarmList::add(std::string_view id)
{
    // Refuses an empty id, one with no room for a terminator in KVO_USER_ID_SIZE, and any id once
    // kLimit is reached.
    if (id.empty() || id.size() >= KVO_USER_ID_SIZE || ids_.size() >= kLimit)
        return false;
    // Duplicates are found through the lower-cased index. ids_ keeps the spelling as given.
    if (!index_.insert(lowerAscii(id)).second)
        return false;
    ids_.emplace_back(id);
    return true;
}

std::optional<std::string> LoginAlarmList::remove(std::string_view id)
{
    // The index is consulted first. What comes back is the stored spelling, which may differ in
    // case from id.
    const auto indexed = index_.find(lowerAscii(id));
    if (indexed == index_.end())
        return std::nullopt;
    index_.erase(indexed);
    const auto found = std::find_if(ids_.begin(), ids_.end(), [&](const std::string& s) { return equalsNoCase(s, id); });
    if (found == ids_.end())
        return std::nullopt;
    std::string kept = std::move(*found);
    ids_.erase(found);
    return kept;
}

bool CommState::addLoginAlarm(std::string_view id)
{
    // Once the friend list is known, only friends can get an alarm; before that, any id is
    // accepted.
    if (friendsKnown && friendPosition(id) < 0)
        return false;
    return loginAlarms.add(id);
}

void CommState::addBlocked(std::string_view id)
{
    if (!isBlocked(id))
        blocked.emplace_back(id);
}

void CommState::removeBlocked(std::string_view id) { removeFirst(blocked, id); }
void CommState::removeRelayTried(std::string_view id) { removeFirst(relayTried, id); }

void CommState::setCurrentRoom(const RoomRecord& room) { currentRoom.room = room; }

int CommState::fillTopRooms(const CReplyFieldList& reply)
{
    topRooms.clear();
    // Field 0 holds the count. Each record of four fields is a number, two texts and a number.
    const std::size_t count = boundedCount(reply, 0, 1, kTopRoomFieldCount);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t base = 1 + i * kTopRoomFieldCount;
        topRooms.push_back({reply.Number(base), std::string(reply.Field(base + 1)), std::string(reply.Field(base + 2)),
                            reply.Number(base + 3)});
    }
    return topRooms.empty() ? 0 : 1;
}

int CommState::fillRooms(const CReplyFieldList& reply)
{
    rooms.clear();
    // Returns 0 only for a count of zero or below. Otherwise it returns 1, even when every room
    // has index 0 and is dropped.
    if (reply.Number(0) <= 0)
        return 0;
    const std::size_t count = boundedCount(reply, 0, 1, kRoomFieldCount);
    for (std::size_t i = 0; i < count; ++i) {
        RoomRecord room = roomFromFields(reply, 1 + i * kRoomFieldCount);
        if (room.index != 0)
            rooms.push_back(std::move(room));
    }
    return 1;
}

void CommState::fillEnterRoom(const CReplyFieldList& reply)
{
    rooms.clear();
    const std::size_t count = boundedCount(reply, 0, 1, kRoomFieldCount);
    for (std::size_t i = 0; i < count; ++i) {
        RoomRecord room = roomFromFields(reply, 1 + i * kRoomFieldCount);
        if (room.index != 0)
            rooms.push_back(std::move(room));
    }
    // Users start right after the bounded room records. With two rooms, that is field 1 + 2 × 8 =
    // 17.
    fillRoomUsers(reply, 1 + count * kRoomFieldCount);
}

void CommState::fillRoomUsers(const CReplyFieldList& reply, std::size_t firstField)
{
    roomUsers.clear();
    // Only complete user records are read; a partial record at the end is ignored.
    for (std::size_t base = firstField; base + RoomUserRecord::kFieldCount <= reply.Count();
         base += RoomUserRecord::kFieldCount) {
        RoomUserRecord user;
        for (std::size_t k = 0; k < RoomUserRecord::kFieldCount; ++k)
            user.field[k] = reply.Field(base + k);
        roomUsers.push_back(std::move(user));
    }
}

void CommState::fillFriends(const CReplyFieldList& reply, int replyStatus)
{
    // A failed reply leaves the friend list and friendsKnown as they were. Any other status
    // replaces the list.
    if (replyStatus == SRV_STATUS_FAILED)
        return;
    friends.clear();
    friendsKnown = true;
    friendAlarmFlag = reply.Number(0);
    // Field 0 holds the alarm flag and field 1 the count. Each pair of fields starting at field 2
    // is one friend: with a count of 2, fields 2–3 and 4–5.
    const std::size_t count = boundedCount(reply, 1, 2, 2);
    for (std::size_t i = 0; i < count; ++i)
        friends.push_back({std::string(reply.Field(2 + 2 * i)), std::string(reply.Field(3 + 2 * i))});
}

void CommState::fillOnlineFriends(const CReplyFieldList& reply, int replyStatus)
{
    if (replyStatus == SRV_STATUS_FAILED)
        return;
    // The list is cleared before the count is checked, so a count of zero leaves it empty. Every
    // later field is offered whatever the count, and add drops duplicates and anything beyond its
    // limit.
    loginAlarms.clear();
    if (reply.Number(0) <= 0)
        return;
    for (std::size_t i = 1; i < reply.Count(); ++i)
        loginAlarms.add(reply.Field(i));
}

void CommState::fillTextList(std::vector<std::string>& list, const CReplyFieldList& reply)
{
    // Field 0 is skipped; each later field becomes one entry.
    list.clear();
    for (std::size_t i = 1; i < reply.Count(); ++i)
        list.emplace_back(reply.Field(i));
}

// Keeps every field, field 0 included.
void CommState::keepUpgradeList(const CReplyFieldList& reply) { upgradeFiles = reply.Fields(); }

void CommState::mergeServerList(const CReplyFieldList& reply)
{
    // Fields are read as id, name, address triples, and leftover fields are ignored: 7 fields give
    // 2 servers. A reply with no full triple keeps the old list.
    const std::size_t triples = reply.Count() / 3;
    if (triples == 0)
        return;
    std::vector<ServerRecord> merged;
    for (std::size_t i = 0; i < triples; ++i) {
        ServerRecord record{};
        record.id = reply.Number(3 * i);
        copyField(record.name, reply.Field(3 * i + 1));
        copyField(record.address, reply.Field(3 * i + 2));
        // A server with the same id keeps its account, password and default mark. Servers missing
        // from the reply are dropped from the list.
        for (const ServerRecord& old : servers)
            if (old.id == record.id) {
                record.isDefault = old.isDefault;
                std::memcpy(record.userId, old.userId, sizeof record.userId);
                std::memcpy(record.password, old.password, sizeof record.password);
                std::memcpy(record.alias, old.alias, sizeof record.alias);
                record.savePassword = old.savePassword;
                break;
            }
        merged.push_back(record);
    }
    servers = std::move(merged);
}

} // namespace kvo::comm
