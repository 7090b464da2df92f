#pragma once
// One slot's application-sharing or board channel: a blocking byte stream whose senders and
// receivers are served one at a time per direction. Callers see socket error codes in the
// numbering the board library tests: 10035 is "would block" (a receive that waited out its
// time-out), on which the board keeps reading.
#include "kvo/net.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace kvo::peer {

inline constexpr int CHANNEL_NO_SOCKET_ERROR = -1;
inline constexpr int CHANNEL_WOULD_BLOCK = 10035;
inline constexpr int CHANNEL_NOT_SOCKET = 10038;
inline constexpr int CHANNEL_UNSUPPORTED = 10045;
inline constexpr uint32_t CHANNEL_RECEIVE_TIMEOUT_MS = 3600000;
inline constexpr uint32_t BOARD_SEND_TIMEOUT_MS = 1000;

// The socket error code of a failed call, from the system's error number.
int ChannelErrorCode(int systemError);
// The error code of the last channel call that failed, in the whole process.
int LastChannelError();

class CChannelSocket {
public:
    explicit CChannelSocket(uint32_t sendTimeoutMs = CHANNEL_RECEIVE_TIMEOUT_MS);

    // Takes the connection for the channel, closing one it had; returns its descriptor.
    int Bind(net::Socket socket);
    bool bound() const;
    // Closes the connection. With keepBinding the channel still counts as bound, and its calls
    // fail with CHANNEL_NOT_SOCKET until it is bound anew or reset.
    void Close(bool keepBinding = false);

    // Bytes sent (all of them), or -1. error (may be null) gets 0 or the error code; without a
    // connection -1 and error -1.
    int Send(const void* data, int length, int* error);
    // Bytes read, 0 when the peer closed, or -1; flags other than 0 are not supported.
    int Receive(void* buffer, int size, int flags, int* error);
    // False when unbound.
    bool SetReceiveTimeout(uint32_t milliseconds);

private:
    std::shared_ptr<net::Socket> current(uint32_t* receiveTimeout, uint32_t* sendTimeout) const;

    mutable std::mutex lock_;
    std::shared_ptr<net::Socket> socket_;
    const uint32_t defaultSendTimeout_;
    uint32_t receiveTimeout_ = CHANNEL_RECEIVE_TIMEOUT_MS;
    uint32_t sendTimeout_;
    // One sender and one receiver at a time.
    std::mutex sendBusy_, receiveBusy_;
};

} // namespace kvo::peer
