#include "profile_writer.h"

#include "kvo/debug.h"
#include "kvo/program_end.h"
#include "kvo/whole_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <pthread.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kvo::detail {
namespace {

// Named while any change waits, so that an end the bound cuts says it lost them.
constexpr const char* kUnwritten = "changes to the settings files";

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

    static std::mutex& mutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }

private:
    std::lock_guard<std::mutex> guard_;
    int fd_ = -1;
};

void apply(IniDocument& doc, const ProfileChange& change)
{
    if (change.key)
        doc.set(change.section, *change.key, change.value);
    else
        doc.removeSection(change.section);
}

struct PendingFile {
    // In the order made. A write takes the first ones; they stay here, seen by reads, until
    // they are on the disk.
    std::vector<ProfileChange> changes;
    bool writing = false;
    // The last write failed (a full disk, a folder not writable): tried again with the next
    // change or flush, not in a loop against a disk that refuses.
    bool failed = false;
};

// Leaked: the writer thread and the end's bound use it while statics go.
struct Writer {
    std::mutex mutex;
    std::condition_variable changed; // wakes the writer thread
    std::condition_variable written; // wakes whoever waits for a write to end
    std::map<std::string, PendingFile> files;
    // Bumped before each file is put in place: a read that saw a file written meanwhile reads
    // again, or it could apply an older change over a newer one already in the file.
    uint64_t placements = 0;
    // The process whose thread writes; a child made by fork has none until it starts its own.
    pid_t threadOf = 0;
    // The end's bound has asked the writer thread to write although the program is ending.
    bool finishing = false;
};

Writer& writer()
{
    static auto* instance = new Writer;
    return *instance;
}

bool anyUnwritten(const Writer& w)
{
    for (const auto& [path, file] : w.files)
        if (!file.changes.empty())
            return true;
    return false;
}

// The time the settings' writes have taken since the program began to end, and when the one under
// way (if any) began: the end's bound does not count it.
std::atomic<int64_t> endWritesNs{0};
std::atomic<int64_t> endWriteBegunNs{0}; // 0: none under way

int64_t steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes every change waiting for path's file now; they stay seen by reads until they are on the
// disk. Called with lock held; returns with it held.
bool writeTaken(std::unique_lock<std::mutex>& lock, const std::string& path)
{
    Writer& w = writer();
    PendingFile& file = w.files[path];
    file.writing = true;
    const std::vector<ProfileChange> taken = file.changes;
    lock.unlock();

    bool ok = false;
    bool dropped = false;
    const bool ending = programEnding();
    int64_t begun = 0;
    {
        WriteLock fileLock(path);
        // Timed under the lock, which lets one write at a time through.
        begun = steadyNs();
        if (ending)
            endWriteBegunNs = begun;
        bool failed = false;
        const std::optional<std::string> text = fileLock.held() ? readFile(path, &failed) : std::nullopt;
        if (!fileLock.held()) {
            debugOutput("profile %s: cannot lock: %s", path.c_str(), strerror(errno));
        } else if (failed) {
            debugOutput("profile %s: cannot read: %s", path.c_str(), strerror(errno));
        } else {
            IniDocument doc = IniDocument::parse(text ? *text : std::string_view{});
            for (const ProfileChange& change : taken)
                apply(doc, change);
            std::optional<unsigned> mode;
            struct stat st{};
            if (text && ::stat(path.c_str(), &st) == 0)
                mode = unsigned(st.st_mode & 07777);
            const std::string out = doc.serialize();
            if (out == (text ? *text : std::string())) {
                ok = true; // nothing to change on the disk
            } else {
                {
                    std::lock_guard placing(w.mutex);
                    ++w.placements;
                }
                const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(out.data()), out.size());
                ok = mode ? writeWholeFileAs(path, bytes, true, *mode) : writeWholeFile(path, bytes, true);
                if (!ok)
                    debugOutput("profile %s: cannot write: %s", path.c_str(), strerror(errno));
            }
        }
        // A file whose folder went has nowhere to go: kept waiting, it would stand unwritten for
        // ever and be reported lost at every end.
        dropped = !ok && !profileFolderExists(path);
        if (ending) {
            endWritesNs += steadyNs() - begun;
            endWriteBegunNs = 0;
        }
    }

    lock.lock();
    file.writing = false;
    if (ok || dropped) {
        file.changes.erase(file.changes.begin(), file.changes.begin() + std::ptrdiff_t(taken.size()));
        file.failed = false;
    } else {
        file.failed = true;
    }
    if (file.changes.empty())
        w.files.erase(path);
    if (!anyUnwritten(w))
        markUnkeptAtEnd(kUnwritten, false);
    w.written.notify_all();
    return ok;
}

const std::string* nextToWrite(Writer& w)
{
    if (programEnding() && !w.finishing)
        return nullptr;
    for (const auto& [path, file] : w.files)
        if (!file.writing && !file.failed && !file.changes.empty())
            return &path;
    return nullptr;
}

