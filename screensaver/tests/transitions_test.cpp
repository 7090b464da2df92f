/*
 * Tests the transition planner, the player that draws a plan onto a screen image, the paced sleep
 * and the dissolve blend. planTransition(effect, width, height, speed, alphaBlend) returns a
 * TransitionPlan whose steps refer to runs of plan.rects by firstRect and rectCount, or carry a
 * Blend alpha or a Shift offset; coverage and rectsInside inspect those rectangles directly.
 * TransitionPlayer takes a plan, the new picture, the screen image and two callbacks, draws one
 * step per playStep until it returns a negative value, and reports changed areas and completion.
 * The last test lets a QCoreApplication event loop drive the same player.
 */
#include "bitmap_ex.h"
#include "paced_sleep.h"
#include "transition_plan.h"
#include "transition_player.h"

#include <QCoreApplication>
#include <QImage>

#include <kvo/testing/event_loop.h>

#include <gtest/gtest.h>

#include <set>

using namespace vistrelle;

namespace {

// How often each pixel of the picture is drawn by the plan's rectangle steps.
std::vector<int> coverage(const TransitionPlan& plan)
{
    // One counter per pixel, row-major; rectangles are half-open, right and bottom excluded.
    std::vector<int> count(std::size_t(plan.width) * plan.height, 0);
    for (const TransitionStep& step : plan.steps)
        for (uint32_t i = 0; i < step.rectCount; ++i) {
            const StepRect& r = plan.rects[step.firstRect + i];
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    ++count[std::size_t(y) * plan.width + x];
        }
    return count;
}

bool rectsInside(const TransitionPlan& plan)
{
    // Each rectangle must be non-empty and inside the picture, and each step's run must end within
    // rects.
    for (const StepRect& r : plan.rects)
        if (r.left < 0 || r.top < 0 || r.right > plan.width || r.bottom > plan.height || r.left >= r.right || r.top >= r.bottom)
            return false;
    for (const TransitionStep& step : plan.steps)
        if (step.firstRect + step.rectCount > plan.rects.size())
            return false;
    return true;
}

} // namespace

TEST(RandomDots, RegisterWalksAllNonZeroValuesBeforeItRepeats)
{
    std::vector<bool> seen(1 << 17, false);
    // From the all-ones 17-bit value, the walk must come back after exactly 2^17 - 1 = 131071
    // steps without hitting 0 or any value twice, so every non-zero 17-bit value appears once.
    uint32_t reg = 0x1FFFF;
    int period = 0;
    do {
        reg = nextDotRegister(reg);
        ASSERT_NE(reg, 0u);
        ASSERT_FALSE(seen[reg]) << "value " << reg << " came twice";
        seen[reg] = true;
        ++period;
    } while (reg != 0x1FFFF);
    EXPECT_EQ(period, 131071);
}

TEST(RandomDots, EveryCellOnceInTheSameOrderEveryRun)
{
    // 131071 cells: the largest grid the walk covers whole.
    struct Size {
        int w, h;
    } sizes[] = {{64, 48}, {1920, 1080}, {8 * 131071, 8}, {100, 37}};
    for (const Size& s : sizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        // Effect 18 draws one 8 x 8 cell per step, e.g. 1920 x 1080 gives 240 x 135 = 32400 steps.
        TransitionPlan plan = planTransition(18, s.w, s.h, 3, true);
        const int cols = s.w / 8, rows = s.h / 8;
        ASSERT_EQ(plan.steps.size(), std::size_t(cols) * rows);
        std::vector<bool> drawn(plan.steps.size(), false);
        for (const TransitionStep& step : plan.steps) {
            ASSERT_EQ(step.rectCount, 1u);
            const StepRect& r = plan.rects[step.firstRect];
            EXPECT_EQ(r.right - r.left, 8);
            EXPECT_EQ(r.bottom - r.top, 8);
            std::size_t cell = std::size_t(r.top / 8) * cols + r.left / 8;
            ASSERT_FALSE(drawn[cell]);
            drawn[cell] = true;
        }
        // The walk ends on the top-left cell at every size.
        const StepRect& last = plan.rects[plan.steps.back().firstRect];
        EXPECT_EQ(last.left, 0);
        EXPECT_EQ(last.top, 0);
        TransitionPlan again = planTransition(18, s.w, s.h, 3, true);
        // A second plan must match byte for byte: the order is the same on every run.
        EXPECT_EQ(std::memcmp(plan.rects.data(), again.rects.data(), plan.rects.size() * sizeof(StepRect)), 0);
    }
}

