// The ALSA wave devices. Each open stream has a thread of its own that is the only one to touch
// the PCM between open and close: it fills lent capture buffers with snd_pcm_readi and hands
// written playback buffers to the device with snd_pcm_writei, waiting in snd_pcm_wait so that a
// stop or close is seen within a tenth of a second.
#include "kvo/debug.h"
#include "kvo/wave_device.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <deque>
#include <thread>
#include "kvo/thread_name.h"

namespace kvo {
namespace {

// This is the longest wait between checks of the stop and close flags, in milliseconds, and also
// the timeout given to snd_pcm_wait.
constexpr int kWaitMs = 100;
// The device's own buffering: enough to ride out a busy moment, short enough for conversation.
constexpr unsigned kPlaybackLatencyUs = 400000;
constexpr unsigned kCaptureLatencyUs = 600000;

// ALSA's messages go to the debug output instead of straight to standard error.
void alsaErrorHandler(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    // Nothing is formatted while debug output is off.
    if (!debugEnabled())
        return;
    char text[512];
    va_list args;
    va_start(args, fmt);
    // vsnprintf cuts off messages longer than the buffer.
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    debugOutput("ALSA %s:%d %s: %s%s%s", file, line, function, text, err ? ": " : "", err ? snd_strerror(err) : "");
}

int errorFromAlsa(int err)
{
    // ALSA reports negative errno values, so the sign is flipped before matching; any other error
    // maps to MMSYSERR_ERROR.
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return MMSYSERR_BADDEVICEID;
    case EBUSY:
        return MMSYSERR_ALLOCATED;
    case ENOMEM:
        return MMSYSERR_NOMEM;
    case EINVAL:
        return WAVERR_BADFORMAT;
    default:
        return MMSYSERR_ERROR;
    }
}

snd_pcm_format_t sampleFormat(const WaveFormat& format)
{
    // After isPlainPcm only 8 and 16 bits arrive here: 8-bit is unsigned, and 16-bit is signed
    // little-endian.
    return format.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

snd_pcm_stream_t streamOf(WaveDirection direction)
{
    return direction == WaveDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// Holds the logic shared by both ports. Callers lend buffers into queue_ under mutex_, and the
// port thread works on the front buffer through transfer, handing each finished one back with
// notify_.waveDone. Subclasses supply running, transfer and the idle and stopped hooks.
class AlsaPort {
protected:
    AlsaPort(snd_pcm_t* pcm, const WaveFormat& format, WaveNotify& notify) : pcm_(pcm), format_(format), notify_(notify) {}

    // This is called from the subclass constructor once its members exist, because run calls
    // virtual methods; name is captured as a pointer, and the callers pass string literals.
    void startThread(const char* name)
    {
        thread_ = std::thread([this, name] {
            nameThisThread(name);
            run();
        });
    }

    // Once closing has begun this returns MMSYSERR_INVALHANDLE. The notify lets the thread start
    // on the buffer at once instead of at the next timeout.
    int lend(WaveBuffer* buffer)
    {
        if (!buffer || !buffer->data)
            return MMSYSERR_INVALPARAM;
        std::lock_guard lock(mutex_);
        if (closing_)
            return MMSYSERR_INVALHANDLE;
        queue_.push_back(buffer);
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }

    // Only the first call closes. A later call, including the destructor's call after close,
    // returns MMSYSERR_INVALHANDLE. The thread is joined before the PCM is closed because the
    // thread is what uses it.
    int shutDown()
    {
        {
            std::lock_guard lock(mutex_);
            if (closing_)
                return MMSYSERR_INVALHANDLE;
            closing_ = true;
            cv_.notify_all();
        }
        if (thread_.joinable())
            thread_.join();
        snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return MMSYSERR_NOERROR;
    }

    virtual bool running() const = 0;
    // Moves data between the device and the front buffer; true when that buffer is done. Runs
    // without the lock; false with `failed_` set when the device is lost.
    virtual bool transfer(WaveBuffer& buffer) = 0;
    virtual void idle() {}
    virtual void stopped() {}

    snd_pcm_t* pcm_;
    const WaveFormat format_;
    WaveNotify& notify_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<WaveBuffer*> queue_;
    bool closing_ = false;
    // transfer sets this under mutex_ when the device cannot be recovered; the thread then takes
    // no more buffers, and they stay queued until close.
    bool failed_ = false;
    uint32_t progress_ = 0; // bytes of the front buffer done (port thread only)
    // Counts bytes captured or played so far; the port thread writes it, and position() reads it
    // from any thread.
    std::atomic<uint32_t> position_{0};

private:
    void run()
    {
        // waveOpened is sent from the port thread before any buffer is handled.
        notify_.waveOpened();
        std::unique_lock lock(mutex_);
        bool wasRunning = false;
        for (;;) {
            // This waits up to kWaitMs for close, or for a running port that has not failed and
            // has a buffer queued. On a timeout the idle path runs, so the stop check and idle
            // happen about every kWaitMs even with no work.
            if (!cv_.wait_for(lock, std::chrono::milliseconds(kWaitMs),
                              [&] { return closing_ || (!failed_ && running() && !queue_.empty()); })) {
                lock.unlock();
                // stopped runs once after running turns false, and only if a buffer has been
                // handled since it last ran.
                if (wasRunning && !running()) {
                    stopped();
                    wasRunning = false;
                }
                idle();
                lock.lock();
                continue;
            }
            if (closing_)
                break;
            wasRunning = true;
            WaveBuffer* buffer = queue_.front();
            // The lock is released during transfer so that lend, start and stop are not held up by
            // device I/O; the buffer stays at the front of the queue until it is done.
            lock.unlock();
            const bool done = transfer(*buffer);
            lock.lock();
            // A buffer that is not done means a wait or a failure; progress_ keeps its place, and
            // the loop checks the flags again.
            if (!done)
                continue;
            // progress_ is reset only when a buffer finishes, so a partly handled buffer resumes
            // at its offset.
            queue_.pop_front();
            progress_ = 0;
            lock.unlock();
            // waveDone is called without the lock, so the callback can lend a buffer again.
            notify_.waveDone(buffer);
            lock.lock();
        }
        // Buffers still queued at close are dropped without any waveDone notice.
        queue_.clear();
        lock.unlock();
        // Pending frames are discarded at once rather than played or read out.
        snd_pcm_drop(pcm_);
        notify_.waveClosed();
    }

    std::thread thread_;
};

class AlsaInPort final : public WaveInPort, private AlsaPort {
public:
    AlsaInPort(snd_pcm_t* pcm, const WaveFormat& format, WaveNotify& notify) : AlsaPort(pcm, format, notify)
    {
        startThread("kvo-wave-in");
    }
    // After an explicit close, shutDown returns early here, so the PCM is closed only once.
    ~AlsaInPort() override { shutDown(); }

    int addBuffer(WaveBuffer* buffer) override { return lend(buffer); }
    int start() override
    {
        std::lock_guard lock(mutex_);
        started_ = true;
        cv_.notify_all();
        return MMSYSERR_NOERROR;
    }
    int stop() override
    {
        std::lock_guard lock(mutex_);
        started_ = false;
        return MMSYSERR_NOERROR;
    }
    int close() override { return shutDown(); }
    uint32_t position() override { return position_.load(); }

private:
    // The wait predicate reads this while holding mutex_, which is also what start and stop hold
    // when they change it.
    bool running() const override { return started_; }
    void stopped() override
    {
        // Captured frames are discarded and the PCM is prepared again, so the next start reads
        // fresh input.
        snd_pcm_drop(pcm_);
        snd_pcm_prepare(pcm_);
    }
    bool transfer(WaveBuffer& buffer) override
    {
        // Only whole frames are filled: a 1001-byte buffer with blockAlign 4 takes 1000 bytes, and
        // bytesRecorded reports 1000.
        const uint32_t length = buffer.bufferLength - buffer.bufferLength % format_.blockAlign;
        while (progress_ < length) {
            // The PCM was opened nonblocking, so readi returns what is available or -EAGAIN.
            const snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, buffer.data + progress_, (length - progress_) / format_.blockAlign);
            if (frames == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitMs);
                return false; // look at the stop and close flags between waits
            }
            if (frames < 0) {
                // Recovery is tried silently; if it fails, the port is marked failed and no
                // further transfer is attempted.
                if (snd_pcm_recover(pcm_, int(frames), 1) < 0) {
                    debugOutput("ALSA capture lost: %s", snd_strerror(int(frames)));
                    std::lock_guard lock(mutex_);
                    failed_ = true;
                    return false;
                }
                continue;
            }
            progress_ += uint32_t(frames) * format_.blockAlign;
            position_ += uint32_t(frames) * format_.blockAlign;
        }
        buffer.bytesRecorded = length;
        return true;
    }

    bool started_ = false;
};

class AlsaOutPort final : public WaveOutPort, private AlsaPort {
public:
    AlsaOutPort(snd_pcm_t* pcm, const WaveFormat& format, WaveNotify& notify) : AlsaPort(pcm, format, notify)
    {
        startThread("kvo-wave-out");
    }
    ~AlsaOutPort() override { shutDown(); }

