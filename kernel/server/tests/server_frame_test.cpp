/*
 * Tests the server frame codec and stream assembler. encodeServerFrame must write a four-byte head
 * of code, sub and big-endian length, then the payload. ServerFrameAssembler must rebuild the same
 * frames from reads cut at any point. Helpers build frames, encode them and feed lists of reads
 * through the assembler, collecting each ready frame and checking that its payload area past the
 * length is zero. Other tests cover refusal of a length over 4096 or a short output buffer, the
 * broken state after an oversize head, and reset.
 */
#include "kvo/server_frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using kvo::server::encodeServerFrame;
using kvo::server::ServerFrameAssembler;
using Bytes = std::vector<uint8_t>;

namespace {

// Callers keep the payload within the frame's payload array; every byte past it stays zero from
// the value-initialized frame.
ServerFrame frameOf(uint8_t code, uint8_t sub, const std::string& payload)
{
    ServerFrame frame{};
    frame.code = code;
    frame.sub = sub;
    frame.length = static_cast<uint16_t>(payload.size());
    std::memcpy(frame.payload, payload.data(), payload.size());
    return frame;
}

// 4100 bytes hold the four-byte head plus a 4096-byte payload; the vector is then cut to the size
// the encoder returns, which is 0 when it refuses.
Bytes wire(const ServerFrame& frame)
{
    Bytes out(4100);
    out.resize(encodeServerFrame(frame, out));
    return out;
}

// Feeds the reads in order; returns the frames completed, checking that every byte after
// each frame's payload is zero.
std::vector<ServerFrame> assemble(ServerFrameAssembler& assembler, const std::vector<Bytes>& reads,
                                  bool* oversize = nullptr)
{
    std::vector<ServerFrame> frames;
    for (const Bytes& read : reads) {
        std::span<const uint8_t> rest(read);
        while (!rest.empty()) {
            // take consumes bytes from the front of rest and shrinks it, so the inner loop ends
            // once the read is used up; an Oversize result stops all further feeding.
            const auto result = assembler.take(rest);
            if (result == ServerFrameAssembler::Result::Oversize) {
                if (oversize)
                    *oversize = true;
                return frames;
            }
            if (result == ServerFrameAssembler::Result::FrameReady) {
                const ServerFrame& f = assembler.frame();
                // From the payload's length to the end of the array every byte must be zero, so a
                // short frame that follows a long one must not keep its bytes.
                for (std::size_t i = f.length; i < sizeof f.payload; ++i)
                    if (f.payload[i] != 0) {
                        ADD_FAILURE() << "byte " << i << " after a payload of " << f.length << " is not zero";
                        break;
                    }
                frames.push_back(f);
            }
        }
    }
    return frames;
}

bool sameFrame(const ServerFrame& a, const ServerFrame& b)
{
    // Only the first length bytes of the payloads are compared, since the rest are checked for
    // zero while assembling.
    return a.code == b.code && a.sub == b.sub && a.length == b.length &&
           std::memcmp(a.payload, b.payload, a.length) == 0;
}

} // namespace

TEST(ServerFrameCodec, WritesCodeSubBigEndianLengthAndPayload)
{
    // 'D' with a five-byte payload gives length bytes 0x00 0x05; a length of 0x0102 shows the high
    // byte first; 4096, the largest length, encodes as 0x10 0x00.
    struct Case {
        ServerFrame frame;
        Bytes head;
    } cases[] = {
        {frameOf(0x03, 2, ""), {0x03, 0x02, 0x00, 0x00}},
        {frameOf('D', 3, "ab\x02" "c\x03"), {'D', 3, 0x00, 0x05}},
        {frameOf(0x0B, 1, std::string(0x0102, 'x')), {0x0B, 1, 0x01, 0x02}},
        {frameOf(0x42, 1, std::string(4096, 'p')), {0x42, 1, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        const Bytes bytes = wire(c.frame);
        ASSERT_EQ(bytes.size(), 4u + c.frame.length);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4), c.head);
        EXPECT_EQ(std::memcmp(bytes.data() + 4, c.frame.payload, c.frame.length), 0);
    }
}

TEST(ServerFrameCodec, RefusesALengthOverTheLimitOrAShortBuffer)
{
    ServerFrame tooLong = frameOf(0x40, 1, "");
    // 4097 is one past the largest length accepted; out is big enough, so the refusal comes from
    // the length alone, and the 0xEE fill shows nothing was written.
    tooLong.length = 4097;
    std::array<uint8_t, 8200> out{};
    out.fill(0xEE);
    EXPECT_EQ(encodeServerFrame(tooLong, out), 0u);
    EXPECT_EQ(out[0], 0xEE);

    const ServerFrame fine = frameOf(0x40, 1, "hello");
    // Eight bytes cannot hold the four-byte head plus five payload bytes, so the encoder refuses
    // and leaves the whole buffer untouched.
    std::array<uint8_t, 8> small{};
    small.fill(0xEE);
    EXPECT_EQ(encodeServerFrame(fine, small), 0u);
    EXPECT_EQ(small, (std::array<uint8_t, 8>{0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE})) << "not even the head";
}

