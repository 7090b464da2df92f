#pragma once
// Where a volume slider's thumb stands for a value and which value a thumb position gives.
// The value grows downwards: the top of the track is rangeMin. The thumb's real travel (the
// track's height less the thumb's) is spread over the whole range, so that both ends of the
// range can be reached by dragging.
namespace kvo::app {

struct SliderTrack {
    int left = 0, top = 0, right = 0, bottom = 0; // in the parent's client coordinates
};

struct ThumbPlace {
    int x = 0, y = 0;
};

class SliderMapping {
public:
    SliderMapping() = default;
    SliderMapping(SliderTrack track, int thumbWidth, int thumbHeight, int rangeMin, int rangeMax)
        : track_(track), thumbWidth_(thumbWidth), thumbHeight_(thumbHeight), rangeMin_(rangeMin), rangeMax_(rangeMax)
    {
    }

    // Pixels the thumb's top can move down from the track's top (0 when the thumb fills it).
    int travel() const;
    // The thumb's top for a value; values outside the range stand at its ends.
    int topForValue(int value) const;
    // The value of a thumb top; tops outside the travel give the range's ends.
    int valueForTop(int top) const;
    // Keeps a proposed thumb place inside the track: at most at its right edge less the thumb's
    // width, at least at its left edge; the same vertically.
    ThumbPlace clamp(ThumbPlace proposed) const;

    const SliderTrack& track() const { return track_; }
    int rangeMin() const { return rangeMin_; }
    int rangeMax() const { return rangeMax_; }
    void setRange(int rangeMin, int rangeMax)
    {
        rangeMin_ = rangeMin;
        rangeMax_ = rangeMax;
    }

private:
    SliderTrack track_;
    int thumbWidth_ = 0;
    int thumbHeight_ = 0;
    int rangeMin_ = 0;
    int rangeMax_ = 100;
};

} // namespace kvo::app
