/*
 * Builds the question asked before a template's rows are pasted onto an inverter, and asks it.
 * PrepareInfoMessage fills Message and Details, and Ask hands both to the prompt.
 */
#include "project/CopyPasteConfirmation.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/UserPrompt.h"
#include "inverter/Inverter.h"
#include "project/Template.h"

TCopyPasteConfirmation TCopyPasteConfirmation::PrepareInfoMessage(const TTemplate* templ,
                                                                  const QString& sourceName) {
    if (!templ)
        throw EQvError(QStringLiteral("PrepareInfoMessage cannot accept \"nil\" template"));
    TCopyPasteConfirmation info;
    // A template bound to no inverter gives an empty target name instead of failing.
    const QString target = templ->Inverter() ? templ->Inverter()->Name() : QString();
    info.Message = FormatMLText(MLCpySuccessConf, {sourceName, target});
    info.Details << GetMLText(MLCpyParamList);
    // A row P01 with the value text 50 Hz gives the line P01 (50 Hz).
    for (const TTemplateData* row : templ->DependencyOrder())
        info.Details << row->Identifier + QStringLiteral(" (") + templ->FormatValue(false, *row) +
                            QLatin1Char(')');
    return info;
}

bool TCopyPasteConfirmation::Ask(TMainServices& services) const {
    TUserPrompt* prompt = services.Prompt();
    const int answer = prompt ? prompt->ConfirmCopyPaste(Message, Details) : PromptNotAsked;
    return answer == PromptNotAsked || answer == IDOK;
}
