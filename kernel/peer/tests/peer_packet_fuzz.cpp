// Any datagram a peer might send to the data or voice port.
#include "wire/control_commands.h"
#include "wire/wire_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto view = parsePacket(std::span<const uint8_t>(data, size));
    if (!view)
        return 0;
    if (view->payload.size() > PACKET_MAX_PAYLOAD || view->payload.size() + PACKET_HEAD_SIZE != size)
        std::abort();
    if (view->head.type == PACKET_HEARTBEAT)
        (void)parseHeartbeat(*view);
    if (view->head.type == PACKET_CONTROL) {
        const auto command = parseControlCommand(*view);
        if (command && command->form == CommandForm::Identity) {
            // Every text the parser yields is terminated inside its field.
            if (strnlen(command->identity.alias, sizeof command->identity.alias) == sizeof command->identity.alias
                || strnlen(command->identity.userId, sizeof command->identity.userId) == sizeof command->identity.userId)
                std::abort();
        }
    }
    return 0;
}
