/*
 * Reads a standard MIDI file into memory (a whole "MThd" file, or the "data" chunk of a RIFF
 * "RMID" file), checks the header and track chunks, and walks every event once at open to build
 * the tempo map and the song length. Events of all tracks are merged through a heap that holds
 * each track's next delta, ordered by absolute tick and then track; takeEvent decodes the event on
 * top and advanceTop puts that track's next one in its place. smfReadEvents turns merged events
 * into 12-byte stream events, carries the delta of dropped events on, and splits long messages
 * across buffers through pending_. smfSeek rewinds and replays the events before a tick only to
 * collect tempo, programs and controllers. An invalid event keeps every later read failing until
 * rewind.
 */
#include "smf_file.h"

#include "kvo/debug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace kvo::midi {
namespace {

// Big-endian readers for SMF header and chunk fields; le32 reads RIFF sizes, which are
// little-endian.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A variable-length quantity of at most four 7-bit groups within the bytes left.
bool readVarLen(const uint8_t* p, uint32_t left, uint32_t& value, uint32_t& used)
{
    value = 0;
    // Each byte adds its low 7 bits, and a set high bit means another byte follows: 0x81 0x00
    // gives 1 << 7 | 0 = 128 with used 2. False when four bytes, or the bytes left, pass without a
    // byte whose high bit is clear, so a value never exceeds 28 bits.
    for (used = 0; used < 4 && used < left;) {
        const uint8_t b = p[used++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

// The "data" chunk of a RIFF "RMID" file; the whole file when it is not one. False when a
// RIFF "RMID" file has no data chunk within its bytes.
bool findMidiImage(const std::vector<uint8_t>& file, std::size_t& offset, std::size_t& length)
{
    offset = 0;
    length = file.size();
    // Anything that is not RIFF with form type RMID is taken whole, and its header checks are left
    // to parse.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "RMID", 4) != 0)
        return true;
    // The RIFF size counts from byte 8; clipping it to the file keeps a declared size larger than
    // the bytes read from leading past them.
    std::size_t end = std::min<std::size_t>(file.size(), 8 + std::size_t(le32(file.data() + 4)));
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::size_t size = le32(file.data() + at + 4);
        if (size > end - at - 8)
            return false;
        if (std::memcmp(file.data() + at, "data", 4) == 0) {
            offset = at + 8;
            length = size;
            return true;
        }
        // Chunks are padded to an even length: a 5-byte chunk at 12 puts the next header at 12 + 8
        // + 5 + 1 = 26.
        at += 8 + size + (size & 1);
    }
    return false;
}

} // namespace

uint32_t clampTempo(uint64_t t)
{
    // Holds a tempo taken from the file within kMinTempo and kMaxTempo.
    return uint32_t(std::clamp<uint64_t>(t, kMinTempo, kMaxTempo));
}

int SmfFile::open(const std::string& path, std::unique_ptr<SmfFile>& out)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return SMF_OPEN_FAILED;
    // Too large a song, or a header that declares more tracks than are read, is refused before
    // the rest of the file is read.
    long size = -1;
    // A failed seek or ftell leaves size at -1, which tooLarge refuses.
    if (std::fseek(f, 0, SEEK_END) == 0)
        size = std::ftell(f);
    uint8_t head[12];
    const bool tooLarge = size < 0 || std::size_t(size) > kMaxSongBytes;
    // The 12 header bytes are peeked only to refuse too many tracks early; a short read or a start
    // other than MThd (such as RIFF) is not refused here and is left to parse.
    const bool tooManyTracks = !tooLarge && std::fseek(f, 0, SEEK_SET) == 0 &&
                               std::fread(head, 1, sizeof head, f) == sizeof head &&
                               std::memcmp(head, "MThd", 4) == 0 && be16(head + 10) > kMaxSongTracks;
    // The last seek returns to the start for the full read, and its failure refuses the file too.
    if (tooLarge || tooManyTracks || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return SMF_INVALID_FILE;
    }
    std::vector<uint8_t> bytes;
    int result = SMF_SUCCESS;
    try {
        bytes.resize(std::size_t(size));
        // A short read means the file shrank since its size was measured; a byte after that size
        // means it grew.
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fgetc(f) != EOF)
            result = SMF_INVALID_FILE; // changed while it was read
    } catch (const std::bad_alloc&) {
        result = SMF_NO_MEMORY;
    }
    std::fclose(f);
    if (result != SMF_SUCCESS)
        return result;
    return openImage(std::move(bytes), out);
}

