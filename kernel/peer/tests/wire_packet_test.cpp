/*
 * Tests the wire codecs: parsePacket's checks of type, length field and datagram size, the
 * heartbeat and bare-command layouts, in-place slot-word writes, and the control-command forms,
 * sizes and minimum payloads. Packets come either from the codec's own builders or from the local
 * packet helper, which writes a head with slot 5 and can make the length field disagree with the
 * real payload.
 */
#include "wire/control_commands.h"
#include "wire/wire_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace kvo::peer;

namespace {

// The buffer is zero-filled, head plus payloadBytes. lengthField is written as given, even when it
// is negative or disagrees with payloadBytes, and firstWord is written only when the payload has
// room for it.
std::vector<uint8_t> packet(int32_t type, int32_t lengthField, std::size_t payloadBytes, int32_t firstWord = 0)
{
    std::vector<uint8_t> bytes(PACKET_HEAD_SIZE + payloadBytes);
    kvo::BoundedWriter w(bytes.data(), bytes.size());
    writePacketHead(w, {type, lengthField, 5});
    if (payloadBytes >= 4)
        w.i32(firstWord);
    return bytes;
}

} // namespace

TEST(WirePacket, ParseAcceptsOnlyConsistentPacketsOfKnownTypes)
{
    // Each case gives a type, the length field written, the real payload size, and whether parse
    // must accept.
    struct Case {
        const char* what;
        int32_t type;
        int32_t lengthField;
        std::size_t payload;
        bool accepted;
    } cases[] = {
        {"bare control command", 1, 4, 4, true},
        {"control without its code", 1, 0, 0, false},
        {"heartbeat", 2, 8, 8, true},
        {"heartbeat cut short", 2, 4, 4, false},
        {"smallest media segment", 5, 16, 16, true},
        {"media segment shorter than its head", 5, 15, 15, false},
        {"largest packet", 4, 8180, 8180, true},
        {"payload above 8180", 4, 8181, 8181, false},
        {"length field larger than the datagram", 1, 8, 4, false},
        {"datagram longer than its length field", 1, 4, 8, false},
        {"negative length", 1, -4, 4, false},
        {"type 10 is never sent", 10, 4, 4, false},
        {"type 12 is unknown", 12, 4, 4, false},
        {"type 0 is unknown", 0, 4, 4, false},
        {"web escort", 11, 20, 20, true},
    };
    // Accepted packets must report their type, a payload exactly payload bytes long, and the
    // helper's slot 5.
    for (const Case& c : cases) {
        const auto bytes = packet(c.type, c.lengthField, c.payload);
        const auto view = parsePacket(bytes);
        EXPECT_EQ(view.has_value(), c.accepted) << c.what;
        if (view) {
            EXPECT_EQ(view->head.type, c.type) << c.what;
            EXPECT_EQ(view->payload.size(), c.payload) << c.what;
            EXPECT_EQ(view->head.slot, 5) << c.what;
        }
    }
    // An empty span is rejected too.
    EXPECT_FALSE(parsePacket(std::span<const uint8_t>()).has_value());
}

