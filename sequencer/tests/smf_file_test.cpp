// The MIDI file reader: headers and RIFF wrappers, the merge of tracks by tick, running status,
// system exclusive and meta events, the tempo map, the seek state, and files that lie.
#include "smf_builder.h"
#include "smf_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace kvo::midi {
namespace {

using test::Bytes;
using test::Track;
using test::smfFile;

// One streamed event as the tests see it: the absolute tick, the microseconds summed from its
// deltas, the type, the value (zero for long messages), and a copy of any long data. The defaulted
// == lets whole plays be compared at once.
struct Played {
    uint32_t tick;
    int64_t us; // at the tempo the stream itself carries
    uint8_t type;
    uint32_t value;
    Bytes data;
    bool operator==(const Played&) const = default;
};

// Returns the opened file, or null on failure, and reports openImage's result code when asked, so
// a test can check both that a file was refused and why.
std::unique_ptr<SmfFile> openBytes(const Bytes& bytes, int* result = nullptr)
{
    std::unique_ptr<SmfFile> file;
    const int r = SmfFile::openImage(bytes, file);
    if (result)
        *result = r;
    return file;
}

// Everything a play from tick 0 to the end would stream: the preroll, then buffers of the given
// size until the end of the file.
std::vector<Played> streamAll(SmfFile& file, uint32_t bufferSize = 1024, uint32_t startTick = 0)
{
    std::vector<Played> out;
    StreamBuffer preroll(4096);
    EXPECT_EQ(file.smfSeek(startTick, preroll), SMF_SUCCESS);
    // Ticks count from the seek point, but microseconds count from zero there. The tempo starts at
    // 500000 until the stream itself carries a tempo event.
    uint32_t tick = startTick;
    int64_t us = 0;
    uint32_t tempo = 500000;
    auto drain = [&](const StreamBuffer& b) {
        uint32_t offset = 0;
        StreamEvent e;
        while (nextStreamEvent(b, offset, e)) {
            tick += e.delta;
            // Each delta is turned into time at the tempo in force before this event. For example,
            // delta 96 at 500000 with division 96 adds 500000. Integer division truncates on every
            // event.
            us += int64_t(e.delta) * tempo / file.timeDivision();
            // A long message's value is its byte count. Its bytes are copied because the buffer is
            // gone after each round.
            Bytes data = e.longData ? Bytes(e.longData, e.longData + e.value) : Bytes{};
            out.push_back({tick, us, e.type, e.type == MEVT_LONGMSG ? 0 : e.value, data});
            // A tempo event changes the rate only from the next delta on, since its own time was
            // already added above.
            if (e.type == MEVT_TEMPO)
                tempo = e.value;
        }
        // Every byte the reader put in the buffer must decode into whole events. A leftover offset
        // means a partial event.
        EXPECT_EQ(offset, b.used);
    };
    // The preroll comes first: the state the seek rebuilt at startTick, all at that tick.
    drain(preroll);
    // The round cap ends the test if a reader never reports SMF_END_OF_FILE, rather than hanging.
    for (int guard = 0; guard < 10000; ++guard) {
        StreamBuffer b(bufferSize);
        const int r = file.smfReadEvents(b, file.lengthTicks());
        drain(b);
        if (r == SMF_END_OF_FILE)
            break;
        EXPECT_EQ(r, SMF_SUCCESS);
    }
    return out;
}

// Packs the status into the low byte and the data bytes above it. For example, shortMsg(0x90, 60,
// 100) is 0x00643C90.
uint32_t shortMsg(uint8_t s, uint8_t d1, uint8_t d2 = 0)
{
    return uint32_t(s) | uint32_t(d1) << 8 | uint32_t(d2) << 16;
}

TEST(SmfFile, FormatZeroWithRunningStatusAndTempoChangesPlaysAtTheTempoMapTimes)
{
    Track t;
    t.tempo(0, 500000)
        .event(0, {0x90, 60, 100})
        .event(96, {62, 100}) // running status
        .event(96, {0x80, 60, 0})
        .tempo(0, 250000) // twice as fast from tick 192
        .event(96, {62, 0}) // running status right after a meta event
        .end();
    int r;
    // A running-status byte after a meta event has no status to run on: the file is refused.
    EXPECT_FALSE(openBytes(smfFile(0, 96, {t}), &r));
    EXPECT_EQ(r, SMF_INVALID_FILE);

    Track ok;
    ok.tempo(0, 500000)
        .event(0, {0x90, 60, 100})
        .event(96, {62, 100})
        .event(96, {0x80, 60, 0})
        .tempo(0, 250000)
        .event(96, {0x80, 62, 0})
        .end();
    // Three deltas of 96 give a length of 288 ticks. The tempo map holds the start and the change
    // at tick 192, reached after 2 × 96 ticks at 500000 µs per 96 ticks, so 1000000 µs. Tick 288
    // then adds 96 ticks at 250000, giving 1250000.
    auto file = openBytes(smfFile(0, 96, {ok}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->lengthTicks(), 288u);
    ASSERT_EQ(file->tempoMap().size(), 2u);
    EXPECT_EQ(file->tempoMap()[1].tick, 192u);
    EXPECT_EQ(file->tempoMap()[1].us, 1000000);
    EXPECT_EQ(file->tickToUs(288), 1250000);

    // The first tempo comes from the seek's preroll and the second from the track's own tempo
    // event at tick 0.
    const std::vector<Played> expected = {
        {0, 0, MEVT_TEMPO, 500000, {}},
        {0, 0, MEVT_TEMPO, 500000, {}},
        {0, 0, MEVT_SHORTMSG, shortMsg(0x90, 60, 100), {}},
        {96, 500000, MEVT_SHORTMSG, shortMsg(0x90, 62, 100), {}},
        {192, 1000000, MEVT_SHORTMSG, shortMsg(0x80, 60), {}},
        {192, 1000000, MEVT_TEMPO, 250000, {}},
        {288, 1250000, MEVT_SHORTMSG, shortMsg(0x80, 62), {}},
    };
    EXPECT_EQ(streamAll(*file), expected);
}

TEST(SmfFile, FormatOneTracksMergeByTickWithTiesToTheEarlierTrack)
{
    Track conductor;
    // Track 0's text event at tick 100 is not streamed. Its end at tick 200 still sets the song's
    // length, though nothing plays there.
    conductor.tempo(0, 600000).event(100, {0xFF, 0x01, 0x02, 'h', 'i'}).end(100);
    Track a, b;
    a.event(50, {0x90, 1, 1}).event(50, {0x91, 2, 2}).end();
    b.event(0, {0xC1, 7}).event(100, {0x92, 3, 3}).event(0, {0xE2, 0, 64}).end();
    auto file = openBytes(smfFile(1, 120, {conductor, a, b}));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trackCount(), 3u);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Played& p : streamAll(*file))
        got.emplace_back(p.tick, p.value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0, 600000},                                                                // seek's tempo
        {0, 600000},                                                                // track 0
        {0, shortMsg(0xC1, 7)},                                                     // track 2
        {50, shortMsg(0x90, 1, 1)},                                                 // track 1
        {100, shortMsg(0x91, 2, 2)},                                                // tie: track 1 first
        {100, shortMsg(0x92, 3, 3)},                                                // then track 2
        {100, shortMsg(0xE2, 0, 64)},
    };
    EXPECT_EQ(got, expected);
    EXPECT_EQ(file->lengthTicks(), 200u);
}

