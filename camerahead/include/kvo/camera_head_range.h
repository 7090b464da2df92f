#pragma once
// Where a camera head can point: each axis reaches a fixed number of steps either side of the
// centre the head reports. Every position that comes from a record (the user's own, a peer's,
// a path file) is brought into this range before it is used, so no target can drive a head
// past its ends or wrap the bytes of a move frame.
#include "kvo/camera_head_record.h"

#include <algorithm>
#include <cstdint>

namespace kvo {

inline constexpr int kHeadPanReach = 16;  // steps either side of the pan centre
inline constexpr int kHeadTiltReach = 19; // steps either side of the tilt centre
// The centres a head may report; another value is taken as the fallback.
inline constexpr int kHeadCentreMin = 30, kHeadCentreMax = 62, kHeadCentreFallback = 46;

struct HeadRange {
    int panMin = 0, panMax = 0, tiltMin = 0, tiltMax = 0;

    static constexpr bool knownCentre(int32_t centre) { return centre >= kHeadCentreMin && centre <= kHeadCentreMax; }
    // The range around the reported centres. With a centre no head reports (not known yet, or
    // damaged), every place that some head can reach on that axis.
    static constexpr HeadRange around(int32_t tiltCentre, int32_t panCentre)
    {
        HeadRange r;
        r.panMin = knownCentre(panCentre) ? panCentre - kHeadPanReach : kHeadCentreMin - kHeadPanReach;
        r.panMax = knownCentre(panCentre) ? panCentre + kHeadPanReach : kHeadCentreMax + kHeadPanReach;
        r.tiltMin = knownCentre(tiltCentre) ? tiltCentre - kHeadTiltReach : kHeadCentreMin - kHeadTiltReach;
        r.tiltMax = knownCentre(tiltCentre) ? tiltCentre + kHeadTiltReach : kHeadCentreMax + kHeadTiltReach;
        return r;
    }
    static constexpr HeadRange of(const CameraHeadRecord& record)
    {
        return around(record.tiltCentre, record.panCentre);
    }
    constexpr int32_t pan(int32_t value) const { return std::clamp<int32_t>(value, panMin, panMax); }
    constexpr int32_t tilt(int32_t value) const { return std::clamp<int32_t>(value, tiltMin, tiltMax); }
};

// Brings the record's target, presets and path points into range. A pan of 0 marks "no target",
// an empty preset or the end of the path (a real position is never 0), so those entries stay.
inline void clampHeadPositions(CameraHeadRecord& record, const HeadRange& range)
{
    auto place = [&](int32_t& pan, int32_t& tilt) {
        if (pan == 0)
            return;
        pan = range.pan(pan);
        tilt = range.tilt(tilt);
    };
    place(record.targetPan, record.targetTilt);
    for (HeadPreset& preset : record.presets)
        place(preset.pan, preset.tilt);
    for (HeadPathPoint& point : record.path)
        place(point.pan, point.tilt);
}

} // namespace kvo
