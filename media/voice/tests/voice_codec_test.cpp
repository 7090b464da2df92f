/*
 * Checks the voice coding path at each level: the companding tables that map 16-bit samples to
 * 8-bit codes and back, pcmToCodes and codesToPcm that convert device PCM at other rates and
 * widths to 8000 codes a second and back, and VoiceCodec, which packs codes into packets of a
 * 2-byte big-endian count followed by 33-byte GSM frames of 160 codes. Encoders and decoders are
 * picked by number, and the coder states carry over from packet to packet. Malformed packets go
 * through Decode and DecodeToPcm to show the counts they give, the silence they are padded with
 * and that output stays inside the given buffer.
 */
#include "companding.h"
#include "pcm_codes.h"
#include "voice_codec.h"
#include "voice_test_support.h"

#include <gtest/gtest.h>

namespace kvo::voice {
namespace {

TEST(CompandingTest, TablesHaveTheirFixedPointsAndNearestCodes)
{
    // Codes 0..127 are the negative half and 128..255 the positive half; 127 and 255 both expand
    // to zero.
    EXPECT_EQ(expandCode(0), -32256);
    EXPECT_EQ(expandCode(127), 0);
    EXPECT_EQ(expandCode(128), 32256);
    EXPECT_EQ(expandCode(255), 0);
    // Near zero the steps are 8: code 112 is -120 and code 126 is -8.
    for (int c = 112; c <= 127; ++c)
        EXPECT_EQ(expandCode(uint8_t(c)), -120 + 8 * (c - 112)) << c;
    for (int c = 240; c <= 255; ++c)
        EXPECT_EQ(expandCode(uint8_t(c)), 120 - 8 * (c - 240)) << c;
    // 8192 entries are indexed by the sample shifted right by three: 0..4095 cover 0..32760 and
    // 4096..8191 cover -32768..-8, so index 8191 is -8 and maps to code 126.
    EXPECT_EQ(kCompressionTable[0], 255);
    EXPECT_EQ(kCompressionTable[4095], 128);
    EXPECT_EQ(kCompressionTable[4096], 0);
    EXPECT_EQ(kCompressionTable[8191], 126);
    EXPECT_EQ(compressSample(0), 255);
    // Every entry is the nearest code of its half.
    for (int index = 0; index < 8192; ++index) {
        // index << 3 read as int16 rebuilds the entry's lowest sample, e.g. index 4096 gives
        // 0x8000 = -32768.
        const int sample = int16_t(uint16_t(index << 3));
        const int chosen = std::abs(expandCode(kCompressionTable[index]) - sample);
        // Positive samples are compared against codes 128..254 and negative ones against 0..126.
        const int from = sample >= 0 ? 128 : 0;
        for (int c = from; c < from + 127; ++c)
            ASSERT_LE(chosen, std::abs(expandCode(uint8_t(c)) - sample)) << "index " << index << " code " << c;
    }
}

TEST(PcmCodesTest, CaptureRatesGiveTheirCodeCounts)
{
    uint8_t codes[4000];
    const std::vector<uint8_t> silence8(3200, 128);
    // 8-bit mono at 8000 gives one code per byte.
    EXPECT_EQ(pcmToCodes(pcmWaveFormat(8000, 8, 1), silence8.data(), 3200, codes, sizeof codes), 3200u);
    EXPECT_EQ(codes[0], 240) << "8-bit silence is code 240 (+120)";
    // 3200 bytes of 16-bit are 1600 samples, which at 11025 in give 1162 codes; the same bytes
    // read as 8-bit are 3200 samples and give 2324.
    EXPECT_EQ(pcmToCodes(pcmWaveFormat(11025, 16, 1), silence8.data(), 3200, codes, sizeof codes), 1162u);
    EXPECT_EQ(pcmToCodes(pcmWaveFormat(11025, 8, 1), silence8.data(), 3200, codes, sizeof codes), 2324u);
    EXPECT_EQ(pcmToCodes(pcmWaveFormat(8000, 16, 2), silence8.data(), 3200, codes, sizeof codes), 0u) << "stereo";
    // The output size of 100 caps the count.
    EXPECT_EQ(pcmToCodes(pcmWaveFormat(8000, 16, 1), silence8.data(), 3200, codes, 100), 100u) << "bounded";
}

// Capture at 22050 and 44100 is brought to 8000 codes a second, not passed on as silence.
TEST(PcmCodesTest, HighCaptureRatesAreResampled)
{
    for (uint32_t rate : {22050u, 44100u}) {
        // rate / 5 samples are 0.2 s, which at 8000 codes a second is 1600 codes for both rates.
        const std::vector<uint8_t> pcm = signal::sine16(500, 10000, rate / 5, rate);
        uint8_t codes[4000];
        const std::size_t n = pcmToCodes(pcmWaveFormat(rate, 16, 1), pcm.data(), pcm.size(), codes, sizeof codes);
        ASSERT_EQ(n, 1600u) << rate;
        std::vector<int16_t> s(n);
        for (std::size_t i = 0; i < n; ++i)
            s[i] = expandCode(codes[i]);
        // RMS within 400 of 10000 / √2 ≈ 7071, with 500 Hz over 100 times 1500 Hz, shows a
        // resampled tone rather than silence.
        EXPECT_NEAR(signal::rms(s), 10000 / std::sqrt(2.0), 400) << rate;
        EXPECT_GT(signal::goertzel(s, 500), 100 * signal::goertzel(s, 1500)) << rate;
    }
}

TEST(PcmCodesTest, PlaybackAt11025StretchesAndStaysInItsBuffer)
{
    // 8000 codes of 128 are one second at full positive level (32256).
    std::vector<uint8_t> codes(8000, 128);
    std::vector<uint8_t> pcm(30000);
    // One second at 11025/16 is 22050 bytes; at 11025/8 it is 11025.
    EXPECT_EQ(codesToPcm(pcmWaveFormat(11025, 16, 1), codes.data(), codes.size(), pcm.data(), pcm.size()), 22050u);
    EXPECT_EQ(codesToPcm(pcmWaveFormat(11025, 8, 1), codes.data(), codes.size(), pcm.data(), pcm.size()), 11025u);
    // From the 8-bit call: 32256 >> 8 = 126, plus 128 for unsigned 8-bit, gives 254.
    EXPECT_EQ(pcm[0], uint8_t((32256 >> 8) + 128));
    EXPECT_EQ(codesToPcm(pcmWaveFormat(8000, 16, 1), codes.data(), 1600, pcm.data(), pcm.size()), 3200u);
    // 1600 codes are 0.2 s: 4410 samples at 22050, so 8820 bytes.
    EXPECT_EQ(codesToPcm(pcmWaveFormat(22050, 16, 1), codes.data(), 1600, pcm.data(), pcm.size()), 8820u);
    // Output is capped at the buffer; with 4095 bytes the odd byte stays unused, since only whole
    // 2-byte samples are written.
    EXPECT_EQ(codesToPcm(pcmWaveFormat(11025, 16, 1), codes.data(), 3200, pcm.data(), 4096), 4096u);
    EXPECT_EQ(codesToPcm(pcmWaveFormat(11025, 16, 1), codes.data(), 3200, pcm.data(), 4095), 4094u) << "whole samples";
}

class VoiceCodecTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Same format both ways, so one 3200-byte buffer encodes to one 10-frame packet.
        ASSERT_TRUE(codec.Create());
        codec.SetCaptureFormat(pcmWaveFormat(8000, 16, 1, 18), 3200);
        codec.SetPlaybackFormat(pcmWaveFormat(8000, 16, 1, 18), 3200);
    }
    VoiceCodec codec;
};

