#pragma once

// The main block every getting-started wizard program shares: the
// application, the build's one window (talking to the program's data server
// on the session bus), the message loop. It reads no command line; the
// exit code is 0, or the reason the wizard could not start (no data server,
// or no wizard channel for it).
//
// QV_WIZARD_DRIVE names a file of steps that are run, one per event-loop
// turn, once the window is shown, as a user would act (the end-to-end
// tests use it): "set NAME TEXT" puts TEXT into the edit called NAME as if
// typed, "click NAME" clicks the button called NAME.

#include "gswizard/ui/frmGSWizard.h"

#include <functional>
#include <memory>

// Makes the build's window over the program's services.
using TGsWizardWindowMaker = std::function<std::unique_ptr<TfrmGSWizard>(
    TMainServices& services, TfrmGSWizard::TLinkFactory)>;

int RunGsWizardProgram(int argc, char* argv[], const TGsWizardWindowMaker& makeWindow);
