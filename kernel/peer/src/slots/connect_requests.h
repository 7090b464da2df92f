#pragma once
// Connection set-up from the user's side: BvCKernel_Connect queues a request, and the
// connect-request worker carries it out in the chosen connect mode: 1 and 2 a request over UDP,
// 3 a request over TCP, 4 TCP connections to the peer that ask it to request the connection
// back, 5 TCP connections to the relay host joined under a relay number. The channel requests
// (kinds 2 and 3) open the application-sharing and board channels.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kvo::peer {

class PeerKernel;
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
void RunConnectWorker(PeerKernel& kernel, WorkerThread& thread);

} // namespace kvo::peer
