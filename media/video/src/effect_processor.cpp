/*
 * Runs a three-stage picture effect pipeline on 24-bit pixels. A foreground stage and an optional
 * background stage each rotate, transform and edge-filter their picture; the two are merged by a
 * MergeMode, and the result passes through a third stage into final_. All settings live in one
 * EffectState array, fifteen ints per stage from its base, and every setter stores into it and
 * reruns process() in full. applyEffectState replays a saved state into a processor after
 * resetting it to the capture size.
 */
#include "effect_processor.h"

#include "local_sources.h"
#include "packed_bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace kvo::video {

using namespace effect;

namespace {

// Base indexes of the fore, back and merged stages; each owns the fifteen ints from its base.
constexpr int kStages[3] = {kForeStage, kBackStage, kMergedStage};

void setStageDefaults(EffectState& s, int base)
{
    for (int i = 0; i < 15; ++i)
        s[std::size_t(base + i)] = 0;
    // Every setting is 0 except edge threshold 100, all three channels on and all levels 255,
    // which transformWord turns into the plain-copy word.
    s[std::size_t(base + kEdgeThreshold)] = 100;
    s[std::size_t(base + kRedOn)] = s[std::size_t(base + kGreenOn)] = s[std::size_t(base + kBlueOn)] = 1;
    s[std::size_t(base + kRedLevel)] = s[std::size_t(base + kGreenLevel)] = s[std::size_t(base + kBlueLevel)] = 255;
}

int stageOf(int index)
{
    for (int base : kStages)
        if (index >= base && index < base + 15)
            return base;
    // -1 for an index in no stage block.
    return -1;
}

// Rounded down unless the first decimal is 6 or more.
int roundCoordinate(double v)
{
    // 2.55 gives 2 and 2.6 gives 3; floor keeps negatives in line, so -0.3 floors to -1 with a
    // fraction of 0.7 and gives 0.
    const double down = std::floor(v);
    return int(down) + (v - down >= 0.6 ? 1 : 0);
}

uint8_t level(int value, int levelValue, bool binarize)
{
    // Binarized, a channel becomes 255 at or above its level and 0 below it; otherwise it is
    // scaled by level/255, so level 128 turns 200 into 100.
    if (binarize)
        return value >= levelValue ? 255 : 0;
    return uint8_t(std::clamp(int(double(levelValue) / 255.0 * value), 0, 255));
}

} // namespace

EffectState defaultEffectState()
{
    EffectState s{};
    s[kQuality] = 45;
    for (int base : kStages)
        setStageDefaults(s, base);
    return s;
}

std::string effectBackgroundPath(const EffectState& state)
{
    // The path is kept as bytes inside the int array from kBackPath; strnlen stops at
    // kBackPathBytes when no zero ends it.
    const char* bytes = reinterpret_cast<const char*>(&state[kBackPath]);
    return std::string(bytes, strnlen(bytes, kBackPathBytes));
}

uint32_t transformWord(const EffectState& s, int stage)
{
    auto v = [&](int offset) { return s[std::size_t(stage + offset)]; };
    uint32_t w = 0;
    // Bits 0..2 are mirror, upset and inverse; bits 3..5 are set when red, green or blue is off;
    // bit 6 is grey and bit 7 binarize; bytes 1..3 hold the red, green and blue levels.
    w |= v(kMirror) ? 1u : 0u;
    w |= v(kUpset) ? 2u : 0u;
    w |= v(kInverse) ? 4u : 0u;
    w |= v(kRedOn) ? 0u : 8u;
    w |= v(kGreenOn) ? 0u : 16u;
    w |= v(kBlueOn) ? 0u : 32u;
    w |= v(kGrey) ? 64u : 0u;
    w |= v(kBinarize) ? 128u : 0u;
    w |= uint32_t(std::clamp(v(kRedLevel), 0, 255)) << 8;
    w |= uint32_t(std::clamp(v(kGreenLevel), 0, 255)) << 16;
    w |= uint32_t(std::clamp(v(kBlueLevel), 0, 255)) << 24;
    return w;
}

