/*
 * Holds every slot's connection record and side record, plus the user's own identity and room
 * owners, behind one mutex. Readers get copies of the records. Methods that call hooks or post
 * notices collect what they need under the lock and call out after releasing it. Taking a slot
 * stamps it with a per-slot occupancy count, so later work can tell one tenant of a slot from the
 * next. A media pause sets the status lock, which makes SetDataTransStatus a no-op until EndPause.
 */
#include "slots/slot_table.h"

#include "wire/fixed_text.h"
#include "kvo/clock.h"
#include "kvo/peer_messages.h"
#include "kvo/text_util.h"

#include <cstring>
#include <utility>
#include <vector>

namespace kvo::peer {

namespace {
bool connected(const PeerSlot& s) { return s.inUse && s.state == SLOT_CONNECTED; }
} // namespace

SlotTable::SlotTable(SlotTableHooks& hooks, NoticePoster& poster, const ManagerWindows& windows)
    : hooks_(hooks), poster_(poster), windows_(windows)
{
    // ResetAll leaves takings_ untouched, so occupancy stamps keep rising across resets.
    ResetAll();
}

void SlotTable::ResetAll()
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        slots_[static_cast<std::size_t>(i)] = PeerSlot{};
        // The record was cleared just before, so resetLocked saves an empty user id as lastUserId
        // and sets the default flags.
        resetLocked(i);
        side_[static_cast<std::size_t>(i)] = SlotSideRecord{};
    }
    // The slot limit returns to every slot.
    slotLimit_ = SLOT_COUNT;
    copyToField(ownAlias_, {});
    copyToField(ownUserId_, {});
    copyToField(ownAddress_, {});
    selfString_.clear();
    roomOwners_ = {};
    // The pause, the saved pause and the status lock all start cleared.
    pause_ = savedPause_ = statusLock_ = 0;
}

// Every field back to its value after reset. Own flags 10, 11 and 14 and the peer's flag 14
// outlive the peer: they belong to the user's settings, not to the connection.
void SlotTable::resetLocked(int slot)
{
    const auto i = static_cast<std::size_t>(slot);
    PeerSlot& s = slots_[i];
    // The leaving peer's user id is kept in the side record after his slot is cleared.
    copyToField(side_[i].lastUserId, fieldText(s.userId));
    PeerSlot fresh;
    // Flags 0 to 9 start on for both directions. Flags 12 and 13 and peer flags 10 and 11 start at
    // their defaults.
    for (int k = 0; k < 10; ++k)
        fresh.sendFlag[static_cast<std::size_t>(k)] = fresh.peerFlag[static_cast<std::size_t>(k)] = 1;
    fresh.sendFlag[10] = s.sendFlag[10];
    fresh.sendFlag[11] = s.sendFlag[11];
    fresh.sendFlag[14] = s.sendFlag[14];
    fresh.peerFlag[14] = s.peerFlag[14];
    s = fresh;
    // The watchdog counters start over for the next tenant.
    side_[i].watchdogCycles = 0;
    side_[i].watchdogActivity = 0;
}

void SlotTable::ResetSlot(int slot)
{
    if (!kvoIsSlot(slot))
        return;
    PeerSlot before;
    {
        std::lock_guard lock(mutex_);
        // A copy of the record before the reset is passed to the hook, so it can close what the
        // old tenant had open.
        before = slots_[static_cast<std::size_t>(slot)];
        resetLocked(slot);
    }
    // The hook runs outside the lock, because it may call back into the table.
    hooks_.slotReset(slot, before);
}

int SlotTable::SetSlotState(int slot, int state)
{
    if (!kvoIsSlot(slot))
        return 0;
    {
        std::lock_guard lock(mutex_);
        PeerSlot& s = slots_[static_cast<std::size_t>(slot)];
        // A free slot gets no state, and the result is 0.
        if (!s.inUse)
            return 0;
        s.state = state;
    }
    // The hook fires on every call with the connected state, even when the slot was already
    // connected.
    if (state == SLOT_CONNECTED)
        hooks_.slotConnected(slot);
    return 1;
}