TEST(SmfFile, DroppedMetaEventsKeepTheTimeOfTheNextEvent)
{
    Track t;
    t.event(0, {0x90, 60, 1}).event(100, {0xFF, 0x03, 0x01, 'x'}).event(50, {0x80, 60, 0}).end();
    auto file = openBytes(smfFile(0, 96, {t}));
    ASSERT_TRUE(file);
    const auto played = streamAll(*file);
    // The seek's tempo, the note on and the note off: the text event is not among them.
    ASSERT_EQ(played.size(), 3u);
    // The note off's delta has to carry the dropped text event's 100 ticks as well as its own 50.
    EXPECT_EQ(played[2].tick, 150u);
    EXPECT_EQ(played[2].value, shortMsg(0x80, 60));
}

TEST(SmfFile, SysexLongerThanABufferIsSplitAndWholeInOrder)
{
    Bytes body;
    for (int i = 0; i < 3000; ++i)
        body.push_back(uint8_t(i % 128));
    body.push_back(0xF7);
    Track t;
    t.event(0, {0x90, 60, 1}).sysex(10, body).event(0, {0xF7, 0x02, 0x7E, 0x7F}).event(5, {0x80, 60, 0}).end();
    auto file = openBytes(smfFile(0, 96, {t}));
    ASSERT_TRUE(file);
    // With 1024-byte buffers, the 3002-byte message arrives in several pieces, all stamped tick
    // 10. They are joined here in stream order.
    const auto played = streamAll(*file, 1024);
    Bytes whole;
    int pieces = 0;
    for (const Played& p : played)
        if (p.type == MEVT_LONGMSG && p.tick == 10) {
            whole.insert(whole.end(), p.data.begin(), p.data.end());
            ++pieces;
        }
    EXPECT_GE(pieces, 3);
    Bytes expected = {0xF0};
    expected.insert(expected.end(), body.begin(), body.end());
    expected.insert(expected.end(), {0x7E, 0x7F}); // the F7 escape follows at the same tick
    EXPECT_EQ(whole, expected);
    EXPECT_EQ(played.back().tick, 15u);
}

