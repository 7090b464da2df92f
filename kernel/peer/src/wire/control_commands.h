#pragma once
// Control commands (packet type 1): a command code and its arguments in one of five forms.
#include "wire/identity_record.h"
#include "wire/peer_protocol.h"
#include "wire/wire_packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvo::peer {

enum class CommandForm {
    Bare,      // code only
    Argument,  // code, int32 argument
    Identity,  // code, 129-byte alias field, self string "**userId**" without a terminating zero
    Flags,     // code, 20 flag bytes
    FileOffer, // code, block count, transfer mode, file name without a terminating zero
};

// The form in which the kernel sends a queued command: identity for 2, 4, 9 and 161, flags for
// 71, argument for 143 and 144, bare for every other code. (Commands 1 and 5001 are written
// directly on a TCP connection with their own builders.)
CommandForm sendFormOf(int32_t code);
// The form in which a received command is read: as above, plus identity for 1 (a peer's
// connect-back invitation) and the file offer 81.
CommandForm receiveFormOf(int32_t code);

using FlagBytes = std::array<uint8_t, CONTROL_FLAG_COUNT>;

struct FileOffer {
    int32_t blockCount = 0;
    int32_t transferMode = 0; // 0 file, 1 presentation
    std::string fileName;     // as sent: the file transfer must vet it before using it as a path
};

// What the sender puts into the forms that carry more than the code.
struct CommandContent {
    int32_t argument = 0;
    std::string_view alias;      // identity: the own alias (cut at 128 characters)
    std::string_view selfString; // identity: "**" own user id "**"
    FlagBytes flags{};
};

// Writes the packet head and the code of a command whose payload is payloadLength bytes; the
// caller appends the arguments. False when no packet of the protocol can hold that payload.
bool beginCommand(BoundedWriter& w, int32_t slotWord, int32_t code, std::size_t payloadLength);
// The packet's size on the wire, 0 when a write did not fit.
std::size_t finishCommand(const BoundedWriter& w);

// Each builder writes the whole packet and returns its size on the wire, 0 when out is too small.
std::size_t buildBareCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code);
std::size_t buildArgumentCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, int32_t argument);
std::size_t buildFlagsCommand(std::span<uint8_t> out, int32_t slotWord, const FlagBytes& flags);
std::size_t buildFileOffer(std::span<uint8_t> out, int32_t slotWord, int32_t blockCount, int32_t transferMode,
                           std::string_view fileName);
// A queued command in the form its code implies (sendFormOf).
std::size_t buildControlCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, const CommandContent& content);

struct ControlCommand {
    int32_t code = 0;
    CommandForm form = CommandForm::Bare;
    int32_t argument = 0;
    IdentityRecord identity;
    FlagBytes flags{};
    FileOffer fileOffer;
};

// The command code of a control payload (every form starts with it).
std::optional<int32_t> readCommandCode(std::span<const uint8_t> payload);
// A control packet read in the form of its code; refused below the form's minimum length.
std::optional<ControlCommand> parseControlCommand(const PacketView& packet);

} // namespace kvo::peer
