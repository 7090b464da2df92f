#pragma once
// IPv4 TCP and UDP sockets for the kernels, over POSIX. Every socket binds to one local
// address: $KAVUNO_BIND_ADDRESS when set, otherwise any address, so several clients can run
// side by side on 127.0.0.x with the system's fixed ports. Sends never raise SIGPIPE.
#include "kvo/export.h"
#include "kvo/window_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kvo::net {

struct KVO_EXPORT Address {
    uint32_t ip = 0;   // host byte order
    uint16_t port = 0; // host byte order

    std::string ipText() const; // dotted quad
    bool operator==(const Address&) const = default;
    // "a.b.c.d" or "a.b.c.d:port"; no name resolution.
    static std::optional<Address> parse(std::string_view text, uint16_t defaultPort);
};

// Resolves "host" or "host:port" (names or dotted quads) to an IPv4 address; thread-safe.
KVO_EXPORT std::optional<Address> resolve(std::string_view hostPort, uint16_t defaultPort);
// The local address every socket binds to (0 = any).
KVO_EXPORT uint32_t bindAddress();

// Wakes threads blocked in waitReadable (an eventfd). It stays signalled, waking every waiter,
// until reset.
class KVO_EXPORT WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;
    void signal();
    void reset();
    bool isSignalled() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class WaitResult { Ready, Woken, Timeout, Error };

class KVO_EXPORT Socket {
public:
    Socket() = default;
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    static Socket tcp();
    static Socket udp();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    // Binds to bindAddress() and port (0 = any port); SO_REUSEADDR on TCP listeners.
    bool bindLocal(uint16_t port);
    bool listen(int backlog);
    // Blocks until a connection arrives (or the socket is shut down); invalid Socket on failure.
    Socket accept(Address* peer = nullptr);
    // Binds to bindAddress() first, then a blocking connect bounded by timeoutMs.
    bool connect(const Address& to, uint32_t timeoutMs);
    // Writes every byte or fails; each wait for buffer space is bounded by timeoutMs, so one
    // stalled peer cannot hold a sender for long.
    // written, when given, receives the bytes that went out (all of them on success), so a
    // caller can tell a send that wrote nothing from one that left part of a packet behind.
    bool sendAll(const void* data, std::size_t length, uint32_t timeoutMs, std::size_t* written = nullptr);
    // As sendAll, but every wait together is bounded by totalMs: for callers that must not be
    // held long by a peer that reads slowly.
    bool sendAllWithin(const void* data, std::size_t length, uint32_t totalMs, std::size_t* written = nullptr);
    // TCP_NODELAY: small control packets go out at once. Connections accepted from a listener
    // that has it inherit it.
    bool setNoDelay(bool on);
    // One recv: >0 bytes, 0 orderly close, -1 error (errno kept).
    ssize_t receive(void* buffer, std::size_t length);
    bool sendTo(const void* data, std::size_t length, const Address& to);
    // One datagram: its length, or -1.
    ssize_t receiveFrom(void* buffer, std::size_t length, Address* from);
    // Waits until readable (or, with wake, until wake is signalled); timeoutMs < 0 waits forever.
    // Woken wins when both hold. A closed or failed socket counts as readable.
    WaitResult waitReadable(const WakeEvent* wake, int timeoutMs) const;
    void setNonBlocking(bool on);
    void shutdownBoth();
    // Also ends the socket's window notices (selectToWindow).
    void close();
    std::optional<Address> localAddress() const;
    std::optional<Address> peerAddress() const;
    // Releases the descriptor to the caller.
    int release();

private:
    explicit Socket(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// A socket shared between threads: one owner closes it, the others see it closed instead of
// writing to a descriptor number the system reused.
using SharedSocket = std::shared_ptr<Socket>;

// Socket notices as window messages on the window's owner thread (in place of the system's
// asynchronous select): message with wParam = the socket's fd, lParam = event | (error << 16),
// the error being an errno value (ECONNRESET, ECONNREFUSED...).
//  - FD_ACCEPT: a listening socket has a connection waiting. Accepted sockets start with no
//    notices of their own.
//  - FD_READ: data waits. FD_CLOSE: a stream socket is readable with nothing to read (the peer
//    closed: error 0) or has failed (the error); told once, after the data before it was read.
//    Datagram sockets get FD_READ only.
//  - After a notice the socket is watched again once the window has handled it: what is still
//    waiting then (data left unread, another connection) is told again.
//  - FD_CONNECT (when a connect was in progress, with its error) and FD_WRITE are told once per
//    registration, when the socket first becomes writable.
constexpr unsigned FD_READ = 0x01, FD_WRITE = 0x02, FD_ACCEPT = 0x08, FD_CONNECT = 0x10, FD_CLOSE = 0x20;
// Starts (events != 0) or stops (events == 0) notices for a socket; a new registration
// replaces the socket's previous one. Call on the window's owner thread (false otherwise, or
// for an invalid socket or window). Notices stop when the socket is closed or the window is
// destroyed.
KVO_EXPORT bool selectToWindow(const Socket& socket, KvoHWnd window, uint32_t message, unsigned events);

} // namespace kvo::net
