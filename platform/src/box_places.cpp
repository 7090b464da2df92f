#include "box_places.h"

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace kvo::boxes {

std::optional<Rect> freePlace(const Rect& area, int width, int height, const std::vector<Rect>& obstacles, int gap)
{
    if (width <= 0 || height <= 0 || width > area.width || height > area.height)
        return std::nullopt;
    const int middleX = area.x + (area.width - width) / 2, middleY = area.y + (area.height - height) / 2;
    // A free place, if there is one, can be slid until it touches an obstacle or the area's edge
    // on each axis, so the edges of the obstacles (and the middle) are the only lines to try.
    std::vector<int> xs{middleX, area.x, area.right() - width}, ys{middleY, area.y, area.bottom() - height};
    for (const Rect& r : obstacles) {
        xs.push_back(r.right() + gap);
        xs.push_back(r.x - gap - width);
        ys.push_back(r.bottom() + gap);
        ys.push_back(r.y - gap - height);
    }
    std::optional<Rect> best;
    auto distance = [&](const Rect& r) {
        return std::make_tuple(std::abs(r.x - middleX) + std::abs(r.y - middleY), r.y, r.x);
    };
    for (int y : ys) {
        for (int x : xs) {
            const Rect place{x, y, width, height};
            if (!area.contains(place))
                continue;
            const Rect grown{x - gap, y - gap, width + 2 * gap, height + 2 * gap};
            if (std::any_of(obstacles.begin(), obstacles.end(), [&](const Rect& r) { return grown.overlaps(r); }))
                continue;
            if (!best || distance(place) < distance(*best))
                best = place;
        }
    }
    return best;
}

} // namespace kvo::boxes
