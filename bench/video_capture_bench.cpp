// The camera's local path in one process: the virtual camera's picture at 320 x 240, the
// capture pacing, coding at q45, the hand-over to the peer kernel and the local display's
// decode. Beside it in the same run: BM_Codec_BareLibjpeg_I420_320x240 (bare libjpeg-turbo
// coding and decoding the same kind of picture).
#include "local_video_manager.h"
#include "video_display.h"
#include "video_fakes.h"

#include "kvo/capture_device.h"
#include "kvo/testing/temp_dir.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kvo::video;

class NullPainter final : public VideoPainter {
public:
    void drawPicture(KvoHWnd, const ShownPixels&, const FrameRect&, const std::string&) override {}
    void drawAlias(KvoHWnd, const std::string&) override {}
};

class NoDialogs final : public VideoDialogs {
public:
    int chooseDriver(const std::vector<kvo::CaptureDriverInfo>&, int) override { return -1; }
    int chooseFrameRate(int) override { return -1; }
    RecordTimeAnswer chooseRecordMinutes(int) override { return {}; }
    bool deviceSettings(kvo::CaptureDevice&, const char*) override { return false; }
};

void BM_Capture_LocalPath_320x240(benchmark::State& state)
{
    auto system = kvo::makeVirtualCaptureSystem(1);
    test::FakeKernel kernel;
    test::ManualClock clock;
    VideoDisplay display(std::make_unique<NullPainter>());
    VideoContext context(display, kernel, clock);
    const kvo::test::TempDir dir;
    VideoSettings settings(dir.file("capture.ini"));
    settings.setCaptureSize(320, 240);
    NoDialogs dialogs;
    LocalVideoManager manager(context, *system, settings, dialogs, 0);
    manager.createCaptureWindow();
    manager.connect(false, false);
    manager.disconnect(false); // pictures come from the loop below, not the device's thread
    // Keep the size the connect chose.
    manager.setCaptureSizeChanged(nullptr);
    manager.setSendPermission(true);
    const kvo::CaptureFormat format{320, 240, kvo::CapturePixels::I420};
    std::vector<uint8_t> picture(format.imageBytes());
    uint32_t t = 0;
    kvo::paintTestPattern(format, t, picture.data());
    manager.captured(picture.data(), picture.size(), format); // starts the pacing clock
    std::size_t bytes = 0;
    for (auto _ : state) {
        clock.ms += 300;
        kvo::paintTestPattern(format, ++t, picture.data());
        manager.captured(picture.data(), picture.size(), format);
        display.worker().runPass();
        bytes += kernel.sent.empty() ? 0 : kernel.sent.back().frame.size();
        kernel.sent.clear();
    }
    state.counters["frame_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}
BENCHMARK(BM_Capture_LocalPath_320x240)->Unit(benchmark::kMicrosecond);

} // namespace
