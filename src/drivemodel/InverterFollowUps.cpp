// Follow-ups of finished request batches that belong to code not built yet.
// The write, store and run follow-ups live with that code
// (InverterWrite.cpp, InverterStopRun.cpp).

#include "drivemodel/Inverter.h"

QList<TInvParam*> TInverter::UnstoredParams() const {
    return {};
}
