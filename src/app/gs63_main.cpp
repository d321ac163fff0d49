// gs63: the getting-started wizard of the R63P/KT63 family. The program starts
// it from its Wizards folder without arguments (gswizard/ui/GsWizardProgram.h).

#include "gswizard/WizVersionBlock.h"
#include "gswizard/ui/GsWizardProgram.h"
#include "gswizard/ui/frmGS63.h"

int main(int argc, char* argv[]) {
    return RunGsWizardProgram(argc, argv,
                              [](TMainServices& services, TfrmGSWizard::TLinkFactory link) {
                                  return std::make_unique<TfrmGS63>(services, std::move(link));
                              });
}
