/*
 * Turns each transition effect into a TransitionPlan. planTransition takes the step delay from the
 * effect's speed table, then hands a Builder to the generator for the effect's family. Builder
 * clips each rectangle and appends it to plan.rects, and each Rects step names its contiguous run
 * there. Dissolve and the slides emit Blend and Shift steps, which carry no rectangles.
 * nextDotRegister orders the random dots, and blendPixels computes one Blend step's pixels.
 */
#include "transition_plan.h"

#include <algorithm>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vistrelle {
namespace {

// Delays are in tenths of a millisecond, indexed by speed 0..6 and falling as speed rises: a wipe
// step sleeps 150 (15 ms) at speed 0 and nothing at speed 6.
const int kWipeDelays[7] = {150, 100, 50, 25, 13, 5, 0};
const int kMosaicDelays[7] = {6, 4, 2, 1, 1, 0, 0};
const int kLineDelays[7] = {4, 3, 2, 1, 1, 0, 0};
const int kDotDelays[7] = {3, 2, 1, 0, 0, 0, 0};
const int kAlphaDissolveDelays[7] = {150, 75, 25, 13, 6, 2, 0};
const int kOwnDissolveDelays[7] = {6, 2, 1, 0, 0, 0, 0};
const int kSlideDelays[7] = {100, 50, 25, 0, 0, 0, 0};

// Indexed by effect number, in the same order as the dispatch in planTransition.
const char* const kNames[kTransitionCount] = {"Top-Bottom Wipe", "Bottom-Top Wipe", "Horizontal Close Wipe",
    "Horizontal Open Wipe", "Horizontal Stripes", "Top-Bottom Stripes", "Left-Right Wipe", "Right-Left Wipe",
    "Vertical Close Wipe", "Vertical Open Wipe", "Vertical Stripes", "Left-Right Stripes", "Spiral Close",
    "Spiral Open", "Horizontal Blocks Close", "Vertical Blocks Close", "Random Mosaic", "Ordered Mosaic",
    "Random Dots", "Diagonal Wipe", "Dissolve", "Bottom-Top Slide In", "Top-Bottom Slide In",
    "Right-Left Slide In", "Left-Right Slide In"};

// Collects steps; every rectangle is clipped to the picture and dropped when nothing is left,
// so no effect ever reaches outside the picture whatever its size.
class Builder {
public:
    explicit Builder(TransitionPlan& plan) : plan_(plan) {}

