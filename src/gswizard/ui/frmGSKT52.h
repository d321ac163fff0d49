#pragma once

// The window of the getting-started wizard build GSKT52: the wizard of the
// R52/KT52 family.

#include "gswizard/ui/frmGSWizard.h"

class TfrmGSKT52 : public TfrmGSWizard {
    Q_OBJECT
public:
    explicit TfrmGSKT52(TLinkFactory linkFactory, QWidget* parent = nullptr);
};
