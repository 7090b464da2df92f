#pragma once
// The voice library's microphone and speaker devices over the platform's wave ports: the format
// probe, the ring of 15 buffers of 3200 bytes, the buffer period and the waits for the open and
// close notices.
//
// Threads: a device is opened and closed by one thread at a time (the manager or the playback
// thread). WaveOutDevice::Queue and Write belong to the playback thread; the port's thread runs
// the buffer notices. WaveInDevice hands filled buffers to its CaptureSink on the port's thread.
#include "kvo/clock.h"
#include "kvo/wave_device.h"
#include "voice_level.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvo::voice {

class VoiceCodec;
class VoiceRecorderSet;

inline constexpr int kWaveRingBuffers = 15;
inline constexpr int kWaveBufferBytes = 3200;
inline constexpr int kPeriodBeforeProbe = 200;
// The tag a played buffer carries back.
inline constexpr int kTagPlayed = 4;
inline constexpr int kWaveErrorTextBytes = 256;

inline constexpr Interval kWaveOpenWait{"voice.wave_open_wait", 1000};
inline constexpr Interval kWaveCloseWait{"voice.wave_close_wait", 1000};

enum WaveDeviceState : int { kWaveClosed = 0, kWaveOpen = 1, kWaveRunning = 2, kWaveStopping = 3 };

// The wave system that the program's settings choose: the "Wave Device" section of kavuno.ini
// in the configuration folder, overridden by the environment (kvo/wave_device.h).
std::unique_ptr<WaveSystem> makeVoiceWaveSystem();

// The format the probe tries at index 0..7: mono PCM at 8000, 11025, 22050, 44100 per second,
// 8 bits at even and 16 bits at odd indexes; extra size 18.
WaveFormat probeFormatAt(int index);

// A manual-reset event: the hand-over of the open and close notices.
class DeviceEvent {
public:
    void set();
    void reset();
    bool waitFor(uint32_t ms);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

class WaveDevice : protected WaveNotify {
public:
    WaveDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level, WaveDirection direction);
    ~WaveDevice() override;

    // Asks the system for each format from startIndex to 7; the first accepted one is kept with
    // the buffer bytes, period and level reference it implies, and the level range is set.
    // WAVERR_BADFORMAT, changing nothing, when the device opens but accepts none; the device's
    // own error when it could not be opened for any format.
    int Probe(int startIndex);
    // The system's text for an error, at most 255 bytes; after a probe that could not open the
    // device at all, it says so first.
    std::string ErrorText(int error);
    // The level of a captured buffer, which also becomes the current level.
    double MeasureLevel(const uint8_t* data, std::size_t bytes);

    const WaveFormat& format() const { return format_; }
    int bufferBytes() const { return bufferBytes_; }
    int period() const { return period_; }
    double levelReference() const { return reference_; }
    int state() const { return state_.load(); }
    int allocatedBuffers() const { return allocated_; }

protected:
    void waveOpened() override { openEvent_.set(); }
    void waveClosed() override { closeEvent_.set(); }

    WaveSystem& system_;
    VoiceCodec& codec_;
    LevelMeter& level_;
    const WaveDirection direction_;
    int allocated_ = 0;
    WaveFormat format_{};
    std::atomic<int> state_{kWaveClosed};
    int bufferBytes_ = 0;
    int period_ = kPeriodBeforeProbe;
    double reference_ = 0;
    bool deviceUnopened_ = false;
    DeviceEvent openEvent_;
    DeviceEvent closeEvent_;
};

// Fills the buffer's first bufferBytes with silence of the format and sets its length to 0.
void SilenceFill(const WaveFormat& format, int bufferBytes, uint8_t* buffer, int& length);

class WaveOutDevice : public WaveDevice {
public:
    WaveOutDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level, const Clock& clock = systemClock());
    ~WaveOutDevice() override;

    // 0 when open (or already open), else the error; a failed open leaves the device closed.
    int Open();
    // Copies at most one buffer's bytes into the next ring buffer; 0 when paused or when that
    // buffer is still with the port.
    int Queue(const uint8_t* data, std::size_t bytes, int tag);
    // Hands the buffer last queued to the port; the time of the last write is taken either way.
    void Write();
    // Whether the played position moved since the last look (the playback thread's look).
    bool PositionChanged();
    // Bytes played since the port opened, 0 when closed; safe from any thread.
    uint32_t position() const;
    int Close();

    void SetPaused(bool paused) { paused_ = paused; }
    bool paused() const { return paused_; }
    void SetState(WaveDeviceState state) { state_ = state; }
    int periodLess30() const { return periodLess30_.load(); }
    uint32_t lastWriteTime() const { return lastWrite_.load(); }
    int queuedTotal() const { return queuedTotal_; }
    // The tag of ring buffer i (kTagPlayed once the port gave it back) and whether it is lent.
    int tagAt(int i) const { return ring_[i].tag.load(); }
    bool queuedAt(int i) const { return ring_[i].queued.load(); }

private:
    struct Header {
        WaveBuffer buffer;
        std::vector<uint8_t> block;
        int ringIndex = 0;
        std::atomic<int> tag{0};
        std::atomic<bool> queued{false};
    };

    void waveDone(WaveBuffer* buffer) override;
    void recomputePeriods();
    void freeRing();

    const Clock& clock_;
    std::unique_ptr<WaveOutPort> port_;
    std::array<Header, kWaveRingBuffers> ring_;
    Header* current_ = nullptr;
    int writeIndex_ = 0;
    int queuedTotal_ = 0;
    uint32_t lastPosition_ = 0;
    std::atomic<bool> paused_{false};
    std::atomic<int> periodOut_{kPeriodBeforeProbe};
    std::atomic<int> periodLess30_{kPeriodBeforeProbe - 30};
    std::atomic<uint32_t> lastWrite_{0};
};

// What becomes of a filled microphone buffer (sending, own recording, level display); runs on
// the port's thread.
class CaptureSink {
public:
    virtual ~CaptureSink() = default;
    virtual void onBufferFilled(const uint8_t* data, std::size_t bytes) = 0;
};

class WaveInDevice : public WaveDevice {
public:
    WaveInDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level);
    ~WaveInDevice() override;

    // sink may be null (buffers are only recycled); set before Open.
    void SetSink(CaptureSink* sink) { sink_ = sink; }
    int Open();
    int Close();
    bool PositionChanged();
    // Bytes captured since the port opened, 0 when closed.
    uint32_t position() const;
    // Once set, filled buffers are no longer given back, so the device drains before closing.
    void SetStopFlag(bool stop) { stop_ = stop; }
    bool stopFlag() const { return stop_; }
    // The own-voice recorder, made at the first successful open and gone after a close.
    VoiceRecorderSet* ownRecorder() const { return ownRecorder_.get(); }
    uint8_t* sendBuffer() { return sendBuffer_.empty() ? nullptr : sendBuffer_.data(); }

private:
    void waveDone(WaveBuffer* buffer) override;
    void freeRing();

    std::unique_ptr<WaveInPort> port_;
    std::array<WaveBuffer, kWaveRingBuffers> ring_{};
    std::array<std::vector<uint8_t>, kWaveRingBuffers> blocks_;
    std::vector<uint8_t> sendBuffer_;
    std::unique_ptr<VoiceRecorderSet> ownRecorder_;
    CaptureSink* sink_ = nullptr;
    std::atomic<bool> stop_{false};
    uint32_t lastPosition_ = 0;
};

} // namespace kvo::voice