    // A step's rectangles start at the current end of plan.rects and grow with each rect call
    // until the next begin, so rectangles must be added right after their step is begun.
    void begin(int delay)
    {
        TransitionStep step;
        step.firstRect = uint32_t(plan_.rects.size());
        step.delay = delay;
        plan_.steps.push_back(step);
    }
    void rect(int left, int top, int right, int bottom)
    {
        left = std::max(left, 0);
        top = std::max(top, 0);
        right = std::min(right, plan_.width);
        bottom = std::min(bottom, plan_.height);
        // For example, rect(-2, 0, 4, 10) on a 3 x 10 picture keeps 0..3 by 0..10. A rectangle
        // wholly outside is dropped, which can leave a step that draws nothing but still sleeps
        // its delay.
        if (left >= right || top >= bottom)
            return;
        plan_.rects.push_back(StepRect{left, top, right, bottom});
        ++plan_.steps.back().rectCount;
    }
    void step(int delay, std::initializer_list<StepRect> rects)
    {
        begin(delay);
        for (const StepRect& r : rects)
            rect(r.left, r.top, r.right, r.bottom);
    }
    void block(int x, int y, int size) { rect(x, y, x + size, y + size); }
    void shift(int x, int y, int delay)
    {
        TransitionStep step;
        step.kind = StepKind::Shift;
        step.x = x;
        step.y = y;
        step.delay = delay;
        plan_.steps.push_back(step);
    }
    void blend(int alpha, int delay)
    {
        TransitionStep step;
        step.kind = StepKind::Blend;
        step.alpha = alpha;
        step.delay = delay;
        plan_.steps.push_back(step);
    }

private:
    TransitionPlan& plan_;
};

void rowWipes(Builder& b, int effect, int W, int H, int d)
{
    switch (effect) {
    case 0:
        for (int y = 0; y < H + 3; y += 4)
            b.step(d, {{0, y, W, y + 4}});
        break;
    case 1:
        // Bands run upward from H - 4; for H = 10 they start at 6, 2 and -2, and the last is
        // clipped to rows 0..2.
        for (int y = H - 4; y >= -3; y -= 4)
            b.step(d, {{0, y, W, y + 4}});
        break;
    case 2:
        for (int i = 0, c = H; i < (H + 1) / 2; i += 2, c -= 2)
            b.step(d, {{0, i, W, i + 2}, {0, c - 2, W, c}});
        break;
    case 3:
        // Pairs of 2-row bands spread from the middle outward: for H = 9 they are rows 4..6 with
        // 3..5, then 2..4 with 5..7, then 0..2 with 7..9.
        for (int n = H / 2, m = H - n; n > -2; n -= 2, m += 2)
            b.step(d, {{0, n, W, n + 2}, {0, m - 2, W, m}});
        break;
    case 4:
        // Sixteen interleaved passes: pass p draws rows p, p + 16, p + 32 and so on, each row its
        // own step with a quarter of the delay, at least 1.
        for (int p = 0; p < 16; ++p)
            for (int y = p; y < H; y += 16)
                b.step(std::max(d / 4, 1), {{0, y, W, y + 1}});
        break;
    case 5:
        for (int y = 0; y <= H; y += 4)
            b.step(std::max(d / 2, 1), {{0, y, W, y + 2}});
        // The second pass fills the gaps upward: for H = 10 the first pass covers rows 0..2, 4..6
        // and 8..10, and this one covers rows 6..8 and 2..4.
        for (int y = (H / 4) * 4 - 2; y >= -1; y -= 4)
            b.step(std::max(d / 2, 1), {{0, y, W, y + 2}});
        break;
    }
}

// The same patterns as rowWipes, across columns, with 6-pixel bands for the straight wipes and
// 3-pixel pairs for close and open.
void columnWipes(Builder& b, int effect, int W, int H, int d)
{
    switch (effect) {
    case 6:
        for (int x = 0; x < W + 5; x += 6)
            b.step(d, {{x, 0, x + 6, H}});
        break;
    case 7:
        for (int x = W - 6; x > -6; x -= 6)
            b.step(d, {{x, 0, x + 6, H}});
        break;
    case 8:
        for (int i = 0, c = W; i < (W + 2) / 2; i += 3, c -= 3)
            b.step(d, {{i, 0, i + 3, H}, {c - 3, 0, c, H}});
        break;
    case 9:
        for (int n = W / 2, m = W - n; n > -3; n -= 3, m += 3)
            b.step(d, {{n, 0, n + 3, H}, {m - 3, 0, m, H}});
        break;
    case 10:
        for (int p = 0; p < 16; ++p)
            for (int x = p; x < W; x += 16)
                b.step(std::max(d / 4, 1), {{x, 0, x + 1, H}});
        break;
    case 11:
        for (int x = 0; x <= W; x += 4)
            b.step(std::max(d / 2, 1), {{x, 0, x + 2, H}});
        for (int x = (W / 4) * 4 - 2; x >= -1; x -= 4)
            b.step(std::max(d / 2, 1), {{x, 0, x + 2, H}});
        break;
    }
}

void spiralClose(Builder& b, int W, int H, int d)
{
    // X and Y are the last 16-aligned cell starts inside the picture: W = 40 gives X = 32, with
    // cells at 0, 16 and 32.
    const int X = (W + 15) / 16 * 16 - 16, Y = (H + 15) / 16 * 16 - 16;
    // Each ring is one step, drawn clockwise: top row, right column, bottom row, then left column,
    // and the ring shrinks by one cell on each side.
    for (int left = 0, top = 0, right = X, bottom = Y; right >= left; left += 16, top += 16, right -= 16, bottom -= 16) {
        b.begin(d);
        for (int x = left; x <= right; x += 16)
            b.block(x, top, 16);
        for (int y = top + 16; y <= bottom; y += 16)
            b.block(right, y, 16);
        for (int x = right - 16; x >= left; x -= 16)
            b.block(x, bottom, 16);
        for (int y = bottom - 16; y >= top + 16; y -= 16)
            b.block(left, y, 16);
    }
}

void spiralOpen(Builder& b, int W, int H, int d)
{
    // The walk starts at the centre cell rounded down to the 16 grid: W = 100 gives (84 / 2) / 16
    // * 16 = 32.
    int left = (W - 16) / 2 / 16 * 16, top = (H - 16) / 2 / 16 * 16;
    int right = left, bottom = top;
    b.begin(d);
    b.block(left, top, 16);
    // Each step adds one cell on every side that has not yet reached the picture's edge, until the
    // right and bottom sides reach their last cells.
    while (bottom < H - 16 || right < W - 16) {
        b.begin(d);
        if (top > 0) {
            top -= 16;
            for (int x = left; x <= right; x += 16)
                b.block(x, top, 16);
        }
        if (right < W - 16) {
            right += 16;
            for (int y = top; y <= bottom; y += 16)
                b.block(right, y, 16);
        }
        if (bottom < H - 16) {
            bottom += 16;
            for (int x = right; x >= left; x -= 16)
                b.block(x, bottom, 16);
        }
        if (left > 0) {
            left -= 16;
            for (int y = bottom; y >= top; y -= 16)
                b.block(left, y, 16);
        }
    }
}

void blockCloses(Builder& b, int effect, int W, int H, int d)
{
    // Blocks are 64 pixels and each block is its own step. Effect 14 alternates a top row moving
    // down with a bottom row moving up; effect 15 alternates a right column moving left with a
    // left column moving right, until they meet.
    int X = (W + 63) / 64 * 64 - 64, Y = (H + 63) / 64 * 64 - 64;
    if (effect == 14) {
        for (int top = 0; Y >= top; Y -= 64) {
            for (int x = 0; x <= X; x += 64)
                b.begin(d), b.block(x, top, 64);
            top += 64;
            for (int x = 0; x <= X; x += 64)
                b.begin(d), b.block(x, Y, 64);
        }
    } else {
        for (int left = 0; X >= left; left += 64, X -= 64) {
            for (int y = 0; y <= Y; y += 64)
                b.begin(d), b.block(X, y, 64);
            for (int y = 0; y <= Y; y += 64)
                b.begin(d), b.block(left, y, 64);
        }
    }
}

void randomMosaic(Builder& b, int W, int H, int d)
{
    int s = 1, pitch = 16;
    int64_t cells = int64_t(W + 1) * (H + 1);
    // Cell size and tile pitch double, at most four times, while the cell count exceeds 1250. A 99
    // x 99 picture has 10000 cells, then 2500, then 625, giving 4-pixel cells in 64-pixel tiles.
    for (int n = 0; cells > 1250 && n < 4; ++n) {
        s *= 2;
        pitch *= 2;
        cells /= 4;
    }
    // Each table entry is one (row, column) offset, scaled by s and repeated in every tile; every
    // block is a separate step.
    for (const auto& entry : kMosaicTable)
        for (int y = entry[0] * s; y <= H; y += pitch)
            for (int x = entry[1] * s; x <= W; x += pitch)
                b.begin(d), b.block(x, y, s);
}

void orderedMosaic(Builder& b, int W, int H, int d)
{
    for (int n = 8; n >= 0; --n) {
        for (int x = n; x < W; x += 8)
            b.step(d, {{x, 0, x + 1, H}});
        for (int y = n; y < H; y += 8)
            b.step(d, {{0, y, W, y + 1}});
    }
}

void randomDots(Builder& b, int W, int H, int d)
{
    const int64_t cols = W / 8, rows = H / 8;
    // A picture narrower or lower than one cell has no cells to visit.
    if (cols == 0 || rows == 0)
        return;
    // The walk stops when the register returns to this start value.
    uint32_t reg = 0x1FFFF;
    for (;;) {
        reg = nextDotRegister(reg);
        if (reg == 0x1FFFF)
            break;
        // Only values naming a cell of the grid draw: the value cols x rows would be one row
        // below it.
        if (int64_t(reg) < cols * rows) {
            // With cols = 5, register 7 gives column 2, row 1, so the block goes at x = 16, y = 8.
            int x = int(reg % cols) * 8, y = int(reg / cols) * 8;
            b.begin(d), b.block(x, y, 8);
        }
    }
    // Value 0 would name cell (0, 0), but nextDotRegister keeps 0 at 0, so a walk that returns to
    // its start never passes through it; the cell is drawn here instead.
    b.begin(d), b.block(0, 0, 8);
}

void diagonalWipe(Builder& b, int W, int H, int d)
{
    // 16-pixel cells are drawn along anti-diagonals, one step each: first the diagonals starting
    // on the top row, moving down-left, then those starting on the right column below it.
    const int X = (W + 15) / 16 * 16 - 16, Y = (H + 15) / 16 * 16 - 16;
    for (int s = 0; s <= X; s += 16) {
        b.begin(d);
        for (int x = s, y = 0; x >= 0 && y <= Y; x -= 16, y += 16)
            b.block(x, y, 16);
    }
    for (int t = 16; t <= Y; t += 16) {
        b.begin(d);
        for (int x = X, y = t; x >= 0 && y <= Y; x -= 16, y += 16)
            b.block(x, y, 16);
    }
}

void dissolve(Builder& b, int speed, bool alphaBlend, int d)
{
    // The alpha stride is 8 up to speed 4 with alphaBlend, then 16 and 24; otherwise it is 32, 64
    // or 128.
    int step = alphaBlend ? (speed <= 4 ? 8 : speed * 8 - 24) : (speed <= 2 ? 32 : speed <= 4 ? 64 : 128);
    // Starting at 255 modulo the stride makes the last blend exactly 255: a stride of 64 gives 63,
    // 127, 191 and 255.
    for (int alpha = 255 % step; alpha <= 255; alpha += step)
        b.blend(alpha, d);
}

void slides(Builder& b, int effect, int W, int H, int speed, int d)
{
    // k is 2 up to speed 3, then 4, 6 and 8.
    const int k = speed <= 3 ? 2 : 2 * speed - 4;
    const int64_t c = int64_t(H) * 32 / 1024;
    if (effect == 21 || effect == 22) {
        // The offset grows by 4 plus o x c / H, so the slide speeds up: for H = 1024, c = 32 and
        // each step moves 4 + o / 32 pixels. The loop stops before o reaches H.
        for (int64_t o = 0; o < H; o += 4 + o * c / H)
            b.shift(0, int(effect == 21 ? H - o - H % k : o + H % k - H), d);
    } else {
        for (int64_t o = 0; o < W; o += 4 + o * c / W)
            b.shift(int(effect == 23 ? W - o - W % k : o + W % k - W), 0, d);
    }
}

} // namespace

