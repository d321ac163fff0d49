/*
 * Works out window positions by rectangle arithmetic alone, without touching a window.
 * NearestScreen picks a screen for a stored rectangle, and FitToWorkArea cuts and shifts a
 * rectangle into an area. PlaceBeside tries its three places in turn and hands the result to
 * FitToWorkArea.
 */
#include "common/WindowPlacement.h"

#include <climits>

namespace {
constexpr int kMinWorkArea = 300;
constexpr int kMinWindowSide = 100;
// Over the main window, a tool window leaves its title and menu bars free.
constexpr int kOverMainTop = 60;
constexpr int kOverMainRight = 20;
} // namespace

int NearestScreen(const QRect& rect, const QList<TScreenArea>& screens) {
    int best = -1;
    qint64 bestDistance = LLONG_MAX;
    const QPoint centre = rect.center();
    for (qsizetype i = 0; i < screens.size(); ++i) {
        const QRect g = screens[i].Monitor;
        if (g.contains(centre))
            return int(i);
        // QRect edges are inclusive. On a screen spanning 0 to 1919, a centre at x = 2000 gives dx
        // = 81, and 0 on an axis where it lies within. Squares are summed in 64 bits.
        const qint64 dx = qMax(0, qMax(g.left() - centre.x(), centre.x() - g.right()));
        const qint64 dy = qMax(0, qMax(g.top() - centre.y(), centre.y() - g.bottom()));
        const qint64 d = dx * dx + dy * dy;
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

QRect FitToWorkArea(const QRect& wanted, const QRect& work) {
    QRect r = wanted;
    if (work.width() <= kMinWorkArea || work.height() <= kMinWorkArea)
        return r;
    // Cut the size before moving: a rectangle no larger than the area cannot lose its top when its
    // bottom is pulled in.
    if (r.height() > work.height())
        r.setHeight(work.height());
    if (r.width() > work.width())
        r.setWidth(work.width());
    if (r.top() < work.top())
        r.moveTop(work.top());
    if (r.bottom() > work.bottom())
        r.moveBottom(work.bottom());
    if (r.left() < work.left())
        r.moveLeft(work.left());
    if (r.right() > work.right())
        r.moveRight(work.right());
    return r;
}

bool IsUsableWindowRect(const QRect& rect) {
    return rect.width() >= kMinWindowSide && rect.height() >= kMinWindowSide;
}

QRect PlaceBeside(const QRect& main, const QSize& size, const QRect& work) {
    QRect r(QPoint(main.right() + 1, main.top()), size);
    if (r.right() > work.right()) {
        r.moveRight(main.left() - 1);
        // With main.right() at 999 and a width of 300, the left edge becomes 680 and the right
        // edge 979.
        if (r.left() < work.left())
            r.moveTopLeft(QPoint(main.right() - kOverMainRight - size.width() + 1, main.top() + kOverMainTop));
    }
    return FitToWorkArea(r, work);
}