TEST(SmfFile, RmidFilePlaysLikeItsDataChunk)
{
    const Bytes smf = test::beatSong(4);
    auto plain = openBytes(smf);
    auto wrapped = openBytes(test::rmidFile(smf));
    ASSERT_TRUE(plain && wrapped);
    EXPECT_EQ(streamAll(*wrapped), streamAll(*plain));

    // The "data" id sits at byte 24: 12 bytes of RIFF header and form type, then 8 of the INFO
    // chunk header, then its 3-byte body padded to 4.
    Bytes noData = test::rmidFile(smf);
    noData[24] = 'x'; // "data" becomes "xata"
    int r;
    EXPECT_FALSE(openBytes(noData, &r));
    EXPECT_EQ(r, SMF_INVALID_FILE);
}

TEST(SmfFile, SeekBuildsTempoProgramsAndControllersAndPlaysOnFromTheTick)
{
    Track t;
    t.tempo(0, 400000)
        .event(0, {0xC3, 10})
        .event(0, {0xB3, 7, 90})
        .event(10, {0xB3, 7, 80})   // the later value wins
        .event(0, {0xB0, 121, 0})   // reset-all-controllers is not a controller to restore
        .event(0, {0xC3, 11})
        .tempo(10, 300000)
        .event(10, {0x90, 60, 1})   // tick 30
        .event(10, {0x80, 60, 0})   // tick 40
        .end();
    auto file = openBytes(smfFile(0, 96, {t}));
    ASSERT_TRUE(file);
    // Seeking to tick 25 restores the last tempo (300000, set at tick 20), the later program (11)
    // and controller 7's later value (80). The note at 30 then plays five ticks on.
    const auto played = streamAll(*file, 1024, 25);
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const Played& p : played)
        got.emplace_back(p.tick, p.value);
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {25, 300000}, {25, shortMsg(0xC3, 11)}, {25, shortMsg(0xB3, 7, 80)},
        {30, shortMsg(0x90, 60, 1)}, {40, shortMsg(0x80, 60)}};
    EXPECT_EQ(got, expected);
}

TEST(SmfFile, ManyControllersOutgrowASmallPrerollBuffer)
{
    Track t;
    for (int ch = 0; ch < 16; ++ch)
        for (int cc = 0; cc < 100; ++cc)
            t.event(0, {uint8_t(0xB0 | ch), uint8_t(cc), 1});
    t.event(1, {0x90, 60, 1}).end();
    auto file = openBytes(smfFile(0, 96, {t}));
    ASSERT_TRUE(file);
    StreamBuffer small(4096);
    // The note at tick 1 follows 16 × 100 controllers at tick 0. The seek must restore all 1600 of
    // them plus the tempo, which does not fit in 4096 bytes.
    EXPECT_EQ(file->smfSeek(1, small), SMF_NO_MEMORY);
    StreamBuffer big(32768);
    EXPECT_EQ(file->smfSeek(1, big), SMF_SUCCESS);
    EXPECT_EQ(big.used, (1 + 1600) * kStreamEventSize);
}

