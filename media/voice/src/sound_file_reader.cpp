/*
 * Decodes voice recordings a chunk at a time and loads WAV files whole, turning both into PCM for
 * the speaker. After OpenRecording, each ReadNextChunk reads from position_, which starts just
 * past the 18-byte header. It hands the bytes to DecodePackets, which runs each whole packet
 * through the codec's recording decoder, and advances by the bytes those packets took; at the end
 * it rewinds. OpenWave validates a file and keeps its bytes for the next ReadWave, which converts
 * them once.
 */
#include "sound_file_reader.h"

#include "bva_file.h"
#include "kvo/debug.h"
#include "kvo/wave_file.h"
#include "voice_codec.h"

#include <array>

namespace kvo::voice {
namespace {
// Room for the PCM of the largest packet in any speaker format.
constexpr std::size_t kWorkBufferBytes = 12288;
} // namespace

SoundFileReader::SoundFileReader(VoiceCodec& codec) : codec_(codec) {}

SoundFileReader::~SoundFileReader() { CloseRecording(); }

std::size_t SoundFileReader::DecodePackets(VoiceCodec& codec, std::span<const uint8_t> bytes, std::vector<uint8_t>& pcm)
{
    std::array<uint8_t, kWorkBufferBytes> work;
    return forEachBvaPacket(bytes, [&](std::span<const uint8_t> packet) {
        const std::size_t n = codec.DecodeToPcm(VoiceCodec::kRecordingDecoder, packet, work);
        pcm.insert(pcm.end(), work.begin(), work.begin() + std::ptrdiff_t(n));
    });
}

bool SoundFileReader::OpenRecording(const std::string& path, std::vector<uint8_t>& pcm)
{
    position_ = kHeader;
    CloseRecording();
    recording_ = std::fopen(path.c_str(), "rb");
    if (!recording_)
        return false;
    // Seeking to the end measures the file; a file of the header alone or less, or a failed ftell,
    // is refused.
    if (std::fseek(recording_, 0, SEEK_END) != 0 || std::ftell(recording_) <= long(kHeader)) {
        CloseRecording();
        return false;
    }
    length_ = uint64_t(std::ftell(recording_));
    // Opening succeeds even when the first chunk decodes nothing.
    readChunk(pcm);
    return true;
}

bool SoundFileReader::ReadNextChunk(std::vector<uint8_t>& pcm)
{
    if (!recording_)
        return false;
    if (position_ >= length_) {
        position_ = kHeader;
        return false;
    }
    readChunk(pcm);
    return true;
}

bool SoundFileReader::readChunk(std::vector<uint8_t>& pcm)
{
    // For example, a 5000-byte file reads bytes 18..3337 first, then at most what remains.
    const uint32_t want = uint32_t(std::min<uint64_t>(length_ - position_, kChunkLimit));
    std::vector<uint8_t> bytes(want);
    if (std::fseek(recording_, long(position_), SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, want, recording_) != want) {
        // A failed read jumps to the end, so the next ReadNextChunk reports the end and rewinds.
        position_ = uint32_t(length_);
        return false;
    }
    // Only whole packets count in used, so a packet split at the chunk limit is read again from
    // its start by the next chunk.
    const std::size_t used = DecodePackets(codec_, bytes, pcm);
    // A packet that could not be sized ends the readable part of the file, and so does a last
    // packet cut short: nothing past it is decoded.
    if (used == 0 || (want < kChunkLimit && used < want))
        position_ = uint32_t(length_);
    else
        position_ += uint32_t(used);
    return used > 0;
}

void SoundFileReader::CloseRecording()
{
    position_ = kHeader;
    if (recording_)
        std::fclose(recording_);
    recording_ = nullptr;
    length_ = 0;
}

int SoundFileReader::OpenWave(const std::string& path)
{
    wave_.clear();
    auto bytes = readWholeFile(path);
    if (!bytes)
        return kSoundFileFailed;
    std::string reason;
    if (!parseWaveFile(*bytes, &reason)) {
        debugOutput("sound file %s: %s", path.c_str(), reason.c_str());
        return kSoundFileFailed;
    }
    wave_ = std::move(*bytes);
    return 0;
}

int SoundFileReader::ReadWave(const WaveFormat& deviceFormat, std::vector<uint8_t>& pcm)
{
    const std::vector<uint8_t> bytes = std::move(wave_);
    // A moved-from vector is valid but unspecified, so it is emptied explicitly; each OpenWave
    // thus serves one ReadWave.
    wave_.clear();
    if (bytes.empty())
        return kSoundFileFailed;
    return DecodeWave(bytes, deviceFormat, pcm);
}

int SoundFileReader::DecodeWave(std::span<const uint8_t> bytes, const WaveFormat& deviceFormat, std::vector<uint8_t>& pcm)
{
    const auto view = parseWaveFile(bytes);
    if (!view)
        return kSoundFileFailed;
    if (view->format.samePcm(deviceFormat)) {
        // Whole blocks only: 1001 bytes at blockAlign 2 keep 1000; a zero blockAlign keeps none
        // and so fails below.
        const std::size_t whole = deviceFormat.blockAlign ? view->data.size() - view->data.size() % deviceFormat.blockAlign : 0;
        pcm.assign(view->data.begin(), view->data.begin() + std::ptrdiff_t(whole));
    } else {
        auto converted = convertPcm(view->format, view->data, deviceFormat);
        if (!converted)
            return kSoundFileFailed;
        pcm = std::move(*converted);
    }
    return pcm.empty() ? kSoundFileFailed : 0;
}

} // namespace kvo::voice
