/*
 * Only passes the GSKT52 build profile to the shared wizard window.
 */
#include "gswizard/ui/frmGSKT52.h"

#include "gswizard/WizBuildProfile.h"

TfrmGSKT52::TfrmGSKT52(TMainServices& services, TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(services, WizProfileGSKT52(), std::move(linkFactory), parent) {}
