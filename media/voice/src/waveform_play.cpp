/*
 * Runs the speaker's playback loop. Each period it takes one queued packet per peer slot from the
 * kernel's receive, decodes and mixes them into output_, then adds the sound effect and any
 * recording being played back. It queues the mix on the wave-out device and, while a slot records,
 * appends the mix to the recorders. Calls on other threads change the two sources under
 * sourcesMutex_ and call wakeLoop so that a sleeping loop sees the change. Start must open the
 * device before the loop runs. RequestStop joins the loop before it closes playback and the
 * device, so the loop never uses them after the close.
 */
#include "waveform_play.h"

#include "voice_codec.h"
#include "voice_mixer.h"
#include "voice_module.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include "kvo/thread_name.h"

namespace kvo::voice {

namespace {
// Number of peer slots; it must match the size 9 of the per-slot arrays peer_, recorderFlags_ and
// private_ declared in the header.
constexpr int kSlots = 9;
// Takes of the queues drained at close, over all the slots, before each slot gets only one.
constexpr int kDrainTakes = 100;
} // namespace

// Builds the device from the module's level and the clock; nothing is opened until Start.
WaveformPlay::WaveformPlay(VoiceModule& module, VoiceCodec& codec, WaveSystem& system, const Clock& clock)
    : module_(module), codec_(codec), device_(system, codec, module.level, clock), reader_(codec), recorders_(codec)
{
}

// Joining here matters: destroying a still-joinable std::thread would end the program.
WaveformPlay::~WaveformPlay() { RequestStop(); }

// Resetting ready_ and stop_ first lets Start follow a RequestStop. On a failed open ready_ stays
// false, so a later RequestStop skips ClosePlayback and device_.Close.
bool WaveformPlay::Start(bool runLoop)
{
    ready_ = false;
    stop_ = false;
    if (const int error = device_.Open()) {
        module_.SetLastError(device_.ErrorText(error));
        return false;
    }
    // The buffers are sized before ready_ is set and before the thread starts, because the loop
    // writes into them without a lock.
    for (auto& p : peer_)
        p.assign(kVoiceBufferBytes, 0);
    output_.assign(kVoiceBufferBytes, 0);
    feedback_.assign(kVoiceBufferBytes, 0);
    recorders_.SetBlockSize(device_.bufferBytes());
    ready_ = true;
    // With runLoop false no thread runs, and a caller drives Cycle itself.
    if (runLoop)
        thread_ = std::thread([this] {
            kvo::nameThisThread("kvo-voice-play");
            run();
        });
    return true;
}

void WaveformPlay::RequestStop()
{
    {
        // stop_ is set under waitMutex_ so that a loop between its predicate check and its wait
        // cannot miss the notify below.
        std::lock_guard lock(waitMutex_);
        stop_ = true;
    }
    playing_ = false;
    wake_.notify_all();
    // The join comes before ClosePlayback, so the drain and the state reset below run with no
    // cycle in progress.
    if (thread_.joinable())
        thread_.join();
    // ready_ makes the close happen once, e.g. when the destructor follows an explicit
    // RequestStop.
    if (ready_) {
        ClosePlayback();
        device_.Close();
        ready_ = false;
    }
    // exchange(0) closes each slot's recorder at most once, even across repeated calls.
    for (int slot = 0; slot < kSlots; ++slot)
        if (recorderFlags_[slot].exchange(0))
            recorders_.Close(slot);
}

void WaveformPlay::clearPlaybackState()
{
    {
        std::lock_guard lock(sourcesMutex_);
        effect_ = Source{};
        recording_ = Source{};
        recordingOpen_ = false;
    }
    for (auto& p : private_)
        p = 0;
}

void WaveformPlay::OpenPlayback()
{
    // Calling it again while playing changes nothing; in particular the sources are not cleared a
    // second time.
    if (playing_)
        return;
    device_.SetState(kWaveRunning);
    clearPlaybackState();
    device_.SetPaused(false);
    playing_ = true;
    // The wake lets a loop asleep on hasWork see playing_ now true.
    wakeLoop();
}

// Drains what each slot has queued so that stale voice is not played at the next open. takes
// counts over all slots: a slot with 150 packets queued at slot 0 breaks at the 101st take (takes
// > 100), and each later slot then gets one take.
void WaveformPlay::ClosePlayback()
{
    playing_ = false;
    device_.SetState(kWaveStopping);
    if (module_.kernel.receive) {
        std::vector<uint8_t> scratch(kVoiceBufferBytes);
        int takes = 0;
        for (int slot = 0; slot < kSlots; ++slot) {
            for (;;) {
                unsigned length = 0;
                // privateFlag starts at the last value seen, so a receive that leaves it alone
                // posts no change notice.
                int privateFlag = private_[slot], pending = 0;
                const int got = module_.kernel.receive(slot, scratch.data(), &length, &privateFlag, &pending);
                if (private_[slot].exchange(privateFlag) != privateFlag)
                    module_.PostHub(WM_HUB_AUDIO_PRIVATE_CHANGED, 0, slot);
                ++takes;
                if (!got || takes > kDrainTakes)
                    break;
            }
        }
    }
    // Cleared after the drain so the sources start empty at the next OpenPlayback.
    clearPlaybackState();
}

bool WaveformPlay::PlaySoundFile(const std::string& path, bool loop)
{
    {
        std::lock_guard lock(sourcesMutex_);
        effect_ = Source{};
    }
    // Read outside the lock: the loop goes on mixing meanwhile.
    SoundFileReader reader(codec_);
    std::vector<uint8_t> pcm;
    // An empty result counts as failure, so true always means there is something to mix. On
    // failure the effect stays stopped.
    if (reader.OpenWave(path) != 0 || reader.ReadWave(device_.format(), pcm) != 0 || pcm.empty())
        return false;
    {
        std::lock_guard lock(sourcesMutex_);
        effect_.pcm = std::move(pcm);
        effect_.loop = loop;
        effect_.playing = true;
    }
    wakeLoop();
    return true;
}

bool WaveformPlay::StopSoundFile()
{
    std::lock_guard lock(sourcesMutex_);
    effect_ = Source{};
    // Always true.
    return true;
}

bool WaveformPlay::StartSlotRecording(int slot, const std::string& path)
{
    if (slot < 0 || slot >= kSlots)
        return false;
    // Reset happens before the check below, and the check sees only the other slots, because this
    // slot's flag is still 0. That makes setAudioRecord(1) go to the kernel only when the first
    // recorder starts.
    recorders_.Reset(slot);
    bool any = false;
    for (const auto& f : recorderFlags_)
        any |= f != 0;
    if (!any && module_.kernel.setAudioRecord)
        module_.kernel.setAudioRecord(1);
    const bool created = recorders_.Open(slot, path, device_.format());
    recorderFlags_[slot] = 1;
    return created;
}

void WaveformPlay::StopSlotRecording(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    // The flag is cleared first, so the count below finds the last recorder gone and a later cycle
    // no longer appends to this slot.
    recorderFlags_[slot] = 0;
    bool any = false;
    for (const auto& f : recorderFlags_)
        any |= f != 0;
    if (!any && module_.kernel.setAudioRecord)
        module_.kernel.setAudioRecord(0);
    recorders_.Close(slot);
}

bool WaveformPlay::OpenRecording(const std::string& path)
{
    std::lock_guard lock(sourcesMutex_);
    // The old source is dropped before the reader fills recording_.pcm with the new file's first
    // data.
    recording_ = Source{};
    const bool opened = reader_.OpenRecording(path, recording_.pcm);
    // Open even when it failed: playing it then ends at once with its notice.
    recordingOpen_ = true;
    return opened;
}

void WaveformPlay::CloseRecording()
{
    std::lock_guard lock(sourcesMutex_);
    recording_ = Source{};
    recordingOpen_ = false;
    // recordingOpen_ cleared together with the source under the same lock.
    reader_.CloseRecording();
}

void WaveformPlay::PlayRecording()
{
    {
        std::lock_guard lock(sourcesMutex_);
        // Only the playing flag is set; position and pcm stay as they are, so a paused recording
        // resumes where it stopped.
        recording_.playing = true;
    }
    wakeLoop();
}

void WaveformPlay::PauseRecording()
{
    std::lock_guard lock(sourcesMutex_);
    recording_.playing = false;
}

void WaveformPlay::StopRecording()
{
    std::lock_guard lock(sourcesMutex_);
    recording_.playing = false;
    recording_.position = 0;
    // With pcm emptied and the reader rewound, the next mix reads the file again from its start
    // through ReadNextChunk.
    recording_.pcm.clear();
    reader_.Rewind();
}

void WaveformPlay::SetRecordingOffset(int bytes)
{
    std::lock_guard lock(sourcesMutex_);
    // Negative offsets clamp to 0. An offset past the held pcm skips mixing, and the next mix
    // reads the following chunk.
    recording_.position = std::size_t(std::max(bytes, 0));
}

// Returns false when no slot had a packet, leaving output_ as silence. Otherwise outputLength_ is
// the longest decoded length. For example, slot 1 decoding 320 bytes and slot 4 decoding 640 gives
// 640, with slot 1's shorter span covering only its part.
bool WaveformPlay::gather()
{
    std::array<bool, kSlots> has{};
    std::array<std::size_t, kSlots> received{};
    bool any = false;
    for (int slot = 0; slot < kSlots; ++slot) {
        unsigned length = 0;
        int privateFlag = private_[slot], pending = 0;
        // Without a receive function no slot has data, and privateFlag keeps its old value, so no
        // change is posted.
        has[slot] = module_.kernel.receive &&
                    module_.kernel.receive(slot, peer_[slot].data(), &length, &privateFlag, &pending) != 0;
        if (private_[slot].exchange(privateFlag) != privateFlag)
            module_.PostHub(WM_HUB_AUDIO_PRIVATE_CHANGED, 0, slot);
        // The first-data notice is posted only for a slot that actually had a packet this cycle.
        if (has[slot] && module_.TakeFirstData(slot))
            module_.PostHub(WM_HUB_AUDIO_FIRST_DATA, 0, slot);
        // Clamped so that the span given to the decoder stays inside peer_[slot].
        received[slot] = std::min<std::size_t>(length, kVoiceBufferBytes);
        any |= has[slot];
    }
    if (!any)
        return false;
    // Slots without a packet keep empty spans in the mix.
    std::array<std::span<const uint8_t>, kSlots> sources;
    std::array<std::vector<uint8_t>, kSlots> pcm;
    std::size_t longest = 0;
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!has[slot])
            continue;
        // The whole packet: a byte less would silence its last frame.
        pcm[slot].resize(kVoiceBufferBytes);
        const std::size_t n = codec_.DecodeToPcm(slot, std::span<const uint8_t>(peer_[slot].data(), received[slot]), pcm[slot]);
        sources[slot] = std::span<const uint8_t>(pcm[slot].data(), n);
        longest = std::max(longest, n);
    }
    outputLength_ = longest;
    mixSources(bits(), output_.data(), outputLength_, sources);
    return true;
}

