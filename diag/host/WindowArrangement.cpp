/*
 * Pure integer arithmetic that turns a window count and an area into rectangles, in the order the
 * windows are to be placed.
 */
#include "diag/host/WindowArrangement.h"

#include <algorithm>

namespace ondalink::host {

std::vector<ArrangeRect> TileHorizontally(int count, const ArrangeRect& area, int minHeight) {
    std::vector<ArrangeRect> rects;
    if (count < 1 || area.width <= 0 || area.height <= 0) return rects;
    const int fitting = std::max(1, minHeight > 0 ? area.height / minHeight : count);
    // Rounds up: 5 windows in 800 x 600 with minHeight 250 fit 2 to a column and need 3 columns,
    // which take 1, 2 and 2 windows. The widths are 266, 266 and 268, the last column taking the
    // rest of the division.
    const int columns = std::min(count, (count + fitting - 1) / fitting);
    const int columnWidth = area.width / columns;
    int placed = 0;
    for (int c = 0; c < columns; ++c) {
        // The windows left shared among the columns left; the remainder goes
        // to the later columns.
        const int inColumn = (count - placed) / (columns - c);
        const int x = area.x + c * columnWidth;
        const int width = c == columns - 1 ? area.width - c * columnWidth : columnWidth;
        const int rowHeight = area.height / inColumn;
        for (int r = 0; r < inColumn; ++r) {
            const int y = area.y + r * rowHeight;
            const int height = r == inColumn - 1 ? area.height - r * rowHeight : rowHeight;
            rects.push_back({x, y, width, height});
        }
        placed += inColumn;
    }
    return rects;
}

std::vector<ArrangeRect> ArrangeIcons(int count, const ArrangeRect& area, int iconWidth, int iconHeight) {
    std::vector<ArrangeRect> rects;
    if (count < 1 || iconWidth <= 0 || iconHeight <= 0) return rects;
    const int perRow = std::max(1, area.width / iconWidth);
    // With 500 of width and icons 160 wide, 3 fit in a row, so i = 4 lands in the second row from
    // the bottom, second column.
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        rects.push_back(
            {area.x + column * iconWidth, area.y + area.height - (row + 1) * iconHeight, iconWidth, iconHeight});
    }
    return rects;
}

}  // namespace ondalink::host