int SmfFile::openImage(std::vector<uint8_t> fileBytes, std::unique_ptr<SmfFile>& out)
{
    // openImage is also called directly with bytes already in memory, so the size bound is checked
    // here as well.
    if (fileBytes.size() > kMaxSongBytes)
        return SMF_INVALID_FILE;
    std::size_t offset, length;
    if (!findMidiImage(fileBytes, offset, length))
        return SMF_INVALID_FILE;
    // nothrow new turns an allocation failure into SMF_NO_MEMORY rather than an exception.
    auto file = std::unique_ptr<SmfFile>(new (std::nothrow) SmfFile);
    if (!file)
        return SMF_NO_MEMORY;
    try {
        // A plain SMF keeps its bytes by move; an RMID copies out only its data chunk, so every
        // offset used later counts from the MThd start.
        if (offset == 0 && length == fileBytes.size())
            file->image_ = std::move(fileBytes);
        else
            file->image_.assign(fileBytes.begin() + long(offset), fileBytes.begin() + long(offset + length));
    } catch (const std::bad_alloc&) {
        return SMF_NO_MEMORY;
    }
    const int result = file->parse();
    // out is set only when parse succeeds, so a failed open never yields a half-parsed file.
    if (result == SMF_SUCCESS)
        out = std::move(file);
    return result;
}

int SmfFile::parse()
{
    const uint8_t* p = image_.data();
    const std::size_t size = image_.size();
    if (size < 8 || std::memcmp(p, "MThd", 4) != 0)
        return SMF_INVALID_FILE;
    const uint32_t headerLength = be32(p + 4);
    // A header length of at least 6 that fits in size - 8 also ensures the format, track count and
    // division bytes at 8 to 13 are present; extra header bytes are skipped because tracks start
    // at 8 + headerLength.
    if (headerLength < 6 || headerLength > size - 8)
        return SMF_INVALID_FILE;
    format_ = be16(p + 8);
    const uint16_t trackCount = be16(p + 10);
    const uint16_t division = be16(p + 12);
    // Checked again for images given to openImage and for RMID files, whose header open does not
    // peek at.
    if (trackCount > kMaxSongTracks)
        return SMF_INVALID_FILE;
    if (division & 0x8000) {
        // SMPTE time: frames per second (negative in the high byte) and ticks per frame. The
        // stream counts quarter notes, so one "quarter" is made one second of ticks.
        const int fps = -int(int8_t(division >> 8));
        const int ticksPerFrame = division & 0xFF;
        // Example: division 0xE728 has high byte -25, so fps 25 and 40 ticks per frame, giving
        // division_ 1000, which with one second a quarter is 1000 ticks a second.
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || ticksPerFrame == 0)
            return SMF_INVALID_FILE;
        // 29.97 is counted as 30 frames whose quarter lasts 1001000 us, so 30 frames take 1.001 s;
        // the product is at most 30 × 255 = 7650, which fits uint16.
        division_ = uint16_t((fps == 29 ? 30 : fps) * ticksPerFrame);
        fixedTempo_ = fps == 29 ? 1001000 : 1000000; // 29 stands for 29.97 frames per second
    } else {
        // A zero division would divide by zero in tickToUs and in the tempo map.
        if (division == 0)
            return SMF_INVALID_FILE;
        division_ = division;
    }
    std::size_t at = 8 + headerLength;
    for (uint16_t i = 0; i < trackCount; ++i) {
        // Track chunks must follow one another, one per declared track; bytes after the last are
        // ignored. size - at cannot wrap, since each length was checked against what is left, so
        // at never passes size.
        if (size - at < 8 || std::memcmp(p + at, "MTrk", 4) != 0)
            return SMF_INVALID_FILE;
        const uint32_t length = be32(p + at + 4);
        if (length > size - at - 8)
            return SMF_INVALID_FILE;
        Track track;
        track.offset = uint32_t(at + 8);
        track.length = length;
        tracks_.push_back(track);
        at += 8 + std::size_t(length);
    }

    // One walk over every event: the tempo map and the length.
    rewind();
    std::vector<std::pair<uint32_t, uint32_t>> tempi;
    SmfEvent event;
    int result;
    // UINT64_MAX never stops the walk early. Events come in non-decreasing tick order, so the last
    // tick seen is the song's length.
    while ((result = nextEvent(UINT64_MAX, event)) == SMF_SUCCESS) {
        lengthTicks_ = event.tick;
        if (event.status == 0xFF && event.metaType == 0x51) {
            // Exactly three bytes are required, in SMPTE files too, because tempoOf reads three.
            if (event.paramLength != 3)
                return SMF_INVALID_FILE;
            if (!fixedTempo_)
                tempi.emplace_back(event.tick, tempoOf(event));
        }
    }
    // Anything but a clean end, including a track that runs out before its end marker, makes the
    // file invalid.
    if (result != SMF_END_OF_FILE)
        return SMF_INVALID_FILE;
    const uint32_t startTempo = fixedTempo_ ? fixedTempo_ : kDefaultTempo;
    tempoMap_.push_back({0, 0, startTempo});
    for (const auto& [tick, tempo] : tempi) {
        TempoMapEntry& last = tempoMap_.back();
        // Several tempo events at one tick keep only the last one merged.
        if (last.tick == tick) {
            last.tempo = tempo;
            continue;
        }
        // Each entry's time builds on the previous one: with division 96 and 500000 us a quarter
        // from tick 0, a change at tick 192 lands at 192 × 500000 / 96 = 1000000 us.
        const int64_t us = last.us + int64_t(tick - last.tick) * last.tempo / division_;
        tempoMap_.push_back({tick, us, tempo});
    }
    // The walk moved every track to its end; rewinding leaves the file ready to play from tick 0.
    rewind();
    return SMF_SUCCESS;
}