TEST(Transitions, RectangleEffectsCoverTheWholePicture)
{
    // Effects that draw each pixel exactly once, the rest at least once.
    const std::set<int> exactlyOnce = {0, 1, 4, 6, 7, 10, 16, 19};
    struct Size {
        int w, h;
    } sizes[] = {{128, 64}, {320, 192}, {192, 320}, {100, 75}, {97, 61}};
    for (int effect = 0; effect <= 19; ++effect) {
        if (effect == 18)
            continue;  // the dots cover their grid (above), not the edges
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(transitionName(effect)) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            TransitionPlan plan = planTransition(effect, s.w, s.h, 3, true);
            ASSERT_TRUE(rectsInside(plan));
            std::vector<int> count = coverage(plan);
            // The stripes leave the last rows or columns of some sizes to the final full draw.
            bool partial = (effect == 5 && s.h % 4 == 3) || (effect == 11 && s.w % 4 == 3);
            int missing = 0, twice = 0;
            for (int c : count) {
                missing += c == 0;
                twice += c > 1;
            }
            if (!partial) {
                EXPECT_EQ(missing, 0);
            }
            // Effects outside exactlyOnce may overlap, so only gaps are checked for them.
            if (exactlyOnce.count(effect)) {
                EXPECT_EQ(twice, 0);
            }
        }
    }
}

TEST(Transitions, PicturesSmallerThanACellAreSkippedSafely)
{
    struct Size {
        int w, h;
    } sizes[] = {{1, 1}, {7, 5}, {5, 300}, {300, 7}, {15, 15}, {63, 63}, {2, 2}};
    // From -1 to kTransitionCount, one past each end of the effect range, at speed 0 without
    // alphaBlend.
    for (int effect = -1; effect <= kTransitionCount; ++effect)
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::to_string(effect) + " " + std::to_string(s.w) + "x" + std::to_string(s.h));
            TransitionPlan plan = planTransition(effect, s.w, s.h, 0, false);
            EXPECT_TRUE(rectsInside(plan));
            // Dots need a whole 8 x 8 cell; with a side under 8 nothing is planned.
            if (effect == 18 && (s.w < 8 || s.h < 8)) {
                EXPECT_TRUE(plan.steps.empty());
            }
        }
    // Out-of-range effects give no steps even at full size.
    EXPECT_TRUE(planTransition(25, 640, 480, 3, true).steps.empty());
    EXPECT_TRUE(planTransition(-1, 640, 480, 3, true).steps.empty());
}

