#pragma once
// Standard MIDI files built byte by byte for the tests.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kvo::midi::test {

using Bytes = std::vector<uint8_t>;

inline void appendVarLen(Bytes& out, uint32_t v)
{
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v);
    while (n--)
        out.push_back(uint8_t(groups[n] | (n ? 0x80 : 0)));
}

inline void appendBe32(Bytes& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(uint8_t(v >> s));
}

// One track's events: delta then the event's bytes as written in the file.
struct Track {
    Bytes bytes;
    Track& event(uint32_t delta, std::initializer_list<uint8_t> data)
    {
        appendVarLen(bytes, delta);
        bytes.insert(bytes.end(), data);
        return *this;
    }
    Track& tempo(uint32_t delta, uint32_t us)
    {
        return event(delta, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)});
    }
    Track& sysex(uint32_t delta, const Bytes& body) // body without the F0, ending with F7
    {
        appendVarLen(bytes, delta);
        bytes.push_back(0xF0);
        appendVarLen(bytes, uint32_t(body.size()));
        bytes.insert(bytes.end(), body.begin(), body.end());
        return *this;
    }
    Track& end(uint32_t delta = 0) { return event(delta, {0xFF, 0x2F, 0x00}); }
};

inline Bytes smfFile(uint16_t format, uint16_t division, const std::vector<Track>& tracks, int declaredTracks = -1)
{
    Bytes out = {'M', 'T', 'h', 'd', 0, 0, 0, 6};
    const uint16_t count = uint16_t(declaredTracks < 0 ? int(tracks.size()) : declaredTracks);
    for (uint16_t v : {format, count, division}) {
        out.push_back(uint8_t(v >> 8));
        out.push_back(uint8_t(v));
    }
    for (const Track& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBe32(out, uint32_t(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

// The shape of a hostile song: chunks tracks of one short note each (20 bytes a chunk), the
// header declaring at most the 65535 a 16-bit count holds.
inline Bytes manyTracksSong(int chunks)
{
    Track t;
    t.event(0, {0x90, 60, 64}).event(10, {0x80, 60, 0}).end();
    Bytes out = smfFile(1, 96, {}, chunks > 0xFFFF ? 0xFFFF : chunks);
    out.reserve(out.size() + std::size_t(chunks) * (8 + t.bytes.size()));
    for (int i = 0; i < chunks; ++i) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        appendBe32(out, uint32_t(t.bytes.size()));
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
    }
    return out;
}

// The MIDI data wrapped in a RIFF "RMID" file, after a chunk of another kind.
inline Bytes rmidFile(const Bytes& smf)
{
    auto le32 = [](Bytes& o, uint32_t v) {
        for (int s = 0; s < 32; s += 8)
            o.push_back(uint8_t(v >> s));
    };
    Bytes body = {'R', 'M', 'I', 'D', 'I', 'N', 'F', 'O'};
    le32(body, 3);
    body.insert(body.end(), {1, 2, 3, 0}); // odd size, padded
    body.insert(body.end(), {'d', 'a', 't', 'a'});
    le32(body, uint32_t(smf.size()));
    body.insert(body.end(), smf.begin(), smf.end());
    Bytes out = {'R', 'I', 'F', 'F'};
    le32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A song of notes at 120 beats per minute (division 480): one note every beat on channel 0 for
// the given number of beats, after a program change.
inline Bytes beatSong(int beats, uint32_t tempo = 500000)
{
    Track t;
    t.tempo(0, tempo).event(0, {0xC0, 5});
    for (int i = 0; i < beats; ++i) {
        t.event(0, {0x90, uint8_t(60 + i % 12), 100});
        t.event(240, {0x80, uint8_t(60 + i % 12), 0});
        t.event(240, {0xB0, 7, 100}); // a controller on each beat's off-beat... and the next on
    }
    t.end();
    return smfFile(0, 480, {t});
}

} // namespace kvo::midi::test
