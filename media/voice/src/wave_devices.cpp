/*
 * Opens the microphone and the speaker over the wave system's ports. Each device probes for a
 * format, opens its port and waits on a DeviceEvent for the port's open notice, then builds a ring
 * of 15 buffers of 3200 bytes. Closing waits for the close notice before the ring and the port are
 * freed. On the speaker, the playback thread copies data in with Queue and lends it with Write,
 * and waveDone marks it played. The microphone lends every buffer at open; in waveDone it passes
 * each filled buffer to its sink and lends it again.
 */
#include "wave_devices.h"

#include "kvo/program_path.h"
#include "voice_codec.h"
#include "voice_packet.h"
#include "voice_recorder.h"

#include <chrono>
#include <cstring>
#include <new>

namespace kvo::voice {

std::unique_ptr<WaveSystem> makeVoiceWaveSystem()
{
    return makeWaveSystem(waveSettings(GetProgramPath(FOLDER_CONFIG) + "kavuno.ini"));
}

WaveFormat probeFormatAt(int index)
{
    static constexpr uint32_t kRates[] = {8000, 11025, 22050, 44100};
    // For index 5: (5 / 2) & 3 = 2 picks 22050 per second, and 5 % 2 = 1 picks 16 bits.
    return pcmWaveFormat(kRates[(index / 2) & 3], index % 2 ? 16 : 8, 1, 18);
}

void DeviceEvent::set()
{
    std::lock_guard lock(mutex_);
    // The flag stays set until reset, so a notice that comes before waitFor is not lost.
    set_ = true;
    cv_.notify_all();
}

void DeviceEvent::reset()
{
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool DeviceEvent::waitFor(uint32_t ms)
{
    std::unique_lock lock(mutex_);
    // True when the event is set before or during the wait; false after ms milliseconds without
    // it.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return set_; });
}

WaveDevice::WaveDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level, WaveDirection direction)
    : system_(system), codec_(codec), level_(level), direction_(direction)
{
}

WaveDevice::~WaveDevice() = default;

int WaveDevice::Probe(int startIndex)
{
    // A device that never opened for any format refused nothing: its own error is the answer.
    int deviceError = MMSYSERR_NOERROR;
    bool formatRefused = false;
    deviceUnopened_ = false;
    // Both Opens pass 1, so the first format tried is 8000 per second at 16 bits. A start above 7
    // tries nothing and yields WAVERR_BADFORMAT.
    for (int k = std::max(startIndex, 0); k <= 7; ++k) {
        const WaveFormat candidate = probeFormatAt(k);
        // Each side asks for its own direction, so a speaker opens on a machine without a
        // microphone.
        if (const int error = system_.query(direction_, candidate); error != MMSYSERR_NOERROR) {
            // A refused format shows that the device itself opened. Of the other errors, only the
            // first is kept.
            if (error == WAVERR_BADFORMAT)
                formatRefused = true;
            else if (deviceError == MMSYSERR_NOERROR)
                deviceError = error;
            continue;
        }
        format_ = candidate;
        bufferBytes_ = kWaveBufferBytes;
        // For a format with avgBytesPerSec 16000 (8000 per second, 16 bits, mono), the period is
        // 3200 * 1000 / 16000 = 200 ms.
        period_ = int(uint64_t(kWaveBufferBytes) * 1000 / candidate.avgBytesPerSec);
        level_.minimum = kLevelMinimum;
        level_.maximum = kLevelMaximum;
        reference_ = voice::levelReference(candidate);
        return MMSYSERR_NOERROR;
    }
    // If formats 1 to 7 all give WAVERR_BADFORMAT, that is returned. If all fail with other
    // errors, the first of those is returned and the device is marked unopened for ErrorText.
    if (formatRefused || deviceError == MMSYSERR_NOERROR)
        return WAVERR_BADFORMAT;
    deviceUnopened_ = true;
    return deviceError;
}

std::string WaveDevice::ErrorText(int error)
{
    std::string text = system_.errorText(error);
    if (deviceUnopened_ && error != MMSYSERR_NOERROR && error != WAVERR_BADFORMAT)
        text = "The sound device could not be opened: " + text;
    if (text.size() > kWaveErrorTextBytes - 1)
        text.resize(kWaveErrorTextBytes - 1);
    return text;
}

double WaveDevice::MeasureLevel(const uint8_t* data, std::size_t bytes)
{
    const double level = measureLevel(format_, reference_, data, bytes);
    // Stored in the meter shared through level_, so the current level follows the last measured
    // buffer.
    level_.current = level;
    return level;
}

void SilenceFill(const WaveFormat& format, int bufferBytes, uint8_t* buffer, int& length)
{
    // 8-bit PCM (block align 1) is unsigned and silent at 0x80; wider samples are silent at 0. A
    // negative bufferBytes fills nothing.
    std::memset(buffer, format.blockAlign == 1 ? 0x80 : 0, std::size_t(std::max(bufferBytes, 0)));
    length = 0;
}

// ---- speaker

WaveOutDevice::WaveOutDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level, const Clock& clock)
    : WaveDevice(system, codec, level, WaveDirection::Playback), clock_(clock)
{
    // Each header's index travels as its buffer's user value, which is how waveDone finds the
    // header.
    for (int i = 0; i < kWaveRingBuffers; ++i)
        ring_[i].ringIndex = i;
}