TEST(SmfFile, TimeDivisionsAndTemposThatCannotPlayAreRefusedOrConverted)
{
    Track t;
    t.tempo(0, 0).event(30, {0x90, 1, 1}).end();
    int r;
    EXPECT_FALSE(openBytes(smfFile(0, 0, {t}), &r)) << "a zero division";
    EXPECT_EQ(r, SMF_INVALID_FILE);

    // A zero tempo is kept from reaching the tempo map: it reads back as kMinTempo.
    auto zeroTempo = openBytes(smfFile(0, 96, {t}));
    ASSERT_TRUE(zeroTempo);
    EXPECT_EQ(zeroTempo->tempoAt(0), kMinTempo);

    // 25 frames per second of 40 ticks: 1000 ticks a second whatever the tempo events say.
    auto smpte = openBytes(smfFile(0, uint16_t(0xE7 << 8 | 40), {t}));
    ASSERT_TRUE(smpte);
    EXPECT_EQ(smpte->timeDivision(), 1000);
    EXPECT_EQ(smpte->tickToUs(30), 30000);
    const auto played = streamAll(*smpte);
    ASSERT_EQ(played.size(), 2u);
    // Tick 30 reaching 30000 µs at division 1000 means the streamed tempo is 1000000, one second
    // per 1000 ticks, not the file's own tempo event.
    EXPECT_EQ(played[1].us, 30000);

    // In the high byte, 0xE7 is -25 as a signed byte. 0xF0 is -16, a frame rate the reader
    // refuses. The result code is not checked for these two.
    EXPECT_FALSE(openBytes(smfFile(0, uint16_t(0xE7 << 8 | 0), {t}), &r)) << "zero ticks per frame";
    EXPECT_FALSE(openBytes(smfFile(0, uint16_t(0xF0 << 8 | 4), {t}), &r)) << "16 frames per second";
}

TEST(SmfFile, SongsUpToTheBoundsAreReadAndMergedAndLargerOnesAreRefused)
{
    // As many tracks as the reader takes: merged in track order at each tick.
    auto file = openBytes(test::manyTracksSong(kMaxSongTracks));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->trackCount(), kMaxSongTracks);
    EXPECT_EQ(file->lengthTicks(), 10u);
    const auto played = streamAll(*file, 1 << 16);
    // All note ons sit at tick 0 and all note offs at tick 10, so the merge puts every on before
    // any off.
    ASSERT_EQ(played.size(), 1 + 2 * std::size_t(kMaxSongTracks)); // the seek's tempo, notes on, notes off
    for (std::size_t i = 1; i <= kMaxSongTracks; ++i)
        ASSERT_EQ(played[i].value, shortMsg(0x90, 60, 64)) << i;
    EXPECT_EQ(played.back().tick, 10u);

    // One track more, and the hostile shape of 100000 chunks (2 MB) declaring 65535: refused.
    int r = -1;
    EXPECT_FALSE(openBytes(test::manyTracksSong(kMaxSongTracks + 1), &r));
    EXPECT_EQ(r, SMF_INVALID_FILE);
    EXPECT_FALSE(openBytes(test::manyTracksSong(100000), &r));
    EXPECT_EQ(r, SMF_INVALID_FILE);

    // A well-formed song just under the byte bound is read; a byte more is not, from memory or
    // from a file.
    Track notes;
    notes.event(0, {0x90, 60, 64});
    // Each pass adds two running-status note events of delta 0, six bytes. The loop stops within
    // 64 bytes of the bound, which leaves room for the end event and the 22 bytes of file and
    // track headers.
    while (notes.bytes.size() + 64 < kMaxSongBytes)
        notes.bytes.insert(notes.bytes.end(), {0, 60, 64, 0, 60, 0});
    notes.end();
    Bytes under = smfFile(0, 96, {notes});
    ASSERT_LE(under.size(), kMaxSongBytes);
    EXPECT_TRUE(openBytes(under));
    Bytes over = under;
    over.resize(kMaxSongBytes + 1); // the tail past the track is never read
    EXPECT_FALSE(openBytes(over, &r));
    EXPECT_EQ(r, SMF_INVALID_FILE);
    // The same over-bound bytes are written to a temporary file, to check that open() refuses them
    // as openImage does. The file is removed afterwards.
    const std::string path = testing::TempDir() + "kvo_over_bound.mid";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(over.data()), long(over.size()));
    std::unique_ptr<SmfFile> fromDisk;
    EXPECT_EQ(SmfFile::open(path, fromDisk), SMF_INVALID_FILE);
    std::remove(path.c_str());
}

