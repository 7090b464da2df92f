#include "server_connection.h"

#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/server_protocol.h"

#include <cerrno>

namespace kvo::server {

ServerConnection::ServerConnection(Listener& listener) : listener_(listener) {}

ServerConnection::~ServerConnection() { close(); }

ServerConnection::OpenResult ServerConnection::open(const net::Address& server, std::string& localAddress)
{
    std::lock_guard lock(openCloseMutex_);
    if (open_)
        return OpenResult::AlreadyOpen;
    net::Socket socket = net::Socket::tcp();
    if (!socket.valid() || !socket.connect(server, intervalMs(kServerConnectTimeout)))
        return OpenResult::Failed;
    const auto local = socket.localAddress();
    if (!local)
        return OpenResult::Failed;
    localAddress = local->ipText();
    {
        std::lock_guard sendLock(sendMutex_);
        socket_ = std::move(socket);
    }
    wake_.reset();
    closing_ = false;
    lost_ = false;
    open_ = true;
    receiver_ = std::thread(&ServerConnection::receiveLoop, this);
    return OpenResult::Opened;
}

void ServerConnection::close()
{
    std::lock_guard lock(openCloseMutex_);
    if (!open_)
        return;
    // closing_ first: the end of stream that the shutdown causes is ours, not a loss to report.
    closing_ = true;
    wake_.signal();
    // Also frees a send that waits for buffer space on another thread.
    socket_.shutdownBoth();
    if (receiver_.joinable())
        receiver_.join();
    {
        std::lock_guard sendLock(sendMutex_);
        socket_.close();
        open_ = false;
    }
}

bool ServerConnection::send(const ServerFrame& frame)
{
    uint8_t wire[FRAME_MAX_SIZE];
    const std::size_t size = encodeServerFrame(frame, wire);
    if (size == 0)
        return false;
    std::lock_guard lock(sendMutex_);
    if (!open_ || lost_ || closing_)
        return false;
    return socket_.sendAll(wire, size, intervalMs(kServerSendTimeout));
}

void ServerConnection::reportLoss(LossReason reason)
{
    if (closing_)
        return;
    lost_ = true;
    listener_.onConnectionLost(reason);
}

void ServerConnection::receiveLoop()
{
    ServerFrameAssembler assembler;
    uint8_t buffer[FRAME_MAX_SIZE];
    for (;;) {
        // The watchdog: the wait for the next bytes is bounded by the silence interval.
        const uint32_t silenceMs = intervalMs(kServerSilenceWatchdog);
        const net::WaitResult waited = socket_.waitReadable(&wake_, static_cast<int>(silenceMs));
        if (closing_ || waited == net::WaitResult::Woken)
            return;
        if (waited == net::WaitResult::Timeout)
            return reportLoss(LossReason::Silence);
        if (waited == net::WaitResult::Error)
            return reportLoss(LossReason::ReadError);
        const ssize_t got = socket_.receive(buffer, sizeof buffer);
        if (got == 0)
            return reportLoss(LossReason::ClosedByServer);
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return reportLoss(LossReason::ReadError);
        }
        std::span<const uint8_t> rest(buffer, static_cast<std::size_t>(got));
        while (!rest.empty()) {
            switch (assembler.take(rest)) {
            case ServerFrameAssembler::Result::FrameReady:
                if (closing_)
                    return;
                listener_.onServerFrame(assembler.frame());
                break;
            case ServerFrameAssembler::Result::Oversize:
                debugOutput("server kernel: frame head declares more than %zu payload bytes\n", FRAME_MAX_PAYLOAD);
                return reportLoss(LossReason::Oversize);
            case ServerFrameAssembler::Result::NeedMore:
                break;
            }
        }
    }
}

} // namespace kvo::server
