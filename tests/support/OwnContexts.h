#pragma once

// Contexts of a test's own, each on services of its own, for objects whose
// test asks nothing of the program around them: what they report goes to
// those services, which nobody follows, and goes with the test's object.
// Declare one before the objects made with it, so that it outlives them.

#include "common/MainServices.h"
#include "inverter/InverterContext.h"
#include "operation/Operation.h"
#include "views/ViewContext.h"

namespace qvtest {

struct TOwnInverterContext {
    TMainServices services;
    TInverterContext context{services};
    operator TInverterContext&() { return context; }
};

struct TOwnViewContext {
    TMainServices services;
    TViewContext context{services};
    operator TViewContext&() { return context; }
};

struct TOwnOperationContext {
    TMainServices services;
    TOperationContext context{services};
    operator TOperationContext&() { return context; }
};

} // namespace qvtest
