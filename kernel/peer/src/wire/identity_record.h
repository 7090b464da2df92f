#pragma once
// Identity records: how a client names itself in commands 1, 2, 4, 9 and 161. The payload is the
// command code, a 129-byte alias field (the alias, a zero byte, zero fill) and the self string
// "**" user id "**" without a terminating zero.
#include "kvo/peer_records.h"
#include "wire/peer_protocol.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvo::peer {

struct IdentityRecord {
    char alias[CONTROL_ALIAS_MAX + 1] = {}; // zero-terminated, at most 128 characters
    char userId[KVO_USER_ID_SIZE] = {};     // zero-terminated; empty when the self string has no "**" pair
};

// The self string that identifies the user to peers.
std::string makeSelfString(std::string_view userId);

// Writes a whole identity packet (the alias cut at 128 characters) and returns its size on the
// wire, 0 when out is too small.
std::size_t buildIdentityCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, std::string_view alias,
                                 std::string_view selfString);

// Reads an identity payload. Refused when shorter than 133 bytes, or when the user id between
// the first "**" and the next does not fit its 64-byte field. An alias whose field lacks the
// terminating zero is cut at 128 characters.
std::optional<IdentityRecord> parseIdentity(std::span<const uint8_t> payload);

} // namespace kvo::peer
