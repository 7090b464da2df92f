#pragma once
// The arithmetic of the audio setting dialog: the six-second threshold calibration over a level
// histogram, the threshold trackbar, and the mixer panel's faders.
//
// Threads: one (the dialog's).
#include <vector>

namespace kvo::voice {

// The threshold never reaches 0 dB: a threshold of 0 or more becomes this.
inline constexpr double kTopThreshold = -0.1;

class ThresholdCalibration {
public:
    // A new zeroed histogram of maximum - minimum buckets, one per decibel from minimum.
    void Start(int minimum, int maximum);
    bool running() const { return running_; }
    // Counts a level (truncated toward zero); levels outside the buckets are not counted.
    // Returns the bucket, or -1.
    int AddLevel(double level);
    // The threshold: minimum + b + 1 for b the lowest bucket with the highest count (0 when every
    // bucket is empty), kTopThreshold for 0 or more. Ends the calibration.
    double Finish();
    const std::vector<int>& histogram() const { return buckets_; }

private:
    bool running_ = false;
    int minimum_ = -100;
    std::vector<int> buckets_;
};

// The threshold trackbar runs from minimum (top) to maximum with position minimum + maximum -
// threshold.
int thresholdToPosition(double threshold, int minimum, int maximum);
double positionToThreshold(int position, int minimum, int maximum);

// A mixer fader bound to a trackbar of 0..range (0 at the top: the loudest), for a control of
// steps steps: range = steps - 1 (at most 32767), page = range / 10 (at least 1). A fader of one
// step (range 0) stays at position 0 and the fraction 0.
struct FaderScale {
    explicit FaderScale(int steps);
    int range = 0;
    int page = 1;
    // Mixer value 0..65535 of a position and the position of a value.
    unsigned valueOf(int position) const;
    int positionOf(unsigned value) const;
    // The stored volume of a position: position / range, at least 0.00001; never NaN.
    double fractionOf(int position) const;
    // The position of a stored volume, truncated.
    int positionOfFraction(double fraction) const;
    // Where a scroll of the trackbar from position p puts the fader (never outside 0..range).
    enum class Scroll { LineUp, LineDown, PageUp, PageDown, Top, Bottom, Thumb };
    int positionAfter(Scroll scroll, int p, int thumb) const;
};

} // namespace kvo::voice
