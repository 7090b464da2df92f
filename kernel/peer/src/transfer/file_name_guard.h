#pragma once
// The name a peer offers for a file is outside input that becomes a path in the receive folder.
// It is cut to its base name and refused unless it names a plain file there: not empty, not
// "." or "..", no control characters, no longer than a file name may be, and ending in the
// packing extension ".BVZ" with a usable name in front of it, so that unpacking writes a
// different file than the packed one it reads.
#include <optional>
#include <string>
#include <string_view>

namespace kvo::peer {

inline constexpr std::string_view PACKED_EXTENSION = ".BVZ";
// Bytes of one file name in a folder.
inline constexpr std::size_t FILE_NAME_MAX = 255;

// The packed file name to write into the receive folder, or nothing when the offer's name is
// refused. The name ends at its first zero byte; folders before the last '/' or '\' are dropped.
std::optional<std::string> VetOfferedName(std::string_view offered);
// The name the packed file unpacks to: the vetted name without ".BVZ".
std::string UnpackedName(std::string_view packedName);

} // namespace kvo::peer