void transformPicture(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, uint32_t word)
{
    const std::size_t n = std::size_t(width) * std::size_t(height) * 3;
    if (in.size() < n || out.size() < n)
        return;
    // Levels of 255 in the top three bytes and no flag bits make 0xFFFFFF00, for which the loop
    // would reproduce the input unchanged.
    if (word == 0xFFFFFF00u) { // the defaults: a plain copy
        std::memcpy(out.data(), in.data(), n);
        return;
    }
    const int redLevel = int((word >> 8) & 0xFF), greenLevel = int((word >> 16) & 0xFF), blueLevel = int(word >> 24);
    const bool binarize = word & 128;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Mirror reads from the opposite column and upset from the opposite row; bytes are in
            // blue, green, red order.
            const int sx = (word & 1) ? width - 1 - x : x;
            const int sy = (word & 2) ? height - 1 - y : y;
            const uint8_t* p = &in[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 3];
            int b = p[0], g = p[1], r = p[2];
            // Steps run in this order: inversion, grey, channel masks, levels. A masked channel
            // stays 0 unless binarize with a level of 0 maps it to 255.
            if (word & 4)
                b = 255 - b, g = 255 - g, r = 255 - r;
            // Grey weighs blue 0.2, red 0.3 and green 0.5: b=100, g=200, r=50 gives 135.
            if (word & 64)
                b = g = r = int(0.2 * b + 0.3 * r + 0.5 * g);
            if (word & 8)
                r = 0;
            if (word & 16)
                g = 0;
            if (word & 32)
                b = 0;
            uint8_t* o = &out[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
            o[0] = level(b, blueLevel, binarize);
            o[1] = level(g, greenLevel, binarize);
            o[2] = level(r, redLevel, binarize);
        }
}

void rotatePicture(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, double a)
{
    const std::size_t n = std::size_t(width) * std::size_t(height) * 3;
    if (in.size() < n || out.size() < n)
        return;
    // Zeroed first, so output pixels whose source position is not accepted stay black.
    std::memset(out.data(), 0, n);
    // Each output pixel is mapped back by the rotation about the centre; cx and cy come from
    // integer division, so width 159 gives 79.
    const double cx = width / 2, cy = height / 2, c = std::cos(a), s = std::sin(a);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int sx = roundCoordinate(cx + c * (x - cx) + s * (y - cy));
            const int sy = roundCoordinate(cy + c * (y - cy) - s * (x - cx));
            if (sx >= 1 && sx < width && sy >= 1 && sy < height)
                std::memcpy(&out[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3],
                            &in[(std::size_t(sy) * std::size_t(width) + std::size_t(sx)) * 3], 3);
        }
}

void edgeFilter(std::span<const uint8_t> in, std::span<uint8_t> out, int width, int height, int kind, int threshold)
{
    const std::size_t n = std::size_t(width) * std::size_t(height) * 3;
    if (in.size() < n || out.size() < n)
        return;
    // The outer one-pixel border is never written and stays black.
    std::memset(out.data(), 0, n);
    const std::size_t stride = std::size_t(width) * 3;
    for (int y = 1; y + 1 < height; ++y)
        for (int x = 1; x + 1 < width; ++x) {
            int means[3][3];
            for (int r = 0; r < 3; ++r) {
                const uint8_t* row = &in[std::size_t(y - 1 + r) * stride];
                const std::size_t p = std::size_t(x) * 3;
                // Each mean averages the three consecutive bytes centred on byte c of the pixel,
                // for rows y-1, y and y+1.
                for (int c = 0; c < 3; ++c)
                    means[r][c] = (row[p + std::size_t(c) - 1] + row[p + std::size_t(c)] + row[p + std::size_t(c) + 1]) / 3;
            }
            // first sums the change from the row above to the row below; second sums the change
            // from the left column to the right.
            int first = 0;
            for (int c = 0; c < 3; ++c)
                first += means[2][c] - means[0][c];
            // A vertical change above the threshold starts second at 255: with threshold 100,
            // first 150 and a flat horizontal sum, second is 255 and the pixel is an edge.
            int second = std::abs(first) > threshold ? 255 : 0;
            for (int r = 0; r < 3; ++r)
                second += means[r][2] - means[r][0];
            const bool edge = std::abs(second) > threshold;
            const uint8_t v0 = edge ? 0 : 255;
            uint8_t* o = &out[std::size_t(y) * stride + std::size_t(x) * 3];
            // Kind 1 draws edges white on black and the default draws edges black on white; kinds
            // 2..4 set only byte 0, 1 or 2 to 255 away from edges.
            switch (kind) {
            case 1: o[0] = o[1] = o[2] = uint8_t(255 - v0); break;
            case 2: o[0] = v0; break;
            case 3: o[1] = v0; break;
            case 4: o[2] = v0; break;
            default: o[0] = o[1] = o[2] = v0; break;
            }
        }
}

