// The inverter's list of parameters written but not yet stored in the
// drive's EEPROM. The write, store and run follow-ups of finished request
// batches live with their code (InverterWrite.cpp, InverterStopRun.cpp).

#include "inverter/Inverter.h"

#include "drivemodel/InvParam.h"

void TInverter::NoteParamWritten(TInvParam* param) {
    if (param && !ParamsWrittenSinceStore.contains(param))
        ParamsWrittenSinceStore.append(param);
}

void TInverter::VerificationFinished(TInvParam* param) {
    if (param)
        param->ChooseWriteAction();
}

void TInverter::ClearParamsWrittenSinceStore() {
    ParamsWrittenSinceStore.clear();
}
