// The video frame codec against bare libjpeg-turbo doing the same work in the same run, the
// display of nine incoming streams (decode on the worker, paint on the GUI thread) as a share
// of one core at the default capture pace, and how many frames of a webcam-like sequence fit
// the 8192-byte video message.
#include "bare_jpeg.h"
#include "brief_run.h"
#include "frame_codec.h"
#include "kvo/window.h"
#include "test_pictures.h"
#include "video_display.h"
#include "video_frame.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using namespace kvo::video;

std::vector<uint8_t> ourFrame(const test::Picture& p)
{
    std::vector<uint8_t> frame(kMaxPictureBytes);
    const CaptureSize size{p.format.header.width, p.format.header.height, p.format.header.bitCount};
    frame.resize(std::size_t(encodeVideoFrame(p.format, p.pixels, size, kInputCamera, kDefaultQuality, frame)));
    return frame;
}

void BM_Codec_Ours_Bgr24_320x240(benchmark::State& state)
{
    const test::Picture p = test::roomBgr24(320, 240, 0);
    std::vector<uint8_t> frame(kMaxPictureBytes);
    PackedBitmap picture;
    for (auto _ : state) {
        const int n = encodeVideoFrame(p.format, p.pixels, CaptureSize{320, 240, 24}, kInputCamera, kDefaultQuality, frame);
        benchmark::DoNotOptimize(decodeVideoFrame({frame.data(), std::size_t(n)}, picture));
    }
}
BENCHMARK(BM_Codec_Ours_Bgr24_320x240)->Unit(benchmark::kMicrosecond);

void BM_Codec_Ours_I420_320x240(benchmark::State& state)
{
    const test::Picture p = test::planarYuv(320, 240, false);
    std::vector<uint8_t> frame(kMaxPictureBytes);
    PackedBitmap picture;
    for (auto _ : state) {
        const int n = encodeVideoFrame(p.format, p.pixels, CaptureSize{320, 240, 12}, kInputCamera, kDefaultQuality, frame);
        benchmark::DoNotOptimize(decodeVideoFrame({frame.data(), std::size_t(n)}, picture));
    }
}
BENCHMARK(BM_Codec_Ours_I420_320x240)->Unit(benchmark::kMicrosecond);

using kvo::bench::bareCompress;
using kvo::bench::bareDecompress;

void BM_Codec_BareLibjpeg_Bgr24_320x240(benchmark::State& state)
{
    const test::Picture p = test::roomBgr24(320, 240, 0);
    std::vector<const uint8_t*> rows(240);
    for (int r = 0; r < 240; ++r)
        rows[std::size_t(r)] = p.pixels.data() + std::size_t(r) * 960;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> pixels(320 * 240 * 3);
    for (auto _ : state) {
        jpeg.assign(kMaxPictureBytes, 0);
        bareCompress(rows.data(), 320, 240, JCS_RGB, jpeg);
        bareDecompress(jpeg.data(), jpeg.size(), pixels, 320);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Codec_BareLibjpeg_Bgr24_320x240)->Unit(benchmark::kMicrosecond);

void BM_Codec_BareLibjpeg_I420_320x240(benchmark::State& state)
{
    const test::Picture p = test::planarYuv(320, 240, false);
    std::vector<uint8_t> interleaved;
    std::vector<const uint8_t*> rows;
    std::vector<uint8_t> jpeg;
    std::vector<uint8_t> pixels(320 * 240 * 3);
    for (auto _ : state) {
        // The least a bare caller does: interleave the planes for libjpeg's row interface.
        kvo::bench::interleaveI420(p.pixels.data(), 320, 240, interleaved, rows);
        jpeg.assign(kMaxPictureBytes, 0);
        bareCompress(rows.data(), 320, 240, JCS_YCbCr, jpeg);
        bareDecompress(jpeg.data(), jpeg.size(), pixels, 320);
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_Codec_BareLibjpeg_I420_320x240)->Unit(benchmark::kMicrosecond);

// Frames of a webcam-like sequence at q45 that fit the largest video message: a person before
// a plain wall, and a detailed room (bookshelf, checked shirt).
template <test::Picture (*Scene)(int, int, int)>
void fitShare(benchmark::State& state, int w, int h)
{
    constexpr int kFrames = 100;
    int fit = 0;
    std::size_t total = 0, largest = 0;
    for (auto _ : state) {
        fit = 0, total = 0, largest = 0;
        for (int t = 0; t < kFrames; ++t) {
            const std::size_t n = ourFrame(Scene(w, h, t)).size();
            fit += n <= std::size_t(kMaxFrameBytes);
            total += n;
            largest = std::max(largest, n);
        }
    }
    state.counters["fit_8192_pct"] = 100.0 * fit / kFrames;
    state.counters["mean_bytes"] = double(total) / kFrames;
    state.counters["max_bytes"] = double(largest);
}
void BM_FrameSize_PlainWall_320x240(benchmark::State& state)
{
    fitShare<test::bgr24>(state, 320, 240);
}
void BM_FrameSize_DetailedRoom_320x240(benchmark::State& state)
{
    fitShare<test::roomBgr24>(state, 320, 240);
}
void BM_FrameSize_DetailedRoom_176x144(benchmark::State& state)
{
    fitShare<test::roomBgr24>(state, 176, 144);
}
BENCHMARK(BM_FrameSize_PlainWall_320x240)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameSize_DetailedRoom_320x240)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FrameSize_DetailedRoom_176x144)->Unit(benchmark::kMillisecond)->Iterations(1);

