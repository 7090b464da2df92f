// The screen view and character picture sources: the screen view's sizes, the checks a
// character bitmap must pass, and both sources sent through the local video manager.
#include "local_sources.h"
#include "local_video_manager.h"
#include "video_display.h"
#include "video_fakes.h"

#include "kvo/capture_device.h"
#include "kvo/clock.h"
#include "kvo/testing/event_loop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>

namespace kvo::video {
namespace {

// Each row is a rectangle's corners and the size screenViewSize should give. At three bytes a
// pixel, 400x300 is the 360000 bytes of the first row and 100x100 the 30000 of the second.
TEST(ScreenViewSize, LargeAreasAreScaledSmallOnesKeptAndEmptyOnesRefused)
{
    struct Case {
        int x1, y1, x2, y2;
        int width, height; // 0: refused
    };
    const Case cases[] = {
        {0, 0, 400, 300, 176, 132},   // 360000 bytes: scaled
        {10, 10, 110, 110, 100, 100}, // 30000 bytes: kept
        {0, 0, 1920, 1080, 192, 108}, // 308 * 1920 / 3000 = 197 -> 192; 110 -> 108
        {0, 0, 102, 60, 100, 60},     // kept, cropped to a multiple of 4
        {0, 0, 2000, 10, 304, 0},     // the height scales to nothing
        {5, 5, 5, 50, 0, 0},          // empty
        {50, 50, 10, 10, 0, 0},       // inverted
        {0, 0, 3, 3, 0, 0},           // crops to nothing
    };
    for (const Case& c : cases) {
        // Labels a failing row by its width and height, so the inverted row shows as -40x-40.
        SCOPED_TRACE(std::to_string(c.x2 - c.x1) + "x" + std::to_string(c.y2 - c.y1));
        const auto size = screenViewSize(c.x1, c.y1, c.x2, c.y2);
        // Only the height decides whether a row is refused, so a refused row's width, such as 304
        // for the 2000x10 area, is not checked.
        if (c.height == 0) {
            EXPECT_FALSE(size);
            continue;
        }
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

// A bitmap file of a solid colour; each field may be spoiled by the table.
std::vector<uint8_t> bitmapFile(int width, int height, int bitCount, std::size_t cut = 0, bool magic = true)
{
    // A negative height marks a top-down file, as in the BMP format, and the row count is its
    // magnitude: 320x-240 has 240 rows.
    const int rows = height < 0 ? -height : height;
    const std::size_t stride = dibStride(width, bitCount);
    // With no rows there are no pixel bytes, and the file is the 54 header bytes alone.
    const std::size_t bits = rows > 0 ? stride * std::size_t(rows) : 0;
    // The 54 bytes are the 14-byte file header followed by the 40-byte info header, all zero until
    // they are filled below.
    std::vector<uint8_t> f(54 + bits, 0);
    // Writes v little-endian into the four bytes that start at at.
    auto put32 = [&](std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + std::size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = magic ? 'B' : 'X';
    f[1] = 'M';
    // The size field records the uncut length, so a file shortened by cut still claims its full
    // size.
    put32(2, uint32_t(f.size()));
    // Offsets 10, 14, 18, 22, 26 and 28 hold the pixel offset, the info header size, the width,
    // the height, the plane count and the bits per pixel.
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(width));
    put32(22, uint32_t(height));
    f[26] = 1;
    f[28] = uint8_t(bitCount);
    // Fills the pixel bytes with a varying pattern instead of leaving them zero.
    for (std::size_t i = 54; i < f.size(); ++i)
        f[i] = uint8_t(i * 7);
    // 0xAB at the first stored pixel byte lets a test see which row of the decoded picture the
    // file's first row became.
    if (rows > 0) // a marker in the first stored row
        f[54] = 0xAB;
    // cut removes bytes from the end. For the 1x1 file of the info header cut case, cutting 20
    // bytes ends the file inside the info header.
    f.resize(f.size() - cut);
    return f;
}

TEST(CharacterPicture, OnlyWholeSmallBitmapsOf16Or24BitsAreTaken)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        CharacterStatus status;
    };
    // The cases sit on the limits: 320 wide and 240 high are taken, 321 and 241 are refused, and a
    // height of 0 is refused as having no rows.
    const Case cases[] = {
        {"24-bit 160x120", bitmapFile(160, 120, 24), CharacterStatus::Ok},
        {"16-bit 176x144", bitmapFile(176, 144, 16), CharacterStatus::Ok},
        {"top-down 320x240", bitmapFile(320, -240, 24), CharacterStatus::Ok},
        {"odd width", bitmapFile(75, 50, 24), CharacterStatus::Ok},
        {"not BM", bitmapFile(160, 120, 24, 0, false), CharacterStatus::NotBitmap},
        {"file header cut", std::vector<uint8_t>{'B', 'M', 0, 0}, CharacterStatus::NotBitmap},
        {"info header cut", bitmapFile(1, 1, 24, 20), CharacterStatus::BadHeader},
        {"8-bit", bitmapFile(160, 120, 8), CharacterStatus::BadBitCount},
        {"32-bit", bitmapFile(160, 120, 32), CharacterStatus::BadBitCount},
        {"too wide", bitmapFile(321, 240, 24), CharacterStatus::BadSize},
        {"too high", bitmapFile(320, -241, 24), CharacterStatus::BadSize},
        {"no rows", bitmapFile(160, 0, 24), CharacterStatus::BadSize},
        {"truncated", bitmapFile(160, 120, 24, 100), CharacterStatus::Truncated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh picture is used for each case, so nothing from an earlier case is read.
        CharacterPicture picture;
        EXPECT_EQ(readCharacterPicture(c.file, picture), c.status);
    }
    // A top-down file's first stored row becomes the last.
    CharacterPicture picture;
    ASSERT_EQ(readCharacterPicture(bitmapFile(160, -120, 24), picture), CharacterStatus::Ok);
    // The stored height comes back as 120 for a file that gave -120.
    EXPECT_EQ(picture.format.header.height, 120);
    // Pixels are kept bottom row first, so a top-down file's first row, which carries the marker,
    // starts at row 119 times the row stride.
    EXPECT_EQ(picture.pixels[119 * dibStride(160, 24)], 0xAB);
    ASSERT_EQ(readCharacterPicture(bitmapFile(160, 120, 24), picture), CharacterStatus::Ok);
    // A bottom-up file keeps its order, and its first stored row stays at offset 0.
    EXPECT_EQ(picture.pixels[0], 0xAB);
}

class LocalSourcesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, not in the order listed here. dir comes first, so
    // its path exists when settings is made, and display, kernel and clock exist before context
    // binds to them.
    LocalSourcesTest()
        : system(makeVirtualCaptureSystem(0)),
          display(std::make_unique<test::RecordingPainter>()),
          context(display, kernel, clock),
          settings(dir.path().toStdString() + "/kavuno_user.ini"),
          manager(context, *system, settings, dialogs, 0)
    {
        // With sending permitted, only the input type and the send switch decide whether a frame
        // goes out.
        manager.setSendPermission(true);
        // The grabber records the size it was asked for and returns a BGR24 test pattern of
        // exactly that size. It never fails.
        manager.setScreenGrabber([this](int, int, int, int, int w, int h, std::vector<uint8_t>& out) {
            grabbed = {w, h};
            const CaptureFormat f{w, h, CapturePixels::Bgr24};
            out.resize(f.imageBytes());
            paintTestPattern(f, 0, out.data());
            return true;
        });
    }
    // Parses the header of the last frame the fake kernel sent. If nothing was sent, the
    // expectation fails and a default header is returned.
    VideoFrameHeader lastSent()
    {
        VideoFrameHeader h;
        EXPECT_TRUE(!kernel.sent.empty() && readFrameHeader(kernel.sent.back().frame, h));
        return h;
    }

    // Refuses every choice the manager could ask of the user.
    class NoDialogs final : public VideoDialogs {
        int chooseDriver(const std::vector<CaptureDriverInfo>&, int) override { return -1; }
        int chooseFrameRate(int) override { return -1; }
        RecordTimeAnswer chooseRecordMinutes(int) override { return {}; }
        bool deviceSettings(CaptureDevice&, const char*) override { return false; }
    };
    QTemporaryDir dir;
    std::unique_ptr<CaptureSystem> system;
    test::FakeKernel kernel;
    test::ManualClock clock;
    VideoDisplay display;
    VideoContext context;
    VideoSettings settings;
    NoDialogs dialogs;
    LocalVideoManager manager;
    // The width and height last passed to the grabber.
    PictureSize grabbed;
};

TEST_F(LocalSourcesTest, TheScreenViewSendsAScaledPictureOnlyWhenItIsTheInput)
{
    // The call reports 1 even while the camera is the input, although no frame goes out.
    EXPECT_EQ(manager.sendScreenView(0, 0, 400, 300), 1);
    EXPECT_TRUE(kernel.sent.empty()) << "the camera is the input";
    manager.setInputType(kInputScreenView);
    manager.sendScreenView(0, 0, 400, 300);
    ASSERT_EQ(kernel.sent.size(), 1u);
    // The grabber was asked for 176 wide, the scaled width that screenViewSize gives for 400x300.
    EXPECT_EQ(grabbed.width, 176);
    EXPECT_EQ(lastSent().width, 176);
    EXPECT_EQ(lastSent().height, 132);
    EXPECT_EQ(lastSent().source, kSourceScreenView);
    // A zero-size area is refused before any grab, so the count below stays at one.
    manager.sendScreenView(0, 0, 0, 0); // empty: nothing grabbed
    manager.setSendSwitch(false);
    manager.sendScreenView(0, 0, 100, 100);
    // Neither the empty area nor the area sent with the switch off added a frame.
    EXPECT_EQ(kernel.sent.size(), 1u);
}

TEST_F(LocalSourcesTest, TheCharacterPictureIsSentTwentyTimesThenStops)
{
    const std::string path = dir.path().toStdString() + "/me.bmp";
    const std::vector<uint8_t> file = bitmapFile(160, 120, 24);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_FALSE(manager.characterSelected());
    ASSERT_TRUE(manager.loadCharacter(path));
    EXPECT_TRUE(manager.characterSelected());
    EXPECT_FALSE(manager.loadCharacter(std::string(260, 'x'))) << "longer than the settings hold";
    EXPECT_EQ(manager.sendCharacter(), 0) << "the camera is the input";
    manager.setInputType(kInputCharacter);
    EXPECT_EQ(manager.sendCharacter(), 1);
    // Thirty ticks of timer 1 are more than the repetition needs. The count below shows it stops
    // at twenty in all, counting the frame sendCharacter sent.
    for (int i = 0; i < 30; ++i)
        manager.onMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(kernel.sent.size(), 20u);
    EXPECT_EQ(lastSent().source, kSourceCharacter);
    EXPECT_EQ(lastSent().width, 160);
    // A file that is not a bitmap sends nothing.
    std::ofstream(path, std::ios::binary) << "not a picture";
    // sendCharacter reads the file again, so the overwritten text is refused and nothing more is
    // sent.
    EXPECT_EQ(manager.sendCharacter(), 0);
    EXPECT_EQ(kernel.sent.size(), 20u);
}

TEST_F(LocalSourcesTest, ACodecBusyWithAPeersPicturePutsTheCharacterOffWithoutEndingTheRepetition)
{
    const std::string path = dir.path().toStdString() + "/me.bmp";
    const std::vector<uint8_t> file = bitmapFile(160, 120, 24);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_TRUE(manager.loadCharacter(path));
    manager.setInputType(kInputCharacter);
    // A 1 ms repeat interval lets real ticks arrive within the short waits below.
    setIntervalOverride("video.character_repeat", 1);
    // Holding the display's codec is what makes the character send refuse.
    ASSERT_TRUE(display.codec().tryTake()); // the display decodes a peer's picture
    EXPECT_EQ(manager.sendCharacter(), 0);
    // The predicate never holds, so this only lets 30 ms of ticks pass.
    kvo::test::waitUntil([] { return false; }, std::chrono::milliseconds(30)); // ticks while busy
    EXPECT_TRUE(kernel.sent.empty());
    display.codec().release();
    // Once the codec is free, the repetition that kept ticking resumes and reaches twenty.
    EXPECT_TRUE(kvo::test::waitUntil([&] { return kernel.sent.size() >= 20; }, std::chrono::seconds(5)))
        << kernel.sent.size() << " sent";
    // A further wait shows that no frame follows the twentieth.
    kvo::test::waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(kernel.sent.size(), 20u) << "twenty in all";
    // The override outlives the fixture, so it is set back before the test ends.
    setIntervalOverride("video.character_repeat", 1000); // the system's own again
}

} // namespace
} // namespace kvo::video
