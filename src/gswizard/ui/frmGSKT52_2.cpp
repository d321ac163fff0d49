#include "gswizard/ui/frmGSKT52_2.h"

#include "gswizard/WizBuildProfile.h"

TfrmGSKT52_2::TfrmGSKT52_2(TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(WizProfileGSKT52_2(), std::move(linkFactory), parent) {}