[[noreturn]] void writeWhatWaits(Writer* w)
{
    std::unique_lock lock(w->mutex);
    for (;;) {
        if (const std::string* path = nextToWrite(*w)) {
            const std::string copy = *path;
            writeTaken(lock, copy);
        } else {
            w->changed.wait(lock);
        }
    }
}

// A fork while the writer thread holds a lock would leave the child's copy of it held for ever.
void forkPrepare()
{
    WriteLock::mutex().lock();
    writer().mutex.lock();
}
void forkParent()
{
    writer().mutex.unlock();
    WriteLock::mutex().unlock();
}
void forkChild()
{
    Writer& w = writer();
    // What waits is the parent's to write; the child has no writer thread yet. The parent's
    // writer may have been waiting on the conditions: made anew, they count no waiter that the
    // child does not have.
    new (&w.changed) std::condition_variable;
    new (&w.written) std::condition_variable;
    w.files.clear();
    w.threadOf = 0;
    w.finishing = false;
    w.mutex.unlock();
    WriteLock::mutex().unlock();
}

// Called with the lock held.
void startWriterThread(Writer& w)
{
    if (w.threadOf == ::getpid())
        return;
    static std::once_flag atFork;
    std::call_once(atFork, [] { pthread_atfork(forkPrepare, forkParent, forkChild); });
    try {
        std::thread(writeWhatWaits, &w).detach();
        w.threadOf = ::getpid();
    } catch (const std::system_error&) {
        // No thread to spare: the changes wait for the next flush.
    }
}

} // namespace

void queueProfileChange(const std::string& path, ProfileChange change)
{
    Writer& w = writer();
    std::lock_guard lock(w.mutex);
    if (!anyUnwritten(w))
        markUnkeptAtEnd(kUnwritten, true);
    PendingFile& file = w.files[path];
    file.changes.push_back(std::move(change));
    file.failed = false;
    startWriterThread(w);
    w.changed.notify_one();
}

IniDocument readProfile(const std::string& path, bool* failed)
{
    Writer& w = writer();
    bool readFailed = false;
    for (;;) {
        std::vector<ProfileChange> waiting;
        uint64_t placements = 0;
        {
            std::lock_guard lock(w.mutex);
            placements = w.placements;
            if (const auto it = w.files.find(path); it != w.files.end())
                waiting = it->second.changes;
        }
        // Read after the changes were taken: a write that ends meanwhile has put in the file what
        // it took from them, never more, unless a file was placed since (then read again).
        const std::optional<std::string> text = readFile(path, &readFailed);
        {
            std::lock_guard lock(w.mutex);
            if (w.placements != placements)
                continue;
        }
        IniDocument doc = IniDocument::parse(text ? *text : std::string_view{});
        for (const ProfileChange& change : waiting)
            apply(doc, change);
        if (failed)
            *failed = readFailed;
        return doc;
    }
}

bool flushProfileChanges()
{
    Writer& w = writer();
    std::unique_lock lock(w.mutex);
    std::vector<std::string> paths;
    for (const auto& [path, file] : w.files)
        paths.push_back(path);
    bool ok = true;
    for (const std::string& path : paths) {
        // A write of the writer thread under way ends first; what it did not take is written here.
        w.written.wait(lock, [&] {
            const auto it = w.files.find(path);
            return it == w.files.end() || !it->second.writing;
        });
        const auto it = w.files.find(path);
        if (it == w.files.end() || it->second.changes.empty())
            continue;
        ok = writeTaken(lock, path) && ok;
    }
    return ok;
}

int settingsWriteMsDuringEnd()
{
    int64_t ns = endWritesNs.load();
    if (const int64_t begun = endWriteBegunNs.load(); begun != 0)
        ns += steadyNs() - begun;
    return int(std::min<int64_t>(ns / 1000000, INT32_MAX));
}

bool makePrivateProfileFile(const std::string& path)
{
    WriteLock lock(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

bool finishProfileWritesWithin(int boundMs)
{
    Writer& w = writer();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::unique_lock lock(w.mutex);
    // The mark said by the bound is made true here, also where a fork left a parent's standing.
    const auto marked = [&w] {
        const bool unwritten = anyUnwritten(w);
        markUnkeptAtEnd(kUnwritten, unwritten);
        return !unwritten;
    };
    if (!anyUnwritten(w) || w.threadOf != ::getpid())
        return marked();
    w.finishing = true;
    for (auto& [path, file] : w.files)
        file.failed = false;
    w.changed.notify_one();
    // Done once every file is written or has failed once more.
    w.written.wait_until(lock, until, [&] {
        for (const auto& [path, file] : w.files)
            if (file.writing || (!file.failed && !file.changes.empty()))
                return false;
        return true;
    });
    return marked();
}

bool profileFolderExists(const std::string& path)
{
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty())
        folder = ".";
    struct stat st{};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace kvo::detail
