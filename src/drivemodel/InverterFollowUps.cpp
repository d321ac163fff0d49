// Follow-ups of finished request batches that belong to the write, store and
// run code. Until that code provides them they do the least: the store
// completion runs the batch's callbacks, everything else waits for nothing.

#include "drivemodel/Inverter.h"

void TInverter::AlgoWriteUserSettings() {}

void TInverter::StoreReceptDone(TParamCollection* recept, bool ok) {
    RunReceptCallbacks(recept, ok);
}

void TInverter::RunStopReceptDone(TParamCollection*, bool) {}

void TInverter::RunStatusRefreshDone(bool) {}

int TInverter::WriteAlgoStep() const {
    return 0;
}

void TInverter::WriteAlgoReceptFailed(TParamCollection*) {}

bool TInverter::WriteAlgoVerifyPending(TParamCollection*) {
    return false;
}

QList<TInvParam*> TInverter::UnstoredParams() const {
    return {};
}

void TInverter::CopyASToUS(TExecFlow*) {}
