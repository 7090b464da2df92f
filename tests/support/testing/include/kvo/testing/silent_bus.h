#pragma once
// A session bus that takes connections and never says a word: a desktop whose secret service
// hangs. A program pointed at it (DBUS_SESSION_BUS_ADDRESS = address()) waits for every answer
// until its own bound.
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kvo::test {

class SilentBus {
public:
    // Listens on a socket at path (within a folder the test owns).
    explicit SilentBus(std::string path) : path_(std::move(path)), fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof address.sun_path - 1);
        listening_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     ::listen(fd_, 16) == 0;
    }
    ~SilentBus()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool listening() const { return listening_; }
    // What DBUS_SESSION_BUS_ADDRESS names it by.
    std::string address() const { return "unix:path=" + path_; }

private:
    std::string path_;
    int fd_;
    bool listening_ = false;
};

} // namespace kvo::test
