/*
 * Checks the wave systems: the virtual one, paced by a test clock and fed from or written to WAV
 * files, the no-device one, the ALSA one against its null device and a missing one, and how
 * settings and the environment choose among them. SteppingTimer stands in for wall time so each
 * buffer's return tick can be compared exactly; Recorder is the notify sink that logs each
 * returned buffer's tick and bytes and, for capture, lends it back; Ring owns the memory and
 * headers handed to a port. A case opens a port, lends or writes the Ring's headers, starts
 * capture, waits on the Recorder, then closes.
 */
#include "kvo/ini.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/wave_device.h"
#include "kvo/wave_file.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>

namespace kvo {
namespace {

// Time that jumps to whatever a device waits for: pacing is seen on this clock, not the wall's.
class SteppingTimer final : public WaveTimer {
public:
    uint32_t now() const override { return now_.load(); }
    // Never blocks, so the lock and condition variable go unused: if wake() already holds it
    // returns at once, otherwise it moves now_ forward to tick. The signed difference keeps this
    // right across wrap-around; compare_exchange_weak reloads current when another thread moved
    // the clock, and the loop stops once the clock has reached or passed tick. Example: now 5000,
    // tick 5200 gives 5200; tick 4900 leaves 5000.
    void waitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t tick,
                   const std::function<bool()>& wake) override
    {
        if (wake())
            return;
        uint32_t current = now_.load();
        while (int32_t(tick - current) > 0 && !now_.compare_exchange_weak(current, tick)) {
        }
    }

private:
    // Cases measure from timer.now() read before starting, so this start value only shifts the
    // recorded ticks.
    std::atomic<uint32_t> now_{5000};
};

// Records each buffer's return and the clock at that moment; capture buffers are lent again
// until `wanted` came back.
class Recorder final : public WaveNotify {
public:
    Recorder(const Clock& clock, int wanted) : clock_(clock), wanted_(wanted) {}
    // Set for capture: then only bytesRecorded is kept and buffers are lent again; left null for
    // playback, where the whole bufferLength is kept.
    WaveInPort* relendTo = nullptr;

    void waveOpened() override { opened++; }
    void waveClosed() override { closed++; }
    // Runs on the device's thread, hence the lock around times and data, which waitFor's predicate
    // also reads.
    void waveDone(WaveBuffer* buffer) override
    {
        std::lock_guard lock(mutex_);
        times.push_back(clock_.now());
        data.insert(data.end(), buffer->data, buffer->data + (relendTo ? buffer->bytesRecorded : buffer->bufferLength));
        // With a ring of three buffers this gives exactly wanted returns: the k-th return is lent
        // again while k + 3 <= wanted. For wanted 12, returns 1 to 9 go back, and the three still
        // lent after the ninth make returns 10 to 12.
        if (relendTo && int(times.size()) + 3 <= wanted_)
            relendTo->addBuffer(buffer);
        cv_.notify_all();
    }
    // False if count returns have not come within 30 s, so a stalled device fails the case instead
    // of hanging it.
    bool waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return times.size() >= count; });
    }

    std::atomic<int> opened{0}, closed{0};
    std::vector<uint32_t> times;
    std::vector<uint8_t> data;

private:
    const Clock& clock_;
    const int wanted_;
    std::mutex mutex_;
    std::condition_variable cv_;
};

// Each header points into its own block, so blocks must not be resized or moved while a port holds
// the headers.
struct Ring {
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<WaveBuffer> headers;
    Ring(int count, uint32_t bytes) : blocks(count, std::vector<uint8_t>(bytes)), headers(count)
    {
        for (int i = 0; i < count; ++i)
            headers[i] = WaveBuffer{blocks[i].data(), bytes, 0, uintptr_t(i)};
    }
};