    int write(WaveBuffer* buffer) override { return lend(buffer); }
    int close() override { return shutDown(); }
    uint32_t position() override { return position_.load(); }

private:
    // Playback is never paused, so a written buffer plays at once.
    bool running() const override { return true; }
    // This keeps position_ moving while the device plays out what it still holds.
    void idle() override { updatePosition(); }
    bool transfer(WaveBuffer& buffer) override
    {
        const uint32_t length = buffer.bufferLength - buffer.bufferLength % format_.blockAlign;
        while (progress_ < length) {
            const snd_pcm_sframes_t frames =
                snd_pcm_writei(pcm_, buffer.data + progress_, (length - progress_) / format_.blockAlign);
            if (frames == -EAGAIN) {
                snd_pcm_wait(pcm_, kWaitMs);
                updatePosition();
                return false;
            }
            if (frames < 0) {
                if (snd_pcm_recover(pcm_, int(frames), 1) < 0) {
                    debugOutput("ALSA playback lost: %s", snd_strerror(int(frames)));
                    std::lock_guard lock(mutex_);
                    failed_ = true;
                    return false;
                }
                continue;
            }
            progress_ += uint32_t(frames) * format_.blockAlign;
            // written_ counts the bytes handed to the device, which updatePosition sets against
            // the device's delay.
            written_ += uint32_t(frames) * format_.blockAlign;
        }
        updatePosition();
        return true;
    }
    // Played = handed to the device less what it still holds.
    void updatePosition()
    {
        snd_pcm_sframes_t delay = 0;
        // A failed or negative delay counts as nothing held. For example, with written_ at 88200
        // and 4410 four-byte frames held, the position is 88200 - 17640 = 70560.
        if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0)
            delay = 0;
        const uint32_t held = uint32_t(delay) * format_.blockAlign;
        // If the device reports more held than written, the position is clamped to zero.
        position_ = written_ > held ? written_ - held : 0;
    }

