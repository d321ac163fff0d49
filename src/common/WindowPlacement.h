#pragma once

// Where the main window opens: the stored rectangle fitted to the screens
// there are now (a screen may have gone, shrunk or moved since it was saved).
// Where a tool window opens the first time: beside the main window.

#include <QList>
#include <QRect>

struct TScreenArea {
    QRect Monitor;  // the whole screen
    QRect WorkArea; // without panels and task bars
};

// The screen nearest to the rectangle: the one holding its centre, else the
// one whose edge is closest to the centre. -1 without screens.
int NearestScreen(const QRect& rect, const QList<TScreenArea>& screens);

// Fits the rectangle to a work area wider and higher than 300 pixels: a
// rectangle higher or wider than the area gets its height or width, then it
// is moved down to the area's top, up to its bottom, right to its left edge
// and left to its right edge, as far as it sticks out. A smaller work area
// leaves the rectangle as it is.
QRect FitToWorkArea(const QRect& wanted, const QRect& workArea);

// A stored rectangle worth restoring: a size of at least 100 x 100 pixels
// (a window saved before it was ever laid out has 0 x 0).
bool IsUsableWindowRect(const QRect& rect);

// The first place of a tool window (frame size `size`) beside the main
// window's frame `main`: right of it with their tops level when that fits
// on the work area, else left of it, else over its right part below its
// title and menu bars; then fitted to the work area.
QRect PlaceBeside(const QRect& main, const QSize& size, const QRect& workArea);
