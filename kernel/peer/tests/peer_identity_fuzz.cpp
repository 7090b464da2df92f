// The identity payload of commands 1, 2, 4, 9 and 161: what a parsed record holds must survive
// being sent on and read back.
#include "wire/identity_record.h"
#include "wire/wire_packet.h"

#include <array>
#include <cstdlib>
#include <cstring>

using namespace kvo::peer;

// Parses the fuzz input as an identity record, requires its alias and user id to be terminated
// within their fixed fields, builds a connect-request command from them, then parses that packet
// and its payload again and requires the same alias and user id back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto record = parseIdentity(std::span<const uint8_t>(data, size));
    if (!record)
        return 0;
    // strnlen is capped at the field size, so an unterminated field is measured without reading
    // past its array.
    const std::string_view alias(record->alias, strnlen(record->alias, sizeof record->alias));
    const std::string_view userId(record->userId, strnlen(record->userId, sizeof record->userId));
    if (alias.size() > CONTROL_ALIAS_MAX || userId.size() >= sizeof record->userId)
        std::abort();
    std::array<uint8_t, PACKET_MAX_SIZE> buf{};
    const std::size_t wire = buildIdentityCommand(buf, 0, CTRL_CONNECT_REQUEST, alias, makeSelfString(userId));
    if (wire == 0)
        std::abort();
    const auto view = parsePacket(std::span<const uint8_t>(buf.data(), wire));
    if (!view)
        std::abort();
    const auto again = parseIdentity(view->payload);
    if (!again || std::strcmp(again->alias, record->alias) != 0 || std::strcmp(again->userId, record->userId) != 0)
        std::abort();
    return 0;
}
