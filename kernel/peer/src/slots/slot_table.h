#pragma once
// The nine peer slots, the user's own identity as the kernel knows it, the room owner table and
// the media pause. Other deliverables see the table only through snapshots.
#include "wire/control_commands.h"
#include "kvo/peer_records.h"
#include "kvo/window_handle.h"
#include "status/notice_poster.h"
#include "wire/peer_protocol.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace kvo::peer {

inline constexpr int NO_SOCKET = -1;

struct PeerSlot {
    int32_t inUse = 0;
    char alias[CONTROL_ALIAS_MAX + 1] = {};
    char userId[KVO_USER_ID_SIZE] = {};
    char ipAddress[KVO_ADDRESS_SIZE] = {}; // dotted IPv4 (a relayed slot holds the relay's)
    int32_t connectMode = -1;              // 1..5 for own requests, -1 for a peer's request
    int32_t tcpMode = 0;
    int dataSocket = NO_SOCKET;
    int voiceSocket = NO_SOCKET;
    int sharingSocket = NO_SOCKET;
    int boardSocket = NO_SOCKET;
    int32_t voiceLinkUp = 0;
    uintptr_t acceptedDataConn = 0;
    uintptr_t acceptedVoiceConn = 0;
    int32_t relayNumber = 0;
    int32_t requester = 0;
    int32_t state = SLOT_FREE;
    int32_t trafficLevel = 5;
    int32_t heartbeatMisses = 0;
    int32_t activityCount = 0;
    std::array<int32_t, CONTROL_FLAG_COUNT> sendFlag{};
    std::array<int32_t, CONTROL_FLAG_COUNT> peerFlag{};
    // Which taking of the slot this is: what was queued for one peer of the slot is not for the
    // next one who takes it.
    uint32_t occupancy = 0;
    // His goodbye (51) arrived and waits for the slot's window.
    int32_t goodbyeHeard = 0;
};

// Per-slot records beside the slots.
struct SlotSideRecord {
    char busyUserId[KVO_USER_ID_SIZE] = {}; // the user id of the last own request that took the slot
    char lastUserId[KVO_USER_ID_SIZE] = {}; // the user id the slot held when it was last reset
    KvoHWnd slotWindow = 0;
    KvoHWnd remoteVideoWindow = 0;
    int32_t watchdogCycles = 0;
    int32_t watchdogActivity = 0;
};

// What the table needs of the rest of the kernel. Called after the table has released its lock.
struct SlotTableHooks {
    virtual ~SlotTableHooks() = default;
    // The slot was reset: its sharing and board channels are to be closed and its user id
    // taken off the busy list. before is the slot as it was.
    virtual void slotReset(int slot, const PeerSlot& before) = 0;
    // The slot became connected: its receive statistics of voice, video, text and board restart.
    virtual void slotConnected(int slot) = 0;
    // Command 71 with these flag bytes is to be queued for the slot.
    virtual void sendFlags(int slot, const FlagBytes& flags) = 0;
    // A media pause started or ended (after its command 71s were queued).
    virtual void mediaPauseChanged() {}
    // A free slot was taken for a connection: there is something for the watchdog to watch and
    // a peer to ping.
    virtual void slotTaken(int) {}
};

// How a slot is taken for a connection.
struct SlotClaim {
    int32_t state = SLOT_REQUESTING;
    std::string_view address;
    std::string_view alias;
    std::string_view userId;
    int32_t connectMode = -1;
    int32_t requester = 0;
    int32_t relayNumber = 0;
    int32_t tcpMode = 0;
    bool requireWindow = false;       // own requests use only slots whose window exists
    bool refuseIfUserPresent = false; // a peer's request: his user id in any slot in use refuses it
    bool recordBusyUserId = false;    // own requests remember the user id they asked for
};

inline constexpr int TAKE_NO_FREE_SLOT = -1;
inline constexpr int TAKE_USER_PRESENT = -2;

// How a peer's new request finds his user id in the table.
struct UserHold {
    enum Kind {
        Absent, // no slot in use holds it
        Held,   // a slot that is not connected, or the connection the request came over
        Asked,  // a connection that looks alive: whether it stands is asked of it
        Ended,  // a connection whose goodbye came: it goes
    };
    Kind kind = Absent;
    int slot = -1;
    uint32_t occupancy = 0;
};

class SlotTable {
public:
    SlotTable(SlotTableHooks& hooks, NoticePoster& poster, const ManagerWindows& windows);