// 8000 Hz, 16-bit mono is 16000 bytes per second, so a 3200-byte buffer lasts 200 ms: the k-th
// return lands at origin + 200 * (k + 1), and position() reaches 12 * 3200 = 38400.
TEST(VirtualWaveTest, MicrophoneHandsBackOneBufferPerPeriodOfTheClock)
{
    SteppingTimer timer;
    VirtualWaveOptions options;
    options.timer = &timer;
    auto system = makeVirtualWaveSystem(options);
    Recorder notify(timer, 12);
    std::unique_ptr<WaveInPort> port;
    const WaveFormat format = pcmWaveFormat(8000, 16, 1);
    ASSERT_EQ(system->openIn(format, notify, port), 0);
    notify.relendTo = port.get();
    Ring ring(3, 3200);
    for (auto& h : ring.headers)
        ASSERT_EQ(port->addBuffer(&h), 0);
    // Read before start(), since the first return is expected one full period later.
    const uint32_t origin = timer.now();
    ASSERT_EQ(port->start(), 0);
    ASSERT_TRUE(notify.waitFor(12));
    EXPECT_EQ(port->close(), 0);
    EXPECT_EQ(notify.opened, 1);
    EXPECT_EQ(notify.closed, 1);
    ASSERT_EQ(notify.times.size(), 12u);
    for (std::size_t k = 0; k < notify.times.size(); ++k)
        EXPECT_EQ(notify.times[k] - origin, 200 * (k + 1)) << "buffer " << k;
    EXPECT_EQ(port->position(), 12u * 3200);
    EXPECT_EQ(notify.data, std::vector<uint8_t>(12 * 3200, 0)) << "no file: silence";
}

// 8-bit samples are unsigned around 0x80 and become signed 16-bit scaled by 256: 0x80 gives 0,
// 0x90 gives 0x1000, 0x60 gives -0x2000. The 24-byte buffer holds 12 samples, so the five-sample
// file loops twice and starts a third time.
TEST(VirtualWaveTest, MicrophonePlaysItsFileConvertedAndLooped)
{
    test::TempDir dir;
    const WaveFormat fileFormat = pcmWaveFormat(8000, 8, 1);
    std::vector<uint8_t> file = waveFileHeader(fileFormat, 5);
    const std::vector<uint8_t> pcm = {0x80, 0x90, 0xA0, 0x70, 0x60};
    file.insert(file.end(), pcm.begin(), pcm.end());
    std::ofstream(dir.file("mic.wav"), std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());

    SteppingTimer timer;
    VirtualWaveOptions options;
    options.timer = &timer;
    options.microphoneFile = dir.file("mic.wav");
    auto system = makeVirtualWaveSystem(options);
    Recorder notify(timer, 1);
    std::unique_ptr<WaveInPort> port;
    ASSERT_EQ(system->openIn(pcmWaveFormat(8000, 16, 1), notify, port), 0);
    Ring ring(1, 24);
    port->addBuffer(&ring.headers[0]);
    port->start();
    ASSERT_TRUE(notify.waitFor(1));
    port->close();
    std::vector<int16_t> samples(12);
    std::memcpy(samples.data(), ring.blocks[0].data(), 24);
    const std::vector<int16_t> expected = {0, 0x1000, 0x2000, -0x1000, -0x2000, 0, 0x1000, 0x2000, -0x1000, -0x2000, 0, 0x1000};
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(ring.headers[0].bytesRecorded, 24u);
}

