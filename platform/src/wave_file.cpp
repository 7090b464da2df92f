/*
 * Reads and writes RIFF WAVE data in memory: it encodes and decodes format records in their
 * little-endian layout, parses the format and data chunks, builds a 44-byte header for plain PCM,
 * and reads whole files. parseWaveFile returns spans into the caller's bytes, so the view is valid
 * only while those bytes exist.
 */
#include "kvo/wave_file.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kvo {
namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v)
{
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}

// This returns nullopt so callers can return it directly; error may be null.
std::nullopt_t fail(std::string* error, const char* reason)
{
    if (error)
        *error = reason;
    return std::nullopt;
}

} // namespace

WaveFormat pcmWaveFormat(uint32_t samplesPerSec, uint16_t bitsPerSample, uint16_t channels, uint16_t extraSize)
{
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_PCM;
    f.channels = channels;
    f.samplesPerSec = samplesPerSec;
    // For example, 16-bit stereo at 44100 Hz gives blockAlign 4 and avgBytesPerSec 176400.
    f.blockAlign = uint16_t(channels * bitsPerSample / 8);
    f.avgBytesPerSec = samplesPerSec * f.blockAlign;
    f.bitsPerSample = bitsPerSample;
    f.extraSize = extraSize;
    return f;
}

bool isPlainPcm(const WaveFormat& f)
{
    // blockAlign must match the channels and bits exactly, and the rate must lie between 1000 and
    // 192000.
    return f.formatTag == WAVE_FORMAT_PCM && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) && f.blockAlign == f.channels * f.bitsPerSample / 8 &&
           f.samplesPerSec >= 1000 && f.samplesPerSec <= 192000;
}

void encodeWaveFormat(const WaveFormat& f, std::span<uint8_t, kWaveFormatBytes> out)
{
    uint8_t* p = out.data();
    put16(p, f.formatTag);
    put16(p + 2, f.channels);
    put32(p + 4, f.samplesPerSec);
    put32(p + 8, f.avgBytesPerSec);
    put16(p + 12, f.blockAlign);
    put16(p + 14, f.bitsPerSample);
    put16(p + 16, f.extraSize);
}

WaveFormat decodeWaveFormat(std::span<const uint8_t, kWaveFormatBytes> in)
{
    const uint8_t* p = in.data();
    WaveFormat f;
    f.formatTag = le16(p);
    f.channels = le16(p + 2);
    f.samplesPerSec = le32(p + 4);
    f.avgBytesPerSec = le32(p + 8);
    f.blockAlign = le16(p + 12);
    f.bitsPerSample = le16(p + 14);
    f.extraSize = le16(p + 16);
    return f;
}

std::optional<WaveFileView> parseWaveFile(std::span<const uint8_t> bytes, std::string* error)
{
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return fail(error, "not a RIFF/WAVE file");
    // The RIFF size is not trusted: chunks are looked for up to the end of the bytes present.
    bool haveFormat = false;
    bool haveData = false;
    WaveFileView result;
    std::size_t pos = 12;
    // The walk stops once both chunks are found or fewer than 8 bytes remain for a chunk header;
    // the first chunk of each kind wins.
    while (bytes.size() - pos >= 8 && !(haveFormat && haveData)) {
        const uint8_t* head = bytes.data() + pos;
        const uint32_t size = le32(head + 4);
        const std::size_t bodyStart = pos + 8;
        // A chunk that runs past the end is cut to the bytes present, so a truncated data chunk
        // still yields what is there.
        const std::size_t present = std::min<std::size_t>(size, bytes.size() - bodyStart);
        const std::span<const uint8_t> body = bytes.subspan(bodyStart, present);
        if (!haveFormat && std::memcmp(head, "fmt ", 4) == 0) {
            if (size < 16 || body.size() < 16)
                return fail(error, "format chunk too short");
            WaveFormat f;
            f.formatTag = le16(body.data());
            f.channels = le16(body.data() + 2);
            f.samplesPerSec = le32(body.data() + 4);
            f.avgBytesPerSec = le32(body.data() + 8);
            f.blockAlign = le16(body.data() + 12);
            f.bitsPerSample = le16(body.data() + 14);
            // For plain PCM any extension is ignored; other tags must carry the size field and
            // that many extra bytes inside the chunk.
            if (f.formatTag != WAVE_FORMAT_PCM) {
                if (body.size() < 18)
                    return fail(error, "format extra size missing");
                f.extraSize = le16(body.data() + 16);
                if (body.size() - 18 < f.extraSize)
                    return fail(error, "format extra bytes past the chunk");
                result.extra = body.subspan(18, f.extraSize);
            }
            result.format = f;
            haveFormat = true;
        } else if (!haveData && std::memcmp(head, "data", 4) == 0) {
            result.data = body;
            haveData = true;
        }
        // A chunk that claims more than is left ends the walk, because nothing can follow it.
        if (size > bytes.size() - bodyStart)
            break;
        // Chunks are padded to an even length: a 5-byte chunk at offset 12 moves pos to 12 + 8 + 5
        // + 1 = 26.
        pos = bodyStart + size + (size & 1);
        if (pos > bytes.size())
            break;
    }
    if (!haveFormat)
        return fail(error, "no format chunk");
    if (!haveData)
        return fail(error, "no data chunk");
    return result;
}

std::vector<uint8_t> waveFileHeader(const WaveFormat& format, uint32_t dataBytes)
{
    std::vector<uint8_t> h(44);
    std::memcpy(h.data(), "RIFF", 4);
    // The RIFF size counts everything after its own 8 bytes, which is 36 header bytes plus the
    // data.
    put32(h.data() + 4, 36 + dataBytes);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    // The format chunk is written as 16 bytes, so the extra-size field of the encoded record is
    // left out.
    put32(h.data() + 16, 16);
    uint8_t fmt[kWaveFormatBytes];
    encodeWaveFormat(format, fmt);
    std::memcpy(h.data() + 20, fmt, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put32(h.data() + 40, dataBytes);
    return h;
}

std::optional<std::vector<uint8_t>> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    // The whole file is read to its end, and in.bad tells a read error apart from a normal end of
    // file.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace kvo
