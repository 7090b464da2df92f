// Profile files are read whole on every call and rewritten whole on every write: they are
// small, and several threads and processes (the main program and the libraries, or several
// clients in a test) write the same files.
#include "kvo/ini.h"

#include "ini_document.h"
#include "kvo/debug.h"
#include "kvo/text_util.h"
#include "kvo/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvo {
namespace {

using detail::IniDocument;

// nullopt when the file is missing; an error other than a missing file is reported so that a
// writer does not replace a file it could not read.
std::optional<std::string> readFile(const std::string& path, bool* failed)
{
    *failed = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *failed = errno != ENOENT;
        return std::nullopt;
    }
    std::string text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            text.append(buffer, static_cast<size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            *failed = true;
            break;
        }
    }
    ::close(fd);
    if (*failed)
        return std::nullopt;
    return text;
}

IniDocument load(const std::string& path)
{
    bool failed = false;
    const std::optional<std::string> text = readFile(path, &failed);
    return IniDocument::parse(text ? *text : std::string_view{});
}

// Replaces the file in one step and syncs it, so readers see the old or the new text, never a
// mix, and a crash leaves one of them on the disk.
bool replaceFile(const std::string& path, const std::string& text, std::optional<mode_t> mode)
{
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return mode ? writeWholeFileAs(path, bytes, true, unsigned(*mode)) : writeWholeFile(path, bytes, true);
}

// Writers of one file are serialised by a process-wide mutex (threads) and an advisory lock on
// a file beside it (processes); the file itself cannot carry the lock because it is replaced.
class WriteLock {
public:
    explicit WriteLock(const std::string& path) : guard_(mutex())
    {
        const std::string lockPath = path + ".lock";
        fd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd_);
                fd_ = -1;
                return;
            }
        }
    }
    ~WriteLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // releases the flock
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return fd_ >= 0; }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

bool modify(const std::string& path, const std::function<bool(IniDocument&)>& change)
{
    WriteLock lock(path);
    if (!lock.held()) {
        debugOutput("profile %s: cannot lock: %s", path.c_str(), strerror(errno));
        return false;
    }
    bool failed = false;
    const std::optional<std::string> text = readFile(path, &failed);
    if (failed) {
        debugOutput("profile %s: cannot read: %s", path.c_str(), strerror(errno));
        return false;
    }
    IniDocument doc = IniDocument::parse(text ? *text : std::string_view{});
    if (!change(doc))
        return true;
    std::optional<mode_t> mode;
    struct stat st {};
    if (text && ::stat(path.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    if (!replaceFile(path, doc.serialize(), mode)) {
        debugOutput("profile %s: cannot write: %s", path.c_str(), strerror(errno));
        return false;
    }
    return true;
}

} // namespace

std::string getProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                             const std::string& path)
{
    if (std::optional<std::string> value = load(path).value(section, key))
        return *value;
    return std::string(trimTrailing(defaultValue, kSpaceAndTab));
}

int getProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path)
{
    const std::optional<std::string> value = load(path).value(section, key);
    if (!value || value->empty())
        return defaultValue;
    std::string_view digits = *value;
    bool negative = false;
    if (digits.front() == '-' || digits.front() == '+') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    long long number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            break;
        number = number * 10 + (c - '0');
        if (number > static_cast<long long>(INT_MAX) + 1)
            break;
    }
    if (negative)
        number = -number;
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

bool writeProfileString(std::string_view section, std::string_view key, std::optional<std::string_view> value,
                        const std::string& path)
{
    if (!detail::validSectionName(section) || !detail::validKeyName(key) || (value && !detail::validValue(*value))) {
        debugOutput("profile %s: refusing a name or value with a line break or separator", path.c_str());
        return false;
    }
    return modify(path, [&](IniDocument& doc) { return doc.set(section, key, value); });
}

bool getProfileStruct(std::string_view section, std::string_view key, void* out, std::size_t size,
                      const std::string& path)
{
    const std::optional<std::string> value = load(path).value(section, key);
    return value && detail::decodeRecord(*value, out, size);
}

bool writeProfileStruct(std::string_view section, std::string_view key, const void* data, std::size_t size,
                        const std::string& path)
{
    if (!data && size)
        return false;
    return writeProfileString(section, key, detail::encodeRecord(data, size), path);
}

bool deleteProfileSection(std::string_view section, const std::string& path)
{
    return modify(path, [&](IniDocument& doc) { return doc.removeSection(section); });
}

std::vector<std::string> getProfileKeys(std::string_view section, const std::string& path)
{
    return load(path).keys(section);
}

bool makePrivateFile(const std::string& path)
{
    WriteLock lock(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

} // namespace kvo
