#pragma once
// The standard MIDI file reader: a whole "MThd" file, or the "data" chunk of a RIFF "RMID"
// file, held in memory; its tracks merged into one stream by absolute tick (on equal ticks the
// earlier track first) and written into stream buffers; a seek that builds the state (tempo,
// programs, controllers) that playing from a tick needs. Every length and number read from the
// file is checked against the bytes left. Owned by the sequencer's owner thread.
#include "kvo/sequencer/tempo.h"
#include "stream_buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvo::midi {

enum SmfResult : int {
    SMF_SUCCESS = 0,
    SMF_INVALID_FILE = 1,
    SMF_NO_MEMORY = 2,
    SMF_OPEN_FAILED = 3,
    SMF_END_OF_FILE = 11,
    SMF_REACHED_TKMAX = 12,
};

constexpr uint32_t kDefaultTempo = 500000; // 120 beats per minute
// The largest song read, in bytes and in tracks: a song is read and merged on the window that
// chooses it, and one within these bounds is read within a fraction of the time a window may
// stall. Larger songs cannot be played.
constexpr std::size_t kMaxSongBytes = 2u << 20;
constexpr uint16_t kMaxSongTracks = 1024;
struct TempoMapEntry {
    uint32_t tick = 0;
    int64_t us = 0; // time of the tick from the start of the song
    uint32_t tempo = kDefaultTempo;
};

// One event as the merge yields it. For F0, F7 and FF its bytes lie in the file image.
struct SmfEvent {
    uint32_t tick = 0;
    uint32_t delta = 0; // ticks since the file's current tick before this event
    uint8_t status = 0;
    uint8_t data1 = 0, data2 = 0;
    uint8_t metaType = 0;
    uint32_t paramOffset = 0, paramLength = 0;
};

class SmfFile {
public:
    // SMF_SUCCESS and the file, or the reason it cannot be played.
    static int open(const std::string& path, std::unique_ptr<SmfFile>& out);
    static int openImage(std::vector<uint8_t> fileBytes, std::unique_ptr<SmfFile>& out);

    uint16_t format() const { return format_; }
    uint16_t trackCount() const { return uint16_t(tracks_.size()); }
    // Ticks per quarter note. A file that counts SMPTE frames is given one quarter note per
    // second of frames (see fixedTempo).
    uint16_t timeDivision() const { return division_; }
    uint32_t lengthTicks() const { return lengthTicks_; }
    const std::vector<TempoMapEntry>& tempoMap() const { return tempoMap_; }
    // The tempo in force at a tick, counting a tempo event at that very tick.
    uint32_t tempoAt(uint32_t tick) const;
    int64_t tickToUs(uint32_t tick) const;
    bool atEnd() const { return endOfFile_; }

    int smfGetNextEvent(uint32_t endTick, SmfEvent& event);
    int smfReadEvents(StreamBuffer& buffer, uint32_t endTick);
    int smfInsertParmData(StreamBuffer& buffer, uint32_t delta);
    int smfSeek(uint32_t tick, StreamBuffer& buffer);

private:
    struct Track {
        uint32_t offset = 0, length = 0, pos = 0;
        uint32_t lastTick = 0;
        uint8_t runningStatus = 0;
        bool ended = false;
    };
    // The next event of a track that has not ended, in the merge's order: by tick, on equal
    // ticks the earlier track. The merge keeps one per track in a heap, so that each event costs
    // the logarithm of the track count instead of a look at every track.
    struct NextOfTrack {
        uint64_t tick = 0;
        uint32_t track = 0;
        uint32_t deltaBytes = 0;
    };
    struct PendingLong {
        uint32_t remaining = 0, source = 0;
        bool insertF0 = false;
    };

    int parse();
    void rewind();
    // Reads the delta before the track's next event into the merge; a track whose data runs out
    // before its end marker makes the file invalid.
    void queueNextOf(uint32_t track);
    bool readNextOf(uint32_t track, NextOfTrack& next) const;
    // After the top track's event: its next one replaces it in the merge, or it leaves.
    void advanceTop(bool trackEnded);
    // The next event in tick order; SMF_REACHED_TKMAX (nothing consumed) when its tick is at or
    // past stopTick.
    int nextEvent(uint64_t stopTick, SmfEvent& event);
    int takeEvent(uint64_t stopTick, SmfEvent& event);
    uint32_t tempoOf(const SmfEvent& event) const;

    std::vector<uint8_t> image_;
    uint16_t format_ = 0, division_ = 0;
    uint32_t fixedTempo_ = 0; // non-zero for SMPTE files: tempo events are ignored
    uint32_t lengthTicks_ = 0, currentTick_ = 0;
    bool endOfFile_ = false;
    uint32_t carriedDelta_ = 0;
    PendingLong pending_;
    std::vector<Track> tracks_;
    std::vector<NextOfTrack> merge_; // a heap, the next event to play on top
    bool brokenTrack_ = false;
    std::vector<TempoMapEntry> tempoMap_;
};

} // namespace kvo::midi