TEST(Transitions, DelayTablesBySpeed)
{
    struct Case {
        int effect;
        bool alphaBlend;
        // One delay per speed 0..6; every row in this table ends at 0 for speed 6.
        int delays[7];
    } cases[] = {
        {0, true, {150, 100, 50, 25, 13, 5, 0}},
        {19, true, {150, 100, 50, 25, 13, 5, 0}},
        {16, true, {6, 4, 2, 1, 1, 0, 0}},
        {17, true, {4, 3, 2, 1, 1, 0, 0}},
        {18, true, {3, 2, 1, 0, 0, 0, 0}},
        {20, true, {150, 75, 25, 13, 6, 2, 0}},
        {20, false, {6, 2, 1, 0, 0, 0, 0}},
        {24, true, {100, 50, 25, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
        for (int speed = 0; speed < 7; ++speed)
            EXPECT_EQ(transitionDelay(c.effect, speed, c.alphaBlend), c.delays[speed]) << c.effect << " speed " << speed;
    // Stripes sleep a quarter or a half of the table, at least one tenth.
    EXPECT_EQ(planTransition(4, 64, 64, 0, true).steps[0].delay, 37);
    EXPECT_EQ(planTransition(4, 64, 64, 6, true).steps[0].delay, 1);
    EXPECT_EQ(planTransition(5, 64, 64, 1, true).steps[0].delay, 50);
    EXPECT_EQ(std::string(transitionName(13)), "Spiral Open");
}

TEST(Transitions, MosaicTableIsAPermutationStartingAsGiven)
{
    std::set<int> cells;
    // entry[0] is a cell's row and entry[1] its column: the plan check below puts the first entry,
    // row 12, at top 12 * 16.
    for (const auto& entry : kMosaicTable) {
        ASSERT_LT(entry[0], 16);
        ASSERT_LT(entry[1], 16);
        cells.insert(entry[0] * 16 + entry[1]);
    }
    // 256 distinct cells in a 16 x 16 grid means each appears exactly once.
    EXPECT_EQ(cells.size(), 256u);
    EXPECT_EQ(kMosaicTable[0][0], 12);
    EXPECT_EQ(kMosaicTable[2][1], 10);
    EXPECT_EQ(kMosaicTable[15][0], 11);
    EXPECT_EQ(kMosaicTable[15][1], 2);
    // 1920 x 1080 doubles the cell four times: 16-pixel cells on a 256-pixel pitch.
    TransitionPlan plan = planTransition(16, 1920, 1080, 3, true);
    const StepRect& first = plan.rects[0];
    EXPECT_EQ(first.left, 0);
    EXPECT_EQ(first.top, 12 * 16);
    EXPECT_EQ(first.right - first.left, 16);
}

TEST(Transitions, DissolveAlphaSequences)
{
    auto alphas = [](int speed, bool alphaBlend) {
        std::vector<int> v;
        for (const TransitionStep& s : planTransition(20, 32, 32, speed, alphaBlend).steps) {
            EXPECT_EQ(s.kind, StepKind::Blend);
            v.push_back(s.alpha);
        }
        return v;
    };
    // Without alphaBlend the alphas are k * 64 - 1 at speed 3, k * 128 - 1 at speed 6, and speed 0
    // takes eight steps.
    EXPECT_EQ(alphas(3, false), (std::vector<int>{63, 127, 191, 255}));
    EXPECT_EQ(alphas(6, false), (std::vector<int>{127, 255}));
    EXPECT_EQ(alphas(0, false).size(), 8u);
    // With alphaBlend the steps are finer: speed 6 starts at 15 and takes 11 steps, speed 2 takes
    // 32.
    EXPECT_EQ(alphas(6, true).front(), 15);
    EXPECT_EQ(alphas(6, true).size(), 11u);
    EXPECT_EQ(alphas(2, true).size(), 32u);
    // ownBlend is set for the dissolve without alphaBlend, the case
    // OwnDissolveBlendsNewOverTheOldScreen plays.
    EXPECT_TRUE(planTransition(20, 32, 32, 3, false).ownBlend);
}

TEST(Transitions, SlidesMoveThePictureIntoPlace)
{
    const int W = 640, H = 480;
    TransitionPlan up = planTransition(21, W, H, 3, true);
    ASSERT_FALSE(up.steps.empty());
    EXPECT_EQ(up.steps[0].kind, StepKind::Shift);
    EXPECT_EQ(up.steps[0].y, H);  // 480 mod 2 = 0
    // Speed 3 moves the picture 4 rows per step here.
    EXPECT_EQ(up.steps[1].y, H - 4);
    for (std::size_t i = 1; i < up.steps.size(); ++i)
        EXPECT_LT(up.steps[i].y, up.steps[i - 1].y);
    EXPECT_GT(up.steps.back().y, 0);
    // Speed 5: k = 6; 641 mod 6 = 5 shifts the start.
    TransitionPlan left = planTransition(24, 641, H, 5, true);
    // The start is one width off to the left plus the remainder: 5 - 641 = -636, which 6 divides
    // evenly.
    EXPECT_EQ(left.steps[0].x, 5 - 641);
    EXPECT_EQ(left.steps[0].y, 0);
}

TEST(PacedSleep, SmallDelaysAddUpAndTheRemainderCarries)
{
    PacedSleep pacer;
    std::vector<unsigned> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(pacer.add(13));
    // 13, 26, ... 91 only yield; 104 sleeps 10 ms and keeps 4.
    EXPECT_EQ(waits, (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 0, 10}));
    EXPECT_EQ(pacer.pending(), 4u);
    // The carried 4 joins 150: 154 returns 15 and again keeps 4.
    EXPECT_EQ(pacer.add(150), 15u);
    EXPECT_EQ(pacer.pending(), 4u);
    PacedSleep fastest;
    // Zero delays never build up a wait.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(fastest.add(0), 0u);
}

namespace {

// Red and green depend on seed, so two seeds that differ modulo 256 give images differing at every
// pixel.
QImage pattern(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) & 255, (y * 5 + seed) & 255, (x ^ y) & 255));
    return image;
}

} // namespace

TEST(TransitionPlayer, EveryEffectEndsWithTheWholePictureOnScreen)
{
    const int W = 96, H = 64;
    CBitmapEx picture;
    picture.TakeDdb(pattern(W, H, 1));
    PacedSleep pacer;
    for (int effect = 0; effect < kTransitionCount; ++effect) {
        SCOPED_TRACE(transitionName(effect));
        QImage screen = pattern(W, H, 99);
        TransitionPlayer player(pacer);
        int finished = -1, changes = 0;
        // Even effects get alphaBlend and odd ones not, so both dissolve paths run; speed 6.
        player.start(planTransition(effect, W, H, 6, effect % 2 == 0), picture, screen,
            [&](const QRect& area) {
                ++changes;
                EXPECT_TRUE(QRect(0, 0, W, H).contains(area));
            },
            [&](bool completed) { finished = completed; });
        // playStep is called by hand, with no event loop.
        while (player.playStep() >= 0) {
        }
        EXPECT_EQ(finished, 1);
        EXPECT_GT(changes, 0);
        // However the effect draws, the screen must equal the picture once it ends.
        EXPECT_EQ(screen, picture.ddb());
    }
}