TEST(SmfFile, FilesThatLieAboutTheirLengthsAreRefused)
{
    Track good;
    good.event(0, {0x90, 60, 1}).end();
    struct Case {
        const char* what;
        Bytes bytes;
        int result;
    };
    Track longMeta;
    longMeta.event(0, {0xFF, 0x01, 0x7F, 'a'}).end();
    Track longVarLen;
    // The sysex length 81 81 81 81 01 runs to five bytes, and so does the delta FF FF FF FF 7F
    // below. A variable-length number here takes at most four.
    longVarLen.event(0, {0xF0, 0x81, 0x81, 0x81, 0x81, 0x01}).end();
    Track hugeDelta;
    hugeDelta.bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x90, 1, 1};
    Track noEnd;
    noEnd.event(0, {0x90, 60, 1}).event(0, {0x80, 60, 0});
    Track badTempo;
    badTempo.event(0, {0xFF, 0x51, 0x02, 1, 2}).end();
    Track systemCommon;
    systemCommon.event(0, {0xF2, 1, 2}).end();
    Track shortTail;
    // A program change at delta 0 with its data byte missing at the end of the track.
    shortTail.bytes = {0x00, 0xC0};
    Bytes truncatedTrack = smfFile(0, 96, {good});
    // The track header still claims two bytes that the file no longer holds.
    truncatedTrack.resize(truncatedTrack.size() - 2);
    Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1};
    const Case cases[] = {
        {"3 tracks declared, 2 present", smfFile(1, 96, {good, good}, 3), SMF_INVALID_FILE},
        {"meta length past the track", smfFile(0, 96, {longMeta}), SMF_INVALID_FILE},
        {"a number of five bytes", smfFile(0, 96, {longVarLen}), SMF_INVALID_FILE},
        {"a delta of five bytes", smfFile(0, 96, {hugeDelta}), SMF_INVALID_FILE},
        {"a track without its end", smfFile(0, 96, {noEnd}), SMF_INVALID_FILE},
        {"a tempo of two bytes", smfFile(0, 96, {badTempo}), SMF_INVALID_FILE},
        {"a system common status", smfFile(0, 96, {systemCommon}), SMF_INVALID_FILE},
        {"an event cut short", smfFile(0, 96, {shortTail}), SMF_INVALID_FILE},
        {"a track length past the file", truncatedTrack, SMF_INVALID_FILE},
        {"a header of four bytes", shortHeader, SMF_INVALID_FILE},
        {"not a MIDI file", Bytes{'h', 'e', 'l', 'l', 'o', 0, 0, 0, 0}, SMF_INVALID_FILE},
        {"empty", Bytes{}, SMF_INVALID_FILE},
    };
    for (const Case& c : cases) {
        // r starts at -1, so a call that never sets the result fails the check.
        int r = -1;
        EXPECT_FALSE(openBytes(c.bytes, &r)) << c.what;
        EXPECT_EQ(r, c.result) << c.what;
    }
    std::unique_ptr<SmfFile> file;
    // A path that cannot be opened gives SMF_OPEN_FAILED, not SMF_INVALID_FILE.
    EXPECT_EQ(SmfFile::open("/nonexistent/song.mid", file), SMF_OPEN_FAILED);
}

} // namespace
} // namespace kvo::midi