WaveOutDevice::~WaveOutDevice() { Close(); }

void WaveOutDevice::recomputePeriods()
{
    periodOut_ = period_;
    // A 200 ms period gives 170 here; before any probe the values are 200 and 170.
    periodLess30_ = period_ - 30;
}

int WaveOutDevice::Open()
{
    // Any state other than closed counts as open, so a second Open does not reopen.
    if (state_ != kWaveClosed)
        return MMSYSERR_NOERROR;
    if (const int error = Probe(1))
        return error;
    recomputePeriods();
    // Reset before the port opens, so only this open's notice can end the wait.
    openEvent_.reset();
    if (const int error = system_.openOut(format_, *this, port_))
        return error;
    if (!openEvent_.waitFor(intervalMs(kWaveOpenWait))) {
        // Opened without its notice: not usable, and not left half open.
        port_->close();
        port_.reset();
        return MMSYSERR_ERROR;
    }
    openEvent_.reset();
    writeIndex_ = 0;
    queuedTotal_ = 0;
    lastPosition_ = 0;
    current_ = nullptr;
    try {
        for (Header& h : ring_) {
            // Every ring block starts out as silence in the chosen format.
            h.block.assign(kWaveBufferBytes, format_.blockAlign == 1 ? 0x80 : 0);
            h.buffer = WaveBuffer{h.block.data(), uint32_t(kWaveBufferBytes), 0, uintptr_t(h.ringIndex)};
            h.tag = 0;
            h.queued = false;
        }
    } catch (const std::bad_alloc&) {
        // Marked open so that Close does not return early and does release the port.
        state_ = kWaveOpen;
        Close();
        return MMSYSERR_NOMEM;
    }
    allocated_ = kWaveRingBuffers;
    codec_.SetPlaybackFormat(format_, bufferBytes_);
    state_ = kWaveOpen;
    return MMSYSERR_NOERROR;
}

int WaveOutDevice::Queue(const uint8_t* data, std::size_t bytes, int tag)
{
    if (paused_ || state_ == kWaveClosed || writeIndex_ < 0 || writeIndex_ >= kWaveRingBuffers)
        return 0;
    Header& h = ring_[writeIndex_];
    // A buffer still lent to the port is not overwritten; the caller gets 0 and must try again
    // later.
    if (h.queued)
        return 0;
    // Bytes beyond 3200 are dropped, and queuedTotal_ counts only the bytes copied.
    const std::size_t n = std::min<std::size_t>(bytes, kWaveBufferBytes);
    std::memcpy(h.block.data(), data, n);
    queuedTotal_ += int(n);
    h.buffer.bufferLength = uint32_t(n);
    h.buffer.bytesRecorded = 0;
    h.tag = tag;
    // current_ is what Write hands over next; the index wraps from 14 to 0.
    writeIndex_ = (writeIndex_ + 1) % kWaveRingBuffers;
    current_ = &h;
    return 1;
}

void WaveOutDevice::Write()
{
    // A buffer already with the port is not lent twice. It is marked before the hand-over: the
    // port may give it back before write() returns.
    if (writeIndex_ >= 0 && writeIndex_ < kWaveRingBuffers && !paused_ && current_ && port_ &&
        !current_->queued.exchange(true)) {
        if (port_->write(&current_->buffer) != MMSYSERR_NOERROR)
            current_->queued = false;
    }
    lastWrite_ = clock_.now();
}

bool WaveOutDevice::PositionChanged()
{
    if (!port_)
        return false;
    const uint32_t position = port_->position();
    // An equal position means the port played nothing since the last look.
    if (position == lastPosition_)
        return false;
    lastPosition_ = position;
    return true;
}

uint32_t WaveOutDevice::position() const { return port_ ? port_->position() : 0; }

void WaveOutDevice::waveDone(WaveBuffer* buffer)
{
    const auto i = buffer->user;
    // The user value is the ring index set at open; any other value is ignored.
    if (i >= uintptr_t(kWaveRingBuffers))
        return;
    buffer->bufferLength = 0;
    buffer->bytesRecorded = 0;
    // kTagPlayed together with queued false lets the playback thread see that the buffer was
    // played and queue into it again.
    ring_[i].tag = kTagPlayed;
    ring_[i].queued = false;
}

