// The Window menu's arrangements: every child inside the area, the tiles one
// above the other while they stay high enough, the icons along the bottom.
#include <gtest/gtest.h>

#include "diag/host/WindowArrangement.h"

namespace ondalink::host {
namespace {

using Rects = std::vector<ArrangeRect>;

// Compares computed window rectangles with tables of expected ones, for tiles and for icons. Each
// case gives a count and an area to a pure calculation, so no real windows are needed. Tiles must
// also stay inside the area, while icons keep their fixed size even where the area is narrower.
struct TileCase {
    const char* name;
    int count;
    ArrangeRect area;
    int minHeight;
    Rects expected;
};

class Tile : public testing::TestWithParam<TileCase> {};

// The bounds include the area's own offset, so a layout that starts from 0, 0 instead of the
// area's corner fails in the case at 10, 20.
TEST_P(Tile, PutsEveryWindowInsideTheArea) {
    const TileCase& c = GetParam();
    const Rects rects = TileHorizontally(c.count, c.area, c.minHeight);
    EXPECT_EQ(rects, c.expected);
    for (const ArrangeRect& r : rects) {
        EXPECT_GE(r.x, c.area.x);
        EXPECT_GE(r.y, c.area.y);
        EXPECT_LE(r.x + r.width, c.area.x + c.area.width);
        EXPECT_LE(r.y + r.height, c.area.y + c.area.height);
    }
}

// Five windows in a height of 600 with a minimum of 150 allow four rows, so two columns are
// needed. They take 2 and 3 windows, 300 and 200 high; the width of 901 splits into 450 and 451,
// so the last column gets the odd pixel. An area lower than the minimum still holds one row.
INSTANTIATE_TEST_SUITE_P(
    Cases, Tile,
    testing::Values(
        TileCase{"OneFillsTheArea", 1, {0, 0, 900, 600}, 150, {{0, 0, 900, 600}}},
        TileCase{"ThreeOneAboveTheOther",
                 3,
                 {0, 0, 900, 600},
                 150,
                 {{0, 0, 900, 200}, {0, 200, 900, 200}, {0, 400, 900, 200}}},
        TileCase{"SixInTwoColumnsOfThree",
                 6,
                 {0, 0, 900, 600},
                 150,
                 {{0, 0, 450, 200},
                  {0, 200, 450, 200},
                  {0, 400, 450, 200},
                  {450, 0, 450, 200},
                  {450, 200, 450, 200},
                  {450, 400, 450, 200}}},
        TileCase{
            "FiveLaterColumnTakesTheExtraOne",
            5,
            {10, 20, 901, 600},
            150,
            {{10, 20, 450, 300}, {10, 320, 450, 300}, {460, 20, 451, 200}, {460, 220, 451, 200}, {460, 420, 451, 200}}},
        TileCase{"AreaLowerThanOneWindow", 2, {0, 0, 800, 100}, 150, {{0, 0, 400, 100}, {400, 0, 400, 100}}},
        TileCase{"NoMinimum", 2, {0, 0, 800, 101}, 0, {{0, 0, 800, 50}, {0, 50, 800, 51}}},
        TileCase{"None", 0, {0, 0, 800, 600}, 150, {}}, TileCase{"EmptyArea", 3, {0, 0, 0, 600}, 150, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct IconCase {
    const char* name;
    int count;
    ArrangeRect area;
    Rects expected;
};

class Icons : public testing::TestWithParam<IconCase> {};

// Each icon is 160 wide and 30 high in all cases.
TEST_P(Icons, LineUpAlongTheBottomFromTheLeft) {
    const IconCase& c = GetParam();
    EXPECT_EQ(ArrangeIcons(c.count, c.area, 160, 30), c.expected);
}

// A width of 500 holds three icons of 160, so the fourth starts a new row: with the bottom at 10 +
// 400 the rows lie at 380 and 350. A width of 100 holds none in full, yet each row still takes
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Icons,
    testing::Values(IconCase{"Two", 2, {0, 0, 500, 400}, {{0, 370, 160, 30}, {160, 370, 160, 30}}},
                    IconCase{"FourthStartsARowAbove",
                             4,
                             {5, 10, 500, 400},
                             {{5, 380, 160, 30}, {165, 380, 160, 30}, {325, 380, 160, 30}, {5, 350, 160, 30}}},
                    IconCase{"NarrowAreaOnePerRow", 2, {0, 0, 100, 400}, {{0, 370, 160, 30}, {0, 340, 160, 30}}},
                    IconCase{"None", 0, {0, 0, 500, 400}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ondalink::host
