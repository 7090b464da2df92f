// A camera picture between two clients: a video driver (peer kernel, video library, virtual
// camera) sends its test pattern, and this process, a client with the peer kernel and the video
// library, shows it in the pane of the sender's slot with the sender's alias; the private
// (selective) send is noticed, and once the sender leaves its pane gets no more pictures.
#include "kvo/testing/child_process.h"
#include "kvo/testing/event_loop.h"
#include "kvo/testing/loopback.h"
#include "kvo/testing/recording_window.h"
#include "kvo/testing/scoped_env.h"
#include "kvo/testing/screenshot.h"
#include "kvo/window.h"
#include "kvoCKernel.h"
#include "kvoVideo.h"

#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <cstring>

namespace kvo::e2e {
using namespace kvo::test;
namespace {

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

bool near(QRgb c, int r, int g, int b)
{
    return std::abs(qRed(c) - r) <= 50 && std::abs(qGreen(c) - g) <= 50 && std::abs(qBlue(c) - b) <= 50;
}

// Which of the pattern's colours a pixel is, loosely: the camera's chroma is coded at half
// resolution and quality 45, which dulls the bars.
char barColour(QRgb c)
{
    const int r = qRed(c), g = qGreen(c), b = qBlue(c);
    if (r > 180 && g > 180 && b > 180)
        return 'W';
    if (r > 150 && g < 140 && b < 120)
        return 'R';
    if (g > 150 && r < 120 && b < 120)
        return 'G';
    if (b > 150 && r < 120 && g < 120)
        return 'B';
    return '?';
}

int countNear(const QImage& image, const QRect& area, int r, int g, int b)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += near(image.pixel(x, y), r, g, b);
    return n;
}

int slotOf(const char* userId)
{
    RemoteClientStatusTable table{};
    BvCKernel_GetCurRmtClntCnctStatus(&table);
    for (int s = 0; s < MAX_REMOTE_CLIENTS; ++s)
        if (table.slot[s].connected && std::strcmp(table.slot[s].userId, userId) == 0)
            return s;
    return -1;
}

TEST(VideoCameraScenario, APeersCameraPictureIsShownWithItsAliasUntilThePeerLeaves)
{
    const std::string us = kvo::test::loopbackAddress(121, 3, 1), peerAddress = kvo::test::loopbackAddress(121, 2, 1);
    test::ScopedEnv bind("KAVUNO_BIND_ADDRESS", us);
    test::ScopedEnv backend("KAVUNO_VIDEO_BACKEND", "virtual");
    test::RecordingWindow hub;
    ASSERT_EQ(BvCKernel_Startup(hub.hwnd()), 1);
    BvCKernel_SetMyselfInfo("Bea", "bea", us.c_str());
    BvCKernel_SetCommMngrhWnd(hub.hwnd());
    BvCKernel_SetAutoAnswer(1);
    ASSERT_EQ(BvVideo_Startup(hub.hwnd()), 1);
    BvVideo_SetUIParenthWnd(hub.hwnd());

    ChildProcess peer("video_driver", {"--bind", peerAddress, "--user", "mira", "--alias", "Mira"});
    const auto ready = peer.waitFor(isEvent("ready"));
    ASSERT_TRUE(ready);
    ASSERT_EQ(ready->value("camera").toInt(), 1) << "the video driver's virtual camera did not connect";
    peer.send("connect " + us + " bea");
    int slot = -1;
    ASSERT_TRUE(test::waitUntil([&] { return (slot = slotOf("mira")) >= 0; }));

    Pane pane;
    BvVideo_SetRmtVideohWnd(slot, pane.hwnd, 0, 0, 0, 0);
    // The four bars of the pattern (red, green, blue, white) across the pane's middle, and the
    // alias in white with a black shadow at the top left, over the red bar.
    QImage shot;
    ASSERT_TRUE(test::waitUntil([&] {
        shot = pane.grab().toImage();
        return barColour(shot.pixel(20, 60)) == 'R' && barColour(shot.pixel(60, 60)) == 'G' &&
               barColour(shot.pixel(100, 60)) == 'B' && barColour(shot.pixel(140, 60)) == 'W' &&
               countNear(shot, QRect(3, 3, 40, 14), 255, 255, 255) > 5 && countNear(shot, QRect(3, 3, 40, 14), 0, 0, 0) > 5;
    })) << "saved " << shot.save(test::screenshotPath(QStringLiteral("video_camera_scenario_pane.png")));
    int width = 0, height = 0;
    EXPECT_EQ(BvVideo_GetVideoSize(slot, &width, &height, 0), 1);
    EXPECT_EQ(width, 160);
    EXPECT_EQ(height, 120);

    // Only to us: the pictures come marked private, which the hub hears of.
    peer.send("private bea 1");
    EXPECT_TRUE(test::waitUntil([&] { return hub.has(WM_HUB_VIDEO_PRIVATE_CHANGED, slot); }));

    // The peer leaves: its slot empties and its pane gets no more pictures.
    peer.send("quit");
    peer.finish();
    ASSERT_TRUE(test::waitUntil([&] { return slotOf("mira") < 0; }));
    BvVideo_ResetVideoSize(slot);
    test::waitUntil([] { return false; }, std::chrono::milliseconds(1500));
    EXPECT_EQ(BvVideo_GetVideoSize(slot, &width, &height, 0), 1);
    EXPECT_EQ(width, 0) << "a picture came after the peer left";

    BvVideo_Cleanup();
    BvCKernel_Cleanup();
}

} // namespace
} // namespace kvo::e2e
