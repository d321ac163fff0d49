#pragma once

// A client's position in the server's address space: the root, which holds
// one branch per inverter, or inside one inverter's branch, whose leaves are
// its parameters. The chosen inverter is kept by name and looked up again on
// every use, so a position never holds an inverter that is gone.

#include <QString>

struct TBrowseObject {
    int Level = 0;     // 0 root, 1 inside an inverter's branch
    QString Inverter;  // the inverter of the last move down; kept when moving up
};
