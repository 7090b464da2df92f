#pragma once
// Files written whole, for what must survive a full disk or a crash at any byte: the bytes go
// to a file beside the path, are synced to the disk, and take the path's place in one step, so
// the path holds what it held before or all of the new bytes, never part of them.
#include "kvo/export.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kvo {

// replace: the path's file, if any, gives way; else the bytes go only where no file is (a
// file another writer made meanwhile stays). False, with the path as it was, on any failure.
KVO_EXPORT bool writeWholeFile(const std::string& path, std::span<const uint8_t> bytes, bool replace);

// Tells whether the file at a path is still the one a writer left there: another file put in
// its place (saved over, removed and made again) or written to since has another identity.
struct FileIdentity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const FileIdentity&) const = default;
};
KVO_EXPORT std::optional<FileIdentity> fileIdentity(const std::string& path);

} // namespace kvo
