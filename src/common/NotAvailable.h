#pragma once

// The one failure of an operation whose behaviour has not been built
// yet: it raises instead of pretending to succeed.

#include "common/QvError.h"

[[noreturn]] inline void ViewsNotAvailableYet(const char* operation) {
    throw EQvError(QStringLiteral("%1 is not available yet").arg(QLatin1String(operation)));
}
