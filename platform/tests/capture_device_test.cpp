// The camera devices: the virtual camera streams its pattern at the asked size; the V4L2 back
// end opens a real camera when the machine has one and says "no device" cleanly otherwise.
#include "kvo/capture_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kvo {
namespace {

// Collects what the device hands over from its streaming thread; every field is written under
// mutex, so the test takes it too before reading them after stop.
class CountingSink final : public CaptureSink {
public:
    // Counts the frame and keeps the format, size and first byte of the latest one only; an empty
    // frame leaves firstByte at 0 without touching data, and every call wakes each waiter.
    void captured(const uint8_t* data, std::size_t bytes, const CaptureFormat& format) override
    {
        std::lock_guard lock(mutex);
        ++count;
        last = format;
        lastBytes = bytes;
        firstByte = bytes ? data[0] : 0;
        arrived.notify_all();
    }
    bool waitFor(int n)
    {
        std::unique_lock lock(mutex);
        // The predicate is checked before waiting, so frames that came earlier count; false means
        // fewer than n arrived within 20 seconds.
        return arrived.wait_for(lock, std::chrono::seconds(20), [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable arrived;
    int count = 0;
    CaptureFormat last;
    std::size_t lastBytes = 0;
    uint8_t firstByte = 0;
};

TEST(CaptureDevice, TheVirtualCameraStreamsItsPatternAtTheAskedSize)
{
    auto system = makeVirtualCaptureSystem(2);
    const auto drivers = system->listDrivers();
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[1].index, 1);
    std::string error;
    // Two drivers have indices 0 and 1, so index 2 gives no device and an error text.
    EXPECT_EQ(system->connect(2, error), nullptr);
    EXPECT_FALSE(error.empty());
    auto device = system->connect(0, error);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->setFormat({176, 144, CapturePixels::I420}));
    device->setFrameInterval(1000);
    CountingSink sink;
    ASSERT_TRUE(device->start(sink));
    ASSERT_TRUE(sink.waitFor(3));
    device->stop();
    EXPECT_FALSE(device->streaming());
    std::lock_guard lock(sink.mutex);
    EXPECT_EQ(sink.last.width, 176);
    EXPECT_EQ(sink.last.height, 144);
    // I420 holds a full luma plane and two quarter-size chroma planes: 176 × 144 × 3 / 2 = 38016
    // bytes.
    EXPECT_EQ(sink.lastBytes, 176u * 144 * 3 / 2);
    EXPECT_GT(sink.firstByte, 40); // the red bar's luma, not a blank picture
}

TEST(CaptureDevice, TheTestPatternHasItsBarsAndMovingSquare)
{
    const CaptureFormat f{160, 120, CapturePixels::Bgr24};
    std::vector<uint8_t> a(f.imageBytes()), b(f.imageBytes());
    paintTestPattern(f, 0, a.data());
    paintTestPattern(f, 8, b.data());
    const std::size_t stride = 480;
    // Rows are 160 × 3 = 480 bytes, and picture row y is buffer row 119 - y, the rows being kept
    // bottom row first; the samples at x 10, 50, 90 and 130 fall one in each quarter of the width.
    auto pixel = [&](const std::vector<uint8_t>& p, int x, int y) { return p.data() + (119 - y) * stride + x * 3; };
    // Blue, green, red bytes of the four bars at the top.
    EXPECT_GT(pixel(a, 10, 5)[2], 200);
    EXPECT_GT(pixel(a, 50, 5)[1], 200);
    EXPECT_GT(pixel(a, 90, 5)[0], 200);
    EXPECT_GT(pixel(a, 130, 5)[0] + 0, 200);
    EXPECT_GT(pixel(a, 130, 5)[2], 200);
    EXPECT_NE(a, b); // the square moved
}

TEST(CaptureDevice, TheV4l2BackEndOpensARealCameraOrSaysNoDevice)
{
    auto system = makeV4l2CaptureSystem();
    const auto drivers = system->listDrivers();
    std::string error;
    // With no camera, connecting must fail with "no device" in the error; GTEST_SKIP then leaves
    // the test, so drivers[0] is never read.
    if (drivers.empty()) {
        EXPECT_EQ(system->connect(0, error), nullptr);
        EXPECT_NE(error.find("no device"), std::string::npos) << error;
        GTEST_SKIP() << "no camera on this machine (/dev/video0../dev/video9 hold none)";
    }
    auto device = system->connect(drivers[0].index, error);
    ASSERT_NE(device, nullptr) << error;
    EXPECT_FALSE(drivers[0].name.empty());
    device->setFormat({160, 120, CapturePixels::I420});
    CountingSink sink;
    ASSERT_TRUE(device->start(sink));
    // EXPECT rather than ASSERT, so stop still runs when no frame comes.
    EXPECT_TRUE(sink.waitFor(1));
    device->stop();
}

TEST(CaptureDevice, TheSettingsChooseTheVirtualCamera)
{
    CaptureSettings s;
    s.backend = "virtual";
    EXPECT_STREQ(makeCaptureSystem(s)->name(), "virtual");
}

} // namespace
} // namespace kvo

namespace kvo {
namespace {

TEST(CaptureDevice, AnInstalledMakerGivesTheCamerasUntilItIsRemoved)
{
    CaptureSettings settings;
    settings.backend = "virtual";
    int made = 0;
    // While installed, the maker builds each system makeCaptureSystem returns, here with three
    // cameras; the empty function removes it, and the virtual back end the settings name then
    // gives one camera without calling the maker.
    setCaptureSystemMaker([&made](const CaptureSettings&) {
        ++made;
        return makeVirtualCaptureSystem(3);
    });
    EXPECT_EQ(makeCaptureSystem(settings)->listDrivers().size(), 3u);
    EXPECT_EQ(made, 1);
    setCaptureSystemMaker({});
    EXPECT_EQ(makeCaptureSystem(settings)->listDrivers().size(), 1u);
    EXPECT_EQ(made, 1);
}

} // namespace
} // namespace kvo