    uint32_t written_ = 0;
};

class AlsaWaveSystem final : public WaveSystem {
public:
    explicit AlsaWaveSystem(std::string pcmName) : pcmName_(std::move(pcmName)) {}

    // The device is opened only to test the format against a fresh parameter space and is closed
    // again; resampling is allowed, so rates the hardware lacks can still pass.
    int query(WaveDirection direction, const WaveFormat& format) override
    {
        if (!isPlainPcm(format))
            return WAVERR_BADFORMAT;
        snd_pcm_t* pcm = nullptr;
        // The open is nonblocking, matching the ports, which rely on readi and writei returning
        // -EAGAIN.
        int err = snd_pcm_open(&pcm, pcmName_.c_str(), streamOf(direction), SND_PCM_NONBLOCK);
        if (err < 0)
            return failed(err, "open");
        snd_pcm_hw_params_t* params = nullptr;
        snd_pcm_hw_params_alloca(&params);
        err = snd_pcm_hw_params_any(pcm, params);
        if (err >= 0)
            err = snd_pcm_hw_params_set_rate_resample(pcm, params, 1);
        if (err >= 0)
            err = snd_pcm_hw_params_test_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED);
        if (err >= 0)
            err = snd_pcm_hw_params_test_format(pcm, params, sampleFormat(format));
        if (err >= 0)
            err = snd_pcm_hw_params_test_channels(pcm, params, format.channels);
        if (err >= 0)
            err = snd_pcm_hw_params_test_rate(pcm, params, format.samplesPerSec, 0);
        snd_pcm_close(pcm);
        return err < 0 ? failed(err, "format") : MMSYSERR_NOERROR;
    }

    int openIn(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveInPort>& out) override
    {
        // out is cleared first, so on failure the caller holds no port.
        out.reset();
        snd_pcm_t* pcm = nullptr;
        if (const int error = open(WaveDirection::Capture, format, &pcm))
            return error;
        // The port takes over the PCM, and its constructor starts the port thread.
        out = std::make_unique<AlsaInPort>(pcm, format, notify);
        return MMSYSERR_NOERROR;
    }

    int openOut(const WaveFormat& format, WaveNotify& notify, std::unique_ptr<WaveOutPort>& out) override
    {
        out.reset();
        snd_pcm_t* pcm = nullptr;
        if (const int error = open(WaveDirection::Playback, format, &pcm))
            return error;
        out = std::make_unique<AlsaOutPort>(pcm, format, notify);
        return MMSYSERR_NOERROR;
    }

    std::string errorText(int error) override
    {
        std::string text = waveErrorText(error);
        std::lock_guard lock(mutex_);
        // The reason shown is the last one recorded by any failure on this system, and it is
        // appended to every error except success.
        if (error != MMSYSERR_NOERROR && !reason_.empty())
            text += " (ALSA device \"" + pcmName_ + "\": " + reason_ + ")";
        return text;
    }
    const char* name() const override { return "alsa"; }

