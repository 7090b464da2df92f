// Where a new window without a place of its own appears: where its caller put it unless that
// covers another of the program's windows, then the nearest free place in the work area; a
// window placed once stays where the user moves it.
#include "kvo/window_placement.h"
#include "kvo/testing/widget_app.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using kvo::FreePlaceNear;
using kvo::PlaceNewWindow;

bool coversAny(const QRect& place, const QList<QRect>& others)
{
    for (const QRect& o : others)
        if (place.intersects(o))
            return true;
    return false;
}

TEST(FreePlaceNear, KeepsAFreePlaceAndOtherwiseTakesTheNearestFreeOne)
{
    const QRect area(0, 0, 1920, 1050);
    const QRect panel(610, 0, 700, 520); // the main panel, top centre
    const struct {
        const char* name;
        QRect wanted;
        QList<QRect> others;
        QRect chosen;
    } cases[] = {
        {"nothing else open", {795, 378, 330, 250}, {}, {795, 378, 330, 250}},
        {"free beside the panel", {100, 600, 400, 300}, {panel}, {100, 600, 400, 300}},
        {"over the panel: just below it", {795, 378, 330, 250}, {panel}, {795, 520, 330, 250}},
        {"over the panel's left edge: just left of it", {400, 100, 300, 200}, {panel}, {310, 100, 300, 200}},
        {"below is taken too: beside it", {795, 378, 330, 250}, {panel, {0, 520, 1920, 530}}, {1310, 270, 330, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect chosen = FreePlaceNear(c.wanted, c.others, area);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_FALSE(coversAny(chosen, c.others));
        EXPECT_TRUE(area.contains(chosen));
    }
}

TEST(FreePlaceNear, WithNoFreePlaceItCoversAsLittleAsItCan)
{
    const QRect area(0, 0, 800, 600);
    const QList<QRect> others{{0, 0, 800, 500}};
    EXPECT_EQ(FreePlaceNear({200, 200, 300, 200}, others, area), QRect(200, 400, 300, 200));
    // Larger than the work area: where the caller put it.
    EXPECT_EQ(FreePlaceNear({10, 10, 900, 100}, others, area), QRect(10, 10, 900, 100));
}

class PlaceNewWindowTest : public ::testing::Test, public kvo::test::WithApp {
protected:
    QRect area() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(PlaceNewWindowTest, ANewWindowLeavesTheProgramsWindowsUncoveredAndThenStaysWhereTheUserMovesIt)
{
    QWidget first;
    first.setGeometry(area().left() + 10, area().top() + 10, 200, 150);
    first.show();
    QWidget second;
    second.setGeometry(area().left() + 50, area().top() + 50, 120, 100);
    PlaceNewWindow(&second);
    second.show();
    EXPECT_FALSE(second.frameGeometry().intersects(first.frameGeometry()))
        << second.frameGeometry().x() << "," << second.frameGeometry().y();
    EXPECT_TRUE(area().contains(second.frameGeometry()));

    // Moved by the user over the first, hidden and shown again: it stays.
    second.move(first.pos());
    second.hide();
    PlaceNewWindow(&second);
    second.show();
    EXPECT_EQ(second.pos(), first.pos());
}

} // namespace