TEST(VirtualWaveTest, SpeakerWritesAWaveFileAtThePaceOfTheClock)
{
    test::TempDir dir;
    SteppingTimer timer;
    VirtualWaveOptions options;
    options.timer = &timer;
    options.speakerFile = dir.file("speaker.wav");
    auto system = makeVirtualWaveSystem(options);
    // No relendTo and wanted 0: written buffers come back once each with their full bufferLength
    // recorded.
    Recorder notify(timer, 0);
    std::unique_ptr<WaveOutPort> port;
    const WaveFormat format = pcmWaveFormat(11025, 8, 1);
    ASSERT_EQ(system->openOut(format, notify, port), 0);
    Ring ring(4, 3200);
    // A different byte in each block makes the file's data show whether buffers were written in
    // order.
    for (int i = 0; i < 4; ++i)
        std::memset(ring.blocks[i].data(), 0x40 + i, 3200);
    const uint32_t origin = timer.now();
    for (auto& h : ring.headers)
        ASSERT_EQ(port->write(&h), 0);
    ASSERT_TRUE(notify.waitFor(4));
    EXPECT_EQ(port->position(), 4u * 3200);
    EXPECT_EQ(port->close(), 0);
    // 3200 bytes at 11025 bytes per second: 290.2 ms per buffer, kept exact over the stream.
    EXPECT_EQ(notify.times, (std::vector<uint32_t>{origin + 290, origin + 580, origin + 870, origin + 1160}));

    // The file is read back after close(), and its data must equal, byte for byte, what the
    // Recorder saw returned.
    const auto bytes = readWholeFile(dir.file("speaker.wav"));
    ASSERT_TRUE(bytes);
    const auto view = parseWaveFile(*bytes);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->format, format);
    EXPECT_EQ(std::vector<uint8_t>(view->data.begin(), view->data.end()), notify.data);
    EXPECT_EQ(view->data.size(), 4u * 3200);
}

TEST(VirtualWaveTest, AcceptsOnlyWhatItIsToldTo)
{
    VirtualWaveOptions options;
    // Only playback at 22050 Hz, 16-bit passes; a refused query returns WAVERR_BADFORMAT, and a
    // refused open leaves the port null.
    options.accepts = [](WaveDirection d, const WaveFormat& f) {
        return d == WaveDirection::Playback && f.samplesPerSec == 22050 && f.bitsPerSample == 16;
    };
    auto system = makeVirtualWaveSystem(options);
    EXPECT_EQ(system->query(WaveDirection::Playback, pcmWaveFormat(22050, 16, 1)), 0);
    EXPECT_EQ(system->query(WaveDirection::Capture, pcmWaveFormat(22050, 16, 1)), WAVERR_BADFORMAT);
    EXPECT_EQ(system->query(WaveDirection::Playback, pcmWaveFormat(8000, 16, 1)), WAVERR_BADFORMAT);
    // No port opens here, so the wall-time timer serves as the Recorder's clock.
    Recorder notify(systemWaveTimer(), 0);
    std::unique_ptr<WaveInPort> port;
    EXPECT_EQ(system->openIn(pcmWaveFormat(8000, 16, 1), notify, port), WAVERR_BADFORMAT);
    EXPECT_FALSE(port);
}

TEST(NoWaveTest, EveryOpenFailsWithNoDevice)
{
    auto system = makeNoWaveSystem();
    Recorder notify(systemWaveTimer(), 0);
    std::unique_ptr<WaveOutPort> out;
    std::unique_ptr<WaveInPort> in;
    EXPECT_NE(system->query(WaveDirection::Capture, pcmWaveFormat(8000, 16, 1)), 0);
    EXPECT_NE(system->openOut(pcmWaveFormat(8000, 16, 1), notify, out), 0);
    EXPECT_NE(system->openIn(pcmWaveFormat(8000, 16, 1), notify, in), 0);
    EXPECT_FALSE(out);
    EXPECT_FALSE(in);
    EXPECT_EQ(system->errorText(WAVERR_BADFORMAT), "No sound device is installed.");
}

