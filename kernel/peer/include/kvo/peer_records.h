#pragma once
// Records that cross the peer kernel's exported functions. Their layouts are shared with the
// community library, the main program and every feature library, so sizes and offsets are fixed.
#include <stddef.h>
#include <stdint.h>

#define MAX_REMOTE_CLIENTS 9
// The user himself in tables that include him, and "every selected slot" in a chat addressee.
#define SELF_SLOT 9

#define KVO_ALIAS_SIZE 128
#define KVO_USER_ID_SIZE 64
#define KVO_ADDRESS_SIZE 64
#define KVO_PEER_FLAG_COUNT 20

// Targets of one media message: when selective is 1 only the slots whose target is set receive it;
// selective 0 means every connected slot, whatever the targets hold.
typedef struct SelectiveSendInfo {
    int32_t selective;
    int32_t target[MAX_REMOTE_CLIENTS];
} SelectiveSendInfo;

// Snapshot of one slot. When connected is 0 every other field is zero.
typedef struct RemoteClientStatus {
    int32_t connected;
    char alias[KVO_ALIAS_SIZE];
    char userId[KVO_USER_ID_SIZE];
    char ipAddress[KVO_ADDRESS_SIZE];
    // sendFlag 0..9, peerFlag 0..9, sendFlag 10, 11, peerFlag 10, 11, then (sendFlag k, peerFlag k)
    // for k = 12..19; use kvoStatusSendFlag / kvoStatusPeerFlag to find flag k.
    int32_t flags[2 * KVO_PEER_FLAG_COUNT];
} RemoteClientStatus;

typedef struct RemoteClientStatusTable {
    RemoteClientStatus slot[MAX_REMOTE_CLIENTS];
} RemoteClientStatusTable;

typedef struct AliasEntry {
    int32_t valid;
    char alias[KVO_ALIAS_SIZE];
} AliasEntry;

// Entries 0..8 are the slots, entry SELF_SLOT the user.
typedef struct PeerAliasTable {
    AliasEntry entry[MAX_REMOTE_CLIENTS + 1];
} PeerAliasTable;

typedef struct RoomOwnerEntry {
    char code[5];
    char userId[KVO_USER_ID_SIZE];
} RoomOwnerEntry;

#define KVO_ROOM_OWNER_COUNT 10

// The directory server's word on who is in the user's room, replaced whole at every change:
// each member's user id and the addresses the server gives for him (his local and public
// address, and the relay the server named for a relayed connection to him; "" where none).
typedef struct RoomMemberAddresses {
    char userId[64];
    char address[3][64];
} RoomMemberAddresses; // 256 bytes

// The most members one call hands over; a longer list is refused whole.
#define KVO_ROOM_MEMBERS_MAX 256

// Whether slot is one of the slots 0 to 8: the one range check of a slot index every
// library uses.
static inline int kvoIsSlot(int slot)
{
    return slot >= 0 && slot < MAX_REMOTE_CLIENTS;
}

// Sets one slot's target: one to eight targets make the sends selective, none or all nine
// mean everybody. Slots outside 0..8 are ignored.
static inline void kvoSetSendTarget(SelectiveSendInfo* info, int slot, int on)
{
    if (!kvoIsSlot(slot))
        return;
    info->target[slot] = on;
    int selected = 0;
    for (int s = 0; s < MAX_REMOTE_CLIENTS; ++s)
        selected += info->target[s] != 0;
    info->selective = selected >= 1 && selected < MAX_REMOTE_CLIENTS ? 1 : 0;
}

// Index of own flag k (0..19) and of the peer's flag k inside RemoteClientStatus.flags.
static inline int kvoStatusSendFlag(int k)
{
    return k < 10 ? k : k < 12 ? 20 + (k - 10) : 24 + 2 * (k - 12);
}
static inline int kvoStatusPeerFlag(int k)
{
    return k < 10 ? 10 + k : k < 12 ? 22 + (k - 10) : 25 + 2 * (k - 12);
}

#ifdef __cplusplus
static_assert(sizeof(SelectiveSendInfo) == 40, "SelectiveSendInfo is 40 bytes");
static_assert(offsetof(SelectiveSendInfo, target) == 4);
static_assert(sizeof(RemoteClientStatus) == 420, "RemoteClientStatus is 420 bytes");
static_assert(offsetof(RemoteClientStatus, alias) == 4);
static_assert(offsetof(RemoteClientStatus, userId) == 132);
static_assert(offsetof(RemoteClientStatus, ipAddress) == 196);
static_assert(offsetof(RemoteClientStatus, flags) == 260);
static_assert(sizeof(RemoteClientStatusTable) == 3780);
static_assert(sizeof(AliasEntry) == 132);
static_assert(offsetof(AliasEntry, alias) == 4);
static_assert(sizeof(PeerAliasTable) == 1320);
static_assert(sizeof(RoomOwnerEntry) == 69, "RoomOwnerEntry is 69 bytes");
static_assert(offsetof(RoomOwnerEntry, userId) == 5);
static_assert(sizeof(RoomMemberAddresses) == 256, "RoomMemberAddresses is 256 bytes");
static_assert(offsetof(RoomMemberAddresses, address) == 64);
#else
_Static_assert(sizeof(SelectiveSendInfo) == 40, "SelectiveSendInfo is 40 bytes");
_Static_assert(sizeof(RemoteClientStatus) == 420, "RemoteClientStatus is 420 bytes");
_Static_assert(sizeof(RoomOwnerEntry) == 69, "RoomOwnerEntry is 69 bytes");
_Static_assert(sizeof(RoomMemberAddresses) == 256, "RoomMemberAddresses is 256 bytes");
#endif
