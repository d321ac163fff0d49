#include "project/ui/ProjectPrompt.h"

#include "common/MainServices.h"
#include "project/ui/frmConvertTemplateClass.h"
#include "project/ui/frmMsgConfirmCopyPaste.h"
#include "project/ui/frmPrjAsTemplateChoice.h"

int TProjectPrompt::ConfirmConversion(const QString& caption, const QStringList& report) {
    return TfrmConvertTemplateClass::Exec(caption, report, Window()) ? IDOK : IDCANCEL;
}

int TProjectPrompt::ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) {
    return TfrmPrjAsTemplateChoice::Exec(caption, names, Window(), chosen) ? IDOK : IDCANCEL;
}

int TProjectPrompt::ConfirmCopyPaste(const QString& message, const QStringList& details) {
    return TfrmMsgConfirmCopyPaste::Exec(message, details, Window()) ? IDOK : IDCANCEL;
}
