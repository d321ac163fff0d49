/*
 * Answers the project's questions by running a modal window over Parent() and turning its bool
 * into IDOK or IDCANCEL, the codes a message box would give.
 */
#include "project/ui/ProjectPrompt.h"

#include "common/MainServices.h"
#include "project/ui/frmConvertTemplateClass.h"
#include "project/ui/frmMsgConfirmCopyPaste.h"
#include "project/ui/frmPrjAsTemplateChoice.h"

int TProjectPrompt::ConfirmConversion(const QString& caption, const QStringList& report) {
    return TfrmConvertTemplateClass::Exec(caption, report, Parent()) ? IDOK : IDCANCEL;
}

// The return value tells only OK from cancel; the selection itself travels through `chosen`.
int TProjectPrompt::ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) {
    return TfrmPrjAsTemplateChoice::Exec(caption, names, Parent(), chosen) ? IDOK : IDCANCEL;
}

int TProjectPrompt::ConfirmCopyPaste(const QString& message, const QStringList& details) {
    return TfrmMsgConfirmCopyPaste::Exec(message, details, Parent()) ? IDOK : IDCANCEL;
}
