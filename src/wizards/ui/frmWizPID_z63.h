#pragma once

// The PID set-up wizard of the R63P / KT63 family (classes 5, 6, 9, 13, 14,
// 20 and 21): the wizard of TfrmWizPID_z52 for the standard direction only,
// without the calculating function and the deviation limit, with the OD
// output and the warning level on step 4, up to eight inputs and six
// outputs, and a limits simulation of four series.

#include "wizards/ui/frmWizPID_z52.h"

class TfrmWizPID_z63 : public TfrmWizPID_z52 {
    Q_OBJECT
public:
    TfrmWizPID_z63(TMainServices& services, TContext context, QWidget* parent = nullptr)
        : TfrmWizPID_z52(services, std::move(context), parent, PIDWizardProfile_z63) {}
};
