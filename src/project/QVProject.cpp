#include "project/QVProject.h"

#include "common/NotAvailable.h"

void TQVProject::Clear() {
    ViewsNotAvailableYet("TQVProject.Clear");
}
bool TQVProject::HasInverters() const {
    ViewsNotAvailableYet("TQVProject.HasInverters");
}
void TQVProject::LoadFromFile(const QString&) {
    ViewsNotAvailableYet("TQVProject.LoadFromFile");
}
void TQVProject::SaveToFile(const QString&, bool) {
    ViewsNotAvailableYet("TQVProject.SaveToFile");
}
void TQVProject::ApplyGridLines() {
    ViewsNotAvailableYet("TQVProject.ApplyGridLines");
}
void TQVProject::DisableTabStops() {
    ViewsNotAvailableYet("TQVProject.DisableTabStops");
}
void TQVProject::ReleaseWizardInterfaces(bool) {
    ViewsNotAvailableYet("TQVProject.ReleaseWizardInterfaces");
}
