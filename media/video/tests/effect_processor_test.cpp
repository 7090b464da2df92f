// The image effect processor on small known pictures: each step, the merge rules, the stages
// chained, background loading and the state applied between processors.
#include "effect_processor.h"
#include "packed_bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numbers>

namespace kvo::video {
namespace {

using namespace effect;

std::vector<uint8_t> solid(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    std::vector<uint8_t> p(std::size_t(w) * h * 3);
    for (std::size_t i = 0; i < p.size(); i += 3)
        p[i] = b, p[i + 1] = g, p[i + 2] = r;
    return p;
}

// Each case merges one pixel whose three bytes are all equal, so only byte 0 is checked, and the
// mode's number is printed on a failure.
TEST(EffectMerge, EachRuleGivesItsByte)
{
    struct Case {
        MergeMode mode;
        uint8_t fore, back, expected;
    };
    // Worked results: Subtract clamps 60 - 100 to 0. Average truncates (100 + 51) / 2 = 75.5 to
    // 75. Sum wraps 300 to 44. SumPlusOne wraps 200 + 55 + 1 = 256 to 0. The expected
    // AverageComplement byte, 150, equals (100 + (255 - 55)) / 2.
    const Case cases[] = {
        {MergeMode::Subtract, 60, 100, 0},   {MergeMode::Subtract, 100, 60, 40},
        {MergeMode::Average, 100, 51, 75},   {MergeMode::And, 0xF0, 0x3C, 0x30},
        {MergeMode::Or, 0xF0, 0x0F, 0xFF},   {MergeMode::Sum, 200, 100, 44},
        {MergeMode::SumPlusOne, 200, 55, 0}, {MergeMode::AverageComplement, 100, 55, 150},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> f(3, c.fore), b(3, c.back);
        std::vector<uint8_t> out(3);
        mergePictures(f, b, out, c.mode);
        EXPECT_EQ(out[0], c.expected) << int(c.mode);
    }
    // Key: the background except where it is magenta; non-zero: the background where no byte is 0.
    const std::vector<uint8_t> fore = {1, 2, 3, 4, 5, 6}, back = {255, 0, 255, 9, 9, 9};
    std::vector<uint8_t> out(6);
    mergePictures(fore, back, out, MergeMode::Key);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 9, 9, 9}));
    mergePictures(fore, back, out, MergeMode::NonZero);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 9, 9, 9}));
}

TEST(EffectTransform, MirrorFlipInverseGreyChannelsAndLevels)
{
    // 2 x 2: (0,0) red, (1,0) green, (0,1) blue, (1,1) white; bytes blue, green, red.
    const std::vector<uint8_t> in = {0, 0, 200, 0, 200, 0, 200, 0, 0, 250, 250, 250};
    std::vector<uint8_t> out(12);
    EffectState s = defaultEffectState();
    transformPicture(in, out, 2, 2, transformWord(s, kForeStage));
    EXPECT_EQ(out, in) << "the defaults copy";
    // Mirror reverses each row, so pixel 0 becomes the green pixel: byte 2 (red) is 0 and byte 1
    // is 200.
    s[kForeStage + kMirror] = 1;
    transformPicture(in, out, 2, 2, transformWord(s, kForeStage));
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[1], 200); // green now first
    s = defaultEffectState();
    // Upset and Inverse together: the first output pixel is the blue pixel from row 1, inverted
    // from (200, 0, 0) to (55, 255, 255).
    s[kForeStage + kUpset] = 1;
    s[kForeStage + kInverse] = 1;
    transformPicture(in, out, 2, 2, transformWord(s, kForeStage));
    EXPECT_EQ(out[0], 55); // blue pixel inverted: 255 - 200
    EXPECT_EQ(out[2], 255);
    s = defaultEffectState();
    s[kForeStage + kGrey] = 1;
    transformPicture(in, out, 2, 2, transformWord(s, kForeStage));
    EXPECT_EQ(out[0], 60); // 0.3 x 200 for the red pixel
    EXPECT_EQ(out[3 * 1 + 1], 100); // 0.5 x 200 for the green one
    s = defaultEffectState();
    // With red switched off, the red pixel's byte 2 becomes 0. A green level of 128 scales the
    // green pixel's 200 down to 100.
    s[kForeStage + kRedOn] = 0;
    s[kForeStage + kGreenLevel] = 128;
    transformPicture(in, out, 2, 2, transformWord(s, kForeStage));
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[4], 100); // trunc(128 / 255 x 200)
    // Binarize at 128: 127 becomes 0 and 128 becomes 255.
    s = defaultEffectState();
    s[kForeStage + kBinarize] = 1;
    s[kForeStage + kRedLevel] = s[kForeStage + kGreenLevel] = s[kForeStage + kBlueLevel] = 128;
    const std::vector<uint8_t> grey = {127, 128, 127};
    std::vector<uint8_t> bin(3);
    transformPicture(grey, bin, 1, 1, transformWord(s, kForeStage));
    EXPECT_EQ(bin, (std::vector<uint8_t>{0, 255, 0}));
}