int SlotTable::TakeSlot(const SlotClaim& claim)
{
    const int taken = takeSlotLocked(claim);
    // The taken hook runs after takeSlotLocked has released the lock; a negative result means
    // nothing was taken.
    if (taken >= 0)
        hooks_.slotTaken(taken);
    return taken;
}

int SlotTable::takeSlotLocked(const SlotClaim& claim)
{
    // Despite its name, this method takes the lock itself.
    std::lock_guard lock(mutex_);
    // The user-present check covers every slot, even those at or above the slot limit.
    if (claim.refuseIfUserPresent && userPresentLocked(claim.userId))
        return TAKE_USER_PRESENT;
    // Only slots below the limit are candidates, and the lowest free one wins.
    for (int i = 0; i < slotLimit_; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (slots_[index].inUse || (claim.requireWindow && side_[index].slotWindow == 0))
            continue;
        // A free slot has no connection or channel open, so its reset needs no hooks.
        resetLocked(i);
        PeerSlot& s = slots_[index];
        s.inUse = 1;
        s.state = claim.state;
        copyToField(s.ipAddress, claim.address);
        copyToField(s.alias, claim.alias);
        copyToField(s.userId, claim.userId);
        s.connectMode = claim.connectMode;
        s.requester = claim.requester;
        s.relayNumber = claim.relayNumber;
        s.tcpMode = claim.tcpMode;
        // The occupancy counts takings of this slot, so the third taking of slot 2 stamps
        // occupancy 3. Work filed under an older stamp can then be told from the current tenant's.
        s.occupancy = ++takings_[index];
        if (claim.recordBusyUserId)
            copyToField(side_[index].busyUserId, claim.userId);
        return i;
    }
    return TAKE_NO_FREE_SLOT;
}

bool SlotTable::anyInUse()
{
    std::lock_guard lock(mutex_);
    for (const PeerSlot& s : slots_)
        if (s.inUse)
            return true;
    return false;
}

int SlotTable::SetMaxCnctUsers(int n)
{
    // Out-of-range values leave the limit unchanged, yet n is still returned. Slots already in use
    // at or above a lowered limit stay as they are.
    if (n >= 1 && n <= SLOT_COUNT) {
        std::lock_guard lock(mutex_);
        slotLimit_ = n;
    }
    return n;
}

int SlotTable::slotLimit()
{
    std::lock_guard lock(mutex_);
    return slotLimit_;
}

PeerSlot SlotTable::slot(int slot)
{
    // An invalid slot gets a default record, whose inUse is 0.
    if (!kvoIsSlot(slot))
        return PeerSlot{};
    std::lock_guard lock(mutex_);
    return slots_[static_cast<std::size_t>(slot)];
}

SlotSideRecord SlotTable::side(int slot)
{
    if (!kvoIsSlot(slot))
        return SlotSideRecord{};
    std::lock_guard lock(mutex_);
    return side_[static_cast<std::size_t>(slot)];
}

void SlotTable::GetCurRmtClntCnctStatus(RemoteClientStatusTable* table)
{
    if (!table)
        return;
    // The table is zeroed first, so a slot that is not connected reads as all zeros.
    std::memset(table, 0, sizeof *table);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const PeerSlot& s = slots_[i];
        if (!connected(s))
            continue;
        RemoteClientStatus& out = table->slot[i];
        out.connected = 1;
        copyToField(out.alias, fieldText(s.alias));
        copyToField(out.userId, fieldText(s.userId));
        copyToField(out.ipAddress, fieldText(s.ipAddress));
        for (int k = 0; k < KVO_PEER_FLAG_COUNT; ++k) {
            // Each flag is stored at the table positions that kvoStatusSendFlag and
            // kvoStatusPeerFlag give for it.
            out.flags[kvoStatusSendFlag(k)] = s.sendFlag[static_cast<std::size_t>(k)];
            out.flags[kvoStatusPeerFlag(k)] = s.peerFlag[static_cast<std::size_t>(k)];
        }
    }
}

