#pragma once

// The pictures of the icons the parameter grids paint, by their index in the
// main icon list: 28 unchanged and 29 changed user setting, 51 column
// included in and 52 excluded from the comparison, 62 and 63 the help icon
// (63 under the mouse). Drawn here, 16 x 16.

#include <QPixmap>

const QPixmap& GridIcon(int index);
