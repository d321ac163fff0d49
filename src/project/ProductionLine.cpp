#include "project/ProductionLine.h"

#include "common/NotAvailable.h"

TProductionLine* TProductionLine::Create() {
    ViewsNotAvailableYet("TProductionLine.Create");
}
