#include "kvo/bounded_stream.h"

#include <gtest/gtest.h>

#include <array>

using kvo::BoundedReader;
using kvo::BoundedWriter;

TEST(BoundedStream, ReaderErrorSticksAndFailedReadsYieldZeros)
{
    const std::array<uint8_t, 6> bytes{0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB};
    BoundedReader in(bytes.data(), bytes.size());
    EXPECT_EQ(in.u32(), 0x04030201u);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.u32(), 0u); // only two bytes left
    EXPECT_FALSE(in.ok());
    // Once failed, even a read that would fit fails: a parser checks once at the end.
    uint8_t one = 0x55;
    EXPECT_FALSE(in.bytes(&one, 1));
    EXPECT_EQ(one, 0);
    EXPECT_TRUE(in.view(1).empty());
}

TEST(BoundedStream, BigEndianAndLittleEndianAgreeWithTheBytes)
{
    std::array<uint8_t, 13> buf{};
    BoundedWriter out(buf.data(), buf.size());
    out.u32BigEndian(0x11223344);
    out.i32(-2);
    out.u8(0x9C);
    out.u16BigEndian(0x1001);
    out.u16(0x4D42);
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(buf, (std::array<uint8_t, 13>{0x11, 0x22, 0x33, 0x44, 0xFE, 0xFF, 0xFF, 0xFF, 0x9C, 0x10, 0x01, 0x42, 0x4D}));
    BoundedReader in(buf.data(), buf.size());
    EXPECT_EQ(in.u32BigEndian(), 0x11223344u);
    EXPECT_EQ(in.i32(), -2);
    EXPECT_EQ(in.u8(), 0x9C);
    EXPECT_EQ(in.u16BigEndian(), 0x1001);
    EXPECT_EQ(in.u16(), 0x4D42);
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(BoundedStream, WritesPastTheEndNeverTouchMemory)
{
    std::array<uint8_t, 12> buf;
    buf.fill(0xCD);
    BoundedWriter out(buf.data(), 6); // the last six bytes stand guard
    out.u32(1);
    out.u32(2);        // does not fit: nothing written
    out.zeros(1);      // fits in size but the writer has already failed
    const uint8_t text[] = {'a', 'b'};
    out.bytes(text, 2);
    EXPECT_FALSE(out.ok());
    EXPECT_EQ(out.size(), 4u);
    for (std::size_t i = 4; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xCD) << i;
}

TEST(BoundedStream, NullBufferIsEmpty)
{
    BoundedReader in(nullptr, 100);
    EXPECT_EQ(in.remaining(), 0u);
    in.u32();
    EXPECT_FALSE(in.ok());
    BoundedWriter out(nullptr, 100);
    out.u32(7);
    EXPECT_FALSE(out.ok());
}