QApplication& application()
{
    static int argc = 1;
    static char name[] = "kvo_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class Pane final : public QWidget, public kvo::MessageTarget {
public:
    Pane()
    {
        resize(320, 240);
        hwnd = kvo::createWindow(this);
        show();
    }
    ~Pane() override { kvo::destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
};

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Nine peers each send a 320 x 240 frame per capture interval (1500 / 5 fps = 300 ms): one
// iteration is one such round, decoded on the display worker and painted into nine panes on
// this (GUI) thread. The CPU of every thread of the process is counted.
void BM_Display_NineStreams_320x240(benchmark::State& state)
{
    application();
    constexpr double kRoundsPerSecond = 1000.0 / 300.0;
    std::vector<std::unique_ptr<Pane>> panes;
    VideoDisplay display(std::make_unique<WindowPainter>());
    PeerAliasTable aliases{};
    for (int slot = 0; slot < 9; ++slot) {
        panes.push_back(std::make_unique<Pane>());
        display.targets().setSlotDisplay(slot, panes.back()->hwnd, {});
        aliases.entry[slot].valid = 1;
        std::snprintf(aliases.entry[slot].alias, sizeof aliases.entry[slot].alias, "Peer %d", slot);
    }
    display.targets().setAliases(aliases);
    std::vector<std::vector<uint8_t>> frames;
    for (int t = 0; t < 16; ++t) {
        frames.push_back(ourFrame(test::bgr24(320, 240, t)));
        if (frames.back().size() > std::size_t(kMaxFrameBytes)) {
            state.SkipWithError("a frame of the sequence does not fit a video message");
            return;
        }
    }
    display.start();
    QTimer tick;
    tick.start(2);
    int round = 0;
    const double cpuStart = processCpuSeconds();
    for (auto _ : state) {
        for (int slot = 0; slot < 9; ++slot)
            display.show(slot, frames[std::size_t((round + slot) % 16)], {}, 0);
        ++round;
        // Until the worker has drawn the round and the panes have painted it; the thread sleeps
        // between events (the tick only wakes it to look at the queue).
        for (int level = 0; level < kDisplayLevels; ++level)
            for (int slot = 0; slot < 9; ++slot)
                while (display.queue().usedEntry(level, slot))
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents();
    }
    const double cpuPerRound = (processCpuSeconds() - cpuStart) / double(state.iterations());
    display.stop();
    state.counters["cpu_ms_per_round"] = cpuPerRound * 1000;
    state.counters["core_share_pct"] = 100.0 * cpuPerRound * kRoundsPerSecond;
}
BENCHMARK(BM_Display_NineStreams_320x240)->Unit(benchmark::kMillisecond)->MinTime(kvo::bench::fullOrBrief(2.0, 0.01));

} // namespace