// Mixes from source.position into output_ between offset and outputLength_. Example with
// outputLength_ 640, a looping 500-byte effect at position 300: 200 bytes are mixed, the end is
// reached and position goes back to 0. Since offset 200 < 640 the loop runs again and mixes 440
// more. Position then stands at 440, so false is returned.
bool WaveformPlay::mixSource(Source& source, std::size_t offset, bool recording)
{
    for (;;) {
        if (offset < outputLength_ && source.position < source.pcm.size()) {
            const std::size_t n = std::min(outputLength_ - offset, source.pcm.size() - source.position);
            mixInto(bits(), output_.data() + offset, source.pcm.data() + source.position, n);
            source.position += n;
            offset += n;
        }
        if (source.position < source.pcm.size())
            return false;
        // At the end of what is held: the next chunk of a recording, the start again of a loop
        // (within the same buffer), or the end.
        if (recording) {
            source.pcm.clear();
            source.position = 0;
            // A fresh chunk continues the mix. If the buffer is already full, nothing is mixed and
            // the position check returns false.
            if (reader_.ReadNextChunk(source.pcm) && !source.pcm.empty())
                continue;
        } else if (source.loop && !source.pcm.empty()) {
            source.position = 0;
            if (offset < outputLength_)
                continue;
            // The buffer is full, so the loop restart shows at the start of the next cycle.
            return false;
        }
        source.playing = false;
        source.position = 0;
        // The effect is reset entirely, but the recording keeps its state so that it can be
        // rewound or played again.
        if (!recording)
            source = Source{};
        return true;
    }
}

