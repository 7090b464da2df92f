/*
 * Tests the WAVE reader, the header writer and the PCM converter. The helpers build RIFF files
 * byte by byte in little-endian order, and the parser then reads them back. The parse tests cover
 * a round trip, chunks in any order or padded to an even length, the extra bytes of a non-PCM
 * format, and damaged files, which must be refused with a reason or have their data cut to the
 * bytes present. The converter tests pass a generated sine through convertPcm to 8000 Hz 16-bit
 * mono and check its length, its peak level, and its pitch with a Goertzel filter.
 */
#include "kvo/wave_file.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

namespace kvo {
namespace {

// Writes the low byte first, so 0x1234 becomes 0x34, 0x12.
void put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x)
{
    put16(v, uint16_t(x));
    put16(v, uint16_t(x >> 16));
}
// The size field is written apart from the body, so a test can make the two disagree: a padded
// odd-sized chunk, or a size that claims more bytes than follow.
void chunk(std::vector<uint8_t>& v, const char* id, uint32_t size, const std::vector<uint8_t>& body)
{
    v.insert(v.end(), id, id + 4);
    put32(v, size);
    v.insert(v.end(), body.begin(), body.end());
}
std::vector<uint8_t> fmtBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits)
{
    std::vector<uint8_t> b;
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    // Byte rate and block align follow from the other fields; for 8000 Hz, one channel and 16 bits
    // they are 16000 and 2.
    put32(b, rate * channels * bits / 8);
    put16(b, uint16_t(channels * bits / 8));
    put16(b, bits);
    return b;
}
std::vector<uint8_t> riff(const std::vector<uint8_t>& chunks, uint32_t riffSize = 0)
{
    std::vector<uint8_t> v = {'R', 'I', 'F', 'F'};
    // The RIFF size counts the four bytes of "WAVE" plus the chunks; a nonzero riffSize replaces
    // it, so a test can write a size that lies.
    put32(v, riffSize ? riffSize : uint32_t(chunks.size() + 4));
    v.insert(v.end(), {'W', 'A', 'V', 'E'});
    v.insert(v.end(), chunks.begin(), chunks.end());
    return v;
}

TEST(WaveFileTest, HeaderAndDataRoundTrip)
{
    const WaveFormat format = pcmWaveFormat(11025, 16, 2);
    // The header declares 8 data bytes, and exactly those 8 are appended after it.
    std::vector<uint8_t> file = waveFileHeader(format, 8);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5, 6, 7, 8};
    file.insert(file.end(), data.begin(), data.end());
    const auto view = parseWaveFile(file);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->format, format);
    EXPECT_EQ(std::vector<uint8_t>(view->data.begin(), view->data.end()), data);
}

TEST(WaveFileTest, ChunksAreFoundInAnyOrderPastPaddedChunks)
{
    std::vector<uint8_t> chunks;
    // The body holds four bytes against a declared size of 3; the fourth is the pad byte, and the
    // parser must skip it to find "data" at the next even offset.
    chunk(chunks, "LIST", 3, {'a', 'b', 'c', 0}); // odd size, one pad byte
    chunk(chunks, "data", 4, {9, 8, 7, 6});
    // "fmt " comes after "data", so the parser must look for each chunk wherever it lies.
    chunk(chunks, "fmt ", 16, fmtBody(1, 1, 8000, 16));
    const std::vector<uint8_t> file = riff(chunks);
    const auto view = parseWaveFile(file);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->format, pcmWaveFormat(8000, 16, 1));
    EXPECT_EQ(view->data.size(), 4u);
    EXPECT_EQ(view->data[0], 9);
}

TEST(WaveFileTest, NonPcmFormatKeepsItsExtraBytes)
{
    // A non-PCM tag with 0 bits, followed by an extra-size of 2 and two extra bytes, makes a chunk
    // of 16 + 2 + 2 = 20 bytes.
    std::vector<uint8_t> body = fmtBody(0x31, 1, 8000, 0);
    put16(body, 2);
    body.push_back(0x40);
    body.push_back(0x01);
    std::vector<uint8_t> chunks;
    chunk(chunks, "fmt ", uint32_t(body.size()), body);
    chunk(chunks, "data", 0, {});
    const std::vector<uint8_t> file = riff(chunks);
    const auto view = parseWaveFile(file);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->format.formatTag, 0x31);
    EXPECT_EQ(view->format.extraSize, 2);
    ASSERT_EQ(view->extra.size(), 2u);
    EXPECT_EQ(view->extra[1], 0x01);
}

