// Video between two clients: a peer driver sends camera frames through its peer kernel, and
// this process, a client with the peer kernel and the video library, shows them in the pane of
// the sender's slot, records them, and replays the recording into another window.
#include "kvo/testing/child_process.h"
#include "frame_codec.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/screenshot.h"
#include "kvo/testing/temp_dir.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoVideo.h"
#include "video_frame.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

using namespace kvo::video;

class Pane final : public QWidget, public MessageTarget {
public:
    Pane()
    {
        resize(160, 120);
        hwnd = createWindow(this);
        show();
    }
    ~Pane() override { destroyWindow(hwnd); }
    intptr_t onMessage(uint32_t, uintptr_t, intptr_t) override { return 0; }
    KvoHWnd hwnd = 0;
};

// A camera frame whose top half is one colour and bottom half another (bytes blue, green, red).
std::vector<uint8_t> twoColourFrame(const uint8_t top[3], const uint8_t bottom[3])
{
    // Builds a 160x120, 24-bit bitmap and encodes it as a camera frame. Each row is 480 bytes (160
    // pixels × 3), so no padding is needed. Rows from 60 onward take the top colour; the check at
    // (80, 20) relies on this, since twoColourFrame(red, blue) must show red there.
    BitmapFormat format;
    format.header.width = 160;
    format.header.height = 120;
    format.header.bitCount = 24;
    std::vector<uint8_t> pixels(160 * 3 * 120);
    for (int r = 0; r < 120; ++r)
        for (int x = 0; x < 160; ++x)
            std::memcpy(&pixels[std::size_t(r) * 480 + 3 * std::size_t(x)], r >= 60 ? top : bottom, 3);
    // The buffer starts at the largest picture size and is then cut to the byte count
    // encodeVideoFrame returns, so equal pictures give equal vectors.
    std::vector<uint8_t> frame(kMaxPictureBytes);
    frame.resize(std::size_t(encodeVideoFrame(format, pixels, CaptureSize{}, kInputCamera, kDefaultQuality, frame)));
    return frame;
}

bool near(QRgb c, int r, int g, int b)
{
    // Each channel may be off by up to 40, which allows for coding loss in the shown picture.
    return std::abs(qRed(c) - r) <= 40 && std::abs(qGreen(c) - g) <= 40 && std::abs(qBlue(c) - b) <= 40;
}

// Splits a recording into frame payloads. Each record has a 12-byte head, and bytes 8 to 11 of
// that head are the payload length, least significant byte first.
std::vector<std::vector<uint8_t>> recordedFrames(const std::string& path)
{
    std::vector<std::vector<uint8_t>> frames;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    // For example, head bytes 8 to 11 of 0x10 0 0 0 give a 16-byte payload, so the next record
    // starts 28 bytes later. A record cut short, as in a file still being written, ends the scan,
    // so only whole frames are returned.
    while (at + 12 <= bytes.size()) {
        const uint32_t length = uint32_t(bytes[at + 8]) | uint32_t(bytes[at + 9]) << 8 | uint32_t(bytes[at + 10]) << 16 |
                                uint32_t(bytes[at + 11]) << 24;
        if (at + 12 + length > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + std::ptrdiff_t(at + 12), bytes.begin() + std::ptrdiff_t(at + 12 + length));
        at += 12 + length;
    }
    return frames;
}

