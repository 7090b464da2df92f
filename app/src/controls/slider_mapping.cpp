/*
 * Maps slider values to thumb tops and back with integer arithmetic rounded to the nearest step,
 * using 64-bit intermediates so that offset times travel or span cannot overflow an int.
 */
#include "slider_mapping.h"

#include <algorithm>

namespace kvo::app {

int SliderMapping::travel() const { return std::max(0, track_.bottom - track_.top - thumbHeight_); }

int SliderMapping::topForValue(int value) const
{
    const int span = rangeMax_ - rangeMin_;
    // An empty or inverted range, or a thumb with no room to move, puts the thumb at the track's
    // top.
    if (span <= 0 || travel() == 0)
        return track_.top;
    const long long offset = std::clamp(value, rangeMin_, rangeMax_) - rangeMin_;
    // Rounded to nearest: with travel 100 and span 1000, value 50 gives (50 * 100 + 500) / 1000 =
    // 5, so top 55.
    return track_.top + static_cast<int>((offset * travel() + span / 2) / span);
}

int SliderMapping::valueForTop(int top) const
{
    const int span = rangeMax_ - rangeMin_;
    if (travel() == 0)
        return rangeMin_;
    const long long offset = std::clamp(top - track_.top, 0, travel());
    // With travel 100 and span 1000, top 51 gives offset 1 and (1 * 1000 + 50) / 100 = 10.
    return rangeMin_ + static_cast<int>((offset * span + travel() / 2) / travel());
}

ThumbPlace SliderMapping::clamp(ThumbPlace p) const
{
    if (p.x < track_.left)
        p.x = track_.left;
    if (p.x + thumbWidth_ > track_.right)
        p.x = track_.right - thumbWidth_;
    if (p.y < track_.top)
        p.y = track_.top;
    if (p.y + thumbHeight_ > track_.bottom)
        p.y = track_.bottom - thumbHeight_;
    return p;
}

} // namespace kvo::app