void WaveOutDevice::freeRing()
{
    for (Header& h : ring_) {
        h.block = {};
        h.buffer = WaveBuffer{};
        // The ring index is kept, so a later open and waveDone still match buffers to their
        // headers.
        h.buffer.user = uintptr_t(h.ringIndex);
        h.queued = false;
    }
    current_ = nullptr;
    allocated_ = 0;
}

int WaveOutDevice::Close()
{
    // Runs even when the device is closed, so the period values always follow the last probe.
    recomputePeriods();
    if (state_ == kWaveClosed || !port_)
        return MMSYSERR_NOERROR;
    closeEvent_.reset();
    const int result = port_->close();
    // Closed at once, so Queue refuses data while the close notice is awaited.
    state_ = kWaveClosed;
    // The ring and the port are released only when the close notice arrives within the wait;
    // otherwise they stay as they are.
    if (closeEvent_.waitFor(intervalMs(kWaveCloseWait))) {
        closeEvent_.reset();
        freeRing();
        port_.reset();
    }
    return result;
}

// ---- microphone

WaveInDevice::WaveInDevice(WaveSystem& system, VoiceCodec& codec, LevelMeter& level)
    : WaveDevice(system, codec, level, WaveDirection::Capture)
{
}

WaveInDevice::~WaveInDevice() { Close(); }

int WaveInDevice::Open()
{
    // Unlike the speaker, only the open state returns early here.
    if (state_ == kWaveOpen)
        return MMSYSERR_NOERROR;
    if (const int error = Probe(1))
        return error;
    openEvent_.reset();
    if (const int error = system_.openIn(format_, *this, port_))
        return error;
    if (!openEvent_.waitFor(intervalMs(kWaveOpenWait))) {
        port_->close();
        port_.reset();
        return MMSYSERR_ERROR;
    }
    openEvent_.reset();
    int error = MMSYSERR_NOERROR;
    try {
        for (int i = 0; i < kWaveRingBuffers; ++i)
            blocks_[i].assign(kWaveBufferBytes, 0);
        sendBuffer_.assign(kVoiceBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        // After an allocation failure no buffer is lent below, and the open ends in Close.
        error = MMSYSERR_NOMEM;
    }
    allocated_ = kWaveRingBuffers;
    codec_.SetCaptureFormat(format_, bufferBytes_);
    lastPosition_ = 0;
    stop_ = false;
    state_ = kWaveOpen; // buffers may come back as soon as they are lent
    // Each buffer carries its index as its user value; lending stops at the first error.
    for (int i = 0; i < kWaveRingBuffers && !error; ++i) {
        ring_[i] = WaveBuffer{blocks_[i].data(), uint32_t(kWaveBufferBytes), 0, uintptr_t(i)};
        error = port_->addBuffer(&ring_[i]);
    }
    // Capture starts only once every buffer is lent.
    if (!error)
        error = port_->start();
    if (error) {
        Close();
        return error;
    }
    // Made once and kept across later opens until a close releases it.
    if (!ownRecorder_)
        ownRecorder_ = std::make_unique<VoiceRecorderSet>(codec_);
    return MMSYSERR_NOERROR;
}

void WaveInDevice::waveDone(WaveBuffer* buffer)
{
    // Once stopped, a returned buffer is neither passed on nor lent again, so the ring drains.
    if (stop_ || !buffer)
        return;
    if (state_ == kWaveOpen && sink_)
        sink_->onBufferFilled(buffer->data, buffer->bytesRecorded);
    // Restored to the full size before it is lent again for the next capture.
    buffer->bufferLength = uint32_t(bufferBytes_);
    buffer->bytesRecorded = 0;
    if (state_ == kWaveOpen && port_)
        port_->addBuffer(buffer);
}

bool WaveInDevice::PositionChanged()
{
    if (!port_)
        return false;
    const uint32_t position = port_->position();
    if (position == lastPosition_)
        return false;
    lastPosition_ = position;
    return true;
}

uint32_t WaveInDevice::position() const { return port_ ? port_->position() : 0; }

void WaveInDevice::freeRing()
{
    for (int i = 0; i < kWaveRingBuffers; ++i) {
        blocks_[i] = {};
        ring_[i] = WaveBuffer{};
    }
    allocated_ = 0;
}

int WaveInDevice::Close()
{
    // Closed first, so waveDone stops passing buffers to the sink and lending them again.
    state_ = kWaveClosed;
    if (!port_)
        return MMSYSERR_NOERROR;
    port_->stop();
    closeEvent_.reset();
    const int result = port_->close();
    // As with the speaker, the buffers, the port, the own recorder and the send buffer are
    // released only when the close notice arrives within the wait.
    if (closeEvent_.waitFor(intervalMs(kWaveCloseWait))) {
        closeEvent_.reset();
        freeRing();
        port_.reset();
        ownRecorder_.reset();
        sendBuffer_ = {};
    }
    return result;
}

} // namespace kvo::voice
