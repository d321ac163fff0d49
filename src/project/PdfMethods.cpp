#include "project/PdfMethods.h"

#include "common/NotAvailable.h"

bool TPdfMethods::WriteParamBackup(TInverter*, const QString&, const QString&) {
    ViewsNotAvailableYet("TPdfMethods.WriteParamBackup");
}
