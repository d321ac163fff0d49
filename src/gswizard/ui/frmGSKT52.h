#pragma once

// The window of the getting-started wizard build GSKT52: the wizard of the
// R52/KT52 family.

#include "gswizard/ui/frmGSWizard.h"

class TfrmGSKT52 : public TfrmGSWizard {
    Q_OBJECT
public:
    TfrmGSKT52(TMainServices& services, TLinkFactory linkFactory, QWidget* parent = nullptr);
};
