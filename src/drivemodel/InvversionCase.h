#pragma once

// A value that applies on certain drive firmware versions: a high limit, an
// address or a deactivated menu value, each given by a definition-file rule
// "value:[versions]".

#include "common/IntervalListV.h"

class TInvversionCase {
public:
    qint32 Value = 0;
    TIntervalListV Versions; // the firmware versions the value applies to
};