const char* transitionName(int effect) { return effect >= 0 && effect < kTransitionCount ? kNames[effect] : ""; }

int transitionDelay(int effect, int speed, bool alphaBlend)
{
    speed = std::clamp(speed, 0, 6);
    if (effect < 0 || effect >= kTransitionCount)
        return 0;
    // The wipes, spirals, block closes and the diagonal wipe all share one table; effects 21..24
    // fall to the slide table.
    if (effect <= 15 || effect == 19)
        return kWipeDelays[speed];
    switch (effect) {
    case 16:
        return kMosaicDelays[speed];
    case 17:
        return kLineDelays[speed];
    case 18:
        return kDotDelays[speed];
    case 20:
        return alphaBlend ? kAlphaDissolveDelays[speed] : kOwnDissolveDelays[speed];
    default:
        return kSlideDelays[speed];
    }
}

uint32_t nextDotRegister(uint32_t value)
{
    // The value shifts left, the parity of the masked bits becomes the new low bit, and the result
    // keeps 17 bits: 1 gives 3, and 0 stays 0.
    uint32_t bit = uint32_t(__builtin_parity(value & 0x18005));
    return ((value << 1) | bit) & 0x1FFFF;
}

TransitionPlan planTransition(int effect, int width, int height, int speed, bool alphaBlend)
{
    TransitionPlan plan;
    plan.effect = effect;
    plan.width = width;
    plan.height = height;
    plan.ownBlend = !alphaBlend;
    // An empty plan still carries effect, size and ownBlend.
    if (effect < 0 || effect >= kTransitionCount || width <= 0 || height <= 0)
        return plan;
    speed = std::clamp(speed, 0, 6);
    const int d = transitionDelay(effect, speed, alphaBlend);
    Builder b(plan);
    if (effect <= 5)
        rowWipes(b, effect, width, height, d);
    else if (effect <= 11)
        columnWipes(b, effect, width, height, d);
    else if (effect == 12)
        spiralClose(b, width, height, d);
    else if (effect == 13)
        spiralOpen(b, width, height, d);
    else if (effect <= 15)
        blockCloses(b, effect, width, height, d);
    else if (effect == 16)
        randomMosaic(b, width, height, d);
    else if (effect == 17)
        orderedMosaic(b, width, height, d);
    else if (effect == 18)
        randomDots(b, width, height, d);
    else if (effect == 19)
        diagonalWipe(b, width, height, d);
    else if (effect == 20)
        dissolve(b, speed, alphaBlend, d);
    else
        slides(b, effect, width, height, speed, d);
    return plan;
}

