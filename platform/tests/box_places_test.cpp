// Where a box from outside may stand: never over another box of any size, nor over what the user
// works in, the middle of the screen first, and nowhere when the screen is full.
#include "box_places.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <vector>

namespace kvo::boxes {
namespace {

const Rect kScreen{0, 0, 1280, 1024};

TEST(BoxPlaces, TheFirstBoxStandsInTheMiddle)
{
    const std::optional<Rect> place = freePlace(kScreen, 300, 120, {});
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(*place, (Rect{490, 452, 300, 120}));
}

// Boxes of mixed sizes, placed one after another, each clear of all before it and of the user's
// dialog, until the screen has no room left; then none is given a place.
TEST(BoxPlaces, BoxesOfMixedSizesNeverOverlapEachOtherNorTheUsersDialog)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> sizes;
        std::vector<Rect> kept;
        std::size_t fit; // how many the screen holds
    };
    const Case cases[] = {
        {"one size", std::vector<std::pair<int, int>>(15, {320, 130}), {}, 15},
        {"invitations and long notices", {{320, 130}, {520, 260}, {240, 110}, {320, 130}, {700, 180}, {240, 110},
                                          {320, 130}, {520, 260}, {240, 110}, {320, 130}, {300, 400}, {240, 110},
                                          {320, 130}, {520, 260}, {240, 110}}, {}, 13},
        {"beside a Save As in the middle", std::vector<std::pair<int, int>>(15, {320, 130}), {{340, 262, 600, 500}}, 12},
        {"beside a dialog and a chat window", {{320, 130}, {520, 260}, {240, 110}, {320, 130}, {700, 180}},
         {{340, 262, 600, 500}, {0, 0, 400, 1024}}, 3},
    };
    for (const Case& c : cases) {
        std::vector<Rect> placed;
        for (const auto& [w, h] : c.sizes) {
            std::vector<Rect> obstacles = placed;
            obstacles.insert(obstacles.end(), c.kept.begin(), c.kept.end());
            const std::optional<Rect> place = freePlace(kScreen, w, h, obstacles);
            if (!place)
                continue;
            EXPECT_TRUE(kScreen.contains(*place)) << c.what;
            EXPECT_EQ(place->width, w);
            for (const Rect& other : obstacles) {
                const Rect grown{other.x - kBoxGap, other.y - kBoxGap, other.width + 2 * kBoxGap,
                                 other.height + 2 * kBoxGap};
                EXPECT_FALSE(place->overlaps(grown)) << c.what << ": a " << w << "x" << h << " box at " << place->x
                                                      << "," << place->y << " touches one at " << other.x << ","
                                                      << other.y;
            }
            placed.push_back(*place);
        }
        EXPECT_EQ(placed.size(), c.fit) << c.what;
    }
}

// A full screen gives no place, and a box larger than the screen none either.
TEST(BoxPlaces, NoPlaceWhenNothingIsFree)
{
    EXPECT_FALSE(freePlace(kScreen, 300, 120, {kScreen}).has_value());
    EXPECT_FALSE(freePlace(kScreen, 1300, 120, {}).has_value());
    std::vector<Rect> placed;
    while (const std::optional<Rect> place = freePlace(kScreen, 300, 120, placed))
        placed.push_back(*place);
    EXPECT_GE(placed.size(), 20u) << "room was left unused";
    EXPECT_LE(placed.size(), 40u);
    // A gap the size of a box, once one closes, is found again.
    const Rect gone = placed[3];
    placed.erase(placed.begin() + 3);
    EXPECT_EQ(freePlace(kScreen, 300, 120, placed), gone);
}

// What the user's answer brings into sight stands over the place his click freed; where that is
// too small, as few of the boxes that may give way as it can, never over anything else. A band of
// boxes 240 wide below his dialog, the freed place in the middle of it.
TEST(BoxPlaces, WhatStandsWhereTheUserClickedTakesAsFewOfTheBoxesThatMayGiveWayAsItCan)
{
    const Rect dialog{0, 0, 1280, 800};
    const Rect left{8, 820, 240, 100}, freed{256, 820, 240, 100}, right{504, 820, 240, 100}, below{256, 928, 240, 90};
    struct Case {
        const char* what;
        int width, height;
        std::vector<Rect> obstacles, mayGiveWay;
        std::optional<std::vector<std::size_t>> givingWay; // nothing: no place
    };
    const Case cases[] = {
        {"it fits where the answered box stood", 240, 100, {dialog, left, right}, {below}, std::vector<std::size_t>{}},
        {"wider: the neighbour it reaches least far from the freed place gives way", 300, 100, {dialog}, {left, right, below},
         std::vector<std::size_t>{1}},
        {"wider, the left one may not give way", 300, 100, {dialog, left}, {right, below}, std::vector<std::size_t>{0}},
        {"wider than two places, a window right of the band: both neighbours", 600, 100, {dialog, {752, 820, 528, 100}},
         {left, right, below}, std::vector<std::size_t>{0, 1}},
        {"taller: the one below gives way", 240, 180, {dialog, left, right}, {below}, std::vector<std::size_t>{0}},
        {"only over the user's dialog", 300, 100, {dialog, left, right, below}, {}, std::nullopt},
        {"taller than the room below the dialog", 240, 260, {dialog}, {left, right, below}, std::nullopt},
    };
    const Rect screen{0, 0, 1280, 1024};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<PlaceGivenWay> got = placeGivingWay(screen, c.width, c.height, freed, c.obstacles, c.mayGiveWay);
        ASSERT_EQ(got.has_value(), c.givingWay.has_value());
        if (!got)
            continue;
        EXPECT_EQ(got->givingWay, *c.givingWay);
        EXPECT_TRUE(screen.contains(got->place));
        EXPECT_TRUE(got->place.overlaps(freed)) << "it stands away from where he clicked";
        EXPECT_EQ(got->place.width, c.width);
        const Rect grown{got->place.x - kBoxGap, got->place.y - kBoxGap, c.width + 2 * kBoxGap, c.height + 2 * kBoxGap};
        for (const Rect& r : c.obstacles)
            EXPECT_FALSE(grown.overlaps(r)) << "it stands over what may not give way, at " << r.x << "," << r.y;
        for (std::size_t i = 0; i < c.mayGiveWay.size(); ++i)
            EXPECT_EQ(grown.overlaps(c.mayGiveWay[i]),
                      std::find(got->givingWay.begin(), got->givingWay.end(), i) != got->givingWay.end())
                << "box " << i << " is told to give way though it would not be covered, or the reverse";
    }
}

} // namespace
} // namespace kvo::boxes
