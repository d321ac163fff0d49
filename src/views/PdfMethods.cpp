/*
 * Answers a parameter backup request by calling ViewsNotAvailableYet with its name.
 */
#include "views/PdfMethods.h"

#include "views/NotAvailable.h"

bool TPdfMethods::WriteParamBackup(TInverter*, const QString&, const QString&) {
    ViewsNotAvailableYet("TPdfMethods.WriteParamBackup");
}
