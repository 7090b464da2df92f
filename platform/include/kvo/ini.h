#pragma once
// Private-profile (INI) files with the semantics the system relies on: section and key names
// match without regard to letter case, missing files, sections and keys give the caller's
// default, binary records are hex text followed by a one-byte checksum (sum of the bytes
// modulo 256) and a record whose size or checksum does not match is ignored. A write returns
// at once: the change waits in the process, where every read sees it as if written, and one
// writer thread applies everything waiting for a file to a fresh read of it and writes it whole,
// once, under a process-wide lock and an advisory file lock. So a save of many keys costs one
// write of the disk, the caller never waits for the disk, the file keeps its mode, is replaced
// atomically, and no key another writer wrote is lost (the advisory lock is on "<path>.lock"
// beside the file, since the file itself is replaced). Once the program is ending
// (programEnding) changes wait for flushProfiles; the end's bound lets a write finish first. Reads accept CRLF and
// upper- or lower-case hex, remove blanks around values and one pair of enclosing quotes.
// A rewrite keeps the file's other lines and its line ends. Paths use '/'.
#include "kvo/export.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvo {

KVO_EXPORT std::string getProfileString(std::string_view section, std::string_view key,
                                        std::string_view defaultValue, const std::string& path);
// The leading decimal integer of the value (Windows rules: optional sign, stops at the first
// non-digit, 0 when there is none), or defaultValue when the key is missing or empty.
KVO_EXPORT int getProfileInt(std::string_view section, std::string_view key, int defaultValue,
                             const std::string& path);
// value nullopt deletes the key. Creates the file (and nothing above it) when missing: refused
// (false) when the folder is missing.
// Refuses (false, file untouched) a value with a line break, a key with '=' or a line break and
// a section name with ']' or a line break: such text would add keys or sections of its own.
KVO_EXPORT bool writeProfileString(std::string_view section, std::string_view key,
                                   std::optional<std::string_view> value, const std::string& path);
// Fills out with exactly size bytes and returns true only when the record is present, has
// exactly that size and its checksum matches; otherwise out is left untouched.
KVO_EXPORT bool getProfileStruct(std::string_view section, std::string_view key, void* out,
                                 std::size_t size, const std::string& path);
KVO_EXPORT bool writeProfileStruct(std::string_view section, std::string_view key, const void* data,
                                   std::size_t size, const std::string& path);
KVO_EXPORT bool deleteProfileSection(std::string_view section, const std::string& path);
// Keys of a section in file order (empty when missing).
KVO_EXPORT std::vector<std::string> getProfileKeys(std::string_view section, const std::string& path);

// Writes every change still waiting, one write per file, on the calling thread (for the end,
// which must have its settings on the disk before it goes on). True when nothing is left
// unwritten; what a full disk refused stays waiting and is tried again with the next change.
// Any thread; blocks until the bytes are on the disk.
KVO_EXPORT bool flushProfiles();

// Files that hold secrets (passwords) are created, or narrowed, to mode 0600.
KVO_EXPORT bool makePrivateFile(const std::string& path);

} // namespace kvo
