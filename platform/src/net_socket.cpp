/*
 * Wraps IPv4 TCP and UDP sockets. Addresses are kept in host byte order and converted at each
 * system call; text is split, parsed and resolved into them. Socket owns one descriptor, closing
 * it when destroyed and handing it over on move. Blocking calls retry after signal interruptions,
 * and connect and the send loops use non-blocking I/O with poll so they can keep their timeouts. A
 * WakeEvent built on eventfd lets another thread end a waitReadable early, and an optional
 * environment address sets the local interface used by bindLocal and connect.
 */
#include "kvo/net.h"

#include "kvo/debug.h"
#include "kvo/text_util.h"
#include "socket_select.h"

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace kvo::net {
namespace {

// Address holds ip and port in host order; htonl and htons give the network order that sockaddr_in
// needs.
sockaddr_in toSockaddr(const Address& address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address.ip);
    sa.sin_port = htons(address.port);
    return sa;
}

Address fromSockaddr(const sockaddr_in& sa)
{
    return Address{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// Splits "host" or "host:port"; false when the port is not a number from 1 to 65535.
bool splitHostPort(std::string_view text, uint16_t defaultPort, std::string_view* host, uint16_t* port)
{
    text = trimText(text, kSpaceAndTab);
    // rfind takes the last colon, so only the text after it is read as a port.
    const size_t colon = text.rfind(':');
    *host = text.substr(0, colon);
    *port = defaultPort;
    if (colon == std::string_view::npos)
        return !host->empty();
    const std::string_view digits = text.substr(colon + 1);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "host:", "host:80x", "host:0" and "host:70000" all fail, while "host:8080" gives 8080; an
    // empty host fails even with a good port.
    if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || value == 0 || value > 65535)
        return false;
    *port = static_cast<uint16_t>(value);
    return !host->empty();
}

int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// poll() that survives signals; timeoutMs < 0 waits forever. Returns poll's result.
int pollFor(pollfd* fds, nfds_t count, int timeoutMs)
{
    // The deadline is fixed once, so a retry after EINTR waits only for the time left, not for the
    // full timeout again.
    const int64_t deadline = timeoutMs < 0 ? 0 : nowMs() + timeoutMs;
    for (;;) {
        // Clamped at 0 so that a retry after the deadline polls once without waiting.
        const int wait = timeoutMs < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
        const int result = ::poll(fds, count, wait);
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

// Shared by localAddress and peerAddress; query is getsockname or getpeername.
std::optional<Address> socketAddress(int fd, int (*query)(int, sockaddr*, socklen_t*))
{
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    if (fd < 0 || query(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return std::nullopt;
    return fromSockaddr(sa);
}

} // namespace

std::string Address::ipText() const
{
    char text[INET_ADDRSTRLEN] = {};
    const in_addr addr{htonl(ip)};
    inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

// Accepts only a dotted IPv4 literal, optionally with a port, so a host name gives nothing; a host
// too long to be an address is rejected before it is copied.
std::optional<Address> Address::parse(std::string_view text, uint16_t defaultPort)
{
    std::string_view host;
    uint16_t port = 0;
    if (!splitHostPort(text, defaultPort, &host, &port) || host.size() >= INET_ADDRSTRLEN)
        return std::nullopt;
    const std::string hostText(host);
    in_addr addr{};
    if (inet_pton(AF_INET, hostText.c_str(), &addr) != 1)
        return std::nullopt;
    return Address{ntohl(addr.s_addr), port};
}

std::optional<Address> resolve(std::string_view hostPort, uint16_t defaultPort)
{
    std::string_view host;
    uint16_t port = 0;
    if (!splitHostPort(hostPort, defaultPort, &host, &port))
        return std::nullopt;
    // A numeric address skips the resolver; the port is the one split from hostPort.
    if (auto literal = Address::parse(host, port))
        return Address{literal->ip, port};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string hostText(host);
    // Only IPv4 stream results are asked for, and the first one is used.
    const int error = getaddrinfo(hostText.c_str(), nullptr, &hints, &list);
    if (error != 0 || !list) {
        debugOutput("cannot resolve %s: %s", hostText.c_str(), gai_strerror(error));
        return std::nullopt;
    }
    const auto* sa = reinterpret_cast<const sockaddr_in*>(list->ai_addr);
    const Address result{ntohl(sa->sin_addr.s_addr), port};
    freeaddrinfo(list);
    return result;
}

// The interface named by KAVUNO_BIND_ADDRESS, in host order, or 0 (any interface) when it is
// unset, empty or not an IPv4 address.
uint32_t bindAddress()
{
    const char* text = std::getenv("KAVUNO_BIND_ADDRESS");
    if (!text || !*text)
        return 0;
    in_addr addr{};
    if (inet_pton(AF_INET, text, &addr) != 1) {
        debugOutput("KAVUNO_BIND_ADDRESS \"%s\" is not an IPv4 address; binding to any", text);
        return 0;
    }
    return ntohl(addr.s_addr);
}

// An eventfd counter starting at 0, non-blocking so that neither signal nor reset can block; fd_
// is negative if creation failed.
WakeEvent::WakeEvent() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeEvent::~WakeEvent()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Adds one to the counter, which keeps the descriptor readable until reset; several signals before
// a reset count as one wake.
void WakeEvent::signal()
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

// A read of an eventfd returns the whole count and sets it to 0; when nothing is signalled it
// fails with EAGAIN and changes nothing.
void WakeEvent::reset()
{
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

// Polls with a zero timeout, so it only looks and never consumes the signal.
bool WakeEvent::isSignalled() const
{
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

Socket::~Socket()
{
    close();
}

// The moved-from socket is left with -1, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// Moving onto itself does nothing; otherwise the current descriptor is closed before the other one
// is taken.
Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// A failed creation gives a Socket with a negative descriptor, which the methods check for.
Socket Socket::tcp()
{
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

Socket Socket::udp()
{
    return Socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
}

// Binds the given port (0 lets the system choose) on the KAVUNO_BIND_ADDRESS interface, or on any
// interface when none is set.
bool Socket::bindLocal(uint16_t port)
{
    if (fd_ < 0)
        return false;
    int type = 0;
    socklen_t length = sizeof type;
    // Only stream sockets get SO_REUSEADDR; UDP sockets are bound without it.
    if (::getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
        // A restarted client must get its fixed listening ports back at once.
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    const sockaddr_in sa = toSockaddr(Address{bindAddress(), port});
    return ::bind(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool Socket::listen(int backlog)
{
    return fd_ >= 0 && ::listen(fd_, backlog) == 0;
}

Socket Socket::accept(Address* peer)
{
    if (fd_ < 0)
        return Socket();
    sockaddr_in sa{};
    socklen_t length = sizeof sa;
    int fd;
    do {
        fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && peer)
        *peer = fromSockaddr(sa);
    return Socket(fd);
}

bool Socket::connect(const Address& to, uint32_t timeoutMs)
{
    if (fd_ < 0)
        return false;
    // With a bind address set and no local port yet, the socket is bound first so the connection
    // leaves from that interface; a socket that is already bound keeps its binding.
    const std::optional<Address> local = localAddress();
    if (bindAddress() != 0 && local && local->port == 0 && !bindLocal(0))
        return false;
    // The socket is non-blocking only for the connect, so the wait can be bounded; its original
    // flags are restored afterwards.
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    const sockaddr_in sa = toSockaddr(to);
    bool ok = ::connect(fd_, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
    // EINPROGRESS (and EINTR alike) means the handshake goes on in the background; it ends when
    // the socket becomes writable, and SO_ERROR then tells whether it worked.
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        // Timeouts above INT32_MAX are capped to fit poll's int.
        const int ready = pollFor(&p, 1, static_cast<int>(std::min<uint32_t>(timeoutMs, INT32_MAX)));
        if (ready == 1) {
            int error = 0;
            socklen_t length = sizeof error;
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
            ok = error == 0;
            // errno carries the handshake's own error out to the caller.
            errno = error;
        } else if (ready == 0) {
            errno = ETIMEDOUT;
        }
    }
    // Restoring the flags could change errno, so it is saved around the call and the caller sees
    // the connect's error.
    const int savedErrno = errno;
    ::fcntl(fd_, F_SETFL, flags);
    errno = savedErrno;
    return ok;
}

bool Socket::setNoDelay(bool on)
{
    const int value = on ? 1 : 0;
    return fd_ >= 0 && ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value) == 0;
}

namespace {

// Writes every byte or fails. With a deadline (>= 0, on nowMs()) no wait for buffer space runs
// past it; without one (-1) each wait is bounded by waitMs.
bool sendEveryByte(int fd, const char* bytes, size_t length, uint32_t waitMs, int64_t deadline, size_t& sent)
{
    // sent accumulates across retries and is read by the caller even on failure, so a partial
    // write is reported.
    while (sent < length) {
        // MSG_NOSIGNAL turns a closed peer into EPIPE instead of SIGPIPE; MSG_DONTWAIT makes this
        // one call non-blocking whatever the socket's mode.
        const ssize_t n = ::send(fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // With totalMs 500 the deadline is now + 500: after 300 ms of waiting the next wait is
            // at most 200 ms, and at the deadline it is 0, so a still-full buffer fails with
            // ETIMEDOUT. Without a deadline each wait is up to waitMs, with no overall limit.
            const int64_t wait = deadline < 0 ? std::min<uint32_t>(waitMs, INT32_MAX)
                                              : std::max<int64_t>(0, deadline - nowMs());
            pollfd p{fd, POLLOUT, 0};
            const int ready = pollFor(&p, 1, static_cast<int>(wait));
            if (ready == 0)
                errno = ETIMEDOUT;
            // A poll error ends the send too, with poll's errno.
            if (ready != 1)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace

// timeoutMs bounds each single wait for buffer space, not the whole send, so a slow peer that
// keeps taking data can make it last longer in total.
bool Socket::sendAll(const void* data, std::size_t length, uint32_t timeoutMs, std::size_t* written)
{
    size_t sent = 0;
    const bool ok = fd_ >= 0 && sendEveryByte(fd_, static_cast<const char*>(data), length, timeoutMs, -1, sent);
    if (written)
        *written = sent;
    return ok;
}

// totalMs bounds the whole send from now; written is set even when it fails.
bool Socket::sendAllWithin(const void* data, std::size_t length, uint32_t totalMs, std::size_t* written)
{
    size_t sent = 0;
    const bool ok = fd_ >= 0 &&
                    sendEveryByte(fd_, static_cast<const char*>(data), length, 0, nowMs() + totalMs, sent);
    if (written)
        *written = sent;
    return ok;
}

// Returns recv's result: bytes read, 0 when the peer closed, or -1 with errno; interruptions are
// retried.
ssize_t Socket::receive(void* buffer, std::size_t length)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    ssize_t n;
    do {
        n = ::recv(fd_, buffer, length, 0);
    } while (n < 0 && errno == EINTR);
    return n;
}

// True only when the whole datagram went out in one call.
bool Socket::sendTo(const void* data, std::size_t length, const Address& to)
{
    if (fd_ < 0)
        return false;
    const sockaddr_in sa = toSockaddr(to);
    ssize_t n;
    do {
        n = ::sendto(fd_, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(length);
}

// from is filled only when something was received; length limits what is read of the datagram.
ssize_t Socket::receiveFrom(void* buffer, std::size_t length, Address* from)
{
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in sa{};
    socklen_t saLength = sizeof sa;
    ssize_t n;
    do {
        n = ::recvfrom(fd_, buffer, length, 0, reinterpret_cast<sockaddr*>(&sa), &saLength);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 && from)
        *from = fromSockaddr(sa);
    return n;
}

WaitResult Socket::waitReadable(const WakeEvent* wake, int timeoutMs) const
{
    if (fd_ < 0)
        return WaitResult::Error;
    // Without a wake event the second entry is still there but is not polled, since the count is
    // 1.
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake ? wake->fd() : -1, POLLIN, 0}};
    const int ready = pollFor(fds, wake ? 2 : 1, timeoutMs);
    if (ready < 0)
        return WaitResult::Error;
    if (ready == 0)
        return WaitResult::Timeout;
    // A stop request wins over data still waiting.
    if (wake && (fds[1].revents & POLLIN))
        return WaitResult::Woken;
    // POLLNVAL means the descriptor is not open.
    if (fds[0].revents & POLLNVAL)
        return WaitResult::Error;
    return WaitResult::Ready; // readable, closed or failed: the next receive tells which
}

// Changes only O_NONBLOCK and keeps every other flag.
void Socket::setNonBlocking(bool on)
{
    if (fd_ < 0)
        return;
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

// Ends both directions without closing, so the descriptor stays owned by this Socket.
void Socket::shutdownBoth()
{
    if (fd_ >= 0)
        ::shutdown(fd_, SHUT_RDWR);
}

// Selections on the descriptor are cancelled before it is closed; fd_ then becomes -1, so a second
// close does nothing.
void Socket::close()
{
    if (fd_ < 0)
        return;
    detail::cancelSelections(fd_);
    ::close(fd_);
    fd_ = -1;
}

std::optional<Address> Socket::localAddress() const
{
    return socketAddress(fd_, ::getsockname);
}

std::optional<Address> Socket::peerAddress() const
{
    return socketAddress(fd_, ::getpeername);
}

// Hands the descriptor to the caller, who then must close it; this Socket is left invalid and
// closes nothing.
int Socket::release()
{
    return std::exchange(fd_, -1);
}

} // namespace kvo::net
