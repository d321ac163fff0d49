// Reading all parameters of a drive, identifying the connected drive and
// adapting the inverter to its firmware version, and resetting to defaults.

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/Inverter.h"
#include "shell/MainServices.h"

void TInverter::ReadAllDone(TParamCollection*, bool) {
    ProgressLayers().EndLayer(ProgressLayers().ReadAllLayer);
}

void TInverter::SetAllToDefault(bool, TExecFlow*) {}
