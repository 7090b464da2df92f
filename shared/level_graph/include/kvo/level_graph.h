#pragma once
// A scrolling level graph and a level bar. The peer kernel's communication status dialog shows
// the network quality and the traffic with them, and the voice library its input level and
// threshold. The arithmetic (ranges, scales, sample ring, scale ticks) is plain code; Paint
// draws it with QPainter into an off-screen picture and copies that to the target.
#include <cstdint>
#include <memory>
#include <vector>

class QPainter;

// 0xRRGGBB.
using LevelColor = uint32_t;
constexpr LevelColor levelRgb(int r, int g, int b)
{
    return LevelColor((r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF));
}

struct LevelRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right > left ? right - left : 0; }
    int height() const { return bottom > top ? bottom - top : 0; }
};

struct LevelPoint {
    int x = 0, y = 0;
    bool operator==(const LevelPoint&) const = default;
};

struct LevelPaintCache;

class CLevelGraph {
public:
    CLevelGraph();
    virtual ~CLevelGraph();
    CLevelGraph(const CLevelGraph&) = delete;
    CLevelGraph& operator=(const CLevelGraph&) = delete;

    // Solid pens; the threshold line is drawn with the line width.
    void SetColors(LevelColor background, LevelColor grid, LevelColor line, LevelColor threshold, int gridWidth,
                   int lineWidth);
    // Call before SetRange, which sizes the sample ring from the rectangle. A grid step of 0 or
    // less draws no grid.
    void SetLayout(const LevelRect& rect, int gridStep);
    // A new zeroed ring of width / xStep + 1 samples (an xStep below 1 counts as 1), the
    // vertical scale height / (maximum - minimum) and the threshold at the minimum. An empty or
    // reversed range has no usable scale: every sample is drawn on the bottom row. Returns 1.
    int SetRange(int minimum, int maximum, int xStep);
    // Threshold row = height - (value - minimum) x scale, truncated toward zero.
    void SetThreshold(int value);
    // Stores the value as the newest sample; paints into target when redraw is set and a
    // painter is given (a widget passes none and repaints itself).
    void AddSample(QPainter* target, int value, bool redraw);
    void Paint(QPainter& target);

    const LevelRect& rect() const { return rect_; }
    int capacity() const { return int(samples_.size()); }
    int count() const { return count_; }
    int thresholdY() const { return thresholdY_; }
    double yScale() const { return yScale_; }
    // The sample line in graph coordinates, newest first at x = width, each older one xStep to
    // the left; empty before the first sample.
    std::vector<LevelPoint> samplePoints() const;
    // Positions of the vertical and horizontal grid lines in graph coordinates.
    std::vector<int> gridColumns() const;
    std::vector<int> gridRows() const;

private:
    int rowOf(int value) const;

    LevelColor background_ = 0, grid_ = 0, line_ = 0, threshold_ = 0;
    int gridWidth_ = 1, lineWidth_ = 1;
    int gridStep_ = 10;
    LevelRect rect_;
    int thresholdY_ = 0;
    int xStep_ = 1;
    double yScale_ = 1.0;
    int minimum_ = 0;
    std::vector<int> samples_;
    int writeIndex_ = 0;
    int count_ = 0;
    bool hasSamples_ = false;
    std::unique_ptr<LevelPaintCache> cache_;
};

class CLevelBar {
public:
    struct Tick {
        int x = 0;     // target column of the tick, from the rectangle's right edge leftwards
        int label = 0; // value written under it
        bool operator==(const Tick&) const = default;
    };

    CLevelBar();
    virtual ~CLevelBar();
    CLevelBar(const CLevelBar&) = delete;
    CLevelBar& operator=(const CLevelBar&) = delete;

    // Also chooses the scale font: Arial, 12 pixels high.
    void SetColors(LevelColor background, LevelColor bar, LevelColor scale, LevelColor marker, int scaleWidth,
                   int markerWidth);
    void SetLayout(const LevelRect& rect, bool showScale, int scaleStep, bool showMarker);
    // Keeps the range, sets the value to the minimum, the scale to width / (maximum - minimum)
    // (0 for an empty or reversed range) and the marker to the minimum; returns the marker column.
    int SetRange(int minimum, int maximum);
    // Marker column = (value - minimum) x scale, truncated.
    int SetMarker(int value);
    // A value at or above the minimum replaces the shown one; one below it keeps it.
    void SetValue(QPainter* target, int value, bool redraw);
    // The bar, then the scale under the rectangle when it is shown.
    void Paint(QPainter& target);

    const LevelRect& rect() const { return rect_; }
    int value() const { return value_; }
    int markerX() const { return markerX_; }
    double xScale() const { return xScale_; }
    // Width of the filled part, within the bar.
    int filledWidth() const;
    // The scale: a range of 0 or less counts as 100; ticks every width / (range / step) pixels
    // from the right edge down to the left one, labelled from the maximum down by the step. A
    // step that does not divide the range into at least one part gives the right-hand tick only.
    std::vector<Tick> scaleTicks() const;

private:
    LevelColor background_ = 0, bar_ = 0, scale_ = 0, marker_ = 0;
    int scaleWidth_ = 1, markerWidth_ = 1;
    LevelRect rect_;
    bool showScale_ = false;
    int scaleStep_ = 20;
    bool showMarker_ = false;
    double xScale_ = 0.0;
    int maximum_ = 100, minimum_ = 0;
    int value_ = 0;
    int markerX_ = 0;
    std::unique_ptr<LevelPaintCache> cache_;
};
