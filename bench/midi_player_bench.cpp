// The MIDI player's timing: how late the events of a 60-second song at 120 beats per minute
// reach the recording output when the sequencer plays them, beside a bare loop that sleeps to
// the same schedule with the system's absolute-time sleep; and the CPU an open, idle player
// takes, beside the same process without one. A brief run plays 2 seconds of the song.
#include "brief_run.h"
#include "kvo/sequencer/sequencer.h"

#include "midi_stream.h"
#include "smf_builder.h"
#include "smf_file.h"

#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace kvo::midi;

using kvo::bench::fullOrBrief;

// The song's length: an eighth (250 ms) at a time.
const int kEighths = fullOrBrief(240, 8);

// 60 seconds at 120 beats per minute, division 480: a note on every sixteenth (120 ticks,
// 125 ms) on channel 0 with its note off 58 ticks later, and a controller every eighth: 480
// notes, 1200 channel messages.
test::Bytes sixtySecondSong()
{
    test::Track t;
    t.tempo(0, 500000);
    for (int i = 0; i < kEighths; ++i) {
        t.event(0, {0x90, uint8_t(48 + i % 24), 90});
        t.event(58, {0x80, uint8_t(48 + i % 24), 0});
        t.event(62, {0x90, uint8_t(50 + i % 24), 90});
        t.event(58, {0x80, uint8_t(50 + i % 24), 0});
        t.event(62, {0xB0, 1, uint8_t(i % 128)}); // tick 240: with the next note on
    }
    t.end();
    return test::smfFile(0, 480, {t});
}

// The time of each channel message of the song from its start, in the order they play.
std::vector<int64_t> schedule(SmfFile& file)
{
    std::vector<int64_t> out;
    StreamBuffer all(1 << 20);
    file.smfSeek(0, all);
    file.smfReadEvents(all, file.lengthTicks());
    uint32_t tick = 0, offset = 0;
    StreamEvent e;
    while (nextStreamEvent(all, offset, e)) {
        tick += e.delta;
        if (e.type == MEVT_SHORTMSG)
            out.push_back(file.tickToUs(tick));
    }
    return out;
}

int64_t nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void report(benchmark::State& state, std::vector<int64_t> lateUs)
{
    if (lateUs.empty()) {
        state.SkipWithError("no event reached the output");
        return;
    }
    std::sort(lateUs.begin(), lateUs.end());
    auto at = [&](double q) { return double(lateUs[std::size_t(q * double(lateUs.size() - 1))]); };
    state.counters["events"] = double(lateUs.size());
    state.counters["p50_late_us"] = at(0.5);
    state.counters["p99_late_us"] = at(0.99);
    state.counters["max_late_us"] = double(lateUs.back());
}

std::string songPath()
{
    static const kvo::test::TempDir dir;
    static const std::string path = [] {
        const std::string p = dir.file("song.mid");
        const test::Bytes song = sixtySecondSong();
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), long(song.size()));
        return p;
    }();
    return path;
}

// The sequencer, its stream and the recording output, on the monotonic clock.
void BM_SequencerLateness60s(benchmark::State& state)
{
    for (auto _ : state) {
        kvo::RecordingMidiOut* recording = nullptr;
        std::mutex m;
        std::condition_variable cv;
        bool ended = false;
        SequencerDevices devices;
        devices.openOut = [&](std::string*) -> std::unique_ptr<kvo::MidiOut> {
            auto out = std::make_unique<kvo::RecordingMidiOut>();
            recording = out.get();
            return out;
        };
        std::vector<kvo::MidiOutEvent> got;
        {
            Sequencer seq([&](uintptr_t) {
                // Taken before the stream lets the output go.
                got = recording->events();
                std::lock_guard g(m);
                ended = true;
                cv.notify_all();
            }, devices);
            seq.seqOpenFile(songPath());
            seq.seqPlayAll();
            const int64_t base = seq.stream().timeBaseUs();
            std::unique_lock lock(m);
            // The song's length and a wide margin for a busy machine.
            if (!cv.wait_for(lock, std::chrono::milliseconds(kEighths * 250 + 60000), [&] { return ended; })) {
                state.SkipWithError("the song did not end");
                break;
            }
            lock.unlock();
            const std::vector<int64_t> due = schedule(*const_cast<SmfFile*>(seq.file()));
            std::vector<int64_t> late;
            for (std::size_t i = 0; i < got.size() && i < due.size(); ++i)
                late.push_back(got[i].timeUs - (base + due[i]));
            report(state, late);
        }
    }
}
BENCHMARK(BM_SequencerLateness60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The bare path: one thread sleeping to each event's absolute time and stamping it.
void BM_BareSleepUntilLateness60s(benchmark::State& state)
{
    std::unique_ptr<SmfFile> file;
    SmfFile::open(songPath(), file);
    const std::vector<int64_t> due = schedule(*file);
    for (auto _ : state) {
        std::vector<int64_t> late;
        late.reserve(due.size());
        const int64_t base = nowUs();
        for (int64_t d : due) {
            const int64_t at = base + d;
            timespec ts{time_t(at / 1000000), long(at % 1000000) * 1000};
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
            late.push_back(nowUs() - at);
        }
        report(state, late);
    }
}
BENCHMARK(BM_BareSleepUntilLateness60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

double processCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU over 5 seconds of an open player with a song loaded and nothing playing; argument 0 is
// the same process without a player.
void BM_IdleOpenPlayerCpu(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<Sequencer> seq;
        if (state.range(0)) {
            SequencerDevices devices;
            devices.openOut = [](std::string*) { return std::make_unique<kvo::RecordingMidiOut>(); };
            seq = std::make_unique<Sequencer>([](uintptr_t) {}, devices);
            seq->seqOpenFile(songPath());
        }
        const int ms = fullOrBrief(5000, 200);
        const double before = processCpuMs();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        const double used = processCpuMs() - before;
        state.counters["cpu_ms_per_s"] = used / ms * 1000;
        state.counters["cpu_percent"] = used / ms * 100;
    }
}
BENCHMARK(BM_IdleOpenPlayerCpu)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
