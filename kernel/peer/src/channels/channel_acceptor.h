#pragma once
// The listener of one channel port (10012 application sharing, 10013 board) and the loop of
// its accept thread. The thread blocks until a connection waits or it is told to stop; clean-up
// wakes it through an event, so no local connection can end the listening.
#include "kvo/net.h"
#include "threads/work_signal.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace kvo::peer {

class WorkerThread;

class ChannelAcceptor {
public:
    // Gets every accepted connection with the peer's address text; without it a connection
    // is closed at once.
    using Handler = std::function<void(net::Socket, const std::string& address)>;

    explicit ChannelAcceptor(uint16_t port);
    ~ChannelAcceptor();

    // Opens the listener; a failure leaves the channel without incoming connections.
    bool Listen();
    bool listening() const;
    void setHandler(Handler handler);
    // The accept thread's loop; returns when the thread is stopped.
    void run(WorkerThread& thread);
    // Ends the loop's wait (the thread's stop flag says whether to end).
    void wake();
    void Close();

private:
    const uint16_t port_;
    mutable std::mutex lock_;
    std::shared_ptr<net::Socket> listener_;
    net::WakeEvent wake_;
    Handler handler_;
};

} // namespace kvo::peer
