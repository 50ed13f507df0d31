#pragma once

// The Window menu's commands on the host's MDI area: where WindowArrangement
// decides the places, these move the children there.

class QMdiArea;

namespace ondalink::host {

// Tile Horizontally: the children not minimised one above the other, in
// columns when they would get too low, all inside the area.
void TileChildrenHorizontally(QMdiArea& mdi);
// Tile Vertically: side by side, each child the full height, the width
// shared.
void TileChildrenVertically(QMdiArea& mdi);
// Arrange Icons: the minimised children lined up along the bottom.
void ArrangeChildIcons(QMdiArea& mdi);
// Close All: the newest child first.
void CloseAllChildren(QMdiArea& mdi);

}  // namespace ondalink::host
