#include "gswizard/ui/frmGSKT52.h"

#include "gswizard/WizBuildProfile.h"

TfrmGSKT52::TfrmGSKT52(TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(WizProfileGSKT52(), std::move(linkFactory), parent) {}
