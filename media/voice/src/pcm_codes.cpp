/*
 * Converts mono device PCM to 8-bit voice codes at 8000 per second and back through the companding
 * helpers. The device rate picks the path: 8000 maps one to one, 11025 drops or repeats samples in
 * a fixed pattern whose counters restart on each call, and other rates average on capture or
 * repeat on playback. A format whose block is not 1 or 2 bytes, or whose rate is zero, gives
 * nothing.
 */
#include "pcm_codes.h"

#include "companding.h"

namespace kvo::voice {
namespace {

constexpr uint32_t kCodeRate = 8000;

// The 8-bit sample placed in the top byte of a 16-bit one, looked up in the middle of its step.
uint8_t codeOf8Bit(uint8_t sample) { return kCompressionTable[((sample - 128) & 0xFF) * 32 + 15]; }

int16_t sampleAt(const uint8_t* pcm, std::size_t i, bool wide)
{
    if (wide)
        return int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
    // 8-bit samples are unsigned around 128 and scaled to 16 bits, e.g. 200 gives 72 * 256 =
    // 18432.
    return int16_t((int(pcm[i]) - 128) * 256);
}

bool isMonoPcm(const WaveFormat& f)
{
    return (f.blockAlign == 1 || f.blockAlign == 2) && f.samplesPerSec != 0;
}

} // namespace

std::size_t pcmToCodes(const WaveFormat& capture, const uint8_t* pcm, std::size_t bytes, uint8_t* codes,
                       std::size_t capacity)
{
    if (!isMonoPcm(capture))
        return 0;
    const bool wide = capture.blockAlign == 2;
    const std::size_t samples = bytes / capture.blockAlign;
    auto code = [&](std::size_t i) {
        return wide ? compressSample(sampleAt(pcm, i, true)) : codeOf8Bit(pcm[i]);
    };
    std::size_t count = 0;
    if (capture.samplesPerSec == kCodeRate) {
        for (std::size_t i = 0; i < samples && count < capacity; ++i)
            codes[count++] = code(i);
    } else if (capture.samplesPerSec == 11025) {
        int counter = 0;
        for (std::size_t i = 0; i < samples && count < capacity; ++i) {
            // counter runs 0..10 and the values 2, 6 and 10 are dropped, so 8 of each 11 samples
            // are kept; every sample whose index is 579 mod 580 is dropped as well.
            const bool drop = counter % 4 == 2 || i % 580 == 579;
            counter = counter == 10 ? 0 : counter + 1;
            if (!drop)
                codes[count++] = code(i);
        }
    } else {
        // Each code is the mean of the samples that fall into its 1/8000 s.
        const std::size_t out = std::size_t(uint64_t(samples) * kCodeRate / capture.samplesPerSec);
        for (std::size_t j = 0; j < out && count < capacity; ++j) {
            const std::size_t first = std::size_t(uint64_t(j) * capture.samplesPerSec / kCodeRate);
            // Code j averages samples j*rate/8000 up to (j+1)*rate/8000: at 44100 Hz code 0 takes
            // samples 0..4 and code 1 takes samples 5..10.
            const std::size_t last = std::max(first + 1, std::size_t(uint64_t(j + 1) * capture.samplesPerSec / kCodeRate));
            int64_t sum = 0;
            for (std::size_t i = first; i < last && i < samples; ++i)
                sum += sampleAt(pcm, i, wide);
            codes[count++] = compressSample(int16_t(sum / int64_t(last - first)));
        }
    }
    return count;
}

std::size_t codesToPcm(const WaveFormat& playback, const uint8_t* codes, std::size_t count, uint8_t* pcm,
                       std::size_t capacity)
{
    if (!isMonoPcm(playback))
        return 0;
    const bool wide = playback.blockAlign == 2;
    std::size_t written = 0;
    auto put = [&](uint8_t code) {
        if (written + playback.blockAlign > capacity)
            return false;
        const int16_t v = expandCode(code);
        if (wide) {
            pcm[written] = uint8_t(v);
            pcm[written + 1] = uint8_t(uint16_t(v) >> 8);
        } else {
            // 8-bit output is the high byte plus 128, e.g. -256 gives 255 + 128, stored as 127.
            pcm[written] = uint8_t((uint16_t(v) >> 8) + 128);
        }
        written += playback.blockAlign;
        return true;
    };
    if (playback.samplesPerSec == 11025) {
        for (std::size_t i = 0; i < count; ++i) {
            if (!put(codes[i]))
                break;
            const std::size_t m = i % 8;
            // Codes whose i % 8 is 2, 4 or 6 are written twice, and every 320th code once more, so
            // 8000 codes give 8000 + 3000 + 25 = 11025 samples.
            if ((m == 2 || m == 4 || m == 6 || i % 320 == 319) && !put(codes[i]))
                break;
        }
    } else if (playback.samplesPerSec == kCodeRate) {
        for (std::size_t i = 0; i < count && put(codes[i]); ++i) {
        }
    } else {
        const std::size_t out = std::size_t(uint64_t(count) * playback.samplesPerSec / kCodeRate);
        for (std::size_t j = 0; j < out && put(codes[std::size_t(uint64_t(j) * kCodeRate / playback.samplesPerSec)]); ++j) {
        }
    }
    return written;
}

} // namespace kvo::voice
