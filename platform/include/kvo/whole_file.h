#pragma once
// Files written whole, for what must survive a full disk or a crash at any byte: the bytes go
// to a file beside the path, are synced to the disk, and take the path's place in one step, so
// the path holds what it held before or all of the new bytes, never part of them. A file beside
// a path that an earlier write left there (its process killed mid-write) is removed by the next
// write to that path.
#include "kvo/export.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace kvo {

// replace: the path's file, if any, gives way; else the bytes go only where no file is (a
// file another writer made meanwhile stays). False, with the path as it was, on any failure.
// Any thread; blocks until the bytes are on the disk. The new file is made 0666 less the umask,
// or, by writeWholeFileAs, with mode.
KVO_EXPORT bool writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replace);
KVO_EXPORT bool writeWholeFileAs(const std::string& path, std::span<const uint8_t> bytes, bool replace, unsigned mode);

// The system calls of a whole-file write that a file system or a disk may refuse or make slow
// (hard links where there are none, a sync on a slow or network disk). Tests put their own in
// place; an empty one is the system's. Set before any write that should see it.
struct WholeFileCalls {
    std::function<int(const char* from, const char* to)> link;
    std::function<int(int fd)> fsync;
};
KVO_EXPORT void setWholeFileCalls(WholeFileCalls calls);

// Tells whether the file at a path is still the one a writer left there: another file put in
// its place (saved over, removed and made again) or written to since has another identity.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
KVO_EXPORT std::optional<FileIdentity> fileIdentity(const std::string& path);

} // namespace kvo
