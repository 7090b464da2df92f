#pragma once
// The image effect processor: a foreground and a background picture, each turned, mirrored,
// flipped, inverted, colour-adjusted and edge-filtered on its own, merged by one rule, and the
// merged picture treated the same way again. Its whole configuration is one block of 119
// integers (EffectState) that can be copied between processors. Pictures are 24-bit, rows of
// width x 3 bytes (blue, green, red). Used on one thread (the window thread).
#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kvo::video {

inline constexpr int kEffectStateInts = 119;
using EffectState = std::array<int32_t, kEffectStateInts>;
static_assert(sizeof(EffectState) == 476);

// Indexes into the state.
namespace effect {
inline constexpr int kQuality = 0;
inline constexpr int kForeHidden = 1;
inline constexpr int kForeCapture = 2;
inline constexpr int kForeStage = 3; // the fifteen stage values of the foreground start here
inline constexpr int kBackHidden = 18;
inline constexpr int kBackLoaded = 19;
inline constexpr int kBackPath = 20; // 64 ints: 256 bytes of path
inline constexpr int kBackPathBytes = 256;
inline constexpr int kBackStage = 84;
inline constexpr int kMergedStage = 99;
inline constexpr int kMergeAnd = 115, kMergeOr = 116, kMergeSubtract = 117, kMergeAverage = 118;
// Offsets of the fifteen values of a stage.
inline constexpr int kMirror = 0, kUpset = 1, kInverse = 2, kRotate = 3, kEdgeOn = 4, kEdgeKind = 5,
                     kEdgeThreshold = 6, kRedOn = 7, kGreenOn = 8, kBlueOn = 9, kGrey = 10, kBinarize = 11,
                     kRedLevel = 12, kGreenLevel = 13, kBlueLevel = 14;
} // namespace effect

EffectState defaultEffectState();
std::string effectBackgroundPath(const EffectState& state);

// The merge rules.
enum class MergeMode { None = 0, Key = 1, NonZero = 2, And = 3, Or = 4, Subtract = 5, SumPlusOne = 6, Sum = 7,
                       Average = 8, AverageComplement = 9 };

// The stage's transform word: bit 0 mirror, 1 upside-down, 2 inverse, 3..5 red/green/blue off,
// 6 grey, 7 binarize, bits 8..31 the red, green and blue levels.
uint32_t transformWord(const EffectState& state, int stage);
// The single steps, on pictures of width x height x 3 bytes.
void transformPicture(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, uint32_t word);
void rotatePicture(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, double radians);
void edgeFilter(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, int kind, int threshold);
void mergePictures(std::span<const uint8_t> fore, std::span<const uint8_t> back, std::span<uint8_t> out,
                   MergeMode mode);

class EffectProcessor {
public:
    // Buffers are sized for the picture given, whatever it is.
    EffectProcessor(int width, int height, int bitCount);

    // Back to the defaults at a new picture size.
    void reset(int width, int height, int bitCount);
    int width() const { return width_; }
    int height() const { return height_; }
    int bitCount() const { return bitCount_; }
    const EffectState& state() const { return state_; }
    MergeMode mergeMode() const { return merge_; }

    // Stores one state value and processes again from its stage (background path: see
    // loadBackground). An index outside the state is ignored.
    void set(int index, int value);
    // Key merge: mode 1 and the four merge flags cleared.
    void setKeyMerge();
    // The foreground picture (width x height x 3 bytes); shorter input is refused.
    bool setForeground(std::span<const uint8_t> picture);
    // A 24-bit bitmap file's bytes, scaled to the picture size by nearest neighbour; enables
    // the background and records the path (cut to the 255 bytes the state holds).
    bool loadBackground(std::span<const uint8_t> file, const std::string& path);
    // Every stage's values to the defaults (fore, back or merged: that stage only).
    void clearStage(int stageBase);
    void clearAll();

    const std::vector<uint8_t>& result() const { return final_; }

private:
    void process();
    void processStage(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int stage);
    std::size_t bytes() const { return std::size_t(width_) * std::size_t(height_) * 3; }

    int width_ = 0, height_ = 0, bitCount_ = 24;
    EffectState state_;
    MergeMode merge_ = MergeMode::None;
    bool backgroundLoaded_ = false;
    std::vector<uint8_t> foreIn_, foreOut_, backIn_, backOut_, merged_, final_, work_;
};

// Applies a state to a processor as the capture size allows: at most 160 x 120 at 24 bits
// the processor is reset to that size and every value fed through; above it, only reset to
// the defaults. readFile gives a background picture's bytes (empty when it cannot be read).
void applyEffectState(EffectProcessor& processor, const EffectState& state, int captureWidth, int captureHeight,
                      int captureBitCount, const std::function<std::vector<uint8_t>(const std::string&)>& readFile);

} // namespace kvo::video
