#pragma once
// Where a box from outside may stand: clear of every box already standing and of what the user
// works in (his own modal dialog, the window he types in), nearest the middle of the screen.
// Plain geometry, so that tests can put any mix of sizes on any screen.
#include <optional>
#include <vector>

namespace kvo::boxes {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool empty() const { return width <= 0 || height <= 0; }
    bool overlaps(const Rect& other) const
    {
        return !empty() && !other.empty() && x < other.right() && other.x < right() && y < other.bottom() &&
               other.y < bottom();
    }
    bool contains(const Rect& other) const
    {
        return other.x >= x && other.y >= y && other.right() <= right() && other.bottom() <= bottom();
    }
    bool operator==(const Rect&) const = default;
};

// The gap kept between a box and anything beside it, for the window manager's frame.
constexpr int kBoxGap = 8;

// A place for a box of that size inside area that overlaps none of the obstacles, each grown by
// the gap; the nearest such place to the middle of area, or nothing when none is free. The same
// obstacles always give the same place.
std::optional<Rect> freePlace(const Rect& area, int width, int height, const std::vector<Rect>& obstacles,
                              int gap = kBoxGap);

struct PlaceGivenWay {
    Rect place;
    std::vector<std::size_t> givingWay; // indices into the boxes that may give way
};
// A place for a box of that size inside area, over where a box stood (near), that overlaps none of
// the obstacles and as few of the boxes that may give way as it can, each grown by the gap; of
// those, the nearest to near. Nothing when every such place overlaps an obstacle. A box that stood
// there may be too small for the new one: what it needs beside is taken from boxes that give way.
std::optional<PlaceGivenWay> placeGivingWay(const Rect& area, int width, int height, const Rect& near,
                                            const std::vector<Rect>& obstacles, const std::vector<Rect>& mayGiveWay,
                                            int gap = kBoxGap);

} // namespace kvo::boxes