// Damaged files: refused, or their data cut to the bytes present; never read past the end.
TEST(WaveFileTest, TruncatedAndLyingFilesAreRefusedOrCut)
{
    std::vector<uint8_t> fmt;
    chunk(fmt, "fmt ", 16, fmtBody(1, 1, 8000, 8));

    // The data chunk claims 1000000 bytes but only 3 follow, and the RIFF size runs far past the
    // file; the parse must succeed with the data cut to 3 bytes.
    std::vector<uint8_t> lyingData = fmt;
    chunk(lyingData, "data", 1000000, {1, 2, 3});
    const std::vector<uint8_t> lyingFile = riff(lyingData, 0xFFFFFFF0u);
    const auto cut = parseWaveFile(lyingFile);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->data.size(), 3u);

    std::vector<uint8_t> shortFmt;
    // 14 bytes are fewer than the 16 that the PCM fields of a format need.
    chunk(shortFmt, "fmt ", 14, std::vector<uint8_t>(14));
    chunk(shortFmt, "data", 2, {0, 0});

    std::vector<uint8_t> fmtPastEnd;
    // The chunk declares 16 bytes, but the file ends after 10.
    chunk(fmtPastEnd, "fmt ", 16, std::vector<uint8_t>(10));

    std::vector<uint8_t> extraPastChunk = fmtBody(2, 1, 8000, 4);
    // An extra-size of 40 runs past this 18-byte chunk.
    put16(extraPastChunk, 40);
    std::vector<uint8_t> badExtra;
    chunk(badExtra, "fmt ", uint32_t(extraPastChunk.size()), extraPastChunk);
    chunk(badExtra, "data", 2, {0, 0});

    std::vector<uint8_t> noData = fmt;
    chunk(noData, "junk", 2, {0, 0});

    // Bytes 8 to 11 hold the form type; overwriting them makes the file something other than WAVE.
    std::vector<uint8_t> notWave = riff(lyingData);
    std::memcpy(notWave.data() + 8, "AVI ", 4);

    // Covers an empty file, a bare "RIFF", a wrong form type, the three bad format chunks, a file
    // without a data chunk, and a RIFF with no chunks at all. Each must return false and set a
    // nonempty reason.
    const std::vector<std::vector<uint8_t>> refused = {
        {}, {'R', 'I', 'F', 'F'}, notWave, riff(shortFmt), riff(fmtPastEnd), riff(badExtra), riff(noData), riff({})};
    for (std::size_t i = 0; i < refused.size(); ++i) {
        std::string reason;
        EXPECT_FALSE(parseWaveFile(refused[i], &reason)) << "case " << i;
        EXPECT_FALSE(reason.empty()) << "case " << i;
    }
}

std::vector<uint8_t> sine(const WaveFormat& f, double hz, double amplitude, double seconds)
{
    // The frame count is truncated: half a second at 11025 Hz gives 5512 frames.
    const std::size_t frames = std::size_t(f.samplesPerSec * seconds);
    std::vector<uint8_t> out(frames * f.blockAlign);
    for (std::size_t i = 0; i < frames; ++i) {
        const int v = int(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / f.samplesPerSec)));
        for (int c = 0; c < f.channels; ++c) {
            // Within a frame, channel c starts c × bitsPerSample / 8 bytes in.
            uint8_t* p = out.data() + i * f.blockAlign + c * f.bitsPerSample / 8;
            const int s = c == 1 ? -v / 2 : v; // the right channel differs from the left
            if (f.bitsPerSample == 8) {
                // An 8-bit sample is unsigned: the 16-bit value is shifted up by 32768 and keeps
                // its high byte, so 0 becomes 128 and 12000 becomes 174.
                p[0] = uint8_t((s + 32768) >> 8);
            } else {
                // A 16-bit sample is stored little-endian.
                p[0] = uint8_t(s);
                p[1] = uint8_t(uint16_t(s) >> 8);
            }
        }
    }
    return out;
}