void SlotTable::GetRemoteClientAlias(PeerAliasTable* table)
{
    if (!table)
        return;
    std::memset(table, 0, sizeof *table);
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (connected(slots_[i])) {
            table->entry[i].valid = 1;
            copyToField(table->entry[i].alias, fieldText(slots_[i].alias));
        }
    // The own alias fills the SELF_SLOT entry, which is marked valid in every case.
    table->entry[SELF_SLOT].valid = 1;
    copyToField(table->entry[SELF_SLOT].alias, fieldText(ownAlias_));
}

FlagBytes SlotTable::ownFlagBytes(int slot) const
{
    FlagBytes bytes{};
    // Callers hold the mutex; each flag is returned as exactly 0 or 1.
    const PeerSlot& s = slots_[static_cast<std::size_t>(slot)];
    for (std::size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = s.sendFlag[k] != 0 ? 1 : 0;
    return bytes;
}

void SlotTable::SetDataTransStatus(const RemoteClientStatusTable* table)
{
    if (!table)
        return;
    std::vector<std::pair<int, FlagBytes>> announce;
    {
        std::lock_guard lock(mutex_);
        // During a media pause the peers were told the paused flags; nothing may undo that.
        if (statusLock_)
            return;
        for (int i = 0; i < SLOT_COUNT; ++i) {
            PeerSlot& s = slots_[static_cast<std::size_t>(i)];
            const RemoteClientStatus& in = table->slot[i];
            // Flags 12, 13 and 14 are taken from the table for every slot, connected or not.
            for (int k : {12, 13, 14})
                s.sendFlag[static_cast<std::size_t>(k)] = in.flags[kvoStatusSendFlag(k)];
            // The caller's table is its copy of ours, made at its last look: a connection that
            // came up since (or a new peer in the slot) has no record of its own there yet, and
            // the empty or earlier one would turn every medium off for him, file receiving for
            // good, as nothing sets that flag again. Only his own record speaks for him.
            if (!connected(s) || !in.connected || !equalsNoCase(fieldText(in.userId), fieldText(s.userId)))
                continue;
            for (int k = 0; k < KVO_PEER_FLAG_COUNT; ++k)
                if (k < 12 || k > 14)
                    s.sendFlag[static_cast<std::size_t>(k)] = in.flags[kvoStatusSendFlag(k)];
            // The announcement is collected here and sent after the lock is released.
            announce.emplace_back(i, ownFlagBytes(i));
        }
    }
    for (const auto& [slot, flags] : announce)
        hooks_.sendFlags(slot, flags);
}

void SlotTable::AnnounceFlags(int slot)
{
    if (!kvoIsSlot(slot))
        return;
    FlagBytes flags;
    {
        std::lock_guard lock(mutex_);
        if (!connected(slots_[static_cast<std::size_t>(slot)]))
            return;
        flags = ownFlagBytes(slot);
    }
    hooks_.sendFlags(slot, flags);
}

void SlotTable::StorePeerFlags(int slot, const FlagBytes& flags)
{
    update(slot, [&](PeerSlot& s) {
        for (std::size_t k = 0; k < flags.size(); ++k)
            s.peerFlag[k] = flags[k] != 0 ? 1 : 0;
    });
}

void SlotTable::postNotice(const std::atomic<KvoHWnd>& window, uint32_t message, intptr_t lParam)
{
    // The window handle is loaded at the moment of posting, and postIfRegistered decides what
    // happens when it is 0.
    postIfRegistered(poster_, window.load(), message, 0, lParam);
}

void SlotTable::StartPause()
{
    std::vector<std::pair<int, FlagBytes>> announce;
    {
        std::lock_guard lock(mutex_);
        // The pause flag in force before is saved, and EndPause restores it.
        savedPause_ = pause_;
        pause_ = 1;
        // The status lock blocks SetDataTransStatus until EndPause.
        statusLock_ = 1;
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (connected(slots_[static_cast<std::size_t>(i)])) {
                // The stored send flags stay unchanged; only the copy sent to the peer has the
                // four media flags zeroed.
                FlagBytes flags = ownFlagBytes(i);
                // Voice and video stop for the peers while the pause lasts; the rest goes on.
                for (int k : {FLAG_VOICE_SEND, FLAG_VOICE_RECEIVE, FLAG_VIDEO_SEND, FLAG_VIDEO_RECEIVE})
                    flags[static_cast<std::size_t>(k)] = 0;
                announce.emplace_back(i, flags);
            }
    }
    // The community window gets this notice with 0 when the pause starts; EndPause sends 1.
    postNotice(windows_.comm, WM_COMMMNGR_FILE_TRANSFER_MODE, 0);
    for (const auto& [slot, flags] : announce)
        hooks_.sendFlags(slot, flags);
    hooks_.mediaPauseChanged();
}

void SlotTable::EndPause()
{
    std::vector<std::pair<int, FlagBytes>> announce;
    {
        std::lock_guard lock(mutex_);
        for (int i = 0; i < SLOT_COUNT; ++i)
            if (connected(slots_[static_cast<std::size_t>(i)]))
                announce.emplace_back(i, ownFlagBytes(i));
    }
    for (const auto& [slot, flags] : announce)
        hooks_.sendFlags(slot, flags);
    {
        std::lock_guard lock(mutex_);
        // The lock is released only after the peers have their restored flags, so a status table
        // applied meanwhile is still ignored.
        pause_ = savedPause_;
        statusLock_ = 0;
    }
    postNotice(windows_.comm, WM_COMMMNGR_FILE_TRANSFER_MODE, 1);
    hooks_.mediaPauseChanged();
}

int SlotTable::SetAbsent(int on)
{
    std::lock_guard lock(mutex_);
    // Sets the pause flag directly, without saving the old value or touching the status lock.
    pause_ = on;
    return on;
}

int SlotTable::pauseFlag()
{
    std::lock_guard lock(mutex_);
    return pause_;
}

bool SlotTable::statusLocked()
{
    std::lock_guard lock(mutex_);
    return statusLock_ != 0;
}

void SlotTable::SetMyselfInfo(const char* alias, const char* userId, const char* ip)
{
    const std::string_view trimmedId = trimText(userId ? userId : "");
    {
        std::lock_guard lock(mutex_);
        // The self string is cleared first, so an empty user id leaves it empty.
        selfString_.clear();
        copyToField(ownUserId_, trimmedId);
        // With an empty user id the alias and address keep their earlier values, and no notices
        // are posted.
        if (trimmedId.empty())
            return;
        selfString_ = makeSelfString(fieldText(ownUserId_));
        copyToField(ownAlias_, trimText(alias ? alias : ""));
        copyToField(ownAddress_, trimText(ip ? ip : ""));
        // With no address the alias is stored as given, with no fallback, and no notices are
        // posted.
        if (fieldText(ownAddress_).empty())
            return;
        // An empty alias falls back to the address text.
        if (fieldText(ownAlias_).empty())
            copyToField(ownAlias_, fieldText(ownAddress_));
    }
    // The three managers are told after the lock is released.
    postNotice(windows_.locVideo, WM_LOCVIDEOMNGR_PEERS_CHANGED, 0);
    postNotice(windows_.text, WM_TEXTMNGR_SELF_INFO_CHANGED, 0);
    postNotice(windows_.acsry, WM_ACSRYMNGR_PEERS_CHANGED, 0);
}

std::string SlotTable::ownAlias()
{
    std::lock_guard lock(mutex_);
    return std::string(fieldText(ownAlias_));
}

std::string SlotTable::ownUserId()
{
    std::lock_guard lock(mutex_);
    return std::string(fieldText(ownUserId_));
}

std::string SlotTable::ownAddress()
{
    std::lock_guard lock(mutex_);
    return std::string(fieldText(ownAddress_));
}

std::string SlotTable::selfString()
{
    std::lock_guard lock(mutex_);
    return selfString_;
}

int SlotTable::FindUserId(std::string_view userId)
{
    std::lock_guard lock(mutex_);
    // Every slot is searched, in use or not, and the case is ignored.
    for (int i = 0; i < SLOT_COUNT; ++i)
        if (equalsNoCase(fieldText(slots_[static_cast<std::size_t>(i)].userId), userId))
            return i;
    return -1;
}

int SlotTable::FindSourceAddressAwaitingAnswer(std::string_view address)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const PeerSlot& s = slots_[static_cast<std::size_t>(i)];
        // The address must match exactly, case included, and only slots still waiting for an
        // answer count.
        if (s.inUse && s.state != SLOT_CONNECTED && fieldText(s.ipAddress) == address)
            return i;
    }
    return -1;
}