uint32_t SmfFile::tempoOf(const SmfEvent& event) const
{
    // paramOffset counts from the image start; three big-endian bytes give microseconds per
    // quarter note, so 07 A1 20 gives 500000.
    const uint8_t* p = image_.data() + event.paramOffset;
    return clampTempo(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
}

uint32_t SmfFile::tempoAt(uint32_t tick) const
{
    uint32_t tempo = tempoMap_.empty() ? kDefaultTempo : tempoMap_.front().tempo;
    // The map is sorted by tick, so the last entry at or before tick wins.
    for (const TempoMapEntry& e : tempoMap_)
        if (e.tick <= tick)
            tempo = e.tempo;
    return tempo;
}

int64_t SmfFile::tickToUs(uint32_t tick) const
{
    const TempoMapEntry* in = nullptr;
    for (const TempoMapEntry& e : tempoMap_)
        if (e.tick <= tick)
            in = &e;
    // After a successful parse the map starts at tick 0, so this fallback serves only an empty
    // map.
    if (!in)
        return int64_t(tick) * kDefaultTempo / division_;
    // With the example map, tick 288 and the entry at 192 of 250000 us give 1000000 + 96 × 250000
    // / 96 = 1250000 us.
    return in->us + int64_t(tick - in->tick) * in->tempo / division_;
}

namespace {
// The heap's order: the entry that plays later sinks.
bool playsLater(const auto& a, const auto& b)
{
    // As the heap's less-than it puts the earliest tick on top and, on equal ticks, the lowest
    // track number.
    return a.tick != b.tick ? a.tick > b.tick : a.track > b.track;
}
} // namespace

void SmfFile::rewind()
{
    // Each track restarts at its first byte without running status, and its first delta is queued;
    // a track with no bytes or an unterminated first delta sets brokenTrack_, so the next
    // takeEvent fails.
    for (Track& t : tracks_) {
        t.pos = 0;
        t.lastTick = 0;
        t.runningStatus = 0;
        t.ended = false;
    }
    currentTick_ = 0;
    endOfFile_ = false;
    carriedDelta_ = 0;
    // A long message not yet written is dropped, so a seek or new play does not finish one from
    // elsewhere.
    pending_ = {};
    merge_.clear();
    brokenTrack_ = false;
    for (uint32_t i = 0; i < tracks_.size(); ++i)
        queueNextOf(i);
}

bool SmfFile::readNextOf(uint32_t track, NextOfTrack& next) const
{
    const Track& t = tracks_[track];
    uint32_t delta, used;
    // The delta is summed in 64 bits, so a tick past 32 bits is caught by takeEvent instead of
    // wrapping.
    if (t.pos >= t.length || !readVarLen(image_.data() + t.offset + t.pos, t.length - t.pos, delta, used))
        return false;
    // deltaBytes lets takeEvent step over the delta only when the event is taken; until then pos
    // still points at the delta.
    next = {uint64_t(t.lastTick) + delta, track, used};
    return true;
}

void SmfFile::queueNextOf(uint32_t track)
{
    NextOfTrack next;
    if (!readNextOf(track, next)) {
        brokenTrack_ = true;
        return;
    }
    merge_.push_back(next);
    std::push_heap(merge_.begin(), merge_.end(), playsLater<NextOfTrack, NextOfTrack>);
}

void SmfFile::advanceTop(bool trackEnded)
{
    // The track on top played its event: its next event takes its place (or it leaves the
    // merge) and sinks to where it belongs, in one pass.
    if (trackEnded || !readNextOf(merge_.front().track, merge_.front())) {
        brokenTrack_ = !trackEnded;
        merge_.front() = merge_.back();
        merge_.pop_back();
    }
    const std::size_t n = merge_.size();
    if (n == 0)
        return;
    const NextOfTrack moving = merge_.front();
    std::size_t at = 0;
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= n)
            break;
        // Of two children, the one that plays earlier is the one that may rise.
        if (child + 1 < n && playsLater(merge_[child], merge_[child + 1]))
            ++child;
        if (!playsLater(moving, merge_[child]))
            break;
        merge_[at] = merge_[child];
        at = child;
    }
    merge_[at] = moving;
}