// Power of one frequency in 16-bit mono samples.
double goertzel(const std::vector<int16_t>& s, double hz, double rate)
{
    // Goertzel recursion with k = 2cos(2πf/rate); a and b keep the last two states, and the return
    // value is the squared magnitude at hz.
    const double k = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double a = 0, b = 0;
    for (int16_t x : s) {
        const double c = x + k * a - b;
        b = a;
        a = c;
    }
    return a * a + b * b - k * a * b;
}

struct ConvertCase {
    uint32_t rate;
    uint16_t bits;
    uint16_t channels;
};

class ConvertPcmTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertPcmTest, SineKeepsItsPitchLengthAndLevelAtTheDeviceFormat)
{
    const ConvertCase c = GetParam();
    const WaveFormat from = pcmWaveFormat(c.rate, c.bits, c.channels);
    const WaveFormat to = pcmWaveFormat(8000, 16, 1);
    const auto out = convertPcm(from, sine(from, 500, 12000, 0.5), to);
    ASSERT_TRUE(out);
    // The expected length uses integer arithmetic. For 11025 Hz: 5512 × 8000 / 11025 = 3999
    // frames, which is 7998 bytes.
    const std::size_t frames = c.rate / 2;
    ASSERT_EQ(out->size(), frames * 8000 / c.rate * 2) << "half a second at 8000/16";
    std::vector<int16_t> s(out->size() / 2);
    std::memcpy(s.data(), out->data(), out->size());
    // Stereo is averaged: (v - v/2) / 2 = v / 4.
    const double expected = c.channels == 2 ? 3000 : 12000;
    double peak = 0;
    for (int16_t x : s)
        peak = std::max(peak, std::abs(double(x)));
    EXPECT_NEAR(peak, expected, expected * 0.1);
    // The power at 500 Hz must be more than 100 times the power at each of the other test
    // frequencies.
    const double at500 = goertzel(s, 500, 8000);
    for (double other : {250.0, 1000.0, 1500.0, 3000.0})
        EXPECT_GT(at500, 100 * goertzel(s, other, 8000)) << other << " Hz";
}

// The cases cover rates from 8000 to 44100 Hz, 8 and 16 bits, and mono and stereo.
INSTANTIATE_TEST_SUITE_P(Formats, ConvertPcmTest,
                         testing::Values(ConvertCase{8000, 16, 1}, ConvertCase{8000, 8, 1}, ConvertCase{11025, 16, 1},
                                         ConvertCase{11025, 8, 2}, ConvertCase{22050, 8, 1}, ConvertCase{22050, 16, 2},
                                         ConvertCase{44100, 16, 1}, ConvertCase{44100, 8, 2}));

TEST(ConvertPcm, WidensMonoToStereoAndRefusesWhatIsNotPlainPcm)
{
    const WaveFormat mono8 = pcmWaveFormat(8000, 8, 1);
    // An 8-bit sample maps to (x − 128) << 8, and each result goes to both channels,
    // little-endian: 0x80→0, 0xFF→0x7F00, 0x00→0x8000, 0x7F→0xFF00.
    const auto out = convertPcm(mono8, std::vector<uint8_t>{0x80, 0xFF, 0x00, 0x7F}, pcmWaveFormat(8000, 16, 2));
    ASSERT_TRUE(out);
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 0x00, 0x7F, 0x00, 0x7F, 0x00, 0x80, 0x00, 0x80, 0x00, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(*out, expected);
    WaveFormat gsm = mono8;
    gsm.formatTag = 0x31;
    // A source that is not PCM, a 24-bit target, and a block align of 0 are each refused.
    EXPECT_FALSE(convertPcm(gsm, std::vector<uint8_t>(10), mono8));
    EXPECT_FALSE(convertPcm(mono8, std::vector<uint8_t>(10), pcmWaveFormat(8000, 24, 1)));
    WaveFormat lying = mono8;
    lying.blockAlign = 0;
    EXPECT_FALSE(convertPcm(lying, std::vector<uint8_t>(10), mono8));
}

} // namespace
} // namespace kvo