int SlotTable::IsMessageRejectUser(std::string_view userId)
{
    std::lock_guard lock(mutex_);
    for (const PeerSlot& s : slots_)
        if (equalsNoCase(fieldText(s.userId), userId) && s.peerFlag[FLAG_MESSAGE_REJECT])
            return 1;
    return 0;
}

int SlotTable::FindSourceAddress(std::string_view address, bool connectedOnly)
{
    std::lock_guard lock(mutex_);
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const PeerSlot& s = slots_[static_cast<std::size_t>(i)];
        // With connectedOnly false, a slot still in its handshake also matches.
        if (s.inUse && (!connectedOnly || s.state == SLOT_CONNECTED) && fieldText(s.ipAddress) == address)
            return i;
    }
    return -1;
}

bool SlotTable::userPresentLocked(std::string_view userId) const
{
    for (const PeerSlot& s : slots_)
        if (s.inUse && equalsNoCase(fieldText(s.userId), userId))
            return true;
    return false;
}

bool SlotTable::UserIdPresent(std::string_view userId)
{
    std::lock_guard lock(mutex_);
    return userPresentLocked(userId);
}

// A request carries only the user id it claims and the address it came from; neither proves
// that the peer's side of his connection ended (a second program behind the same address, a
// forged source), and nothing that arrives from his address proves it stands. His goodbye ends
// it anyway; any other connection of his is asked.
UserHold SlotTable::JudgeUserHold(std::string_view userId, int keptSlot)
{
    std::lock_guard lock(mutex_);
    UserHold hold;
    for (int i = 0; i < SLOT_COUNT; ++i) {
        const PeerSlot& s = slots_[static_cast<std::size_t>(i)];
        if (!s.inUse || !equalsNoCase(fieldText(s.userId), userId))
            continue;
        // A slot still in its handshake, or the kept slot, decides the result at once.
        if (s.state != SLOT_CONNECTED || i == keptSlot)
            return UserHold{UserHold::Held, i, s.occupancy};
        const UserHold::Kind kind = s.goodbyeHeard != 0 ? UserHold::Ended : UserHold::Asked;
        // Among other connected slots of the user an Asked slot beats an Ended one, and the first
        // one found is kept among equals. Ended then Asked gives Asked for the second slot.
        if (hold.kind == UserHold::Absent || (hold.kind == UserHold::Ended && kind == UserHold::Asked))
            hold = UserHold{kind, i, s.occupancy};
    }
    return hold;
}

void SlotTable::SetRoomOwnerOrder(const RoomOwnerEntry* entries)
{
    if (!entries)
        return;
    std::lock_guard lock(mutex_);
    // The copy fills the whole fixed owner table, so entries must hold at least
    // KVO_ROOM_OWNER_COUNT records.
    std::memcpy(roomOwners_.data(), entries, sizeof roomOwners_);
}

int SlotTable::GetRoomOwnerOrder(int index, RoomOwnerEntry* entry)
{
    // An index out of range or a null output returns 0 without writing.
    if (index < 0 || index >= KVO_ROOM_OWNER_COUNT || !entry)
        return 0;
    std::lock_guard lock(mutex_);
    *entry = roomOwners_[static_cast<std::size_t>(index)];
    return 1;
}

int SlotTable::IsAdministrator(std::string_view userId)
{
    std::lock_guard lock(mutex_);
    for (const RoomOwnerEntry& entry : roomOwners_) {
        const std::string_view code = fieldText(entry.code);
        // The user id is compared exactly, case included, and only entries coded M0 or M1 count.
        if (fieldText(entry.userId) == userId && (code == "M0" || code == "M1"))
            return 1;
    }
    return 0;
}

} // namespace kvo::peer
