#pragma once

// The window of the getting-started wizard build GSKT52_2: the wizard of the
// KT52-2/R52-2 family (KT52-2, R52-2, PN31, PG31).

#include "gswizard/ui/frmGSWizard.h"

class TfrmGSKT52_2 : public TfrmGSWizard {
    Q_OBJECT
public:
    TfrmGSKT52_2(TMainServices& services, TLinkFactory linkFactory, QWidget* parent = nullptr);
};