TEST_F(VoiceCodecTest, BufferOf1600SamplesMakesA332BytePacket)
{
    const std::vector<uint8_t> pcm = signal::sine16(500, 8000, 1600);
    std::vector<uint8_t> out(kVoiceBufferBytes);
    // 1600 codes fill 10 frames of 160: 2 + 10 × 33 = 332 bytes, with count 0x0640 = 1600 in the
    // first two bytes.
    EXPECT_EQ(codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), pcm.size(), out), 332);
    EXPECT_EQ(out[0], 0x06);
    EXPECT_EQ(out[1], 0x40);
    EXPECT_EQ(out[2] >> 4, 0xD) << "libgsm's frame magic";
    EXPECT_EQ(codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), 0, out), 0);
    // No codes still give the 2-byte count.
    EXPECT_EQ(codec.Encode(VoiceCodec::kLiveEncoder, {}, out), 2);
    // 1600 codes need 332 bytes, and 331 is one short.
    EXPECT_EQ(codec.Encode(VoiceCodec::kLiveEncoder, std::span<const uint8_t>(out.data(), 1600), std::span<uint8_t>(out.data(), 331)), 0)
        << "a packet that does not fit is not made";
    EXPECT_EQ(codec.Encode(2, std::span<const uint8_t>(out.data(), 160), out), 0) << "no encoder 2";
}

