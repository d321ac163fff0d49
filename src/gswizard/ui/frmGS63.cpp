#include "gswizard/ui/frmGS63.h"

#include "gswizard/WizBuildProfile.h"

TfrmGS63::TfrmGS63(TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(WizProfileGS63(), std::move(linkFactory), parent) {}
