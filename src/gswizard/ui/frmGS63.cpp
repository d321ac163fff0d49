/*
 * Only passes the GS63 build profile to the shared wizard window.
 */
#include "gswizard/ui/frmGS63.h"

#include "gswizard/WizBuildProfile.h"

TfrmGS63::TfrmGS63(TMainServices& services, TLinkFactory linkFactory, QWidget* parent)
    : TfrmGSWizard(services, WizProfileGS63(), std::move(linkFactory), parent) {}
