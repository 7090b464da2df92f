#pragma once
// The one TCP connection to the directory server: a blocking connect from the client's bound
// address, a receive thread that cuts the stream into frames and watches for silence, and
// sends that go out whole and one after another.
#include "kvo/net.h"
#include "kvo/server_frame.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace kvo::server {

class ServerConnection {
public:
    enum class LossReason { ClosedByServer, ReadError, Oversize, Silence };

    // Called on the receive thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onServerFrame(const ServerFrame& frame) = 0;
        // Once per connection; the receive thread reads nothing more from it. Not called for a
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
    // Writes every byte of the frame. False when not connected, when the connection is lost,
    // when the length is over the limit or when the send fails.
    bool send(const ServerFrame& frame);

private:
    void receiveLoop();
    void reportLoss(LossReason reason);

    Listener& listener_;
    std::mutex openCloseMutex_;
    // Held by each send, so that frames from several threads never interleave on the stream,
    // and by open and close while they replace the socket.
    std::mutex sendMutex_;
    net::Socket socket_;
    net::WakeEvent wake_;
    std::thread receiver_;
    std::atomic<bool> open_{false};
    std::atomic<bool> lost_{false};
    std::atomic<bool> closing_{false};
};

} // namespace kvo::server