TEST(VideoScenario, APeersFramesAreShownRecordedAndReplayed)
{
    const std::string us = kvo::test::loopbackAddress(121, 3), peerAddress = kvo::test::loopbackAddress(121, 2);
    test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", us);
    test::TempDir dir;
    test::RecordingWindow hub;
    // The peer kernel is started before the video library. Auto-answer is on before the peer
    // connects, because the test never answers the request itself.
    ASSERT_EQ(BvCKernel_Startup(hub.hwnd()), 1);
    BvCKernel_SetMyselfInfo("Bea", "bea", us.c_str());
    BvCKernel_SetCommMngrhWnd(hub.hwnd());
    BvCKernel_SetAutoAnswer(1);
    ASSERT_EQ(BvVideo_Startup(hub.hwnd()), 1);
    BvVideo_SetUIParenthWnd(hub.hwnd());

    ChildProcess peer("peer_driver", {"--bind", peerAddress, "--user", "mira", "--alias", "Mira"});
    ASSERT_TRUE(peer.waitFor(isEvent("ready")));
    peer.send("connect 1 " + us + " bea");
    // Each short waitFor of 5 is retried by waitUntil until the peer reports its request answered.
    ASSERT_TRUE(test::waitUntil([&] { return peer.waitFor(isNotice("COMMMNGR_REQUEST_ANSWERED"), 5).has_value(); }));
    int slot = -1;
    // Polls the status table until a connected slot holds "mira". If several match, the last one
    // is kept.
    ASSERT_TRUE(test::waitUntil([&] {
        RemoteClientStatusTable table{};
        BvCKernel_GetCurRmtClntCnctStatus(&table);
        for (int s = 0; s < MAX_REMOTE_CLIENTS; ++s)
            if (table.slot[s].connected && std::strcmp(table.slot[s].userId, "mira") == 0)
                slot = s;
        return slot >= 0;
    }));

    Pane pane;
    // The pane is bound to the slot before recording starts, so the first frame is both shown and
    // recorded.
    BvVideo_SetRmtVideohWnd(slot, pane.hwnd, 0, 0, 0, 0);
    const std::string recording = dir.file("mira.bvv");
    ASSERT_EQ(BvVideo_StartRecord(slot, recording.c_str()), 1);

    // The bytes are in blue, green, red order, so red is {0, 0, 255}.
    const uint8_t red[3] = {0, 0, 255}, blue[3] = {255, 0, 0}, green[3] = {0, 255, 0};
    // The three frames differ, and the last one is blue over green, which the replay check at the
    // end expects.
    const std::vector<std::vector<uint8_t>> frames = {twoColourFrame(red, blue), twoColourFrame(green, red),
                                                      twoColourFrame(blue, green)};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::string file = dir.file("frame" + std::to_string(i));
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(frames[i].data()), std::streamsize(frames[i].size()));
        // A frame offered while the previous one is still on its way is not queued: offer each
        // again until it is in the recording.
        ASSERT_TRUE(test::waitUntil([&] {
            // The recording is checked before resending, so a frame that already arrived is not
            // sent twice. A second copy would break the comparison after StopRecord.
            if (recordedFrames(recording).size() > i)
                return true;
            peer.send("send video all file " + file);
            return test::waitUntil([&] { return recordedFrames(recording).size() > i; }, std::chrono::milliseconds(300));
        })) << "frame " << i << " did not arrive";
        if (i == 0) {
            QImage shot;
            ASSERT_TRUE(test::waitUntil([&] {
                shot = pane.grab().toImage();
                return near(shot.pixel(80, 20), 255, 0, 0) && near(shot.pixel(80, 100), 0, 0, 255);
            })) << "saved " << shot.save(test::screenshotPath(QStringLiteral("video_scenario_pane.png")));
        }
    }
    // Recording stops before the file is read, so the file holds every frame.
    BvVideo_StopRecord(slot, 1);
    // Byte equality means the recording keeps each encoded frame unchanged, in send order, with
    // none repeated.
    EXPECT_EQ(recordedFrames(recording), frames);

    Pane replayPane;
    // Replay goes to its own pane, so the live pane's last picture cannot satisfy the check.
    ASSERT_EQ(BvVideo_OpenReplay(recording.c_str(), replayPane.hwnd, 0, 0, 0, 0), 1);
    ASSERT_EQ(BvVideo_PlayReplay(), 1);
    QImage shot;
    EXPECT_TRUE(test::waitUntil([&] {
        shot = replayPane.grab().toImage();
        return near(shot.pixel(80, 20), 0, 0, 255) && near(shot.pixel(80, 100), 0, 255, 0); // the last frame
    })) << "saved " << shot.save(test::screenshotPath(QStringLiteral("video_scenario_replay.png")));
    // The end of the replay is reported to the hub window.
    EXPECT_TRUE(test::waitUntil([&] { return hub.count(WM_HUB_REPLAY_ENDED) > 0; }));
    BvVideo_CloseReplay();

    // The peer quits before the libraries clean up.
    peer.send("quit");
    peer.finish();
    BvVideo_Cleanup();
    BvCKernel_Cleanup();
}

} // namespace
} // namespace kvo::e2e