TEST(EffectRotate, AQuarterTurnOf176x144LeavesTheCornersBlack)
{
    // Every source pixel is 200, so a 0 at a corner can only come from a place that no source
    // pixel lands on after the quarter turn. The centre (88, 72) keeps 200.
    const std::vector<uint8_t> in = solid(176, 144, 200, 200, 200);
    std::vector<uint8_t> out(in.size());
    rotatePicture(in, out, 176, 144, std::numbers::pi / 2);
    auto at = [&](int x, int y) { return out[(std::size_t(y) * 176 + x) * 3]; };
    EXPECT_EQ(at(0, 0), 0);
    EXPECT_EQ(at(175, 0), 0);
    EXPECT_EQ(at(0, 143), 0);
    EXPECT_EQ(at(175, 143), 0);
    EXPECT_EQ(at(88, 72), 200);
}

TEST(EffectEdge, AStepBetweenDarkAndLightIsAnEdgeAndTheBorderIsBlack)
{
    const int w = 8, h = 6;
    // The left four columns are 0 and columns 4 to 7 are 250 in all three bytes, which gives a
    // vertical step between columns 3 and 4.
    std::vector<uint8_t> in(std::size_t(w) * h * 3, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 4; x < w; ++x)
            std::memset(&in[(std::size_t(y) * w + x) * 3], 250, 3);
    std::vector<uint8_t> out(in.size());
    edgeFilter(in, out, w, h, 0, 100);
    auto at = [&](int x, int y, int c = 0) { return out[(std::size_t(y) * w + x) * 3 + c]; };
    EXPECT_EQ(at(0, 2), 0);   // border
    EXPECT_EQ(at(1, 2), 255); // flat dark: no edge, white
    EXPECT_EQ(at(4, 2), 0);   // the step: a black edge
    // Passing 4 in place of 0 changes the colour of a flat pixel, as the two checks below show.
    edgeFilter(in, out, w, h, 4, 100);
    EXPECT_EQ(at(1, 2, 2), 255); // red only
    EXPECT_EQ(at(1, 2, 0), 0);
}

// A 24-bit bitmap file, bottom-up, every pixel the colour given except the first stored one.
std::vector<uint8_t> bitmap24(int w, int h, uint8_t b, uint8_t g, uint8_t r)
{
    // Each stored row is padded to dibStride. For w = 2 that rounds 6 bytes up to 8, so the file
    // is 54 + 8 x h bytes.
    const std::size_t stride = dibStride(w, 24);
    std::vector<uint8_t> f(54 + stride * h, 0);
    // These are BMP header fields at their fixed offsets: pixel data at offset 54, a 40-byte info
    // header, width and height each as a single low byte (so only sizes under 256 work), one plane
    // and 24 bits. A positive height means the rows are stored bottom-up.
    f[0] = 'B', f[1] = 'M', f[10] = 54, f[14] = 40, f[18] = uint8_t(w), f[22] = uint8_t(h), f[26] = 1, f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &f[54 + std::size_t(y) * stride + std::size_t(x) * 3];
            p[0] = b, p[1] = g, p[2] = r;
        }
    // Bytes 54 to 56 are the first stored pixel, which is the leftmost pixel of the bottom row; it
    // is set to 1, 2, 3 in blue, green, red order.
    f[54] = 1, f[55] = 2, f[56] = 3;
    return f;
}