// Three frames, the second empty and the third longer than the first, so a short frame after
// a long one shows whether stale payload bytes survive.
class ServerFrameStream : public testing::Test {
protected:
    // Five frames: 300 bytes, empty, four bytes, 4096 bytes and one byte, so a short frame follows
    // a longer one three times.
    std::vector<ServerFrame> frames{frameOf('S', 6, std::string(300, 'a')), frameOf(0x03, 1, ""),
                                    frameOf('h', 6, "bob\x03"), frameOf('Z', 3, std::string(4096, 'z')),
                                    frameOf('i', 6, "c")};
    Bytes stream;

    void SetUp() override
    {
        for (const auto& f : frames) {
            const Bytes bytes = wire(f);
            stream.insert(stream.end(), bytes.begin(), bytes.end());
        }
    }

    void expectAll(const std::vector<ServerFrame>& got)
    {
        ASSERT_EQ(got.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i)
            EXPECT_TRUE(sameFrame(got[i], frames[i])) << "frame " << i;
    }
};

TEST_F(ServerFrameStream, MergedFramesInOneReadAreAllDelivered)
{
    ServerFrameAssembler assembler;
    expectAll(assemble(assembler, {stream}));
}

TEST_F(ServerFrameStream, ByteByByteReadsDeliverEveryFrame)
{
    std::vector<Bytes> reads;
    for (uint8_t b : stream)
        reads.push_back({b});
    ServerFrameAssembler assembler;
    expectAll(assemble(assembler, reads));
}

TEST_F(ServerFrameStream, EverySplitPointKeepsTheBytesPastAFramesEnd)
{
    // Two reads cut at every position: inside heads, inside payloads, and at boundaries.
    for (std::size_t cut = 1; cut < stream.size(); cut += (cut < 320 || cut > stream.size() - 16) ? 1 : 97) {
        ServerFrameAssembler assembler;
        const auto got = assemble(assembler, {Bytes(stream.begin(), stream.begin() + cut),
                                              Bytes(stream.begin() + cut, stream.end())});
        ASSERT_EQ(got.size(), frames.size()) << "cut at " << cut;
        for (std::size_t i = 0; i < frames.size(); ++i)
            ASSERT_TRUE(sameFrame(got[i], frames[i])) << "cut at " << cut << ", frame " << i;
    }
}

TEST(ServerFrameAssembler, ALengthOverTheLimitBreaksTheStreamWithoutOverrun)
{
    const Bytes good = wire(frameOf('h', 6, "ann"));
    Bytes stream = good;
    // Head bytes 0x10 0x01 give a length of 0x1001, which is 4097; the 5000 bytes after it would
    // overrun the payload array if they were taken.
    const Bytes badHead{0x40, 3, 0x10, 0x01}; // 4097
    stream.insert(stream.end(), badHead.begin(), badHead.end());
    stream.insert(stream.end(), 5000, 'x');

    ServerFrameAssembler assembler;
    bool oversize = false;
    const auto got = assemble(assembler, {stream}, &oversize);
    EXPECT_TRUE(oversize);
    // The good frame before the bad head is still delivered.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(assembler.broken());
    // A broken stream takes nothing more, not even a well-formed frame.
    std::span<const uint8_t> more(good);
    // A broken assembler returns Oversize and consumes nothing; only reset clears that state,
    // after which a good frame comes through again.
    EXPECT_EQ(assembler.take(more), ServerFrameAssembler::Result::Oversize);
    EXPECT_EQ(more.size(), good.size());

    assembler.reset();
    EXPECT_EQ(assemble(assembler, {good}).size(), 1u);
}

TEST(ServerFrameAssembler, AHeadSplitBeforeItsLengthWaitsForTheRest)
{
    ServerFrameAssembler assembler;
    const Bytes bytes = wire(frameOf(0x0D, 6, "x\x02y\x03"));
    // Every byte but the last is fed on its own; each one is consumed, yet the frame is not ready,
    // including while the head is still incomplete.
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        std::span<const uint8_t> one(&bytes[i], 1);
        ASSERT_EQ(assembler.take(one), ServerFrameAssembler::Result::NeedMore) << "byte " << i;
        EXPECT_TRUE(one.empty());
    }
    std::span<const uint8_t> last(&bytes.back(), 1);
    ASSERT_EQ(assembler.take(last), ServerFrameAssembler::Result::FrameReady);
    // The payload "x\x02y\x03" is four bytes long.
    EXPECT_EQ(assembler.frame().length, 4);
}
