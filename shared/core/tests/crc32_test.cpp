/*
 * Checks CCrc32::Compute against fixed values. Short and null input must give all ones, and the
 * first four bytes must never count. A one-byte payload must match a CRC step run by hand, and two
 * threads computing at once must get their single-threaded results.
 */
#include "kvo/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

TEST(Crc32, ShortBuffersYieldAllOnes)
{
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (int n = 0; n <= 4; ++n)
        EXPECT_EQ(CCrc32::Compute(bytes, n), 0xFFFFFFFFu) << n;
    EXPECT_EQ(CCrc32::Compute(nullptr, 100), 0xFFFFFFFFu);
}

TEST(Crc32, KnownValueIgnoresTheFirstFourBytes)
{
    std::string text = "ABCD123456789";
    // 0x340BC6D9 is the complement of the standard CRC-32 check value of "123456789", the bytes
    // after the skipped four.
    EXPECT_EQ(CCrc32::Compute(text.data(), 13), 0x340BC6D9u);
    // The explicit length keeps the embedded NUL among the four replaced bytes.
    text.replace(0, 4, "\xff\x00zz", 4);
    EXPECT_EQ(CCrc32::Compute(text.data(), 13), 0x340BC6D9u);
}

TEST(Crc32, FiveBytesIsTheValueOfTheLastByteAlone)
{
    const uint8_t five[5] = {9, 9, 9, 9, 0x41};
    // Reflected table step on a single byte from all ones, no final complement.
    uint32_t v = (0xFFFFFFFFu ^ 0x41u) & 0xFFu;
    for (int i = 0; i < 8; ++i)
        v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : v >> 1;
    // These are the upper 24 bits of the all-ones start, shifted down once for the single byte.
    v ^= 0xFFFFFFFFu >> 8;
    EXPECT_EQ(CCrc32::Compute(five, 5), v);
}

TEST(Crc32, ConcurrentComputationsAgree)
{
    std::vector<uint8_t> a(8196), b(8196);
    for (size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<uint8_t>(i * 7);
        b[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const uint32_t expectA = CCrc32::Compute(a.data(), static_cast<int>(a.size()));
    const uint32_t expectB = CCrc32::Compute(b.data(), static_cast<int>(b.size()));
    bool okA = true, okB = true; // one each: a shared flag would itself be raced on
    std::thread t1([&] { for (int i = 0; i < 2000; ++i) okA &= CCrc32::Compute(a.data(), 8196) == expectA; });
    std::thread t2([&] { for (int i = 0; i < 2000; ++i) okB &= CCrc32::Compute(b.data(), 8196) == expectB; });
    t1.join();
    t2.join();
    EXPECT_TRUE(okA && okB);
}
