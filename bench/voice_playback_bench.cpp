// One cycle of the voice playback thread with nine peers talking (take nine 200 ms packets from
// the kernel, decode, mix, hand the mix to a speaker that plays at once) beside bare libgsm
// decoding the same nine packets.
#include "voice_codec.h"
#include "voice_module.h"
#include "waveform_play.h"

#include <benchmark/benchmark.h>
#include <gsm.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

namespace {

using namespace kvo;
using namespace kvo::voice;

// A speaker that gives every buffer back as soon as it is written.
class NullOutPort final : public WaveOutPort {
public:
    // Reports the device open from the constructor, so the notify side sees the port open before
    // any write.
    explicit NullOutPort(WaveNotify& notify) : notify_(notify) { notify_.waveOpened(); }
    // Counts the buffer as played and hands it straight back through waveDone. The playback cycle
    // therefore never waits on a device, and the timing holds only decoding, mixing and
    // bookkeeping.
    int write(WaveBuffer* buffer) override
    {
        position_ += buffer->bufferLength;
        notify_.waveDone(buffer);
        return MMSYSERR_NOERROR;
    }
    int close() override
    {
        notify_.waveClosed();
        return MMSYSERR_NOERROR;
    }
    // The position is the total bufferLength of every buffer written so far.
    uint32_t position() override { return position_; }

private:
    WaveNotify& notify_;
    uint32_t position_ = 0;
};

// Supports playback only. Capture queries and openIn fail with MMSYSERR_NODRIVER, so only the
// speaker side opens.
class NullWaveSystem final : public WaveSystem {
public:
    int query(WaveDirection direction, const WaveFormat&) override
    {
        return direction == WaveDirection::Playback ? MMSYSERR_NOERROR : MMSYSERR_NODRIVER;
    }
    int openIn(const WaveFormat&, WaveNotify&, std::unique_ptr<WaveInPort>&) override { return MMSYSERR_NODRIVER; }
    int openOut(const WaveFormat&, WaveNotify& notify, std::unique_ptr<WaveOutPort>& out) override
    {
        // Each openOut makes a fresh port tied to the notify it was given.
        out = std::make_unique<NullOutPort>(notify);
        return MMSYSERR_NOERROR;
    }
    std::string errorText(int error) override { return waveErrorText(error); }
    const char* name() const override { return "null"; }
};

// Nine different voices, one 200 ms packet each.
std::vector<std::vector<uint8_t>> ninePackets(VoiceCodec& codec)
{
    std::vector<std::vector<uint8_t>> packets;
    for (int slot = 0; slot < 9; ++slot) {
        std::vector<uint8_t> pcm(3200);
        for (int i = 0; i < 1600; ++i) {
            // Slot s plays a tone at 300 + 110s Hz, from 300 Hz for slot 0 to 1180 Hz for slot 8,
            // so the nine packets differ.
            const auto v = int16_t(5000 * std::sin(2 * std::numbers::pi * (300 + 110 * slot) * i / 8000.0));
            // The low byte is stored first and the high byte second, so the PCM is little-endian
            // whatever the host order.
            pcm[2 * i] = uint8_t(v);
            pcm[2 * i + 1] = uint8_t(uint16_t(v) >> 8);
        }
        std::vector<uint8_t> packet(kVoiceBufferBytes);
        packet.resize(std::size_t(codec.EncodePcm(VoiceCodec::kLiveEncoder, pcm.data(), pcm.size(), packet)));
        packets.push_back(std::move(packet));
    }
    return packets;
}

void BM_PlaybackCycleNinePeers(benchmark::State& state)
{
    VoiceCodec codec;
    codec.Create();
    codec.SetCaptureFormat(pcmWaveFormat(8000, 16, 1, 18), 3200);
    const auto packets = ninePackets(codec);
    VoiceModule module;
    // Serves slot's packet on every call and reports nothing pending. Every cycle therefore finds
    // a full packet per peer; it indexes packets by slot, so only slots 0 to 8 are valid.
    module.kernel.receive = [&packets](int slot, void* buffer, unsigned* length, int* priv, int* pending) {
        std::memcpy(buffer, packets[std::size_t(slot)].data(), packets[std::size_t(slot)].size());
        *length = unsigned(packets[std::size_t(slot)].size());
        *priv = 0;
        *pending = 0;
        return 1;
    };
    module.kernel.post = {};
    NullWaveSystem system;
    WaveformPlay play(module, codec, system);
    // If Start fails, the benchmark is skipped and none of its iterations run.
    if (!play.Start(false)) {
        state.SkipWithError("the null speaker did not open");
        return;
    }
    // Playback is opened once, before timing, so each timed Cycle runs against an open speaker.
    play.OpenPlayback();
    for (auto _ : state)
        benchmark::DoNotOptimize(play.Cycle());
}
BENCHMARK(BM_PlaybackCycleNinePeers)->Unit(benchmark::kMicrosecond);

void BM_BareGsmDecodeNinePackets(benchmark::State& state)
{
    VoiceCodec codec;
    codec.Create();
    codec.SetCaptureFormat(pcmWaveFormat(8000, 16, 1, 18), 3200);
    const auto packets = ninePackets(codec);
    // One decoder per slot, so each peer's stream keeps its own decoder history.
    std::vector<gsm> decoders;
    for (int i = 0; i < 9; ++i)
        decoders.push_back(gsm_create());
    gsm_signal out[160];
    for (auto _ : state) {
        for (std::size_t slot = 0; slot < 9; ++slot) {
            const auto& p = packets[slot];
            // Steps through the frames from byte 2 in 33-byte strides and stops once fewer than 33
            // bytes remain. A 332-byte packet gives frames at 2, 35, …, 299.
            for (std::size_t f = 2; f + 33 <= p.size(); f += 33) {
                // The const_cast is there because libgsm's gsm_decode takes a non-const frame
                // pointer.
                gsm_decode(decoders[slot], const_cast<gsm_byte*>(p.data() + f), out);
                benchmark::DoNotOptimize(out);
            }
        }
    }
    for (gsm g : decoders)
        gsm_destroy(g);
}
BENCHMARK(BM_BareGsmDecodeNinePackets)->Unit(benchmark::kMicrosecond);

} // namespace
