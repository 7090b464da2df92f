// What choosing a song costs the window that chooses it: the sequencer's file open (what the
// player's Select and the screen saver's next song run on their window thread) for a normal
// song and for the hostile shapes, beside the raw path of reading the same bytes from the file.
#include "kvo/sequencer/sequencer.h"

#include "midi_stream.h"
#include "smf_builder.h"
#include "smf_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace kvo::midi;

// 0: a three-minute song of 16 tracks, a note every eighth on each; 1: 65535 one-note tracks;
// 2: 100000 one-note track chunks (2 MB, the header declaring 65535); 3: one track of the
// smallest events (running-status program changes, two bytes each) filling the largest song the
// reader takes; 4: the same bytes spread over the most tracks it takes.
test::Bytes song(int kind)
{
    auto dense = [](std::size_t bytes) {
        test::Track t;
        t.event(0, {0xC0, 1});
        while (t.bytes.size() + 4 + 2 <= bytes)
            t.bytes.insert(t.bytes.end(), {0, 1}); // delta 0, running status
        t.end();
        return t;
    };
    switch (kind) {
    case 0: {
        std::vector<test::Track> tracks(16);
        for (int ch = 0; ch < 16; ++ch) {
            test::Track& t = tracks[std::size_t(ch)];
            if (ch == 0)
                t.tempo(0, 500000);
            t.event(0, {uint8_t(0xC0 | ch), uint8_t(ch * 8)});
            for (int i = 0; i < 360; ++i)
                t.event(i ? 60 : 0, {uint8_t(0x90 | ch), uint8_t(48 + (i + ch) % 24), 80})
                    .event(180, {uint8_t(0x80 | ch), uint8_t(48 + (i + ch) % 24), 0});
            t.end();
        }
        return test::smfFile(1, 480, tracks);
    }
    case 1: return test::manyTracksSong(65535);
    case 2: return test::manyTracksSong(100000);
    case 3: return test::smfFile(0, 96, {dense(kMaxSongBytes - 64)});
    default: {
        const std::size_t perTrack = (kMaxSongBytes - 64) / kMaxSongTracks - 8;
        return test::smfFile(1, 96, std::vector<test::Track>(kMaxSongTracks, dense(perTrack)));
    }
    }
}

const char* const kNames[] = {"normal_16_tracks", "65535_tracks", "100000_chunks_2MB", "largest_taken_1_track",
                              "largest_taken_1024_tracks"};

std::string songPath(int kind)
{
    const std::string path = "/tmp/kvo_song_read_" + std::to_string(getpid()) + "_" + std::to_string(kind) + ".mid";
    const test::Bytes bytes = song(kind);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
    return path;
}

void BM_SelectSong(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::string path = songPath(kind);
    SequencerDevices devices;
    devices.openOut = [](std::string*) { return std::make_unique<kvo::RecordingMidiOut>(); };
    Sequencer seq([](uintptr_t) {}, devices);
    int result = 0;
    for (auto _ : state)
        result = seq.AttemptFileOpen(path);
    state.SetLabel(std::string(kNames[kind]) + (result == 0 ? " opened" : " refused"));
    std::remove(path.c_str());
}
BENCHMARK(BM_SelectSong)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

// Play on a chosen song: the preroll (the seek to the start and the first buffers) that the
// player's Play runs on its window thread. Songs the reader refuses are not measured.
void BM_PlaySong(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::string path = songPath(kind);
    SequencerDevices devices;
    devices.openOut = [](std::string*) { return std::make_unique<kvo::RecordingMidiOut>(); };
    Sequencer seq([](uintptr_t) {}, devices);
    if (seq.AttemptFileOpen(path) != 0) {
        state.SkipWithError("refused");
        std::remove(path.c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(seq.seqPlayAll());
        state.PauseTiming();
        seq.seqStop();
        state.ResumeTiming();
    }
    state.SetLabel(kNames[kind]);
    std::remove(path.c_str());
}
BENCHMARK(BM_PlaySong)->Arg(0)->Arg(3)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The raw path: the same file's bytes read into memory, nothing else.
void BM_ReadSongBytes(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const std::string path = songPath(kind);
    std::vector<char> bytes;
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        bytes.assign(std::size_t(std::filesystem::file_size(path)), 0);
        benchmark::DoNotOptimize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
    state.SetLabel(kNames[kind]);
    state.counters["bytes"] = double(bytes.size());
    std::remove(path.c_str());
}
BENCHMARK(BM_ReadSongBytes)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