TEST(WirePacket, HeartbeatIsTwentyBytesAndEchoKeepsTheTick)
{
    std::array<uint8_t, 32> buf{};
    // The 12-byte head plus the 8-byte payload is 20 bytes; the last argument is the slot.
    ASSERT_EQ(buildHeartbeat(buf, {HEARTBEAT_PING, 0xFEDCBA98u}, 0), 20u);
    // Only the first 16 bytes, the head and code word, are compared with a fixed layout; the tick
    // is checked by parsing.
    EXPECT_EQ((std::vector<uint8_t>(buf.begin(), buf.begin() + 16)),
              (std::vector<uint8_t>{2, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, '=', 0, 0, 0}));
    auto view = parsePacket(std::span<const uint8_t>(buf.data(), 20));
    ASSERT_TRUE(view);
    auto ping = parseHeartbeat(*view);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->tick, 0xFEDCBA98u);

    // The echo is rebuilt in the same buffer from the parsed tick for slot 3, so both slot and
    // tick survive a round trip.
    ASSERT_EQ(buildHeartbeat(buf, {HEARTBEAT_ECHO, ping->tick}, 3), 20u);
    view = parsePacket(std::span<const uint8_t>(buf.data(), 20));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->head.slot, 3);
    auto echo = parseHeartbeat(*view);
    ASSERT_TRUE(echo);
    EXPECT_EQ(echo->code, HEARTBEAT_ECHO);
    EXPECT_EQ(echo->tick, 0xFEDCBA98u);

    // A code that is neither ping nor echo is no heartbeat.
    kvo::BoundedWriter w(buf.data() + 12, 4);
    w.i32('?');
    view = parsePacket(std::span<const uint8_t>(buf.data(), 20));
    ASSERT_TRUE(view);
    EXPECT_FALSE(parseHeartbeat(*view));
    // A 19-byte buffer is one short of 20, so the builder writes nothing and returns 0.
    EXPECT_EQ(buildHeartbeat(std::span<uint8_t>(buf.data(), 19), {HEARTBEAT_PING, 1}, 0), 0u);
}

TEST(WirePacket, SlotWordIsOverwrittenInPlace)
{
    auto bytes = packet(5, 16, 16);
    // Only the slot in the head changes: the packet still parses, now with slot 7 instead of 5.
    setSlotWord(bytes, 7);
    auto view = parsePacket(bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->head.slot, 7);
    std::array<uint8_t, 8> tooShort{};
    setSlotWord(tooShort, 7); // no head: nothing written
    EXPECT_EQ(tooShort, (std::array<uint8_t, 8>{}));
}

TEST(ControlCommands, QueuedCommandsTakeTheFormTheirCodeImplies)
{
    CommandContent content;
    content.argument = 77;
    content.alias = "neo";
    content.selfString = "**neo1**";
    // Alternating 0 and 1 flags, so a round trip that shifts or drops a byte is caught.
    for (std::size_t k = 0; k < content.flags.size(); ++k)
        content.flags[k] = static_cast<uint8_t>(k % 2);
    // Expected sizes: identity is the 12-byte head, 133 bytes and 8 more; flags is 24 after the
    // head; argument is 8 after it; bare is 16 in all.
    struct Case {
        int32_t code;
        CommandForm form;
        std::size_t wireSize;
    } cases[] = {
        {CTRL_CONNECT_REQUEST, CommandForm::Identity, 12 + 133 + 8},
        {CTRL_ACCEPT, CommandForm::Identity, 12 + 133 + 8},
        {CTRL_VOICE_LINK, CommandForm::Identity, 12 + 133 + 8},
        {CTRL_REVERSE_REQUEST, CommandForm::Identity, 12 + 133 + 8},
        {CTRL_DATA_TRANS_STATUS, CommandForm::Flags, 12 + 24},
        {CTRL_AS_COMMAND, CommandForm::Argument, 12 + 8},
        {CTRL_COMM_COMMAND, CommandForm::Argument, 12 + 8},
        {CTRL_CONFIRM, CommandForm::Bare, 16},
        {CTRL_DISCONNECT, CommandForm::Bare, 16},
        {CTRL_FILE_DONE_ACK, CommandForm::Bare, 16},
    };
    std::array<uint8_t, PACKET_MAX_SIZE> buf{};
    for (const Case& c : cases) {
        // sendFormOf must pick the form from the code alone, and the built size must match that
        // form.
        EXPECT_EQ(sendFormOf(c.code), c.form) << c.code;
        const std::size_t size = buildControlCommand(buf, 4, c.code, content);
        ASSERT_EQ(size, c.wireSize) << c.code;
        auto view = parsePacket(std::span<const uint8_t>(buf.data(), size));
        ASSERT_TRUE(view) << c.code;
        EXPECT_EQ(view->head.slot, 4);
        auto command = parseControlCommand(*view);
        ASSERT_TRUE(command) << c.code;
        EXPECT_EQ(command->code, c.code);
        EXPECT_EQ(command->form, c.form);
        if (c.form == CommandForm::Argument) {
            EXPECT_EQ(command->argument, 77);
        }
        if (c.form == CommandForm::Flags) {
            EXPECT_EQ(command->flags, content.flags);
        }
        if (c.form == CommandForm::Identity) {
            EXPECT_STREQ(command->identity.alias, "neo");
            // The user id reads back as selfString with its surrounding asterisks removed.
            EXPECT_STREQ(command->identity.userId, "neo1");
        }
    }
}

