// A file offer (command 81) from a peer: the name it offers is vetted before it becomes a path.
#include "wire/control_commands.h"
#include "transfer/file_name_guard.h"
#include "wire/wire_packet.h"

#include <cstdlib>
#include <string_view>

using namespace kvo::peer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto view = parsePacket(std::span<const uint8_t>(data, size));
    if (!view)
        return 0;
    const auto command = parseControlCommand(*view);
    if (!command || command->code != CTRL_FILE_OFFER)
        return 0;
    const auto name = VetOfferedName(command->fileOffer.fileName);
    if (!name)
        return 0;
    // What may become a path: one plain name in the receive folder, different from its own
    // unpacked name.
    const std::string unpacked = UnpackedName(*name);
    if (name->size() > FILE_NAME_MAX || unpacked.empty() || unpacked == "." || unpacked == ".." || unpacked == *name)
        std::abort();
    for (unsigned char c : *name)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            std::abort();
    return 0;
}
