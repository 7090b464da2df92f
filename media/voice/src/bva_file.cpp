#include "bva_file.h"

#include "voice_packet.h"

namespace kvo::voice {

std::optional<std::string> recordingPath(std::string_view base)
{
    if (base.size() + kBvaExtension.size() + 1 > kRecordingPathBytes)
        return std::nullopt;
    std::string path(base);
    path += kBvaExtension;
    return path;
}

bool writeBvaHeader(std::FILE* file, const WaveFormat& format)
{
    uint8_t header[kBvaHeaderBytes];
    encodeWaveFormat(format, header);
    return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

std::size_t forEachBvaPacket(std::span<const uint8_t> bytes, const std::function<void(std::span<const uint8_t>)>& onPacket)
{
    std::size_t used = 0;
    while (const auto size = wholeVoicePacketBytes(bytes.subspan(used))) {
        onPacket(bytes.subspan(used, *size));
        used += *size;
    }
    return used;
}

} // namespace kvo::voice
