/*
 * Applies window commands to the children of an MDI area. Horizontal tiling and icon arrangement
 * collect the children concerned, pass their number and the viewport's rectangle to the layout
 * functions, and apply the returned rectangles by index. Vertical tiling and closing work on the
 * child list directly.
 */
#include "diag/host/MdiCommands.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <vector>

#include "diag/host/WindowArrangement.h"

namespace ondalink::host {

void TileChildrenHorizontally(QMdiArea& mdi) {
    std::vector<QMdiSubWindow*> shown;
    int minHeight = 0;
    for (QMdiSubWindow* sub : mdi.subWindowList()) {
        if (sub->isMinimized() || sub->isHidden()) continue;
        shown.push_back(sub);
        // The largest minimum height among the tiled children becomes the limit for all of them.
        minHeight = std::max(minHeight, sub->minimumSizeHint().height());
    }
    const QRect area = mdi.viewport()->rect();
    const std::vector<ArrangeRect> rects =
        TileHorizontally(static_cast<int>(shown.size()), {area.x(), area.y(), area.width(), area.height()}, minHeight);
    for (std::size_t i = 0; i < rects.size() && i < shown.size(); ++i) {
        shown[i]->showNormal();
        shown[i]->setGeometry(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    }
}

void TileChildrenVertically(QMdiArea& mdi) {
    const QList<QMdiSubWindow*> list = mdi.subWindowList();
    if (list.isEmpty()) return;
    // Integer division drops the remainder: three children in 1000 pixels get 333 each, and one
    // pixel stays free at the right. Minimised and hidden children count too, as the loop restores
    // them.
    const int width = mdi.viewport()->width() / static_cast<int>(list.size());
    int x = 0;
    for (QMdiSubWindow* sub : list) {
        sub->showNormal();
        sub->setGeometry(x, 0, width, mdi.viewport()->height());
        x += width;
    }
}

void ArrangeChildIcons(QMdiArea& mdi) {
    std::vector<QMdiSubWindow*> minimized;
    for (QMdiSubWindow* sub : mdi.subWindowList()) {
        if (sub->isMinimized() && !sub->isHidden()) minimized.push_back(sub);
    }
    if (minimized.empty()) return;
    // The first minimised child's size stands for all of them.
    const QSize icon = minimized.front()->size();
    const QRect area = mdi.viewport()->rect();
    const std::vector<ArrangeRect> rects =
        ArrangeIcons(static_cast<int>(minimized.size()), {area.x(), area.y(), area.width(), area.height()},
                     icon.width(), icon.height());
    for (std::size_t i = 0; i < rects.size(); ++i) minimized[i]->move(rects[i].x, rects[i].y);
}

void CloseAllChildren(QMdiArea& mdi) {
    // The list is a copy in creation order, so children that leave the area while closing do not
    // disturb the reverse walk.
    const QList<QMdiSubWindow*> list = mdi.subWindowList();
    for (auto it = list.rbegin(); it != list.rend(); ++it) (*it)->close();
}

}  // namespace ondalink::host