private:
    int open(WaveDirection direction, const WaveFormat& format, snd_pcm_t** pcm)
    {
        if (!isPlainPcm(format))
            return WAVERR_BADFORMAT;
        int err = snd_pcm_open(pcm, pcmName_.c_str(), streamOf(direction), SND_PCM_NONBLOCK);
        if (err < 0)
            return failed(err, "open");
        // Soft resampling is on and the latency is given in microseconds; capture gets the larger
        // buffer.
        err = snd_pcm_set_params(*pcm, sampleFormat(format), SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                                 format.samplesPerSec, 1,
                                 direction == WaveDirection::Capture ? kCaptureLatencyUs : kPlaybackLatencyUs);
        if (err >= 0)
            err = snd_pcm_prepare(*pcm);
        if (err < 0) {
            // On failure the PCM is closed and *pcm is cleared, so the caller has nothing to
            // close.
            snd_pcm_close(*pcm);
            *pcm = nullptr;
            return failed(err, "set-up");
        }
        return MMSYSERR_NOERROR;
    }

    int failed(int err, const char* step)
    {
        std::lock_guard lock(mutex_);
        // The reason is stored under mutex_ because errorText reads it.
        reason_ = std::string(step) + ": " + snd_strerror(err);
        return errorFromAlsa(err);
    }

    const std::string pcmName_;
    std::mutex mutex_;
    std::string reason_;
};

} // namespace

std::unique_ptr<WaveSystem> makeAlsaWaveSystem(std::string pcmName)
{
    // The handler is installed once per process, however many systems are made.
    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(alsaErrorHandler); });
    return std::make_unique<AlsaWaveSystem>(std::move(pcmName));
}

} // namespace kvo
