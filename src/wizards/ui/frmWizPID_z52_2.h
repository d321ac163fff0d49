#pragma once

// The PID set-up wizard of the R52-2 / KT52-2 family (classes 10, 11, 18 and
// 19): the wizard of TfrmWizPID_z52 with a third calibration graph for the
// potentiometer (A151 ... A155) and the output limits shown and simulated in
// percent of the maximum frequency A004.

#include "wizards/ui/frmWizPID_z52.h"

class TfrmWizPID_z52_2 : public TfrmWizPID_z52 {
    Q_OBJECT
public:
    TfrmWizPID_z52_2(TMainServices& services, TContext context, QWidget* parent = nullptr)
        : TfrmWizPID_z52(services, std::move(context), parent, PIDWizardProfile_z52_2) {}
};
