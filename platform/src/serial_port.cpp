/*
 * Opens a tty device at one of a fixed set of speeds, in raw 8-bit mode with no parity, one stop
 * bit and no flow control, and holds an exclusive flock on it. After opening, the descriptor
 * blocks. The read methods take only what FIONREAD reports as waiting, so they never wait for
 * data; waitReadable is where a caller waits, with a time out and optionally a WakeEvent that ends
 * the wait early.
 */
#include "kvo/serial_port.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kvo {
namespace {

// Any speed not listed gives B0, which open rejects.
speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
    }
}

bool fail(std::string* error, const std::string& what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace

// Port 1 gives /dev/ttyS0. Ports outside 1 to 255 give an empty name.
std::string defaultSerialDevice(int port)
{
    if (port < 1 || port > 255)
        return {};
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<SerialPort> SerialPort::open(const std::string& device, int baud, std::string* error)
{
    const speed_t speed = speedOf(baud);
    if (speed == B0) {
        fail(error, "unsupported speed " + std::to_string(baud));
        return nullptr;
    }
    // O_NONBLOCK only for the open itself: a modem line without carrier would hang it.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        fail(error, device + ": " + std::strerror(errno));
        return nullptr;
    }
    // The descriptor is owned before the later checks, so each failing return closes it through
    // the destructor.
    std::unique_ptr<SerialPort> port(new SerialPort(fd));
    // flock is advisory: it only keeps out programs that also lock the device.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        fail(error, device + " is in use by another program");
        return nullptr;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        fail(error, device + " is not a serial port: " + std::strerror(errno));
        return nullptr;
    }
    cfmakeraw(&tio);
    // Clears the character size, parity, two stop bits and hardware flow control. CLOCAL then
    // makes the port ignore modem control lines.
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    // With both at zero, a read returns at once with whatever is buffered, which may be nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, speed);
    cfsetospeed(&tio, speed);
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        fail(error, device + ": " + std::strerror(errno));
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Clearing O_NONBLOCK makes writes wait until the driver accepts the data.
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // Whatever the head sent before we listened belongs to no request of ours.
    tcflush(fd, TCIFLUSH);
    return port;
}

SerialPort::~SerialPort()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// A failing ioctl counts as nothing waiting.
int SerialPort::pending() const
{
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0)
        return 0;
    return n;
}

// All or nothing: with fewer than n bytes waiting it returns false and consumes nothing. For
// example, n 4 with 3 waiting gives false and leaves the 3 bytes.
bool SerialPort::read(void* buffer, std::size_t n)
{
    if (n == 0)
        return true;
    if (std::size_t(pending()) < n)
        return false;
    return readSome(buffer, n) == n;
}

// Stops when nothing more is waiting, or at the first read that returns 0 or an error other than
// EINTR.
std::size_t SerialPort::readSome(void* buffer, std::size_t n)
{
    std::size_t got = 0;
    while (got < n && pending() > 0) {
        const ssize_t r = ::read(fd_, static_cast<char*>(buffer) + got, n - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        got += std::size_t(r);
    }
    return got;
}

bool SerialPort::waitReadable(int timeoutMs) const
{
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r > 0 && (p.revents & POLLIN) && pending() > 0)
        return true;
    // A hung-up line reports itself at once on every poll: wait the time out anyway so that a
    // reader looping on this does not spin.
    if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        ::poll(nullptr, 0, timeoutMs);
    return false;
}

bool SerialPort::waitReadable(int timeoutMs, const net::WakeEvent& wake) const
{
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
    const int r = ::poll(p, 2, timeoutMs);
    // A time out, a poll error or a readable wake descriptor gives false. The wake wins even if
    // data arrived in the same poll.
    if (r <= 0 || (p[1].revents & POLLIN))
        return false;
    if ((p[0].revents & POLLIN) && pending() > 0)
        return true;
    // Waits on the wake descriptor alone, so a hung-up line does not spin and a wake still cuts
    // the wait short.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL))
        ::poll(&p[1], 1, timeoutMs);
    return false;
}

// Partial writes are continued and EINTR is retried. Any other failure, or a write of 0, gives
// false.
bool SerialPort::write(const void* data, std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(fd_, static_cast<const char*>(data) + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += std::size_t(w);
    }
    return true;
}

} // namespace kvo
