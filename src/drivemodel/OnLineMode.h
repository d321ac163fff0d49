#pragma once

#include <QtGlobal>

// On-line modes of an inverter.
// eolmOffLineAgain is only ever requested: the Off-line button alternates its
// request between 2 and 3 so that every press starts a new transition.
enum Enum_OnLineMode : quint8 {
    eolmUnknown = 0,
    eolmOffLine = 2,
    eolmOffLineAgain = 3,
    eolmOnLine = 4,
    eolmDirect = 5,
};
