#pragma once
// The 25 transition effects as lists of steps. A step copies some rectangles of the new
// picture to the same place on the screen, or draws the whole picture shifted (slides), or
// blends the whole picture over the screen (dissolve); after each step the player sleeps the
// step's delay through the paced sleep. Plain code: tests check every step without a display;
// callable from any thread.
#include <cstdint>
#include <vector>

namespace vistrelle {

struct StepRect {
    int left, top, right, bottom;
};

enum class StepKind : uint8_t { Rects, Shift, Blend };

struct TransitionStep {
    StepKind kind = StepKind::Rects;
    uint32_t firstRect = 0;  // Rects: rectangles [firstRect, firstRect + rectCount) of the plan
    uint32_t rectCount = 0;
    int x = 0, y = 0;        // Shift: where the picture's top-left corner goes
    int alpha = 0;           // Blend: 0..255
    int delay = 0;           // tenths of a millisecond slept after the step
};

struct TransitionPlan {
    int effect = -1;
    int width = 0, height = 0;
    // Blend steps mix new and old pixels ourselves (true) or lay the picture over the screen
    // with a constant opacity (false).
    bool ownBlend = false;
    std::vector<StepRect> rects;  // clipped to the picture, none empty
    std::vector<TransitionStep> steps;
};

constexpr int kTransitionCount = 25;

// The effect's display name; empty outside 0..24.
const char* transitionName(int effect);
// The delay of the effect's table for a speed of 0..6 (clamped); alphaBlend picks the
// dissolve's table.
int transitionDelay(int effect, int speed, bool alphaBlend);

// The steps of an effect on a picture of width x height at a speed of 0..6. An effect outside
// 0..24, or a picture too small for the effect's cells, gives no steps: the final full draw
// shows the picture.
TransitionPlan planTransition(int effect, int width, int height, int speed, bool alphaBlend);

// The 16 x 16 cell order of the random mosaic: 256 (row, column) pairs, a permutation.
extern const uint8_t kMosaicTable[256][2];

// The random dots' walk: the register value after `value` (a 17-bit shift register whose new
// low bit is the parity of value AND 0x18005).
uint32_t nextDotRegister(uint32_t value);

// Pixels blended for one dissolve step: (alpha x new + (255 - alpha) x old) >> 8 per byte.
void blendPixels(const uint8_t* newer, const uint8_t* older, uint8_t* out, std::size_t bytes, int alpha);

} // namespace vistrelle
