#pragma once

// Where the Window menu's arrangements put the MDI children, without Qt:
// every rectangle lies inside the area the children are arranged in, so no
// child ends up outside the visible part of the frame.

#include <vector>

namespace ondalink::host {

struct ArrangeRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ArrangeRect&) const = default;
};

// Tile Horizontally: count windows one above the other, the full width
// each. When that would make a window lower than minHeight, the windows go
// into as few columns as keep each one at least minHeight high (one row at
// least); the columns share the width and each column shares the height
// among its windows, the later columns taking one window more when they do
// not divide evenly. Nothing for a count below 1 or an empty area.
std::vector<ArrangeRect> TileHorizontally(int count, const ArrangeRect& area, int minHeight);

// Arrange Icons: count minimised windows of iconWidth x iconHeight lined up
// along the bottom edge of the area from the left, a new row above when a
// row is full. Nothing for a count below 1 or an empty icon size.
std::vector<ArrangeRect> ArrangeIcons(int count, const ArrangeRect& area, int iconWidth, int iconHeight);

}  // namespace ondalink::host
