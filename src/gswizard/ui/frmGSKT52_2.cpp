/*
 * Only passes the GSKT52_2 build profile on to the shared wizard window.
 */
#include "gswizard/ui/frmGSKT52_2.h"

#include "gswizard/WizBuildProfile.h"

TfrmGSKT52_2::TfrmGSKT52_2(TMainServices& services, TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(services, WizProfileGSKT52_2(), std::move(linkFactory), parent) {}
