#include "project/ParamFilters.h"

#include "common/NotAvailable.h"

void ActivateParamFilter(TInverter*, const QString&) {
    ViewsNotAvailableYet("ActivateParamFilter");
}
TVisualGroup* AddNewParamGroup(TInverter*) {
    ViewsNotAvailableYet("AddNewParamGroup");
}
void EnsureUserDefinedFilter() {
    ViewsNotAvailableYet("EnsureUserDefinedFilter");
}
bool LoadParamFilter(const QString&, TInverter*) {
    ViewsNotAvailableYet("LoadParamFilter");
}
void MarkParamFilterUserDefined(TInverter*) {
    ViewsNotAvailableYet("MarkParamFilterUserDefined");
}
void SaveInverterParamFilter(TInverter*, bool) {
    ViewsNotAvailableYet("SaveInverterParamFilter");
}