    // Start-up: every slot reset with its last user id emptied, limit 9, identities, busy user
    // ids, room owners and the pause cleared.
    void ResetAll();

    void ResetSlot(int slot);
    // Only for a slot in use; returns 1 when applied.
    int SetSlotState(int slot, int state);
    // Takes the first free slot below the limit for a connection, in one step with its checks:
    // two requests never get the same slot, and a user id never gets two. Returns the slot,
    // TAKE_NO_FREE_SLOT or TAKE_USER_PRESENT.
    int TakeSlot(const SlotClaim& claim);

    // True while some slot is taken.
    bool anyInUse();

    int SetMaxCnctUsers(int n);
    int slotLimit();

    // A copy of slot 0..8 (a free slot for other numbers).
    PeerSlot slot(int slot);
    // Edits slot 0..8 under the table's lock; edit must not call back into the table.
    template <class Edit>
    bool update(int slot, Edit&& edit)
    {
        if (slot < 0 || slot >= SLOT_COUNT)
            return false;
        std::lock_guard lock(mutex_);
        edit(slots_[static_cast<std::size_t>(slot)]);
        return true;
    }
    SlotSideRecord side(int slot);
    template <class Edit>
    bool updateSide(int slot, Edit&& edit)
    {
        if (slot < 0 || slot >= SLOT_COUNT)
            return false;
        std::lock_guard lock(mutex_);
        edit(side_[static_cast<std::size_t>(slot)]);
        return true;
    }

    // Snapshots.
    void GetCurRmtClntCnctStatus(RemoteClientStatusTable* table);
    void GetRemoteClientAlias(PeerAliasTable* table);

    // Flags.
    void SetDataTransStatus(const RemoteClientStatusTable* table);
    void AnnounceFlags(int slot);
    void StorePeerFlags(int slot, const FlagBytes& flags);

    // Media pause (file transfer mode and absence).
    void StartPause();
    void EndPause();
    int SetAbsent(int on);
    int pauseFlag();
    bool statusLocked();

    // Own identity.
    void SetMyselfInfo(const char* alias, const char* userId, const char* ip);
    std::string ownAlias();
    std::string ownUserId();
    std::string ownAddress();
    std::string selfString();

    // Lookups. User ids compare without regard to case, addresses exactly; first match wins.
    int FindUserId(std::string_view userId);          // any slot, in use or not; -1 when none
    int IsMessageRejectUser(std::string_view userId); // some slot of that user has the peer's flag 16
    // A slot in use (control commands), or in use and connected (media and heartbeats).
    int FindSourceAddress(std::string_view address, bool connectedOnly);
    // A slot in use with that address that is not connected (it waits for an answer); -1 when none.
    int FindSourceAddressAwaitingAnswer(std::string_view address);
    // Some slot in use holds it.
    bool UserIdPresent(std::string_view userId);
    // How a request in the peer's name finds his slot. A connection is never judged ended on
    // behalf of a request that came over it (keptSlot).
    UserHold JudgeUserHold(std::string_view userId, int keptSlot);

    // Room owners.
    void SetRoomOwnerOrder(const RoomOwnerEntry* entries);
    int GetRoomOwnerOrder(int index, RoomOwnerEntry* entry);
    int IsAdministrator(std::string_view userId);

private:
    int takeSlotLocked(const SlotClaim& claim);
    void resetLocked(int slot);
    bool userPresentLocked(std::string_view userId) const;
    FlagBytes ownFlagBytes(int slot) const;
    void postNotice(const std::atomic<KvoHWnd>& window, uint32_t message, intptr_t lParam);

    SlotTableHooks& hooks_;
    NoticePoster& poster_;
    const ManagerWindows& windows_;
    std::mutex mutex_;
    std::array<PeerSlot, SLOT_COUNT> slots_{};
    std::array<SlotSideRecord, SLOT_COUNT> side_{};
    std::array<uint32_t, SLOT_COUNT> takings_{};
    int slotLimit_ = SLOT_COUNT;
    char ownAlias_[CONTROL_ALIAS_MAX + 1] = {};
    char ownUserId_[KVO_USER_ID_SIZE] = {};
    char ownAddress_[KVO_ADDRESS_SIZE] = {};
    std::string selfString_;
    std::array<RoomOwnerEntry, KVO_ROOM_OWNER_COUNT> roomOwners_{};
    int pause_ = 0;
    int savedPause_ = 0;
    int statusLock_ = 0;
};

} // namespace kvo::peer