void WaveformPlay::feedbackAndRecord()
{
    bool any = false;
    for (const auto& f : recorderFlags_)
        any |= f != 0;
    if (!any)
        return;
    std::vector<uint8_t> packet(kVoiceBufferBytes);
    int length = 0;
    std::size_t feedbackLength = 0;
    // Silence is 0x80 for 8-bit unsigned samples and 0 for 16-bit.
    std::fill(feedback_.begin(), feedback_.end(), bits() == 8 ? 0x80 : 0);
    if (module_.kernel.feedback && module_.kernel.feedback(packet.data(), &length) && length > 0) {
        const auto n = std::min<std::size_t>(std::size_t(length), kVoiceBufferBytes);
        feedbackLength = codec_.DecodeToPcm(VoiceCodec::kFeedbackDecoder, std::span<const uint8_t>(packet.data(), n), feedback_);
        // The recorded length covers the longer of the two: a feedback of 320 bytes over a mix of
        // 640 records 640.
        const std::size_t mixed = std::max(feedbackLength, outputLength_);
        mixInto(bits(), feedback_.data(), output_.data(), outputLength_);
        feedbackLength = mixed;
    } else {
        // A whole device buffer is copied. Past outputLength_ it holds the silence Cycle filled
        // in, so that tail records as silence.
        feedbackLength = std::size_t(device_.bufferBytes());
        std::memcpy(feedback_.data(), output_.data(), feedbackLength);
    }
    for (int slot = 0; slot < kSlots; ++slot)
        if (recorderFlags_[slot])
            recorders_.Append(slot, feedback_.data(), feedbackLength);
}

