#pragma once
// A serial port on termios (the camera head's link). The port is opened raw, with the given
// speed and 8 data bits, no parity and one stop bit, and held under an exclusive advisory lock
// so that two programs never talk to the same head at once. Owner: the thread that opened it;
// pending(), read(), waitReadable() and write() may be called from one other thread as well
// (a reader thread), since they only use the descriptor.
#include "kvo/export.h"
#include "kvo/net.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kvo {

// The device file that port number n (1..255) names unless a setting chooses another:
// /dev/ttyS{n-1}. Empty for a number outside 1..255.
KVO_EXPORT std::string defaultSerialDevice(int port);

class KVO_EXPORT SerialPort {
public:
    // Null when the device cannot be opened or configured, or another program holds its lock;
    // error then says why.
    static std::unique_ptr<SerialPort> open(const std::string& device, int baud, std::string* error = nullptr);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Bytes waiting to be read; 0 on error.
    int pending() const;
    // Reads exactly n bytes only when at least n are waiting; never blocks.
    bool read(void* buffer, std::size_t n);
    // Reads what is waiting, up to n bytes; 0 when nothing is. Never blocks.
    std::size_t readSome(void* buffer, std::size_t n);
    // Waits up to timeoutMs for input; true when some is waiting.
    bool waitReadable(int timeoutMs) const;
    // Waits for input until woken (timeoutMs -1: without a time out), so that a reader thread
    // needs no periodic look at whether it should stop. False when woken, timed out, or the
    // line hung up (then it waits for the wake or the time out, not spinning).
    bool waitReadable(int timeoutMs, const net::WakeEvent& wake) const;
    // Writes all n bytes (blocking); true only when all were written.
    bool write(const void* data, std::size_t n);
    int handle() const { return fd_; }

private:
    explicit SerialPort(int fd) : fd_(fd) {}
    int fd_ = -1;
};

} // namespace kvo
