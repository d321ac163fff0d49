#pragma once

// The window of the getting-started wizard build GS63: the wizard of the
// R63P/KT63 family (KT63, R63P, PN4, PG4), without the calculation page.

#include "gswizard/ui/frmGSWizard.h"

class TfrmGS63 : public TfrmGSWizard {
    Q_OBJECT
public:
    TfrmGS63(TMainServices& services, TLinkFactory linkFactory, QWidget* parent = nullptr);
};
