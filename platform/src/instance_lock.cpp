/*
 * Takes an exclusive, non-blocking flock on a lock file that belongs to the user, to tell whether
 * another process already holds it. The lock lasts as long as the descriptor kept in fd_, which
 * the destructor closes.
 */
#include "kvo/instance_lock.h"

#include "kvo/debug.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo {

InstanceLock::~InstanceLock()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::string InstanceLock::defaultPath(const std::string& name)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/" + name + ".lock";
    const std::string folder = "/tmp/kavuno-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + name + ".lock";
}

InstanceLock::Result InstanceLock::acquire(const std::string& path)
{
    // A second call on a held lock returns Acquired without opening the file again.
    if (fd_ >= 0)
        return Result::Acquired;
    // Not following a link: another user's link in a shared folder must not choose our file.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        debugOutput("instance lock %s: %s\n", path.c_str(), std::strerror(errno));
        return Result::Unavailable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::getuid()) {
        ::close(fd);
        debugOutput("instance lock %s: not the user's own file\n", path.c_str());
        return Result::Unavailable;
    }
    // With LOCK_NB the call returns at once; EWOULDBLOCK means another open of the file holds the
    // lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
    }
    // The descriptor stays open for the object's lifetime, since closing it releases the lock.
    fd_ = fd;
    return Result::Acquired;
}

} // namespace kvo
