// The voice codec layer (companding, packet framing, coder locks) beside bare libgsm coding the
// same audio: one 160-sample frame and one 200 ms packet (10 frames) each way.
#include "voice_codec.h"

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using kvo::voice::VoiceCodec;

// A voice-like signal: two tones and a little noise, 8000/16 mono.
std::vector<int16_t> voiceSamples(std::size_t n)
{
    // Holds n samples at 8000 samples per second, so 160 samples make one 20 ms GSM frame and 1600
    // make one 200 ms packet.
    std::vector<int16_t> s(n);
    // A fixed seed gives every run and every benchmark the same signal.
    uint32_t noise = 12345;
    for (std::size_t i = 0; i < n; ++i) {
        // A linear congruential step; the 16 bits above bit 15 feed the noise below.
        noise = noise * 1103515245 + 12345;
        const double t = double(i) / 8000;
        // The noise term is (noise >> 16) % 800 - 400, from -400 to 399, so the peak is at most
        // 6000 + 3000 + 400 = 9400, well inside int16_t.
        s[i] = int16_t(6000 * std::sin(2 * std::numbers::pi * 220 * t) + 3000 * std::sin(2 * std::numbers::pi * 1250 * t) +
                       int((noise >> 16) % 800) - 400);
    }
    return s;
}

struct CodecFixture {
    VoiceCodec codec;
    CodecFixture()
    {
        codec.Create();
        // 3200 bytes is 1600 16-bit mono samples, 200 ms at 8000 Hz, the same size as one
        // ten-frame packet.
        codec.SetCaptureFormat(kvo::pcmWaveFormat(8000, 16, 1, 18), 3200);
        codec.SetPlaybackFormat(kvo::pcmWaveFormat(8000, 16, 1, 18), 3200);
    }
};

void BM_BareGsmEncode(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    const auto samples = voiceSamples(frames * 160);
    gsm g = gsm_create();
    // Each 160-sample frame encodes to 33 bytes, so ten frames fill 330 bytes.
    std::vector<gsm_byte> out(frames * 33);
    std::vector<gsm_signal> block(160);
    for (auto _ : state) {
        for (std::size_t f = 0; f < frames; ++f) {
            // libgsm may change its input; each frame starts from the captured samples.
            std::copy(samples.begin() + std::ptrdiff_t(f * 160), samples.begin() + std::ptrdiff_t(f * 160 + 160), block.begin());
            gsm_encode(g, block.data(), out.data() + f * 33);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // The coder state is freed only after all iterations, so the whole run keeps one encoder's
    // history across frames.
    gsm_destroy(g);
}

void BM_VoiceCodecEncodePcm(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    const auto samples = voiceSamples(frames * 160);
    CodecFixture f;
    std::array<uint8_t, kvo::voice::kVoiceBufferBytes> out;
    const auto* pcm = reinterpret_cast<const uint8_t*>(samples.data());
    // The length passed to EncodePcm is in bytes, two per sample, so ten frames are 3200 bytes.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm, samples.size() * 2, out));
}

std::vector<uint8_t> packetOf(std::size_t frames)
{
    CodecFixture f;
    const auto samples = voiceSamples(frames * 160);
    // The buffer starts at the full kVoiceBufferBytes and is then cut to the length EncodePcm
    // returns.
    std::vector<uint8_t> out(kvo::voice::kVoiceBufferBytes);
    out.resize(std::size_t(f.codec.EncodePcm(VoiceCodec::kLiveEncoder, reinterpret_cast<const uint8_t*>(samples.data()),
                                             samples.size() * 2, out)));
    return out;
}

void BM_BareGsmDecode(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    // The packet comes from packetOf's own fixture, not a codec used in this benchmark.
    const auto packet = packetOf(frames);
    gsm g = gsm_create();
    std::vector<gsm_signal> out(frames * 160);
    std::array<gsm_byte, 33> frame;
    for (auto _ : state) {
        for (std::size_t k = 0; k < frames; ++k) {
            // Frame k starts at byte 2 + 33k, after the packet's two leading bytes; with ten
            // frames the last one spans bytes 299 to 331.
            std::copy_n(packet.begin() + std::ptrdiff_t(2 + k * 33), 33, frame.begin());
            gsm_decode(g, frame.data(), out.data() + k * 160);
        }
        benchmark::DoNotOptimize(out.data());
    }
    gsm_destroy(g);
}

void BM_VoiceCodecDecodeToPcm(benchmark::State& state)
{
    const auto frames = std::size_t(state.range(0));
    const auto packet = packetOf(frames);
    CodecFixture f;
    // 12288 bytes is far above the 3200 bytes of 16-bit PCM that ten frames decode to.
    std::array<uint8_t, 12288> out;
    // Every iteration decodes the same packet on slot 0.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.codec.DecodeToPcm(0, packet, out));
}

} // namespace

// Arg 1 times one frame; Arg 10 times a whole 200 ms packet.
BENCHMARK(BM_BareGsmEncode)->Arg(1)->Arg(10);
BENCHMARK(BM_VoiceCodecEncodePcm)->Arg(1)->Arg(10);
BENCHMARK(BM_BareGsmDecode)->Arg(1)->Arg(10);
BENCHMARK(BM_VoiceCodecDecodeToPcm)->Arg(1)->Arg(10);