TEST(ControlCommands, AnswerToASlotlessRequesterIsSixteenBytes)
{
    std::array<uint8_t, 16> buf{};
    // A bare command to slot 0 is the head plus the code word; a 15-byte buffer gets nothing and
    // 0.
    ASSERT_EQ(buildBareCommand(buf, 0, CTRL_REJECTED), 16u);
    EXPECT_EQ(buf, (std::array<uint8_t, 16>{1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0}));
    EXPECT_EQ(buildBareCommand(std::span<uint8_t>(buf.data(), 15), 0, CTRL_REJECTED), 0u);
}

TEST(ControlCommands, RelayJoinsCarryTheirNumbers)
{
    std::array<uint8_t, 32> buf{};
    ASSERT_EQ(buildArgumentCommand(buf, 0, CTRL_RELAY_JOIN, 11), 20u);
    auto view = parsePacket(std::span<const uint8_t>(buf.data(), 20));
    ASSERT_TRUE(view);
    kvo::BoundedReader in(view->payload);
    // The payload's first word reads back as 1 and the second as the number passed.
    EXPECT_EQ(in.i32(), 1);
    EXPECT_EQ(in.i32(), 11);
    // The voice variant has the same 20-byte size.
    ASSERT_EQ(buildArgumentCommand(buf, 0, CTRL_RELAY_VOICE_JOIN, 12), 20u);
}

TEST(ControlCommands, FileOfferRoundTrip)
{
    std::array<uint8_t, 64> buf{};
    const std::size_t size = buildFileOffer(buf, 2, 3, 1, "slides.ppt");
    // 12-byte head, 12 bytes of fields, then the name's 10 characters with no terminator.
    ASSERT_EQ(size, 12u + 12u + 10u);
    auto view = parsePacket(std::span<const uint8_t>(buf.data(), size));
    ASSERT_TRUE(view);
    auto command = parseControlCommand(*view);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->code, CTRL_FILE_OFFER);
    EXPECT_EQ(command->fileOffer.blockCount, 3);
    EXPECT_EQ(command->fileOffer.transferMode, 1);
    EXPECT_EQ(command->fileOffer.fileName, "slides.ppt");
}

TEST(ControlCommands, PayloadBelowItsFormsMinimumIsDropped)
{
    struct Case {
        int32_t code;
        std::size_t minimum;
    } cases[] = {
        {CTRL_CONFIRM, 4},
        {CTRL_AS_COMMAND, 8},
        {CTRL_DATA_TRANS_STATUS, 24},
        {CTRL_FILE_OFFER, 12},
        {CTRL_CONNECT_REQUEST, 133},
        {CTRL_CONNECT_BACK, 133},
    };
    for (const Case& c : cases) {
        // Each code is tried one byte below its minimum and at it; both lengths parse as packets,
        // but only the minimum parses as a command.
        for (std::size_t length : {c.minimum - 1, c.minimum}) {
            // Lengths under 4 are skipped, since the payload could not hold the code word;
            // CONFIRM's minimum of 4 would otherwise give 3.
            if (length < 4)
                continue;
            // Length field and payload agree, and the code is the first payload word, with the
            // rest zero.
            const auto bytes = packet(PACKET_CONTROL, static_cast<int32_t>(length), length, c.code);
            auto view = parsePacket(bytes);
            ASSERT_TRUE(view);
            EXPECT_EQ(parseControlCommand(*view).has_value(), length >= c.minimum) << c.code << " length " << length;
        }
    }
}
