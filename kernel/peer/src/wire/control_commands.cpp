/*
 * Builds and parses control packets, where each command code fixes a form that says which fields
 * follow the code. sendFormOf gives the form for what the kernel sends, and receiveFormOf gives
 * the form for what it reads. Each builder opens with beginCommand, appends the form's fields
 * through one BoundedWriter, and lets finishCommand turn a failed write into size 0. Parsing
 * checks the type, reads the code, refuses payloads below the form's minimum and then reads the
 * fields.
 */
#include "wire/control_commands.h"

namespace kvo::peer {

CommandForm sendFormOf(int32_t code)
{
    switch (code) {
    case CTRL_CONNECT_REQUEST:
    case CTRL_ACCEPT:
    case CTRL_VOICE_LINK:
    case CTRL_REVERSE_REQUEST:
        return CommandForm::Identity;
    case CTRL_DATA_TRANS_STATUS:
        return CommandForm::Flags;
    case CTRL_AS_COMMAND:
    case CTRL_COMM_COMMAND:
        return CommandForm::Argument;
    default:
        return CommandForm::Bare;
    }
}

CommandForm receiveFormOf(int32_t code)
{
    // Only the receive side reads these two codes with arguments; for every other code both sides
    // use the same form.
    if (code == CTRL_CONNECT_BACK)
        return CommandForm::Identity;
    if (code == CTRL_FILE_OFFER)
        return CommandForm::FileOffer;
    return sendFormOf(code);
}

namespace {

// The smallest payload of the form, code included: an Argument command needs 4 bytes of code plus
// 4 of argument, 8 in all.
std::size_t minimumLength(CommandForm form)
{
    switch (form) {
    case CommandForm::Bare:
        return 4;
    case CommandForm::Argument:
        return 8;
    case CommandForm::Identity:
        return CONTROL_IDENTITY_MIN;
    case CommandForm::Flags:
        return 4 + CONTROL_FLAG_COUNT;
    case CommandForm::FileOffer:
        return CONTROL_FILE_OFFER_MIN;
    }
    return 4;
}

} // namespace

bool beginCommand(BoundedWriter& w, int32_t slotWord, int32_t code, std::size_t payloadLength)
{
    // Refused before anything is written; the length in the head counts the payload, code
    // included, but not the head.
    if (payloadLength > PACKET_MAX_PAYLOAD)
        return false;
    writePacketHead(w, {PACKET_CONTROL, static_cast<int32_t>(payloadLength), slotWord});
    w.i32(code);
    return true;
}

std::size_t finishCommand(const BoundedWriter& w) { return w.ok() ? w.size() : 0; }

std::size_t buildBareCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code)
{
    BoundedWriter w(out);
    // The payload is the 4-byte code alone, so the head carries length 4.
    beginCommand(w, slotWord, code, 4);
    return finishCommand(w);
}

std::size_t buildArgumentCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, int32_t argument)
{
    BoundedWriter w(out);
    beginCommand(w, slotWord, code, 8);
    w.i32(argument);
    return finishCommand(w);
}

std::size_t buildFlagsCommand(std::span<uint8_t> out, int32_t slotWord, const FlagBytes& flags)
{
    BoundedWriter w(out);
    beginCommand(w, slotWord, CTRL_DATA_TRANS_STATUS, 4 + flags.size());
    w.bytes(flags.data(), flags.size());
    return finishCommand(w);
}

std::size_t buildFileOffer(std::span<uint8_t> out, int32_t slotWord, int32_t blockCount, int32_t transferMode,
                           std::string_view fileName)
{
    BoundedWriter w(out);
    // The name has no terminating zero, so its length adds directly to the fixed part; a name too
    // long for one packet gives 0.
    if (!beginCommand(w, slotWord, CTRL_FILE_OFFER, CONTROL_FILE_OFFER_MIN + fileName.size()))
        return 0;
    w.i32(blockCount);
    w.i32(transferMode);
    w.text(fileName);
    return finishCommand(w);
}

std::size_t buildControlCommand(std::span<uint8_t> out, int32_t slotWord, int32_t code, const CommandContent& content)
{
    switch (sendFormOf(code)) {
    case CommandForm::Identity:
        return buildIdentityCommand(out, slotWord, code, content.alias, content.selfString);
    case CommandForm::Flags:
        return buildFlagsCommand(out, slotWord, content.flags);
    case CommandForm::Argument:
        return buildArgumentCommand(out, slotWord, code, content.argument);
    case CommandForm::Bare:
    // sendFormOf never yields FileOffer, so this case only completes the switch.
    case CommandForm::FileOffer:
        break;
    }
    return buildBareCommand(out, slotWord, code);
}

std::optional<int32_t> readCommandCode(std::span<const uint8_t> payload)
{
    BoundedReader in(payload);
    const int32_t code = in.i32();
    if (!in.ok())
        return std::nullopt;
    return code;
}

std::optional<ControlCommand> parseControlCommand(const PacketView& packet)
{
    if (packet.head.type != PACKET_CONTROL)
        return std::nullopt;
    const auto code = readCommandCode(packet.payload);
    if (!code)
        return std::nullopt;
    ControlCommand command;
    command.code = *code;
    command.form = receiveFormOf(*code);
    // A 6-byte Argument payload is refused here rather than read as half an argument; bytes beyond
    // the form's fields are ignored.
    if (packet.payload.size() < minimumLength(command.form))
        return std::nullopt;

    BoundedReader in(packet.payload);
    in.skip(4);
    switch (command.form) {
    case CommandForm::Bare:
        break;
    case CommandForm::Argument:
        command.argument = in.i32();
        break;
    case CommandForm::Identity: {
        // parseIdentity takes the whole payload, code included, so in is not advanced here.
        auto identity = parseIdentity(packet.payload);
        if (!identity)
            return std::nullopt;
        command.identity = *identity;
        break;
    }
    case CommandForm::Flags:
        in.bytes(command.flags.data(), command.flags.size());
        break;
    case CommandForm::FileOffer: {
        command.fileOffer.blockCount = in.i32();
        command.fileOffer.transferMode = in.i32();
        const auto name = in.rest();
        command.fileOffer.fileName.assign(name.begin(), name.end());
        break;
    }
    }
    // A read that ran past the payload refuses the whole command instead of returning it with
    // partly read fields.
    if (!in.ok())
        return std::nullopt;
    return command;
}

} // namespace kvo::peer
