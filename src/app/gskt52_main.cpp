// gskt52: the getting-started wizard of the R52/KT52 family. The program starts
// it from its Wizards folder without arguments (gswizard/ui/GsWizardProgram.h).

#include "gswizard/WizVersionBlock.h"
#include "gswizard/ui/GsWizardProgram.h"
#include "gswizard/ui/frmGSKT52.h"

int main(int argc, char* argv[]) {
    return RunGsWizardProgram(argc, argv,
                              [](TMainServices& services, TfrmGSWizard::TLinkFactory link) {
                                  return std::make_unique<TfrmGSKT52>(services, std::move(link));
                              });
}