// The ALSA null device takes any amount of playback and captures as fast as it is asked to, on
// any machine.
TEST(AlsaWaveTest, NullDeviceCapturesAndPlays)
{
    auto system = makeAlsaWaveSystem("null");
    const WaveFormat format = pcmWaveFormat(8000, 16, 1);
    ASSERT_EQ(system->query(WaveDirection::Capture, format), 0) << system->errorText(1);
    ASSERT_EQ(system->query(WaveDirection::Playback, format), 0);

    // With three buffers, wanted 6 lends the first three returns again and so expects six in all.
    Recorder capture(systemWaveTimer(), 6);
    std::unique_ptr<WaveInPort> in;
    ASSERT_EQ(system->openIn(format, capture, in), 0) << system->errorText(1);
    capture.relendTo = in.get();
    Ring inRing(3, 3200);
    for (auto& h : inRing.headers)
        in->addBuffer(&h);
    in->start();
    ASSERT_TRUE(capture.waitFor(6));
    EXPECT_EQ(in->close(), 0);
    EXPECT_EQ(capture.opened, 1);
    EXPECT_EQ(capture.closed, 1);
    // The null device fills each capture buffer completely.
    EXPECT_EQ(inRing.headers[0].bytesRecorded, 3200u);

    Recorder playback(systemWaveTimer(), 0);
    std::unique_ptr<WaveOutPort> out;
    ASSERT_EQ(system->openOut(format, playback, out), 0);
    Ring outRing(3, 3200);
    for (auto& h : outRing.headers)
        out->write(&h);
    ASSERT_TRUE(playback.waitFor(3));
    EXPECT_EQ(out->close(), 0);
    EXPECT_EQ(playback.closed, 1);
}

TEST(AlsaWaveTest, MissingDeviceIsReportedWithItsReason)
{
    // The device name must reappear in errorText, and a failed open must never call waveOpened.
    auto system = makeAlsaWaveSystem("kavuno_no_such_device");
    const WaveFormat format = pcmWaveFormat(8000, 16, 1);
    EXPECT_NE(system->query(WaveDirection::Capture, format), 0);
    Recorder notify(systemWaveTimer(), 0);
    std::unique_ptr<WaveOutPort> out;
    const int error = system->openOut(format, notify, out);
    EXPECT_NE(error, 0);
    EXPECT_FALSE(out);
    const std::string text = system->errorText(error);
    EXPECT_NE(text.find("kavuno_no_such_device"), std::string::npos) << text;
    EXPECT_EQ(notify.opened, 0);
}

TEST(WaveSettingsTest, SettingsFileChoosesAndEnvironmentOverrides)
{
    test::TempDir dir;
    const std::string ini = dir.file("kavuno.ini");
    // Cleared for the scope so the caller's environment cannot change which file setting wins.
    test::ScopedEnv backend("KAVUNO_WAVE_BACKEND", std::nullopt);
    test::ScopedEnv mic("KAVUNO_WAVE_MICROPHONE", std::nullopt);
    test::ScopedEnv speaker("KAVUNO_WAVE_SPEAKER", std::nullopt);
    test::ScopedEnv alsa("KAVUNO_WAVE_ALSA_DEVICE", std::nullopt);

    // The settings file does not exist yet, so these are the defaults.
    EXPECT_EQ(waveSettings(ini).backend, "alsa");
    EXPECT_EQ(waveSettings(ini).alsaDevice, "default");
    writeProfileString("Wave Device", "Backend", "virtual", ini);
    writeProfileString("Wave Device", "VirtualSpeaker", "/tmp/out.wav", ini);
    WaveSettings s = waveSettings(ini);
    EXPECT_EQ(s.backend, "virtual");
    EXPECT_EQ(s.speakerFile, "/tmp/out.wav");
    EXPECT_STREQ(makeWaveSystem(s)->name(), "virtual");

    // Environment variables win over what the file says; an unknown backend name falls back to the
    // no-device system.
    test::ScopedEnv overrideBackend("KAVUNO_WAVE_BACKEND", "none");
    test::ScopedEnv overrideMic("KAVUNO_WAVE_MICROPHONE", "/tmp/in.wav");
    s = waveSettings(ini);
    EXPECT_EQ(s.backend, "none");
    EXPECT_EQ(s.microphoneFile, "/tmp/in.wav");
    EXPECT_STREQ(makeWaveSystem(s)->name(), "none");
    s.backend = "bogus";
    EXPECT_STREQ(makeWaveSystem(s)->name(), "none");
}

} // namespace
} // namespace kvo