void mergePictures(std::span<const uint8_t> fore, std::span<const uint8_t> back, std::span<uint8_t> out, MergeMode mode)
{
    // Only the bytes that all three spans hold are merged.
    const std::size_t n = std::min({fore.size(), back.size(), out.size()});
    if (mode == MergeMode::Key || mode == MergeMode::NonZero) {
        for (std::size_t i = 0; i + 3 <= n; i += 3) {
            const uint8_t* b = &back[i];
            // Key takes the background pixel unless its bytes are 255, 0, 255; NonZero takes it
            // only when none of its three bytes is 0.
            const bool useBack = mode == MergeMode::Key ? !(b[0] == 255 && b[1] == 0 && b[2] == 255)
                                                        : (b[0] != 0 && b[1] != 0 && b[2] != 0);
            std::memcpy(&out[i], useBack ? b : &fore[i], 3);
        }
        return;
    }
    // Byte-wise modes with f=200 and b=100: Sum gives 44 (300 wrapped), SumPlusOne 45, Subtract
    // 100, AverageComplement 177.
    for (std::size_t i = 0; i < n; ++i) {
        const int f = fore[i], b = back[i];
        int v = f;
        switch (mode) {
        case MergeMode::And: v = f & b; break;
        case MergeMode::Or: v = f | b; break;
        case MergeMode::Subtract: v = std::max(f - b, 0); break;
        case MergeMode::SumPlusOne: v = (f + b + 1) & 0xFF; break;
        case MergeMode::Sum: v = (f + b) & 0xFF; break;
        case MergeMode::Average: v = (f + b) / 2; break;
        case MergeMode::AverageComplement: v = (f + 255 - b) / 2; break;
        default: break;
        }
        out[i] = uint8_t(v);
    }
}

EffectProcessor::EffectProcessor(int width, int height, int bitCount)
{
    reset(width, height, bitCount);
}

void EffectProcessor::reset(int width, int height, int bitCount)
{
    // Negative sizes become 0; every buffer is resized to bytes() and zeroed, and the background
    // must be loaded again.
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    bitCount_ = bitCount;
    state_ = defaultEffectState();
    merge_ = MergeMode::None;
    backgroundLoaded_ = false;
    for (auto* b : {&foreIn_, &foreOut_, &backIn_, &backOut_, &merged_, &final_, &work_})
        b->assign(bytes(), 0);
}

void EffectProcessor::set(int index, int value)
{
    // The background path bytes and the loaded flag are refused here; only loadBackground writes
    // them.
    if (index < 0 || index >= kEffectStateInts || (index >= kBackPath && index < kBackStage) || index == kBackLoaded)
        return;
    const int stage = stageOf(index);
    if (stage >= 0 && index - stage == kRotate)
        value = std::clamp(value, -360, 360);
    state_[std::size_t(index)] = value;
    const MergeMode modes[4] = {MergeMode::And, MergeMode::Or, MergeMode::Subtract, MergeMode::Average};
    // A nonzero merge flag selects its mode; zeroing a flag keeps the mode already chosen.
    if (index >= kMergeAnd && index <= kMergeAverage && value)
        merge_ = modes[index - kMergeAnd];
    process();
}

void EffectProcessor::setKeyMerge()
{
    merge_ = MergeMode::Key;
    // The arithmetic merge flags are zeroed so the state names none of them while Key is in force.
    for (int i = kMergeAnd; i <= kMergeAverage; ++i)
        state_[std::size_t(i)] = 0;
    process();
}

bool EffectProcessor::setForeground(std::span<const uint8_t> picture)
{
    if (picture.size() < bytes())
        return false;
    std::memcpy(foreIn_.data(), picture.data(), bytes());
    process();
    return true;
}

bool EffectProcessor::loadBackground(std::span<const uint8_t> file, const std::string& path)
{
    CharacterPicture picture;
    // The file's own checks (magic, header, whole rows present); only 24-bit pictures serve.
    if (file.size() < 30 || (file[28] | file[29] << 8) != 24)
        return false;
    // A processor of zero width or height has nowhere to put the picture, so the load is refused.
    if (readCharacterPicture(file, picture) != CharacterStatus::Ok || width_ == 0 || height_ == 0)
        return false;
    const int fw = picture.format.header.width, fh = picture.format.header.height;
    const std::size_t stride = dibStride(fw, 24);
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // Nearest-neighbour scaling: a 320-wide file into 160 columns reads column int(2.0 *
            // x), so x=10 reads column 20; min keeps the last column in range.
            const int sx = std::min(fw - 1, int(double(fw) / width_ * x));
            const int sy = std::min(fh - 1, int(double(fh) / height_ * y));
            // Bitmap rows are stored bottom-up, as are the processor's.
            std::memcpy(&backIn_[(std::size_t(y) * std::size_t(width_) + std::size_t(x)) * 3],
                        &picture.pixels[std::size_t(sy) * stride + std::size_t(sx) * 3], 3);
        }
    backgroundLoaded_ = true;
    // An arithmetic mode already chosen stays; otherwise the background is keyed in.
    if (merge_ == MergeMode::None)
        merge_ = MergeMode::Key;
    char* stored = reinterpret_cast<char*>(&state_[kBackPath]);
    std::memset(stored, 0, kBackPathBytes);
    // The path is cut to kBackPathBytes - 1 bytes, so the stored copy keeps a terminating zero.
    std::memcpy(stored, path.data(), std::min<std::size_t>(path.size(), kBackPathBytes - 1));
    state_[kBackLoaded] = 1;
    process();
    return true;
}

