#pragma once
// WaveformPlay: the voice library's playback thread. Once per buffer period it takes the voice
// each of the nine peer slots has queued in the peer kernel, decodes it, mixes it with
// saturation, adds a sound effect and a voice recording being played, hands the mix to the
// speaker and, while conversations are recorded, appends the mix with the own voice to their
// files. The loop is paced on the monotonic clock with a condition variable.
//
// Threads: the loop (or a test calling Cycle) owns the peer, output and feedback buffers; the
// operations are called on the manager window's thread. The sound sources are under one lock,
// which no call out to the kernel or the hub is made under.
#include "sound_file_reader.h"
#include "voice_packet.h"
#include "voice_recorder.h"
#include "wave_devices.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvo::voice {

class VoiceModule;

class WaveformPlay {
public:
    WaveformPlay(VoiceModule& module, VoiceCodec& codec, WaveSystem& system, const Clock& clock = systemClock());
    ~WaveformPlay();
    WaveformPlay(const WaveformPlay&) = delete;
    WaveformPlay& operator=(const WaveformPlay&) = delete;

    // Opens the speaker and, when runLoop, starts the loop; false (the device's error text in the
    // module's last error) when the speaker did not open.
    bool Start(bool runLoop = true);
    // Ends the loop and closes playback and the speaker.
    void RequestStop();
    bool ready() const { return ready_; }

    void OpenPlayback();
    void ClosePlayback();
    bool playing() const { return playing_; }
    // A sound effect: a WAV file converted to the speaker's format, mixed until its end (or for
    // ever with loop). Its end posts nothing. False when the file cannot be played.
    bool PlaySoundFile(const std::string& path, bool loop);
    bool StopSoundFile();
    // The conversation with a peer slot into path; false (and nothing written) when the file
    // could not be made or the slot is outside 0..8.
    bool StartSlotRecording(int slot, const std::string& path);
    void StopSlotRecording(int slot);
    // Voice recordings played back; their end posts WM_HUB_AUDIO_FILE_PLAYED once.
    bool OpenRecording(const std::string& path);
    void CloseRecording();
    void PlayRecording();
    void PauseRecording();
    void StopRecording();
    void SetRecordingOffset(int bytes);
    void SetPaused(bool paused) { device_.SetPaused(paused); }

    // One cycle of the loop. Returns whether a buffer was written to the speaker.
    bool Cycle();
    // The mix of the last cycle (its length 0 when nothing was mixed).
    std::vector<uint8_t> lastOutput() const;
    WaveOutDevice& device() { return device_; }
    // Cycles the loop has run (the loop sleeps, and this stands, while nothing plays).
    int cycles() const;

private:
    struct Source {
        std::vector<uint8_t> pcm;
        std::size_t position = 0;
        bool playing = false;
        bool loop = false;
    };

    void run();
    void wakeLoop();
    // Whether a cycle now could take, mix or write anything.
    bool hasWork();
    bool gather();
    void clearPlaybackState();
    // Adds the source from offset; true when it ended in this cycle.
    bool mixSource(Source& source, std::size_t offset, bool recording);
    void feedbackAndRecord();
    int bits() const { return device_.format().bitsPerSample == 8 ? 8 : 16; }

    VoiceModule& module_;
    VoiceCodec& codec_;
    WaveOutDevice device_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::thread thread_;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    std::atomic<int> cycles_{0};

    // Loop only.
    std::array<std::vector<uint8_t>, 9> peer_;
    std::vector<uint8_t> output_;
    std::size_t outputLength_ = 0;
    std::vector<uint8_t> feedback_;
    bool blocked_ = false;

    mutable std::mutex sourcesMutex_;
    Source effect_;    // under sourcesMutex_
    Source recording_; // under sourcesMutex_
    bool recordingOpen_ = false;
    SoundFileReader reader_; // under sourcesMutex_
    std::vector<uint8_t> lastOutput_; // under sourcesMutex_

    VoiceRecorderSet recorders_;
    std::array<std::atomic<int>, 9> recorderFlags_{};
    // The last private flag seen per slot: the loop and the close of playback both look.
    std::array<std::atomic<int>, 9> private_{};
};

} // namespace kvo::voice
