#pragma once
// Connection set-up from the user's side: BvCKernel_Connect queues a request, and the
// connect-request worker carries it out in the chosen connect mode: 1 and 2 a request over UDP,
// 3 a request over TCP, 4 TCP connections to the peer that ask it to request the connection
// back, 5 TCP connections to the relay host joined under a relay number. The channel requests
// (kinds 2 and 3) open the application-sharing and board channels.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace kvo::peer {

class PeerKernel;
class SlotTable;
class WorkerThread;

inline constexpr std::size_t CONNECT_REQUEST_SIZE = 152;
inline constexpr std::size_t CONNECT_TEXT_FIELD = 64;

enum ConnectKind : int32_t { CONNECT_TO_PEER = 0, CONNECT_SHARING_CHANNEL = 2, CONNECT_BOARD_CHANNEL = 3 };

struct ConnectRequest {
    int32_t kind = CONNECT_TO_PEER;
    int32_t slot = -1;
    int32_t mode = 0;
    char address[CONNECT_TEXT_FIELD] = {};
    int32_t relayNumber = 0;
    int32_t requester = 0;
    char userId[CONNECT_TEXT_FIELD] = {};
};

// Own requests that met the peer's own earlier request still waiting for its answer (the
// address or his name in use by that slot). A lost first request must not swallow the next ask,
// whatever its mode: each waits here and is carried out once that slot's wait ended (answered,
// refused or run out), unless the earlier request connected him meanwhile.
class HeldConnects {
public:
    void Hold(const ConnectRequest& request, int slot, uint32_t taking, uint32_t now);
    // Takes the requests whose slot went on to another taking or was freed; drops those whose
    // slot connected, and those held longer than maxWaitMs.
    std::vector<ConnectRequest> TakeReleased(SlotTable& table, uint32_t now, uint32_t maxWaitMs);

private:
    struct Held {
        ConnectRequest request;
        int slot = -1;
        uint32_t taking = 0;
        uint32_t since = 0;
    };
    // One per peer and mode; beyond this the oldest goes.
    static constexpr std::size_t kMaxHeld = 18;
    std::mutex mutex_;
    std::vector<Held> held_;
};

// The 152-byte record of the connect-request ring and back.
void EncodeConnectRequest(const ConnectRequest& request, uint8_t* record);
ConnectRequest DecodeConnectRequest(const uint8_t* record);

// Queues a request to connect to a peer. 0 when the address or the user id is empty after
// trimming blanks, or does not fit its field; else 1.
int QueueConnect(PeerKernel& kernel, int mode, const char* address, int relayNumber, int requester,
                 const char* userId);
// Queues the opening of a channel (kind 2 or 3) for a slot.
int QueueChannelConnect(PeerKernel& kernel, int32_t kind, int slot);

// Carries out one request (on the worker thread: the TCP connects block).
void CarryOutConnectRequest(PeerKernel& kernel, const ConnectRequest& request);
// Carries out the held requests whose earlier request's slot has moved on (worker thread).
void RetryHeldConnects(PeerKernel& kernel);
void RunConnectWorker(PeerKernel& kernel, WorkerThread& thread);

} // namespace kvo::peer
