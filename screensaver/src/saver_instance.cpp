#include "saver_instance.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vistrelle {
namespace {

constexpr const char* kLockName = "vistrelle.lock";
constexpr const char* kSocketName = "vistrelle.socket";

bool fillAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

} // namespace

SaverInstance::SaverInstance(std::string folder) : folder_(std::move(folder))
{
    if (!folder_.empty())
        folderFd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

SaverInstance::~SaverInstance()
{
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // Removed before the lock goes, so that the next saver's socket is never the one removed.
        if (holdsLock_)
            ::unlinkat(folderFd_, kSocketName, 0);
    }
    if (lockFd_ >= 0)
        ::close(lockFd_);
    if (folderFd_ >= 0)
        ::close(folderFd_);
}

// A folder whose path does not fit in a socket address is named through this process's own
// descriptor of it, which any length of path leaves short.
std::string SaverInstance::socketAddress() const
{
    const std::string direct = folder_ + '/' + kSocketName;
    if (direct.size() < sizeof(sockaddr_un::sun_path))
        return direct;
    return "/proc/self/fd/" + std::to_string(folderFd_) + '/' + kSocketName;
}

SaverInstance::Start SaverInstance::claim()
{
    if (folderFd_ < 0 || lockFd_ >= 0)
        return Start::First;
    lockFd_ = ::openat(folderFd_, kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0)
        return Start::First;
    while (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return Start::Second;
        return Start::First;
    }
    holdsLock_ = true;
    return Start::First;
}

bool SaverInstance::bringRunningForward() const
{
    sockaddr_un address;
    if (folderFd_ < 0 || !fillAddress(socketAddress(), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A Unix socket's connect completes at once while the listener has room in its queue;
    // EAGAIN means it has none, and a second start does not wait for room.
    int connected;
    do
        connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (connected != 0 && errno == EINTR);
    bool told = false;
    if (connected == 0) {
        static const char request[] = "activate\n";
        told = ::send(fd, request, sizeof request - 1, MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(sizeof request - 1);
    }
    ::close(fd);
    return told;
}

int SaverInstance::listen()
{
    if (listenFd_ >= 0)
        return listenFd_;
    sockaddr_un address;
    if (folderFd_ < 0 || !fillAddress(socketAddress(), address))
        return -1;
    // Only the lock's holder may take the name over; without the lock a socket already there
    // may be a running saver's, and the bind below then fails.
    if (holdsLock_)
        ::unlinkat(folderFd_, kSocketName, 0);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    ::fchmodat(folderFd_, kSocketName, 0600, 0);
    listenFd_ = fd;
    return listenFd_;
}

bool SaverInstance::takeWaitingStart() const
{
    if (listenFd_ < 0)
        return false;
    int fd;
    do
        fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace vistrelle
