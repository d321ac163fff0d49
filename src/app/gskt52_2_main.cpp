// gskt52_2: the getting-started wizard of the KT52-2/R52-2 family. The program starts
// it from its Wizards folder without arguments (gswizard/ui/GsWizardProgram.h).

#include "gswizard/WizVersionBlock.h"
#include "gswizard/ui/GsWizardProgram.h"
#include "gswizard/ui/frmGSKT52_2.h"

int main(int argc, char* argv[]) {
    return RunGsWizardProgram(argc, argv,
                              [](TMainServices& services, TfrmGSWizard::TLinkFactory link) {
                                  return std::make_unique<TfrmGSKT52_2>(services, std::move(link));
                              });
}