TEST(TransitionPlayer, StopEndsAfterTheCurrentStepWithTheWholePicture)
{
    CBitmapEx picture;
    picture.TakeDdb(pattern(64, 64, 3));
    QImage screen = pattern(64, 64, 50);
    PacedSleep pacer;
    TransitionPlayer player(pacer);
    int finished = -1;
    player.start(planTransition(0, 64, 64, 3, true), picture, screen, nullptr, [&](bool completed) { finished = completed; });
    // After one step of effect 0 the top-left is drawn but row 40 is not.
    player.playStep();
    EXPECT_EQ(screen.pixel(0, 0), picture.ddb().pixel(0, 0));
    EXPECT_NE(screen.pixel(0, 40), picture.ddb().pixel(0, 40));
    // stop reports completed = false, yet leaves the whole picture drawn, and later playStep calls
    // return -1.
    player.stop();
    EXPECT_EQ(finished, 0);
    EXPECT_FALSE(player.running());
    EXPECT_EQ(screen, picture.ddb());
    EXPECT_EQ(player.playStep(), -1);
}

TEST(TransitionPlayer, OwnDissolveBlendsNewOverTheOldScreen)
{
    CBitmapEx picture;
    QImage white(4, 4, QImage::Format_RGB32);
    white.fill(qRgb(200, 100, 0));
    picture.TakeDdb(white);
    QImage screen(4, 4, QImage::Format_RGB32);
    screen.fill(qRgb(0, 100, 200));
    PacedSleep pacer;
    TransitionPlayer player(pacer);
    player.start(planTransition(20, 4, 4, 3, false), picture, screen, nullptr, nullptr);
    player.playStep();  // alpha 63
    // Weights alpha and 255 - alpha, shifted right by 8: red is (63 * 200) >> 8 = 49.
    EXPECT_EQ(screen.pixel(2, 2), qRgb((63 * 200) >> 8, (63 * 100 + 192 * 100) >> 8, (192 * 200) >> 8));
    player.playStep();  // alpha 127, still from the old screen
    // 127 blends with the original screen, not with the first step's result, so red is (127 * 200)
    // >> 8 = 99.
    EXPECT_EQ(qRed(screen.pixel(2, 2)), (127 * 200) >> 8);
}

TEST(Dissolve, BlendMatchesTheFormulaForEveryAlpha)
{
    // 37 bytes: the wide path and the byte-by-byte tail both run.
    std::vector<uint8_t> newer(37), older(37), out(37);
    for (std::size_t i = 0; i < newer.size(); ++i) {
        // Bytes wrap modulo 256, spreading the values over the whole range.
        newer[i] = uint8_t(i * 67 + 255);
        older[i] = uint8_t(i * 29 + 3);
    }
    for (int alpha = 0; alpha <= 255; ++alpha) {
        blendPixels(newer.data(), older.data(), out.data(), out.size(), alpha);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], (alpha * newer[i] + (255 - alpha) * older[i]) >> 8) << alpha << " " << i;
    }
}

TEST(TransitionPlayer, TimerPlaysEveryStepThroughTheEventLoop)
{
    // QCoreApplication keeps references to argc and argv, so they are static to outlive it.
    static int argc = 1;
    static char name[] = "transitions_test";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    CBitmapEx picture;
    picture.TakeDdb(pattern(64, 32, 5));
    QImage screen = pattern(64, 32, 77);
    PacedSleep pacer;
    TransitionPlayer player(pacer);
    int finished = -1, changes = 0;
    // Speed 6 sleeps nothing: each step only yields to the event loop.
    TransitionPlan plan = planTransition(6, 64, 32, 6, true);
    // Only steps with rectangles report a changed area; steps without any are left out of the
    // count.
    const int drawing = int(std::count_if(plan.steps.begin(), plan.steps.end(), [](const TransitionStep& s) { return s.rectCount > 0; }));
    player.start(std::move(plan), picture, screen, [&](const QRect&) { ++changes; }, [&](bool completed) { finished = completed; });
    // Runs the event loop until the completion callback has fired; the assertion fails if it never
    // does.
    ASSERT_TRUE(kvo::test::waitUntil([&] { return finished >= 0; }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(changes, drawing + 1);  // every step that draws, then the whole picture
    EXPECT_EQ(screen, picture.ddb());
}
