// The communication status dialog: how its timers move the quality graph and the traffic and
// loss bars, and a picture of it (written to <build>/screenshots/ for people to look at).
#include "kvo/testing/label_fit.h"
#include "status/comm_status_dialog.h"
#include "kvo/testing/screenshot.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>

#include <array>

using namespace kvo::peer;

namespace {

class FakeStatusSource : public CommStatusSource {
public:
    int trafficLevel(int) override { return level; }
    int voiceSegmentsSent(int) override { return voiceSent; }
    int videoSegmentsSent(int) override { return videoSent; }
    ReceiveStats stats(StatusQueue queue, int) override
    {
        ReceiveStats s;
        s.completed = completed[std::size_t(queue)];
        return s;
    }
    ReceiveStatsDelta snapshot(StatusQueue queue, int) override { return deltas[std::size_t(queue)]; }

    int level = 5;
    int voiceSent = 0, videoSent = 0;
    std::array<int, 4> completed{};
    std::array<ReceiveStatsDelta, 4> deltas{};
};

ReceiveStatsDelta delta(int completed, int dropDelay, int lost)
{
    ReceiveStatsDelta d;
    d.completed = completed;
    d.dropDelay = dropDelay;
    d.lost = lost;
    return d;
}

TEST(CommStatusPanel, ActivityBarsMoveOnlyWithTrafficAndStartAgainPastTheTop)
{
    FakeStatusSource source;
    CommStatusPanel panel(source, 3);
    panel.Layout({0, 0, 222, 100}, {}, {});
    source.voiceSent = 1;
    source.completed[1] = 1; // video received
    panel.QualityTick();
    EXPECT_EQ(panel.activity(0), 3);
    EXPECT_EQ(panel.activity(1), 0) << "no video sent";
    EXPECT_EQ(panel.activity(3), 3);
    panel.QualityTick(); // nothing new
    EXPECT_EQ(panel.activity(0), 3);
    for (int i = 0; i < 32; ++i) {
        ++source.voiceSent;
        panel.QualityTick();
    }
    EXPECT_EQ(panel.activity(0), 99);
    ++source.voiceSent;
    panel.QualityTick();
    EXPECT_EQ(panel.activity(0), 0) << "a value above 100 starts again at 0";
    // The graph plotted 11 minus the traffic level at every tick.
    EXPECT_EQ(panel.graph().count(), 35);
    EXPECT_EQ(panel.graph().samplePoints().front().y, 100 - int(6 * 100.0 / 12));
}

TEST(CommStatusPanel, LossBarsShowTheShareOfMessagesLost)
{
    FakeStatusSource source;
    CommStatusPanel panel(source, 0);
    panel.Layout({0, 0, 222, 100}, {}, {});
    source.deltas[0] = delta(90, 4, 6); // voice: 10 of 100
    source.deltas[1] = delta(0, 0, 3);  // video: everything lost
    source.deltas[2] = delta(3, 0, 0);  // text: nothing lost
    panel.LossTick();
    EXPECT_EQ(panel.loss(0), 10);
    EXPECT_EQ(panel.loss(1), 100);
    EXPECT_EQ(panel.loss(2), 0);
    // A period without any traffic leaves each bar as it was.
    source.deltas = {};
    panel.LossTick();
    EXPECT_EQ(panel.loss(0), 10);
    EXPECT_EQ(panel.loss(1), 100);
}

// Under the tests' fonts the status dialog gives each text its room.
TEST(CommStatusDialog, EveryTextFitsItsControl)
{
    FakeStatusSource source;
    CCommStatusDlg dialog(source, 2, "Mira");
    dialog.show();
    EXPECT_EQ(kvo::test::textsCutOff(&dialog), std::vector<std::string>{});
}

TEST(CommStatusDialog, PictureOfAConnectionWithSomeLoss)
{
    FakeStatusSource source;
    CCommStatusDlg dialog(source, 2, "Mira");
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Show Communication Status(Mira)"));
    // A minute and a half of a connection whose quality wanders between 5 and 10.
    const int levels[] = {1, 1, 2, 1, 3, 4, 6, 5, 3, 2, 1, 1, 2, 3, 2, 1};
    for (int i = 0; i < 75; ++i) {
        source.level = levels[i % 16];
        source.voiceSent += 2;
        source.completed[0] += i % 3 == 0;
        source.videoSent += i % 2;
        source.completed[1] += 1;
        dialog.panel().QualityTick();
    }
    source.level = 2; // the last three samples plot 9, a flat stretch of line
    for (int i = 0; i < 3; ++i)
        dialog.panel().QualityTick();
    source.deltas = {delta(95, 2, 3), delta(80, 12, 8), delta(10, 0, 0), delta(40, 0, 10)};
    dialog.panel().LossTick();
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QImage shot = dialog.grab().toImage();
    ASSERT_TRUE(shot.save(kvo::test::screenshotPath(QStringLiteral("peer_comm_status_dialog.png"))));

    const LevelRect g = dialog.panel().graph().rect();
    EXPECT_EQ(shot.pixel(g.left + 5, g.top + 5), qRgb(58, 110, 165)) << "graph background";
    EXPECT_EQ(shot.pixel(g.left + 10, g.top + 5), qRgb(66, 163, 66)) << "grid";
    EXPECT_EQ(shot.pixel(g.left + 220, g.top + 25), qRgb(255, 0, 0)) << "the newest samples, 9 of 12";
    // Video loss is 20 of 100: a fifth of its bar (258 pixels inside its frame) is red.
    const int videoLossRow = 258 + 7;
    int red = 0;
    for (int x = 0; x < shot.width(); ++x)
        red += shot.pixel(x, videoLossRow) == qRgb(255, 0, 0);
    EXPECT_NEAR(red, 258 / 5, 2);
}

} // namespace
