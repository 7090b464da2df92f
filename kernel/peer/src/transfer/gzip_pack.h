#pragma once
// Packing of transferred files: a file becomes a gzip file (RFC 1952) and back, through zlib's
// gzip functions. Targets are created anew (a file of that name must not exist) and never
// through a symbolic link; unpacking stops at a size cap, so a small packed file cannot fill
// the disk.
#include <atomic>
#include <cstdint>
#include <string>

namespace kvo::peer {

// Received files unpack to at most this many bytes.
inline constexpr uint64_t UNPACK_SIZE_CAP = uint64_t(2) << 30;

enum class PackResult {
    Done,
    SourceUnreadable,
    TargetNotCreated, // exists already, is a link, or the folder refuses it
    WriteFailed,
    Damaged,          // not a gzip stream, or cut short
    TooLarge,         // would unpack to more than the cap
    Cancelled,        // stopped on request
};

// Packs source into a new gzip file target. A partial target is removed on failure. cancel,
// when given, is looked at between chunks: once set, the work stops (Cancelled).
PackResult PackFile(const std::string& source, const std::string& target, const std::atomic<bool>* cancel = nullptr);
// Unpacks the gzip file source (not followed through a link) into a new file target of at
// most cap bytes. A partial target is removed on failure.
PackResult UnpackFile(const std::string& source, const std::string& target, uint64_t cap = UNPACK_SIZE_CAP,
                      const std::atomic<bool>* cancel = nullptr);

} // namespace kvo::peer
