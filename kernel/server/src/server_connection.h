#pragma once
// The one TCP connection to the directory server: a blocking connect from the client's bound
// address, a receive thread that cuts the stream into frames, watches for silence and answers
// keep-alives itself, and sends that go out whole and one after another. No send holds its
// caller longer than the send bound, waiting for another sender included.
#include "kvo/net.h"
#include "kvo/server_frame.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kvo::server {

class ServerConnection {
public:
    enum class LossReason {
        ClosedByServer,
        ReadError,
        Oversize,
        Silence,
        Overrun,      // the listener could not keep up with what the server sent
        SendStalled,  // a frame went out in part: the stream cannot carry another one
    };

    // What the receive thread does after a frame.
    enum class FrameAction {
        Continue,
        // Answer the keep-alive. Keep-alives that arrive in one read get one answer: a server
        // that floods them costs one small send per read, never a queue.
        AnswerKeepAlive,
        // Read nothing more: the connection is lost (reason Overrun).
        GiveUp,
    };

    class Listener {
    public:
        virtual ~Listener() = default;
        // On the receive thread.
        virtual FrameAction onServerFrame(const ServerFrame& frame) = 0;
        // Once per connection, on the receive thread or on a thread whose send broke the
        // stream; the receive thread reads nothing more from it afterwards. Not called for a
        // connection that the client closes itself.
        virtual void onConnectionLost(LossReason reason) = 0;
    };

    explicit ServerConnection(Listener& listener);
    ~ServerConnection();
    ServerConnection(const ServerConnection&) = delete;
    ServerConnection& operator=(const ServerConnection&) = delete;

    enum class OpenResult { Opened, AlreadyOpen, Failed };
    // On success localAddress holds the dotted local address of the connection.
    OpenResult open(const net::Address& server, std::string& localAddress);
    // Stops the receive thread and closes the socket; nothing when not open. Never call it
    // from the receive thread (that is, from the listener).
    void close();
    bool isOpen() const { return open_; }
    // The receive thread has given the connection up; it stays open until close().
    bool isLost() const { return lost_; }
    // Writes every byte of the frame within the send bound (kServerSendTimeout), the wait for
    // another sender to finish included. False when not connected, when the connection is
    // lost, when the length is over the limit or when the send fails or runs out of time; a
    // frame that went out only in part loses the connection. Any thread.
    bool send(const ServerFrame& frame);

    // Counters for tests and statistics.
    struct Counters {
        uint64_t keepAlivesReceived = 0;
        uint64_t keepAliveAnswers = 0; // answers that went out whole
    };
    Counters counters() const { return {keepAlivesReceived_, keepAliveAnswers_}; }

private:
    void receiveLoop();
    bool sendBytes(const uint8_t* bytes, std::size_t size);
    void reportLoss(LossReason reason);

    Listener& listener_;
    std::mutex openCloseMutex_;
    // A lock whose wait can be bounded, built on a mutex and a condition variable: the thread
    // sanitizer follows those, and not the timed lock of std::timed_mutex, whose unlocks it
    // then takes for unlocks of a free mutex.
    class SendTurn {
    public:
        void lock();
        bool try_lock_until(std::chrono::steady_clock::time_point deadline);
        void unlock();

    private:
        std::mutex mutex_;
        std::condition_variable free_;
        bool taken_ = false;
    };

    // Held by each send, so that frames from several threads never interleave on the stream,
    // and by open and close while they replace the socket. Timed, so that a sender stalled on
    // a server that stopped reading holds nobody else past the send bound.
    SendTurn sendMutex_;
    net::Socket socket_;
    net::WakeEvent wake_;
    std::thread receiver_;
    std::atomic<bool> open_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> closing_{false};
    std::atomic<uint64_t> keepAlivesReceived_{0};
    std::atomic<uint64_t> keepAliveAnswers_{0};
};

} // namespace kvo::server
