/*
 * Wraps one POSIX descriptor and the path it was opened by. Every open goes through open(), which
 * closes any earlier descriptor and accepts only regular files. Read and Write loop over partial
 * transfers and EINTR. Moves hand the descriptor over and leave -1 behind.
 */
#include "transfer/block_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kvo::peer {

BlockFile::~BlockFile()
{
    Close();
}

BlockFile::BlockFile(BlockFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
    , path_(std::move(other.path_))
{
}

BlockFile& BlockFile::operator=(BlockFile&& other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool BlockFile::open(const std::string& path, int flags)
{
    // Closes any earlier descriptor first, so a failed open leaves none open.
    Close();
    int fd;
    do {
        // Retried while a signal interrupts the call. O_CLOEXEC keeps the descriptor out of
        // programs exec'd later, and 0644 applies only when O_CREAT makes a file.
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    // Anything but a regular file, such as a folder or a device, is refused and its descriptor
    // closed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    path_ = path;
    return true;
}

bool BlockFile::OpenForReading(const std::string& path)
{
    return open(path, O_RDONLY | O_NOFOLLOW);
}

bool BlockFile::OpenUserFile(const std::string& path)
{
    return open(path, O_RDONLY);
}

bool BlockFile::CreateForWriting(const std::string& path)
{
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
}

bool BlockFile::CreateNew(const std::string& path)
{
    return open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
}

long BlockFile::Read(void* out, std::size_t n)
{
    if (fd_ < 0)
        return -1;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::read(fd_, static_cast<char*>(out) + done, n - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // At end of file the count so far is returned, so a short result means the file ended.
        if (got == 0)
            break;
        done += std::size_t(got);
    }
    return long(done);
}

bool BlockFile::Write(const void* data, std::size_t n)
{
    if (fd_ < 0)
        return false;
    std::size_t done = 0;
    while (done < n) {
        const ssize_t put = ::write(fd_, static_cast<const char*>(data) + done, n - done);
        if (put < 0 && errno == EINTR)
            continue;
        // A zero-byte write counts as failure, which keeps the loop from spinning.
        if (put <= 0)
            return false;
        done += std::size_t(put);
    }
    return true;
}

int64_t BlockFile::Size() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return int64_t(st.st_size);
}

bool BlockFile::Rewind()
{
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_SET) == 0;
}

void BlockFile::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void BlockFile::CloseAndRemove()
{
    Close();
    // A released object removes nothing, since release clears the path.
    if (!path_.empty())
        RemoveFile(path_);
    path_.clear();
}

int BlockFile::release()
{
    path_.clear();
    return std::exchange(fd_, -1);
}

void RemoveFile(const std::string& path)
{
    if (!path.empty())
        ::unlink(path.c_str());
}

} // namespace kvo::peer
