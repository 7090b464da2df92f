// The manager thread's shut-down: both devices drain (their positions stop moving) before the
// playback thread ends and the microphone closes.
#include "audio_mngr_wnd.h"
#include "voice_codec.h"
#include "voice_module.h"
#include "voice_test_timers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kvo::voice {
namespace {

// What the manager thread did with the devices, in order.
struct DeviceLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(const std::string& e)
    {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    std::vector<std::string> take()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

// A position that moves a buffer at each of the first `moves` looks, or for ever (moves < 0).
struct MovingPosition {
    int moves;
    int looks = 0;
    uint32_t next()
    {
        ++looks;
        return uint32_t(moves < 0 || looks <= moves ? looks : moves) * 3200;
    }
};

class LoggedIn final : public WaveInPort {
public:
    LoggedIn(std::unique_ptr<WaveInPort> inner, DeviceLog& log, int moves) : inner_(std::move(inner)), log_(log), at_{moves} {}
    int addBuffer(WaveBuffer* b) override { return inner_->addBuffer(b); }
    int start() override { return inner_->start(); }
    int stop() override { return inner_->stop(); }
    int close() override
    {
        log_.add("microphone closed");
        return inner_->close();
    }
    uint32_t position() override
    {
        log_.add("microphone position");
        return at_.next();
    }

private:
    std::unique_ptr<WaveInPort> inner_;
    DeviceLog& log_;
    MovingPosition at_;
};

class LoggedOut final : public WaveOutPort {
public:
    LoggedOut(std::unique_ptr<WaveOutPort> inner, DeviceLog& log, int moves) : inner_(std::move(inner)), log_(log), at_{moves} {}
    int write(WaveBuffer* b) override { return inner_->write(b); }
    int close() override
    {
        log_.add("speaker closed");
        return inner_->close();
    }
    uint32_t position() override
    {
        log_.add("speaker position");
        return at_.next();
    }

private:
    std::unique_ptr<WaveOutPort> inner_;
    DeviceLog& log_;
    MovingPosition at_;
};

// The virtual devices on a clock that stands still, with positions the test chooses.
class LoggedSystem final : public WaveSystem {
public:
    LoggedSystem(DeviceLog& log, int moves) : log_(log), moves_(moves)
    {
        VirtualWaveOptions options;
        options.timer = &timer_;
        inner_ = makeVirtualWaveSystem(options);
    }
    int query(WaveDirection d, const WaveFormat& f) override { return inner_->query(d, f); }
    int openIn(const WaveFormat& f, WaveNotify& n, std::unique_ptr<WaveInPort>& out) override
    {
        std::unique_ptr<WaveInPort> port;
        const int error = inner_->openIn(f, n, port);
        if (!error)
            out = std::make_unique<LoggedIn>(std::move(port), log_, moves_);
        return error;
    }
    int openOut(const WaveFormat& f, WaveNotify& n, std::unique_ptr<WaveOutPort>& out) override
    {
        std::unique_ptr<WaveOutPort> port;
        const int error = inner_->openOut(f, n, port);
        if (!error)
            out = std::make_unique<LoggedOut>(std::move(port), log_, moves_);
        return error;
    }
    std::string errorText(int e) override { return inner_->errorText(e); }
    const char* name() const override { return "virtual"; }

private:
    FrozenTimer timer_;
    DeviceLog& log_;
    int moves_;
    std::unique_ptr<WaveSystem> inner_;
};

// Each look at the clock is a second later.
class StridingClock final : public Clock {
public:
    uint32_t now() const override { return t_ += 1000; }

private:
    mutable std::atomic<uint32_t> t_{0};
};

class ManagerThreadShutDown : public testing::Test {
protected:
    void SetUp() override
    {
        setIntervalOverride(kDeviceStillLook.name, 1);
        codec.Create();
        module.kernel.receive = [](int, void*, unsigned* length, int*, int*) {
            *length = 0;
            return 0;
        };
        module.kernel.feedback = [](void*, int*) { return 0; };
        module.kernel.post = [](KvoHWnd, uint32_t, uintptr_t, intptr_t) { return true; };
    }
    void TearDown() override { clearIntervalOverrides(); }

    // Starts a manager thread on devices whose positions move `moves` times, stops it and gives
    // what it did with the devices from the stop on.
    std::vector<std::string> stopWith(int moves, const Clock& clock = systemClock())
    {
        module.waveSystem = std::make_shared<LoggedSystem>(log, moves);
        CManagerThread thread(module, codec, clock);
        thread.Begin(0);
        EXPECT_NE(thread.microphone(), nullptr);
        EXPECT_NE(thread.playback(), nullptr);
        EXPECT_TRUE(log.take().empty()) << "nothing looks at the positions before the stop";
        thread.Stop();
        return log.take();
    }

    VoiceModule module;
    VoiceCodec codec;
    DeviceLog log;
};

TEST_F(ManagerThreadShutDown, WaitsForTheMicrophoneThenTheSpeakerToDrainBeforeClosing)
{
    // Each position moves at the first three looks after the first and is still at the fourth.
    const std::vector<std::string> expected = {
        "microphone position", "microphone position", "microphone position", "microphone position",
        "speaker position",    "speaker position",    "speaker position",    "speaker position",
        "speaker closed",      "microphone closed"};
    EXPECT_EQ(stopWith(3), expected);
}

TEST_F(ManagerThreadShutDown, ADeviceThatNeverSettlesDoesNotHoldTheExit)
{
    StridingClock clock;
    const auto events = stopWith(-1, clock);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "speaker closed");
    EXPECT_EQ(events.back(), "microphone closed");
    const auto looks = std::count(events.begin(), events.end(), std::string("microphone position"));
    EXPECT_GE(looks, 2);
    EXPECT_LE(looks, 1 + int(kDeviceStillLimit.defaultMs / 1000) + 1) << "the limit ends the wait";
}

} // namespace
} // namespace kvo::voice
