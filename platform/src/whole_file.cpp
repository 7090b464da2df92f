#include "kvo/whole_file.h"

#include <atomic>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo {

namespace {

// What a write beside the path is called: "<name>.partial<pid>-<n>".
constexpr const char* kPartial = ".partial";

struct Calls {
    std::mutex mutex;
    std::shared_ptr<const WholeFileCalls> calls = std::make_shared<WholeFileCalls>();
};

Calls& calls()
{
    static auto* instance = new Calls;
    return *instance;
}

std::shared_ptr<const WholeFileCalls> currentCalls()
{
    std::lock_guard lock(calls().mutex);
    return calls().calls;
}

int syncFile(const WholeFileCalls& c, int fd) { return c.fsync ? c.fsync(fd) : ::fsync(fd); }

bool writeEveryByteTo(int fd, std::span<const uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The folder's entry for the new name reaches the disk too, or a crash could lose the file
// after the rename was done.
void syncFolderOf(const WholeFileCalls& c, const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    syncFile(c, fd);
    ::close(fd);
}

// The process number in what follows "<name>.partial" of a write's file ("<pid>-<n>", both
// decimal), or nullopt for any other name: a number too large for a process, a sign, a blank.
std::optional<pid_t> writerOf(std::string_view rest)
{
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos)
        return std::nullopt;
    const std::string_view digits = rest.substr(0, dash);
    const std::string_view count = rest.substr(dash + 1);
    const auto decimal = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    if (!decimal(digits) || !decimal(count))
        return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Files beside the path that a write of another process left there: that process is gone, so
// nobody finishes them. A write of this process is never one of them.
void removeLeftovers(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string prefix = target.filename().string() + kPartial;
    std::error_code ec;
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::optional<pid_t> pid = writerOf(std::string_view(name).substr(prefix.size()));
        if (!pid || *pid == ::getpid())
            continue; // not a name a write makes: whoever made it keeps it
        if (::kill(*pid, 0) == 0 || errno != ESRCH)
            continue; // still running, or not ours to tell
        std::error_code gone;
        fs::remove(it->path(), gone);
    }
}

// Puts the synced file temp at path, where no file is. A hard link does it in one step; where
// the file system has none (vfat, exFAT, some network shares), the name is first reserved by
// an exclusive create, which fails where a file is, and the file renamed over the reservation.
bool placeWhereNoFileIs(const WholeFileCalls& c, const std::string& temp, const std::string& path)
{
    const int linked = c.link ? c.link(temp.c_str(), path.c_str()) : ::link(temp.c_str(), path.c_str());
    if (linked == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    if (errno == EEXIST)
        return false;
    const int reserved = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (reserved < 0)
        return false;
    ::close(reserved);
    if (::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    ::unlink(path.c_str()); // the empty reservation: no write of ours made it
    return false;
}

} // namespace

void setWholeFileCalls(WholeFileCalls newCalls)
{
    auto next = std::make_shared<const WholeFileCalls>(std::move(newCalls));
    std::lock_guard lock(calls().mutex);
    calls().calls = std::move(next);
}

namespace {

bool writeWhole(const std::string& path, std::span<const uint8_t> bytes, bool replace, std::optional<unsigned> mode)
{
    static std::atomic<unsigned> counter{0};
    const std::shared_ptr<const WholeFileCalls> c = currentCalls();
    removeLeftovers(path);
    const std::string temp = path + kPartial + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? mode_t(*mode) : 0666);
    if (fd < 0)
        return false;
    bool ok = writeEveryByteTo(fd, bytes);
    if (ok && mode)
        ok = ::fchmod(fd, mode_t(*mode)) == 0; // the umask may have narrowed it
    ok = ok && syncFile(*c, fd) == 0;
    ok = ::close(fd) == 0 && ok;
    bool placed = false;
    if (ok && replace)
        placed = ::rename(temp.c_str(), path.c_str()) == 0;
    else if (ok)
        placed = placeWhereNoFileIs(*c, temp, path);
    if (!placed)
        ::unlink(temp.c_str());
    if (placed)
        syncFolderOf(*c, path);
    return placed;
}

} // namespace

bool writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replace)
{
    return writeWhole(path, bytes, replace, std::nullopt);
}

bool writeWholeFileAs(const std::string& path, std::span<const uint8_t> bytes, bool replace, unsigned mode)
{
    return writeWhole(path, bytes, replace, mode);
}

std::optional<FileIdentity> fileIdentity(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileIdentity{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size),
                        int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

} // namespace kvo
