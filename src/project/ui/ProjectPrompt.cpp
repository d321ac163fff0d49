#include "project/ui/ProjectPrompt.h"

#include "common/MainServices.h"
#include "project/ui/frmConvertTemplateClass.h"

int TProjectPrompt::ConfirmConversion(const QString& caption, const QStringList& report) {
    return TfrmConvertTemplateClass::Exec(caption, report, Window()) ? IDOK : IDCANCEL;
}