void EffectProcessor::clearStage(int stageBase)
{
    if (stageOf(stageBase) != stageBase)
        return;
    setStageDefaults(state_, stageBase);
    process();
}

void EffectProcessor::clearAll()
{
    for (int base : kStages)
        setStageDefaults(state_, base);
    process();
}

void EffectProcessor::processStage(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int stage)
{
    const double degrees = state_[std::size_t(stage + kRotate)];
    // Degrees are turned into radians; the rotated picture goes into work_, a buffer apart from
    // in.
    if (degrees != 0)
        rotatePicture(in, work_, width_, height_, degrees * std::numbers::pi / 180.0);
    else
        work_ = in;
    transformPicture(work_, out, width_, height_, transformWord(state_, stage));
    // The edge filter needs its input apart from out, so out is copied into work_ first; the
    // filter runs only for 24-bit processors.
    if (state_[std::size_t(stage + kEdgeOn)] && bitCount_ == 24) {
        work_ = out;
        edgeFilter(work_, out, width_, height_, state_[std::size_t(stage + kEdgeKind)],
                   state_[std::size_t(stage + kEdgeThreshold)]);
    }
}

void EffectProcessor::process()
{
    const bool fore = !state_[kForeHidden];
    const bool back = backgroundLoaded_ && !state_[kBackHidden];
    if (fore)
        processStage(foreIn_, foreOut_, kForeStage);
    if (back)
        processStage(backIn_, backOut_, kBackStage);
    if (fore && back)
        mergePictures(foreOut_, backOut_, merged_, merge_);
    else if (fore)
        merged_ = foreOut_;
    else if (back)
        merged_ = backOut_;
    // With both stages hidden, the merged stage is skipped and the final picture is black.
    if (fore || back)
        processStage(merged_, final_, kMergedStage);
    else
        std::fill(final_.begin(), final_.end(), 0);
}

void applyEffectState(EffectProcessor& p, const EffectState& s, int captureWidth, int captureHeight,
                      int /*captureBitCount*/, const std::function<std::vector<uint8_t>(const std::string&)>& readFile)
{
    // The processors work on 24-bit pictures whatever the camera's own bit count.
    if (captureWidth <= 0 || captureHeight <= 0 || captureWidth > 160 || captureHeight > 120) {
        // A capture outside 1..160 by 1..120 only resets the processor at its current size and bit
        // count; the saved state is not applied.
        p.reset(p.width(), p.height(), p.bitCount());
        return;
    }
    p.reset(captureWidth, captureHeight, 24);
    // Each set reruns the whole pipeline, so a full replay processes the picture once per setting.
    auto stage = [&](int base, bool hidden, int hiddenIndex) {
        for (int offset : {kMirror, kInverse, kUpset, kRotate, kEdgeOn, kEdgeKind, kEdgeThreshold, kRedOn, kGreenOn,
                           kBlueOn, kGrey, kBinarize, kRedLevel, kGreenLevel, kBlueLevel})
            p.set(base + offset, s[std::size_t(base + offset)]);
        if (hidden)
            p.set(hiddenIndex, s[std::size_t(hiddenIndex)]);
    };
    p.set(kQuality, s[kQuality]);
    stage(kForeStage, true, kForeHidden);
    // The background is loaded before the back stage's settings; an empty read fails
    // loadBackground's size check and leaves no background.
    if (s[kBackLoaded] && readFile) {
        const std::string path = effectBackgroundPath(s);
        p.loadBackground(readFile(path), path);
    }
    stage(kBackStage, true, kBackHidden);
    stage(kMergedStage, false, 0);
    // Merge flags come last and each nonzero one selects its mode, so the highest-indexed flag
    // that is set wins; with none set, the mode stays None, or Key after a background load.
    for (int i = kMergeAnd; i <= kMergeAverage; ++i)
        if (s[std::size_t(i)])
            p.set(i, 1);
}

} // namespace kvo::video
