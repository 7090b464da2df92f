/*
 * Runs the accept loop of one channel listener on a worker thread. Each accepted connection is
 * switched back to blocking and handed, with the peer's address text, to the installed handler.
 * The listener and the handler live under lock_ and are copied out before use, so Close or
 * setHandler on another thread never pulls them away during a wait or a call.
 */
#include "channels/channel_acceptor.h"

#include "core_window.h"
#include "threads/worker_thread.h"

namespace kvo::peer {

ChannelAcceptor::ChannelAcceptor(uint16_t port) : port_(port) {}

ChannelAcceptor::~ChannelAcceptor()
{
    Close();
}

bool ChannelAcceptor::Listen()
{
    auto socket = std::make_shared<net::Socket>(net::Socket::tcp());
    if (!socket->valid() || !socket->bindLocal(port_) || !socket->listen(LISTEN_BACKLOG))
        return false;
    socket->setNonBlocking(true);
    {
        std::lock_guard lock(lock_);
        listener_ = std::move(socket);
    }
    wake();
    return true;
}

bool ChannelAcceptor::listening() const
{
    std::lock_guard lock(lock_);
    return listener_ != nullptr;
}

void ChannelAcceptor::setHandler(Handler handler)
{
    std::lock_guard lock(lock_);
    handler_ = std::move(handler);
}

void ChannelAcceptor::wake()
{
    wake_.signal();
}

void ChannelAcceptor::Close()
{
    std::lock_guard lock(lock_);
    listener_.reset();
}

void ChannelAcceptor::run(WorkerThread& thread)
{
    thread.markReady();
    while (!thread.signal().stopped()) {
        // The loop's own reference keeps the listener alive through the wait even if Close runs
        // meanwhile.
        std::shared_ptr<net::Socket> listener;
        {
            std::lock_guard lock(lock_);
            listener = listener_;
        }
        if (!listener) {
            // Nothing to accept on until the listener opens (or ever, when it cannot).
            if (!thread.signal().wait())
                break;
            continue;
        }
        // There is no timeout, so only a waiting connection or wake() ends the wait. After a wake
        // the event is reset and the loop checks the stop flag and the listener again.
        const net::WaitResult ready = listener->waitReadable(&wake_, -1);
        if (ready == net::WaitResult::Woken) {
            wake_.reset();
            continue;
        }
        if (ready != net::WaitResult::Ready)
            continue;
        net::Address peer;
        net::Socket accepted = listener->accept(&peer);
        if (!accepted.valid())
            continue;
        accepted.setNonBlocking(false);
        Handler handler;
        {
            std::lock_guard lock(lock_);
            handler = handler_;
        }
        // The handler runs outside the lock, so it may call setHandler without deadlocking.
        if (handler)
            handler(std::move(accepted), peer.ipText());
    }
}

} // namespace kvo::peer
