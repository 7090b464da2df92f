/*
 * Keeps each channel's connection behind a shared pointer that every call copies under lock_, so
 * Bind or Close can swap or shut the connection while another thread is still inside Send or
 * Receive on the old one. Failures come back as channel error codes, both through the caller's
 * error pointer and in a process-wide last error. Send and Receive each serialise only their own
 * direction, so one sender and one receiver can run at the same time.
 */
#include "channels/channel_socket.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <utility>

namespace kvo::peer {

namespace {

// Shared by every channel in the process, and never cleared by a success, so it keeps the code of
// the latest failure on any channel.
std::atomic<int> gLastError{0};

int fail(int code, int* error)
{
    // The no-connection case is kept out of the last error, so a call on an unbound channel does
    // not overwrite an earlier real failure.
    if (code != CHANNEL_NO_SOCKET_ERROR)
        gLastError = code;
    if (error)
        *error = code;
    return -1;
}

} // namespace

int ChannelErrorCode(int systemError)
{
    switch (systemError) {
    case EAGAIN:
        return CHANNEL_WOULD_BLOCK;
    case EINTR:
        return 10004;
    case EBADF:
    case ENOTSOCK:
        return CHANNEL_NOT_SOCKET;
    case EMSGSIZE:
        return 10040;
    case EOPNOTSUPP:
        return CHANNEL_UNSUPPORTED;
    case ENETDOWN:
        return 10050;
    case ENETUNREACH:
        return 10051;
    case ECONNABORTED:
        return 10053;
    case ECONNRESET:
        return 10054;
    case ENOTCONN:
        return 10057;
    case EPIPE:
    case ESHUTDOWN:
        return 10058;
    case ETIMEDOUT:
        return 10060;
    case ECONNREFUSED:
        return 10061;
    case EHOSTUNREACH:
        return 10065;
    // Any error number not listed above gets the same code as ENETDOWN.
    default:
        return 10050;
    }
}

int LastChannelError()
{
    return gLastError.load();
}

CChannelSocket::CChannelSocket(uint32_t sendTimeoutMs)
    : defaultSendTimeout_(sendTimeoutMs)
    , sendTimeout_(sendTimeoutMs)
{
}

int CChannelSocket::Bind(net::Socket socket)
{
    auto fresh = std::make_shared<net::Socket>(std::move(socket));
    const int fd = fresh->fd();
    std::shared_ptr<net::Socket> old;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(socket_, std::move(fresh));
        // A new binding drops any time-out set through SetReceiveTimeout and restores the send
        // time-out given at construction.
        receiveTimeout_ = CHANNEL_RECEIVE_TIMEOUT_MS;
        sendTimeout_ = defaultSendTimeout_;
    }
    // The shutdown runs outside the lock and wakes any Send or Receive still blocked on the old
    // connection, which keeps it alive through its own pointer until that call returns.
    if (old)
        old->shutdownBoth();
    return fd;
}

bool CChannelSocket::bound() const
{
    std::lock_guard lock(lock_);
    return socket_ != nullptr;
}

void CChannelSocket::Close(bool keepBinding)
{
    std::shared_ptr<net::Socket> old;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(socket_, keepBinding ? std::make_shared<net::Socket>() : nullptr);
    }
    // A thread blocked on the connection holds it until its call returns; the shutdown ends
    // that call, and the descriptor closes with the last holder.
    if (old)
        old->shutdownBoth();
}

// The connection and its time-outs are read under one lock, so a call never pairs one binding's
// connection with another's time-out; the returned pointer keeps the connection open for the
// caller's whole call.
std::shared_ptr<net::Socket> CChannelSocket::current(uint32_t* receiveTimeout, uint32_t* sendTimeout) const
{
    std::lock_guard lock(lock_);
    if (receiveTimeout)
        *receiveTimeout = receiveTimeout_;
    if (sendTimeout)
        *sendTimeout = sendTimeout_;
    return socket_;
}

int CChannelSocket::Send(const void* data, int length, int* error)
{
    uint32_t timeout = 0;
    const auto socket = current(nullptr, &timeout);
    if (!socket)
        return fail(CHANNEL_NO_SOCKET_ERROR, error);
    if (!socket->valid())
        return fail(CHANNEL_NOT_SOCKET, error);
    if (length < 0 || (length > 0 && !data))
        return fail(10014, error);
    std::lock_guard busy(sendBusy_);
    if (!socket->sendAll(data, std::size_t(length), timeout))
        return fail(ChannelErrorCode(errno), error);
    if (error)
        *error = 0;
    return length;
}

int CChannelSocket::Receive(void* buffer, int size, int flags, int* error)
{
    uint32_t timeout = 0;
    const auto socket = current(&timeout, nullptr);
    if (!socket)
        return fail(CHANNEL_NO_SOCKET_ERROR, error);
    if (!socket->valid())
        return fail(CHANNEL_NOT_SOCKET, error);
    if (flags != 0)
        return fail(CHANNEL_UNSUPPORTED, error);
    if (size <= 0 || !buffer)
        return fail(10014, error);
    std::lock_guard busy(receiveBusy_);
    // A time-out of 0 waits without end, as for the system's receive time-out.
    const int wait = timeout == 0 || timeout > uint32_t(INT_MAX) ? -1 : int(timeout);
    // Example: the default 3600000 ms waits at most an hour; a value above INT_MAX cannot fit the
    // wait's int and so also waits without end.
    switch (socket->waitReadable(nullptr, wait)) {
    case net::WaitResult::Ready:
        break;
    case net::WaitResult::Timeout:
        // A wait that runs out is reported as would-block rather than as a converted system error,
        // so the caller can tell a quiet connection from a broken one.
        return fail(CHANNEL_WOULD_BLOCK, error);
    default:
        return fail(ChannelErrorCode(errno), error);
    }
    const ssize_t n = socket->receive(buffer, std::size_t(size));
    if (n < 0)
        return fail(ChannelErrorCode(errno), error);
    if (error)
        *error = 0;
    return int(n);
}

bool CChannelSocket::SetReceiveTimeout(uint32_t milliseconds)
{
    std::lock_guard lock(lock_);
    if (!socket_)
        return false;
    // Only the next Receive reads it; one already waiting keeps the time-out it started with, and
    // a later Bind restores the default.
    receiveTimeout_ = milliseconds;
    return true;
}

} // namespace kvo::peer
