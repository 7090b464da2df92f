/*
 * Builds recording file paths, writes the 18-byte format header at the start of a file, and splits
 * a byte buffer into whole voice packets, each sized by wholeVoicePacketBytes.
 */
#include "bva_file.h"

#include "voice_packet.h"

namespace kvo::voice {

std::optional<std::string> recordingPath(std::string_view base)
{
    // The +1 keeps room for the terminator. Example: a 255-byte base gives 259 bytes plus
    // terminator, which fits in 260; a 256-byte base does not.
    if (base.size() + kBvaExtension.size() + 1 > kRecordingPathBytes)
        return std::nullopt;
    std::string path(base);
    path += kBvaExtension;
    return path;
}

bool writeBvaHeader(std::FILE* file, const WaveFormat& format)
{
    // Readers of the files rely on the extra-size field being 18, whatever the device reported.
    WaveFormat written = format;
    written.extraSize = kBvaHeaderExtraSize;
    uint8_t header[kBvaHeaderBytes];
    encodeWaveFormat(written, header);
    // Seeking to offset 0 first means the header is written over the start of the file whatever
    // the current position.
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

std::size_t forEachBvaPacket(std::span<const uint8_t> bytes, const std::function<void(std::span<const uint8_t>)>& onPacket)
{
    std::size_t used = 0;
    // Each pass measures the next packet from the unused remainder and stops as soon as no whole
    // packet can be measured there.
    while (const auto size = wholeVoicePacketBytes(bytes.subspan(used))) {
        onPacket(bytes.subspan(used, *size));
        used += *size;
    }
    return used;
}

} // namespace kvo::voice