int SmfFile::nextEvent(uint64_t stopTick, SmfEvent& event)
{
    const int r = takeEvent(stopTick, event);
    // takeEvent can fail after moving a track's position, so the failure is made sticky: every
    // later call fails until rewind.
    if (r == SMF_INVALID_FILE)
        brokenTrack_ = true; // the merge lost its place: the file stays invalid
    return r;
}

int SmfFile::takeEvent(uint64_t stopTick, SmfEvent& event)
{
    // End of file is checked before the stop tick and stays reported until rewind.
    if (endOfFile_)
        return SMF_END_OF_FILE;
    if (brokenTrack_)
        return SMF_INVALID_FILE;
    if (merge_.empty()) {
        endOfFile_ = true;
        return SMF_END_OF_FILE;
    }
    const NextOfTrack next = merge_.front();
    const uint64_t bestTick = next.tick;
    if (bestTick > UINT32_MAX)
        return SMF_INVALID_FILE;
    // Nothing is consumed: pos still points at the delta, so the same event comes back on a later
    // call with a higher stop tick.
    if (bestTick >= stopTick)
        return SMF_REACHED_TKMAX;

    Track& t = tracks_[next.track];
    t.pos += next.deltaBytes;
    uint32_t left = t.length - t.pos;
    // Three bytes let the channel branch below read a status and up to two data bytes without
    // further checks; the end marker FF 2F 00 is itself three bytes.
    if (left < 3)
        return SMF_INVALID_FILE;
    const uint8_t* p = image_.data() + t.offset + t.pos;
    event = SmfEvent{};
    event.tick = uint32_t(bestTick);
    // delta counts from the file's current tick across all tracks: track 0 at tick 10 then track 1
    // at tick 15 gives the second event delta 5.
    event.delta = event.tick - currentTick_;
    currentTick_ = event.tick;
    t.lastTick = event.tick;

    uint32_t used = 0;
    const uint8_t first = p[0];
    if (first < 0xF0) {
        if (first < 0x80) {
            // A data byte with no status to repeat, at a track's start or after a system or meta
            // event, is refused.
            if (!t.runningStatus)
                return SMF_INVALID_FILE;
            event.status = t.runningStatus;
        } else {
            event.status = first;
            t.runningStatus = first;
            used = 1;
        }
        // Program change (Cx) and channel pressure (Dx) carry one data byte, the other channel
        // messages two.
        const int dataBytes = (event.status & 0xF0) == 0xC0 || (event.status & 0xF0) == 0xD0 ? 1 : 2;
        event.data1 = p[used++];
        if (dataBytes == 2)
            event.data2 = p[used++];
    } else if (first == 0xF0 || first == 0xF7 || first == 0xFF) {
        event.status = first;
        t.runningStatus = 0;
        used = 1;
        if (first == 0xFF)
            event.metaType = p[used++];
        uint32_t length, lengthBytes;
        // left - used cannot wrap: used is at most 2 and left at least 3.
        if (!readVarLen(p + used, left - used, length, lengthBytes))
            return SMF_INVALID_FILE;
        used += lengthBytes;
        if (length > left - used)
            return SMF_INVALID_FILE;
        // paramOffset is absolute in the image, so tempoOf and smfInsertParmData can read the
        // bytes after the track has moved on.
        event.paramOffset = t.offset + t.pos + used;
        event.paramLength = length;
        used += length;
        // After the end marker the track leaves the merge, and any bytes left in its chunk are
        // never read.
        if (first == 0xFF && event.metaType == 0x2F)
            t.ended = true;
    } else {
        return SMF_INVALID_FILE;
    }
    t.pos += used;
    // pos now points at the next delta, which advanceTop reads.
    advanceTop(t.ended);
    return SMF_SUCCESS;
}

