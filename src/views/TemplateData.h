#pragma once

// A row of a parameter template, as the views show it; the template itself
// (project/Template.h) is built of these rows.

#include "common/InverterValue.h"

#include <QString>

class TInvParam;

// One row of a template; also an entry of an inverter's identity snapshot.
// A new row is cleared: no parameter, empty identifier and unit, no values,
// both magnifiers 1.
struct TTemplateData {
    qint32 Magnifier = 1;
    qint32 Magnifier2 = 1; // a copy of the magnifier, set together with it
    QString UnitText;
    TInvParam* Param = nullptr;
    QString Identifier;
    RInverterValue Value;
    RInverterValue PrevValue;
    RInverterValue RangeHigh;
    RInverterValue RangeLow;
    RInverterValue RangeAddOnValue;
    bool ImplicitlyAdded = false;
    bool Visited = false;
    TTemplateData* ConversionLink = nullptr;

    void Clear() { *this = TTemplateData(); }
    void SetMagnifier(qint32 magnifier) { Magnifier = Magnifier2 = magnifier; }
};