// Packets of 1 to 20 frames of a 500 Hz sine come back at 500 Hz and their level.
TEST_F(VoiceCodecTest, SineRoundTripKeepsFrequencyAndLevel)
{
    for (std::size_t frames = 1; frames <= kMaxVoiceFrames; ++frames) {
        // A fresh codec for each frame count, so coder states from earlier counts do not carry
        // over.
        VoiceCodec fresh;
        ASSERT_TRUE(fresh.Create());
        fresh.SetCaptureFormat(pcmWaveFormat(8000, 16, 1), 3200);
        fresh.SetPlaybackFormat(pcmWaveFormat(8000, 16, 1), 3200);
        const std::size_t samples = frames * kGsmFrameSamples;
        std::vector<int16_t> decoded;
        // A few packets in a row: the coder states carry over from one to the next.
        for (int packetIndex = 0; packetIndex < 4; ++packetIndex) {
            // The offset packetIndex × samples continues the sine's phase from the previous
            // packet.
            const std::vector<uint8_t> pcm = signal::sine16(500, 8000, samples, 8000, packetIndex * samples);
            std::vector<uint8_t> packet(kVoiceBufferBytes);
            const int length = fresh.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), pcm.size(), packet);
            // Each packet holds frames × 160 codes: 2 bytes of count and 33 per frame.
            ASSERT_EQ(std::size_t(length), 2 + 33 * frames);
            std::vector<uint8_t> out(12288);
            // At 8000/16 playback each decoded code is two bytes.
            const std::size_t bytes = fresh.DecodeToPcm(3, std::span<const uint8_t>(packet.data(), std::size_t(length)), out);
            ASSERT_EQ(bytes, samples * 2);
            out.resize(bytes);
            const auto s = signal::samples16(out);
            decoded.insert(decoded.end(), s.begin(), s.end());
        }
        // The coder needs a few frames to settle.
        const std::vector<int16_t> settled(decoded.begin() + std::ptrdiff_t(std::min<std::size_t>(decoded.size() / 4, 480)), decoded.end());
        // The level must be within 3 dB of an 8000-amplitude sine's RMS, after skipping a quarter
        // of the output or 480 samples, whichever is fewer.
        const double levelDb = 20 * std::log10(signal::rms(settled) / (8000 / std::sqrt(2.0)));
        EXPECT_NEAR(levelDb, 0, 3) << frames << " frames";
        // 500 Hz must exceed each of the other four frequencies by 20 times.
        const double at500 = signal::goertzel(settled, 500);
        for (double other : {250.0, 1000.0, 1500.0, 2500.0})
            EXPECT_GT(at500, 20 * signal::goertzel(settled, other)) << frames << " frames, " << other << " Hz";
    }
}

// Codes from decodableFrames × 160 onward must all be silence; earlier codes may hold decoded
// sound.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> packet;
    int count;                  // codes the decode gives
    std::size_t decodableFrames; // frames whose codes may be other than silence
};