// The stop is widened to 64 bits so an endTick of UINT32_MAX does not wrap to 0.
int SmfFile::smfGetNextEvent(uint32_t endTick, SmfEvent& event)
{
    // Events at the end tick itself still play: the last note-offs of a song lie there.
    return nextEvent(uint64_t(endTick) + 1, event);
}

int SmfFile::smfInsertParmData(StreamBuffer& buffer, uint32_t delta)
{
    if (!pending_.remaining)
        return SMF_SUCCESS;
    // 16 bytes hold a 12-byte head and at least 4 data bytes. A buffer that already holds events
    // is left as it is and the piece waits for the next buffer; an empty buffer this small could
    // never take it, so that is refused.
    if (buffer.freeBytes() < 16) {
        if (buffer.used > 0)
            return SMF_SUCCESS; // the next buffer carries it on
        kvo::debugOutput("Can't fit initial piece of SysEx into buffer!");
        return SMF_INVALID_FILE;
    }
    // Each piece takes the free space after its head, rounded down to a multiple of 4 so its
    // padding fits: with 1000 free, (1000 - 12) & ~3 = 988 bytes, leaving 1514 of a 2502-byte
    // message.
    const uint32_t length = std::min(pending_.remaining, (buffer.freeBytes() - kStreamEventSize) & ~3u);
    putStreamEvent(buffer, delta, MEVT_LONGMSG, length);
    uint8_t* to = buffer.data.data() + buffer.used;
    uint32_t copy = length;
    // The file's F0 event stores its bytes without the F0, so it is written ahead of the first
    // piece; remaining was one longer for it, and the source moves one byte less than length.
    if (pending_.insertF0) {
        *to++ = 0xF0;
        --copy;
        pending_.insertF0 = false;
    }
    std::memcpy(to, image_.data() + pending_.source, copy);
    pending_.source += copy;
    pending_.remaining -= length;
    // Only a final piece can be short of a multiple of 4; its padding is zeroed, the layout
    // nextStreamEvent reads.
    const uint32_t padded = (length + 3) & ~3u;
    std::memset(buffer.data.data() + buffer.used + length, 0, padded - length);
    buffer.used += padded;
    return SMF_SUCCESS;
}