// Order matters. The buffer is silenced, peer voice is gathered only while playing_, and the
// sources are mixed and lastOutput_ copied under the lock. The file-played notice goes out after
// the lock is released. While blocked_, the mix is not queued; blocked_ clears on the first cycle
// in which PositionChanged returns false, and that cycle still returns false.
bool WaveformPlay::Cycle()
{
    const uint8_t silence = bits() == 8 ? 0x80 : 0;
    std::fill(output_.begin(), output_.end(), silence);
    outputLength_ = 0;
    // Short-circuit: the kernel is not asked for packets unless playback is open.
    bool filled = playing_ && gather();
    bool wrote = filled;
    int tag = kTagPlayed;
    bool recordingEnded = false;
    bool sourcesPlaying = false;
    {
        std::lock_guard lock(sourcesMutex_);
        sourcesPlaying = effect_.playing || recording_.playing;
        if (sourcesPlaying) {
            if (!filled) {
                // With no peer voice, a source alone still fills a full device buffer.
                outputLength_ = std::size_t(device_.bufferBytes());
                filled = true;
            }
            if (effect_.playing)
                mixSource(effect_, 0, false);
            if (recording_.playing)
                recordingEnded = mixSource(recording_, 0, true);
            // The tag depends on whether either source still plays after this cycle's mix.
            tag = recording_.playing || effect_.playing ? 5 : 6;
            wrote = true;
        }
        // Length 0 when nothing was mixed, as lastOutput's callers expect.
        lastOutput_.assign(output_.begin(), output_.begin() + std::ptrdiff_t(filled ? outputLength_ : 0));
    }
    if (recordingEnded)
        module_.PostHub(WM_HUB_AUDIO_FILE_PLAYED, 0, 0);
    if (playing_)
        feedbackAndRecord();
    if (blocked_) {
        if (!device_.PositionChanged())
            blocked_ = false;
        return false;
    }
    if ((playing_ || sourcesPlaying) && filled) {
        if (device_.Queue(output_.data(), outputLength_, tag))
            wrote = true;
        else
            blocked_ = true;
    }
    // device_.Write runs only when module_.writeSwitch is set, and only then does the cycle return
    // true.
    if (wrote && module_.writeSwitch) {
        device_.Write();
        return true;
    }
    return false;
}

std::vector<uint8_t> WaveformPlay::lastOutput() const
{
    std::lock_guard lock(sourcesMutex_);
    // A copy is returned under the lock so the caller never reads while the loop writes.
    return lastOutput_;
}

void WaveformPlay::wakeLoop()
{
    // Taking the lock orders this against the loop's look at its work: a change made before
    // it is seen by the look, or the loop is already waiting and gets the notice.
    { std::lock_guard lock(waitMutex_); }
    wake_.notify_all();
}

bool WaveformPlay::hasWork()
{
    // blocked_ counts as work so that the loop keeps cycling until the device's position lets it
    // clear.
    if (playing_ || blocked_)
        return true;
    std::lock_guard lock(sourcesMutex_);
    return effect_.playing || recording_.playing;
}

int WaveformPlay::cycles() const { return cycles_; }

void WaveformPlay::run()
{
    using Steady = std::chrono::steady_clock;
    // Periods under 10 ms are raised to 10.
    const auto period = std::chrono::milliseconds(std::max(device_.period(), 10));
    auto next = Steady::now();
    std::unique_lock lock(waitMutex_);
    while (!stop_) {
        // Cycle runs without waitMutex_, so wakeLoop and RequestStop are never held up by a cycle.
        lock.unlock();
        Cycle();
        ++cycles_;
        lock.lock();
        // While nothing plays the cycle would take nothing, mix nothing and write nothing: the
        // loop sleeps until playback opens, a sound starts or the loop is stopped, instead of
        // waking every period for nothing.
        if (!hasWork()) {
            wake_.wait(lock, [this] { return stop_.load() || hasWork(); });
            // After a sleep the beat restarts from now, not from the old deadline.
            next = Steady::now();
            continue;
        }
        next += period;
        const auto now = Steady::now();
        // After a stall the loop starts a new beat instead of writing a burst to catch up.
        if (next + period < now)
            next = now;
        // Only stop_ ends this wait early. A wakeLoop notify during a timed wait finds the
        // predicate false and keeps waiting until next.
        wake_.wait_until(lock, next, [this] { return stop_.load(); });
    }
}

} // namespace kvo::voice