// Puts count big-endian in the first two bytes and bodyBytes of fill after it, e.g. count 3200
// gives 0x0C 0x80.
std::vector<uint8_t> packetOf(uint16_t count, std::size_t bodyBytes, uint8_t fill = 0)
{
    std::vector<uint8_t> p(2 + bodyBytes, fill);
    p[0] = uint8_t(count >> 8);
    p[1] = uint8_t(count);
    return p;
}

// Every malformed packet decodes to a bounded count, padded with silence, and never writes past
// the buffer it is decoded into.
TEST_F(VoiceCodecTest, MalformedPacketsDecodeToBoundedSilence)
{
    std::vector<uint8_t> good(kVoiceBufferBytes);
    const std::vector<uint8_t> pcm = signal::sine16(500, 8000, 3200);
    // 6400 bytes are 3200 samples: 20 frames, 2 + 20 × 33 = 662 bytes.
    const int goodLength = codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), 6400, good);
    ASSERT_EQ(goodLength, 2 + 33 * 20);
    // 30 frames claiming 3200 codes: the first 20 are real frames copied from good, the last 10
    // are zero.
    std::vector<uint8_t> thirtyFrames = packetOf(3200, 33 * 30);
    std::copy(good.begin() + 2, good.begin() + goodLength, thirtyFrames.begin() + 2);
    // One whole frame plus 10 bytes of the next, copied from good, under a count of 320 (two
    // frames).
    std::vector<uint8_t> partial = packetOf(320, 33 + 10);
    std::copy(good.begin() + 2, good.begin() + 2 + 43, partial.begin() + 2);

    // Counts of 0, with the top bit set, or above 3200 give a full 3200 codes of silence, as do
    // packets too short to hold a count; a count of 1600 over two zero-filled frames keeps its
    // count but gives only silence.
    const MalformedCase cases[] = {
        {"empty", {}, 3200, 0},
        {"one byte", {0x00}, 3200, 0},
        {"count 5, no frame", packetOf(5, 0), 5, 0},
        {"count 0", packetOf(0, 33 * 2), 3200, 0},
        {"count negative", packetOf(0x8000, 33), 3200, 0},
        {"count 0xFFFF", packetOf(0xFFFF, 33), 3200, 0},
        {"count 3201", packetOf(3201, 33), 3200, 0},
        {"count above its frames", packetOf(1600, 33 * 2), 1600, 0},
        {"frames libgsm refuses", packetOf(320, 33 * 2, 0x00), 320, 0},
        {"thirty frames", thirtyFrames, 3200, 20},
        {"trailing partial frame", partial, 320, 2},
    };
    for (const MalformedCase& c : cases) {
        std::array<uint8_t, kMaxVoiceCodes> codes;
        // 0x11 shows any code Decode left unwritten, so the loop below proves the whole array is
        // padded with kSilenceCode.
        codes.fill(0x11);
        const int count = codec.Decode(5, c.packet, codes);
        EXPECT_EQ(count, c.count) << c.name;
        for (std::size_t i = c.decodableFrames * kGsmFrameSamples; i < codes.size(); ++i)
            ASSERT_EQ(codes[i], kSilenceCode) << c.name << " code " << i;

        // A 100-byte span inside 116 bytes of 0xEE: the 16 bytes after it must stay untouched, and
        // the size returned is count × 2 capped at 100.
        std::vector<uint8_t> small(100 + 16, 0xEE);
        const std::size_t bytes = codec.DecodeToPcm(5, c.packet, std::span<uint8_t>(small.data(), 100));
        EXPECT_EQ(bytes, std::min<std::size_t>(100, std::size_t(c.count) * 2)) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(small.begin() + 100, small.end()), std::vector<uint8_t>(16, 0xEE)) << c.name;
    }
    std::array<uint8_t, kMaxVoiceCodes> codes;
    EXPECT_EQ(codec.Decode(11, good, codes), 0) << "no decoder 11";
}

} // namespace
} // namespace kvo::voice