int SmfFile::smfReadEvents(StreamBuffer& buffer, uint32_t endTick)
{
    // A long message left from the last buffer is finished first with delta 0, since its first
    // piece carried its time; if it still does not fit, this buffer is full and no new event is
    // read.
    if (pending_.remaining) {
        const int r = smfInsertParmData(buffer, 0);
        if (r != SMF_SUCCESS)
            return r;
        if (pending_.remaining)
            return SMF_SUCCESS;
    }
    if (endOfFile_)
        return SMF_END_OF_FILE;
    // The same 16-byte threshold as smfInsertParmData, so a long message started here always gets
    // its first piece into this buffer.
    while (buffer.freeBytes() >= 16) {
        SmfEvent event;
        const int r = smfGetNextEvent(endTick, event);
        // Passing endTick ends this stream like the file's end; the event past it stays unread.
        if (r == SMF_REACHED_TKMAX) {
            endOfFile_ = true;
            break;
        }
        if (r == SMF_END_OF_FILE)
            break;
        if (r != SMF_SUCCESS)
            return r;
        // An event that is not written hands its delta on, so the next one keeps its time.
        const uint32_t delta = carriedDelta_ + event.delta;
        // The sum waits in carriedDelta_ until something is written: a marker at +96 and a note 96
        // after it give the note delta 192.
        carriedDelta_ = delta;
        if (event.status == 0xFF) {
            // Only tempo metas are sent; every other meta, the end marker included, is dropped and
            // its delta carried.
            if (event.metaType != 0x51)
                continue;
            if (event.paramLength != 3)
                return SMF_INVALID_FILE;
            if (fixedTempo_)
                continue;
            putStreamEvent(buffer, delta, MEVT_TEMPO, tempoOf(event));
        } else if (event.status == 0xF0 || event.status == 0xF7) {
            // An empty F7 event has nothing to send.
            if (event.status == 0xF7 && event.paramLength == 0)
                continue;
            pending_.remaining = event.paramLength + (event.status == 0xF0 ? 1 : 0);
            pending_.source = event.paramOffset;
            pending_.insertF0 = event.status == 0xF0;
            // The first piece goes into this buffer with the event's delta; the rest stays in
            // pending_ for later calls.
            const int ri = smfInsertParmData(buffer, delta);
            if (ri != SMF_SUCCESS)
                return ri;
        } else {
            // A one-data-byte message leaves data2 as 0 in the packed word.
            putStreamEvent(buffer, delta, MEVT_SHORTMSG,
                           uint32_t(event.status) | uint32_t(event.data1) << 8 | uint32_t(event.data2) << 16);
        }
        carriedDelta_ = 0;
    }
    return endOfFile_ ? SMF_END_OF_FILE : SMF_SUCCESS;
}

int SmfFile::smfSeek(uint32_t tick, StreamBuffer& buffer)
{
    // Events can only be read forward, so a seek always replays from tick 0.
    rewind();
    // -1 marks a program or controller never set before the tick; controller numbers 120 and up,
    // the channel mode messages, are not kept.
    int program[16];
    int controller[16][120];
    std::fill(std::begin(program), std::end(program), -1);
    for (auto& row : controller)
        std::fill(std::begin(row), std::end(row), -1);
    SmfEvent event;
    int r;
    // tick is the stop, so events at the seek tick itself stay unread and play from the stream.
    while ((r = nextEvent(tick, event)) == SMF_SUCCESS) {
        if ((event.status & 0xF0) == 0xC0) {
            program[event.status & 0x0F] = event.data1;
        } else if ((event.status & 0xF0) == 0xB0 && event.data1 < 120) {
            controller[event.status & 0x0F][event.data1] = event.data2;
        }
    }
    // Reaching the tick or the song's end is the normal way out; any other result, such as an
    // invalid file, is passed up.
    if (r != SMF_REACHED_TKMAX && r != SMF_END_OF_FILE)
        return r;

    // The tempo is always written: a song without one must not keep the last song's.
    if (buffer.freeBytes() < kStreamEventSize)
        return SMF_NO_MEMORY;
    putStreamEvent(buffer, 0, MEVT_TEMPO, tempoAt(tick));
    // Programs come first, then controllers, all at delta 0 in channel order; with every
    // controller set that is 1 + 16 + 1920 events of 12 bytes, 23244 bytes. A buffer too small
    // returns SMF_NO_MEMORY with the events so far already written.
    for (int ch = 0; ch < 16; ++ch) {
        if (program[ch] < 0)
            continue;
        if (buffer.freeBytes() < kStreamEventSize)
            return SMF_NO_MEMORY;
        putStreamEvent(buffer, 0, MEVT_SHORTMSG, uint32_t(0xC0 | ch) | uint32_t(program[ch]) << 8);
    }
    for (int ch = 0; ch < 16; ++ch)
        for (int cc = 0; cc < 120; ++cc) {
            if (controller[ch][cc] < 0)
                continue;
            if (buffer.freeBytes() < kStreamEventSize)
                return SMF_NO_MEMORY;
            putStreamEvent(buffer, 0, MEVT_SHORTMSG,
                           uint32_t(0xB0 | ch) | uint32_t(cc) << 8 | uint32_t(controller[ch][cc]) << 16);
        }
    // Playing goes on from the seek tick: the first event's delta counts from there.
    currentTick_ = tick;
    return SMF_SUCCESS;
}

} // namespace kvo::midi
