/*
 * Tests feed byte runs into the stream buffer with Append and take whole packets out with Extract.
 * They check that packets joined in one read or split across reads come out once each and in
 * order. A head whose length field falls outside 4 to 8180 makes the buffer drop what it holds,
 * and bytes after it parse afresh. Append also refuses empty, null or oversized runs, and runs
 * that would pass the buffer's end.
 */
#include "queues/tcp_stream_buffer.h"
#include "wire/wire_packet.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace kvo::peer;

namespace {

// The length field may differ from the payload actually present, so a head can claim a size its
// bytes do not have.
std::vector<uint8_t> packetBytes(int32_t lengthField, std::size_t payload, uint8_t fill)
{
    std::vector<uint8_t> bytes(PACKET_HEAD_SIZE + payload, fill);
    kvo::BoundedWriter w(bytes.data(), bytes.size());
    writePacketHead(w, {PACKET_CONTROL, lengthField, 0});
    return bytes;
}

std::vector<std::vector<uint8_t>> drain(CTcpStreamBuffer& stream)
{
    std::vector<std::vector<uint8_t>> packets;
    std::array<uint8_t, PACKET_MAX_SIZE> out{};
    while (stream.Extract(out.data())) {
        // The length field sits at bytes 4 to 7 of the head; for example, a packet built with
        // length 40 is taken as PACKET_HEAD_SIZE + 40 bytes.
        kvo::BoundedReader in(out.data() + 4, 4);
        const std::size_t size = PACKET_HEAD_SIZE + static_cast<std::size_t>(in.i32());
        packets.emplace_back(out.begin(), out.begin() + size);
        out.fill(0);
    }
    return packets;
}

} // namespace

TEST(TcpStreamBuffer, TwoPacketsInOneReadComeOutInOrder)
{
    CTcpStreamBuffer stream;
    auto a = packetBytes(4, 4, 0xA1);
    auto b = packetBytes(40, 40, 0xB2);
    std::vector<uint8_t> read = a;
    read.insert(read.end(), b.begin(), b.end());
    ASSERT_EQ(stream.Append(read.data(), static_cast<int>(read.size())), 1);
    EXPECT_EQ(drain(stream), (std::vector<std::vector<uint8_t>>{a, b}));
    EXPECT_EQ(stream.count(), 0);
}

TEST(TcpStreamBuffer, PacketSplitAcrossReadsComesOutOnceWhole)
{
    const auto packet = packetBytes(100, 100, 0xC3);
    // Cuts inside the head, exactly at its end, and inside the payload: none yields a packet until
    // the rest arrives.
    for (std::size_t cut : {std::size_t{5}, PACKET_HEAD_SIZE, std::size_t{60}}) {
        CTcpStreamBuffer stream;
        stream.Append(packet.data(), static_cast<int>(cut));
        EXPECT_TRUE(drain(stream).empty()) << cut;
        stream.Append(packet.data() + cut, static_cast<int>(packet.size() - cut));
        EXPECT_EQ(drain(stream), std::vector<std::vector<uint8_t>>{packet}) << cut;
    }
}

TEST(TcpStreamBuffer, LengthsOutsideThePacketBoundsDropWhatIsBuffered)
{
    struct Case {
        int32_t length;
        bool passes;
    } cases[] = {{3, false}, {4, true}, {8180, true}, {8181, false}, {-1, false}, {0x7FFFFFFF, false}};
    for (const Case& c : cases) {
        CTcpStreamBuffer stream;
        // A rejected head carries 20 payload bytes, whatever length it claims.
        const std::size_t payload = c.passes ? static_cast<std::size_t>(c.length) : 20;
        auto packet = packetBytes(c.length, payload, 0xD4);
        stream.Append(packet.data(), static_cast<int>(packet.size()));
        const auto out = drain(stream);
        EXPECT_EQ(out.size(), c.passes ? 1u : 0u) << c.length;
        if (c.passes) {
            EXPECT_EQ(out[0].size(), PACKET_HEAD_SIZE + payload) << c.length;
        }
        EXPECT_EQ(stream.count(), 0) << c.length;
        // The bytes that follow start afresh.
        const auto next = packetBytes(4, 4, 0xE5);
        stream.Append(next.data(), static_cast<int>(next.size()));
        EXPECT_EQ(drain(stream), std::vector<std::vector<uint8_t>>{next}) << c.length;
    }
}

TEST(TcpStreamBuffer, AppendNeverOverruns)
{
    CTcpStreamBuffer stream;
    std::vector<uint8_t> bytes(PACKET_MAX_SIZE + 1, 0);
    EXPECT_EQ(stream.Append(bytes.data(), 0), 0);
    EXPECT_EQ(stream.Append(bytes.data(), static_cast<int>(PACKET_MAX_SIZE) + 1), 0);
    EXPECT_EQ(stream.Append(nullptr, 10), 0);
    // An incomplete packet of the largest size, then two reads without extraction between them.
    auto big = packetBytes(8180, 8180, 1);
    std::vector<uint8_t> two = big;
    two.insert(two.end(), big.begin(), big.end());
    // Each accepted Append returns 1.
    EXPECT_EQ(stream.Append(two.data(), 8191), 1);
    EXPECT_EQ(stream.Append(two.data() + 8191, 8192), 1);
    // 8191 + 8192 = 16383 bytes, one byte short of two whole packets. Each packet is 8192 bytes,
    // 8180 of payload plus the head, as the drop by 8192 after extraction below shows.
    EXPECT_EQ(stream.count(), 16383);
    EXPECT_EQ(stream.Append(two.data(), 2), 0); // would pass the buffer's end
    EXPECT_EQ(stream.count(), 16383);
    EXPECT_EQ(drain(stream).size(), 1u);
    EXPECT_EQ(stream.count(), 16383 - 8192);
}
