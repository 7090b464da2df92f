#pragma once
// SoundFileReader: the sources of sound that the playback thread mixes besides the peers. A voice
// recording (.bva) is decoded a chunk at a time (at most 3320 bytes of whole packets) with the
// recording decoder into speaker PCM; a WAV file is read whole and converted to the speaker's
// format.
//
// Threads: one at a time (the playback thread, which guards it together with its file state).
#include "kvo/wave_format.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace kvo::voice {

class VoiceCodec;

// The failure code of the WAV operations.
inline constexpr int kSoundFileFailed = int(0x80004005u);

class SoundFileReader {
public:
    static constexpr uint32_t kChunkLimit = 3320;

    explicit SoundFileReader(VoiceCodec& codec);
    ~SoundFileReader();
    SoundFileReader(const SoundFileReader&) = delete;
    SoundFileReader& operator=(const SoundFileReader&) = delete;

    // Opens a recording and appends the PCM of its first chunk; false when it cannot be opened
    // or holds no more than its header.
    bool OpenRecording(const std::string& path, std::vector<uint8_t>& pcm);
    // Appends the PCM of the next chunk; false, rewound to the first packet, at the end.
    bool ReadNextChunk(std::vector<uint8_t>& pcm);
    void CloseRecording();
    void Rewind() { position_ = kHeader; }
    uint32_t position() const { return position_; }

    // 0 or kSoundFileFailed: the file must be RIFF/WAVE with a format and a data chunk.
    int OpenWave(const std::string& path);
    // The data of the WAV opened last, in the device's format; 0 or kSoundFileFailed (also for
    // a file without sound, which would give the mixer nothing to loop over).
    int ReadWave(const WaveFormat& deviceFormat, std::vector<uint8_t>& pcm);
    // Both steps over a WAV file held in bytes.
    static int DecodeWave(std::span<const uint8_t> bytes, const WaveFormat& deviceFormat, std::vector<uint8_t>& pcm);

    // Appends the PCM of the whole packets at the start of bytes; returns the bytes they took.
    static std::size_t DecodePackets(VoiceCodec& codec, std::span<const uint8_t> bytes, std::vector<uint8_t>& pcm);

private:
    static constexpr uint32_t kHeader = 18;

    bool readChunk(std::vector<uint8_t>& pcm);

    VoiceCodec& codec_;
    std::FILE* recording_ = nullptr;
    uint64_t length_ = 0;
    uint32_t position_ = kHeader;
    std::vector<uint8_t> wave_; // the WAV file opened last
};

} // namespace kvo::voice
