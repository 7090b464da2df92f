#pragma once
// The program-wide state the hub owns and the main panel and its panes read and change.
// Owner thread: the user-interface thread.
#include "kvo/peer_records.h"

#include <array>
#include <cstdint>

namespace kvo::app {

// Own flag 18 of a peer's status: connection requests from that user are refused.
constexpr int kFlagBlocked = 18;

struct HubState {
    RemoteClientStatusTable peerStatus{};
    int audioSendType = 2;
    int talkFloorHeld = 0;
    int audioAvailable = 1;
    int fileTransferBusy = 0;
    int speakerOn = 1;
    // Index 9 the own head, 0 to 8 the slots; 1 moving, 2 stopped.
    std::array<int, 10> headMoveState{2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int invitationOn = 1;
    int micOn = 1;
    int rejectMessage = 0;
    int away = 0;
    std::array<uint8_t, 5> maxUsersByLayout{1, 2, 5, 8, 9};
    int upgradeFileCount = 0;

    HubState() { resetPeerStatus(); }
    // Not connected, texts empty, own and peer flags 0 to 7 set, 10 to 19 cleared.
    void resetPeerStatus();
};

inline void HubState::resetPeerStatus()
{
    peerStatus = RemoteClientStatusTable{};
    for (RemoteClientStatus& slot : peerStatus.slot) {
        for (int k = 0; k < 8; ++k) {
            slot.flags[kvoStatusSendFlag(k)] = 1;
            slot.flags[kvoStatusPeerFlag(k)] = 1;
        }
    }
}

} // namespace kvo::app