void blendPixels(const uint8_t* newer, const uint8_t* older, uint8_t* out, std::size_t bytes, int alpha)
{
    // The shift by 8 divides by 256: alpha 255 with a new byte of 200 over an old 0 gives 51000 >>
    // 8 = 199.
    const unsigned a = unsigned(alpha), na = 255u - a;
    std::size_t i = 0;
#if defined(__SSE2__)
    // A whole 1920 x 1080 frame per step: sixteen bytes at a time keep a step within a few
    // milliseconds. alpha x new + (255 - alpha) x old fits 16 bits.
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_set1_epi16(short(a)), vna = _mm_set1_epi16(short(na));
    for (; i + 16 <= bytes; i += 16) {
        __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(newer + i));
        __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(older + i));
        // Each half is widened to 16-bit lanes, weighted and summed. After the shift by 8 no lane
        // exceeds 254, so the saturating pack keeps every value.
        __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(n, zero), va), _mm_mullo_epi16(_mm_unpacklo_epi8(o, zero), vna));
        __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(n, zero), va), _mm_mullo_epi16(_mm_unpackhi_epi8(o, zero), vna));
        __m128i result = _mm_packus_epi16(_mm_srli_epi16(lo, 8), _mm_srli_epi16(hi, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), result);
    }
#endif
    // The scalar loop finishes the bytes past the last whole block of 16, or all of them without
    // SSE2.
    for (; i < bytes; ++i)
        out[i] = uint8_t((a * newer[i] + na * older[i]) >> 8);
}

} // namespace vistrelle