TEST(EffectProcessor, AKeyedBackgroundShowsTheForegroundThroughItsMagenta)
{
    // Without a background the result is the foreground itself, so byte 0 is its blue value, 10.
    EffectProcessor p(4, 2, 24);
    ASSERT_TRUE(p.setForeground(solid(4, 2, 10, 20, 30)));
    EXPECT_EQ(p.result()[0], 10);
    EXPECT_FALSE(p.setForeground(solid(2, 2, 0, 0, 0))) << "too short a picture";
    EXPECT_FALSE(p.loadBackground(std::vector<uint8_t>{'B', 'M'}, "cut.bmp"));
    // 2 x 1 scaled to 4 x 2: the left half the background's own colour, the right half magenta.
    const std::string longPath(300, 'p');
    // The 2 x 1 background has pixel (1, 2, 3) followed by a magenta pixel. Scaled to 4 x 2,
    // result pixel 0 shows the background, and pixel 3 (bytes 9 to 11) shows the foreground
    // through the key. Loading the background switches the merge mode to Key and sets kBackLoaded.
    ASSERT_TRUE(p.loadBackground(bitmap24(2, 1, 255, 0, 255), longPath));
    EXPECT_EQ(p.mergeMode(), MergeMode::Key);
    EXPECT_EQ(p.state()[kBackLoaded], 1);
    EXPECT_EQ(effectBackgroundPath(p.state()).size(), 255u) << "the path is cut to the state's room";
    const std::vector<uint8_t>& r = p.result();
    EXPECT_EQ((std::vector<uint8_t>(r.begin(), r.begin() + 3)), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ((std::vector<uint8_t>(r.begin() + 9, r.begin() + 12)), (std::vector<uint8_t>{10, 20, 30}));
    // Subtraction, then the merged stage inverted.
    p.set(kMergeSubtract, 1);
    EXPECT_EQ(p.mergeMode(), MergeMode::Subtract);
    p.set(kMergedStage + kInverse, 1);
    // Pixel 0 subtracts the background's 1 from the foreground's 10, giving 9; inverting the
    // merged stage then gives 255 - 9 = 246.
    EXPECT_EQ(p.result()[0], 255 - 9);
    // Choosing key merge clears the subtraction flag that was set above.
    p.setKeyMerge();
    EXPECT_EQ(p.state()[kMergeSubtract], 0);
    // Both hidden: the result is cleared.
    p.set(kForeHidden, 1);
    p.set(kBackHidden, 1);
    EXPECT_EQ(p.result()[9], 0);
    p.set(500, 1); // outside the state: ignored
    // A rotation of 720 is stored as 360 rather than wrapped round to 0.
    p.set(kForeStage + kRotate, 720);
    EXPECT_EQ(p.state()[kForeStage + kRotate], 360);
}

TEST(EffectProcessor, AStateIsAppliedOnlyWhileTheCaptureIsSmall)
{
    // from gets a change in each of the three stages and in the merge mode, while to stays at the
    // defaults.
    EffectProcessor from(160, 120, 24), to(160, 120, 24);
    from.set(kForeStage + kMirror, 1);
    from.set(kBackStage + kGrey, 1);
    from.set(kMergedStage + kEdgeOn, 1);
    from.set(kMergeOr, 1);
    // At a 320 x 240 capture nothing is copied. At 160 x 120 with 12 bits the whole state is
    // copied, the merge mode follows it, and to keeps its own width.
    applyEffectState(to, from.state(), 320, 240, 24, nullptr);
    EXPECT_EQ(to.state(), defaultEffectState());
    applyEffectState(to, from.state(), 160, 120, 12, nullptr);
    EXPECT_EQ(to.state(), from.state());
    EXPECT_EQ(to.mergeMode(), MergeMode::Or);
    EXPECT_EQ(to.width(), 160);
}

} // namespace
} // namespace kvo::video
