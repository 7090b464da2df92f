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

std::optional<PlaceGivenWay> placeGivingWay(const Rect& area, int width, int height, const Rect& near,
                                            const std::vector<Rect>& obstacles, const std::vector<Rect>& mayGiveWay, int gap)
{
    if (width <= 0 || height <= 0 || width > area.width || height > area.height || near.empty())
        return std::nullopt;
    // As for a free place, the lines to try are the edges of everything on the screen, here of the
    // boxes that may give way too, and those that put the new box flush with where the old stood.
    std::vector<int> xs{near.x, near.right() - width, area.x, area.right() - width};
    std::vector<int> ys{near.y, near.bottom() - height, area.y, area.bottom() - height};
    for (const std::vector<Rect>* rects : {&obstacles, &mayGiveWay})
        for (const Rect& r : *rects) {
            xs.insert(xs.end(), {r.right() + gap, r.x - gap - width, r.x, r.right() - width});
            ys.insert(ys.end(), {r.bottom() + gap, r.y - gap - height, r.y, r.bottom() - height});
        }
    std::optional<PlaceGivenWay> best;
    auto cost = [&](const PlaceGivenWay& p) {
        return std::make_tuple(p.givingWay.size(), std::abs(p.place.x - near.x) + std::abs(p.place.y - near.y), p.place.y,
                               p.place.x);
    };
    for (int y : ys) {
        for (int x : xs) {
            PlaceGivenWay candidate{{x, y, width, height}, {}};
            if (!area.contains(candidate.place) || !candidate.place.overlaps(near))
                continue;
            const Rect grown{x - gap, y - gap, width + 2 * gap, height + 2 * gap};
            if (std::any_of(obstacles.begin(), obstacles.end(), [&](const Rect& r) { return grown.overlaps(r); }))
                continue;
            for (std::size_t i = 0; i < mayGiveWay.size(); ++i)
                if (grown.overlaps(mayGiveWay[i]))
                    candidate.givingWay.push_back(i);
            if (!best || cost(candidate) < cost(*best))
                best = std::move(candidate);
        }
    }
    return best;
}

} // namespace kvo::boxes
