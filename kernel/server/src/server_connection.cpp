/*
 * Keeps one TCP connection to the server. open connects, records the local address and starts a
 * receive thread; close raises closing_, wakes and shuts the socket, joins that thread and only
 * then closes the socket. Sends from any thread take turns through SendTurn, whose wait ends at a
 * deadline, so the wait for the turn and the writing together fit in kServerSendTimeout. The
 * receive thread cuts the stream into frames, hands each one to the listener and answers
 * keep-alives itself. Both the receive thread and a sender whose frame went out in part report the
 * loss through reportLoss, which tells the listener at most once; lost_ and closing_ are the flags
 * both sides check.
 */
#include "server_connection.h"

#include "kvo/clock.h"
#include "kvo/debug.h"
#include "kvo/server_protocol.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include "kvo/thread_name.h"

namespace kvo::server {

void ServerConnection::SendTurn::lock()
{
    std::unique_lock lock(mutex_);
    free_.wait(lock, [this] { return !taken_; });
    taken_ = true;
}

bool ServerConnection::SendTurn::try_lock_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // wait_until returns the predicate's value at the deadline, so a turn that comes free just as
    // time runs out is still taken; on false, taken_ is left as it was.
    if (!free_.wait_until(lock, deadline, [this] { return !taken_; }))
        return false;
    taken_ = true;
    return true;
}

void ServerConnection::SendTurn::unlock()
{
    {
        std::lock_guard lock(mutex_);
        taken_ = false;
    }
    // Only one waiter is woken because only one can take the turn; the notice comes after mutex_
    // is released, so the woken thread does not block on it again.
    free_.notify_one();
}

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
        // The socket is swapped while holding the send turn, so no sender can be writing through
        // socket_ while it is replaced.
        std::lock_guard sendLock(sendMutex_);
        socket_ = std::move(socket);
    }
    // close and reportLoss signal wake_; without this reset, a signal left over from the last
    // connection would end the new receive thread's first wait at once.
    wake_.reset();
    closing_ = false;
    lost_ = false;
    open_ = true;
    // The thread starts only after the flags are reset, so its first checks see the new
    // connection's state.
    receiver_ = std::thread([this] {
        kvo::nameThisThread("kvo-server-rx");
        receiveLoop();
    });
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
    // The receive thread uses socket_ without the send turn, so the socket is closed only after
    // that thread has been joined.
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
    return size != 0 && sendBytes(wire, size);
}

bool ServerConnection::sendBytes(const uint8_t* bytes, std::size_t size)
{
    const auto bound = std::chrono::milliseconds(intervalMs(kServerSendTimeout));
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(sendMutex_, std::defer_lock);
    if (!lock.try_lock_until(deadline)) {
        debugOutput("server kernel: the connection is busy with another send, frame not sent\n");
        return false;
    }
    if (!open_ || lost_ || closing_)
        return false;
    // The time spent waiting for the turn comes out of the bound; a deadline already past gives a
    // negative count, clamped to 0.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::size_t written = 0;
    if (socket_.sendAllWithin(bytes, size, static_cast<uint32_t>(std::max<int64_t>(0, left.count())), &written))
        return true;
    // The turn is released before reportLoss, so the listener's loss handler runs without it and
    // other senders are not held.
    lock.unlock();
    // A send that wrote nothing leaves the stream at a frame boundary, so only this frame fails
    // and the connection stays usable.
    if (written > 0) {
        // The server would read the next frame's head from the middle of this one.
        debugOutput("server kernel: a frame went out in part, the connection is given up\n");
        reportLoss(LossReason::SendStalled);
    }
    return false;
}

void ServerConnection::reportLoss(LossReason reason)
{
    // exchange makes the report happen at most once across the receive thread and senders; a loss
    // during a close is not reported.
    if (closing_ || lost_.exchange(true))
        return;
    // A loss found by a sender stops the receive thread too.
    wake_.signal();
    listener_.onConnectionLost(reason);
}

void ServerConnection::receiveLoop()
{
    // The keep-alive answer is a bare head with a zero payload length.
    static constexpr uint8_t kKeepAliveAnswer[FRAME_HEAD_SIZE] = {SRV_KEEPALIVE_ANSWER.code, SRV_KEEPALIVE_ANSWER.sub, 0, 0};
    ServerFrameAssembler assembler;
    uint8_t buffer[FRAME_MAX_SIZE];
    bool answerOwed = false;
    for (;;) {
        // An answer that could not go out (the server is not reading) is tried again after
        // the next read; however many keep-alives came meanwhile, one answer is owed.
        if (answerOwed) {
            // This send competes with other threads for the send turn under the same bound, so
            // reading stops for at most that long.
            if (sendBytes(kKeepAliveAnswer, sizeof kKeepAliveAnswer)) {
                answerOwed = false;
                ++keepAliveAnswers_;
            } else {
                debugOutput("server kernel: keep-alive answer not sent\n");
            }
        }
        // The watchdog: the wait for the next bytes is bounded by the silence interval.
        const uint32_t silenceMs = intervalMs(kServerSilenceWatchdog);
        const net::WaitResult waited = socket_.waitReadable(&wake_, static_cast<int>(silenceMs));
        // Checked after every wait, so a close or a loss already reported by a sender ends the
        // thread without a second report.
        if (closing_ || lost_ || waited == net::WaitResult::Woken)
            return;
        if (waited == net::WaitResult::Timeout)
            return reportLoss(LossReason::Silence);
        if (waited == net::WaitResult::Error)
            return reportLoss(LossReason::ReadError);
        const ssize_t got = socket_.receive(buffer, sizeof buffer);
        if (got == 0)
            return reportLoss(LossReason::ClosedByServer);
        if (got < 0) {
            // An interrupted or empty read goes back through the owed answer and the bounded wait.
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return reportLoss(LossReason::ReadError);
        }
        std::span<const uint8_t> rest(buffer, static_cast<std::size_t>(got));
        // One read can hold several frames or the tail of one; the assembler keeps a partial frame
        // across reads, and each take consumes from rest.
        while (!rest.empty()) {
            switch (assembler.take(rest)) {
            case ServerFrameAssembler::Result::FrameReady:
                if (closing_ || lost_)
                    return;
                switch (listener_.onServerFrame(assembler.frame())) {
                case FrameAction::Continue:
                    break;
                case FrameAction::AnswerKeepAlive:
                    ++keepAlivesReceived_;
                    answerOwed = true;
                    break;
                case FrameAction::GiveUp:
                    // Bytes still in rest are not read: the connection is given up.
                    return reportLoss(LossReason::Overrun);
                }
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
