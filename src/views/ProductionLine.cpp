/*
 * Answers a request for a production line by calling ViewsNotAvailableYet.
 */
#include "views/ProductionLine.h"

#include "views/NotAvailable.h"

TProductionLine* TProductionLine::Create() {
    ViewsNotAvailableYet("TProductionLine.Create");
}
