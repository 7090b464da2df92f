/*
 * Implements the arithmetic of the setting dialog. ThresholdCalibration counts decibel levels into
 * one bucket per dB between Start and Finish, and Finish turns the fullest bucket into a
 * threshold. The free functions mirror a threshold onto the inverted trackbar. FaderScale maps a
 * fader position to the mixer's 0..65535 value, to a stored fraction and to the position after a
 * scroll.
 */
#include "audio_calibration.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kvo::voice {

void ThresholdCalibration::Start(int minimum, int maximum)
{
    minimum_ = minimum;
    // When maximum is not above minimum the histogram is empty, so every level is rejected and
    // Finish yields minimum + 1.
    buckets_.assign(std::size_t(std::max(maximum - minimum, 0)), 0);
    running_ = true;
}

int ThresholdCalibration::AddLevel(double level)
{
    if (!running_ || !std::isfinite(level))
        return -1;
    // Example: minimum -100 and level -42.7 give trunc -42, so bucket 58.
    const double bucket = std::trunc(level) - minimum_;
    if (bucket < 0 || bucket >= double(buckets_.size()))
        return -1;
    ++buckets_[std::size_t(bucket)];
    return int(bucket);
}

double ThresholdCalibration::Finish()
{
    // The strict > keeps the lowest of equal buckets; bucket 58 with minimum -100 gives a
    // threshold of -41.
    int best = 0;
    for (std::size_t b = 1; b < buckets_.size(); ++b)
        if (buckets_[b] > buckets_[std::size_t(best)])
            best = int(b);
    running_ = false;
    buckets_.clear();
    const double threshold = minimum_ + best + 1;
    return threshold >= 0 ? kTopThreshold : threshold;
}

int thresholdToPosition(double threshold, int minimum, int maximum)
{
    return std::clamp(int(minimum + maximum - threshold), minimum, maximum);
}

double positionToThreshold(int position, int minimum, int maximum)
{
    const double threshold = minimum + maximum - position;
    return threshold >= 0 ? kTopThreshold : threshold;
}

FaderScale::FaderScale(int steps)
    : range(std::clamp(steps - 1, 0, 32767)), page(std::max(range / 10, 1))
{
}

unsigned FaderScale::valueOf(int position) const
{
    if (range <= 0)
        return 65535;
    const int p = std::clamp(position, 0, range);
    // Example: range 64 and position 16 give 48 * 65535 / 64, which truncates to 49151; position 0
    // gives 65535.
    return unsigned(uint64_t(range - p) * 65535 / unsigned(range));
}

int FaderScale::positionOf(unsigned value) const
{
    if (range <= 0)
        return 0;
    return range - int(uint64_t(std::min(value, 65535u)) * unsigned(range) / 65535);
}

double FaderScale::fractionOf(int position) const
{
    if (range <= 0)
        return 0.00001;
    return std::max(double(std::clamp(position, 0, range)) / range, 0.00001);
}

int FaderScale::positionOfFraction(double fraction) const
{
    if (!std::isfinite(fraction))
        return 0;
    return std::clamp(int(range * fraction), 0, range);
}

int FaderScale::positionAfter(Scroll scroll, int p, int thumb) const
{
    switch (scroll) {
    case Scroll::LineUp: return std::max(p - 1, 0);
    case Scroll::LineDown: return std::min(p + 1, range);
    // A page up goes one further than a page down.
    case Scroll::PageUp: return p - page > 0 ? p - (page + 1) : 0;
    case Scroll::PageDown: return std::min(p + page, range);
    case Scroll::Top: return 0;
    case Scroll::Bottom: return range;
    case Scroll::Thumb: return std::clamp(thumb, 0, range);
    }
    return p;
}

} // namespace kvo::voice
