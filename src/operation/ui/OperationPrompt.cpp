/*
 * Passes the drive operations' questions to the operation windows and chooses an answer when there
 * are none. Windows is a guarded pointer, so it reads null before it is set and again once the
 * windows object is destroyed. The stop question, the read confirmation and the APPG notice then
 * fall back to the base prompt.
 */
#include "operation/ui/OperationPrompt.h"

#include "operation/ui/OperationWindows.h"

int TOperationPrompt::StoppingInverter(const QString& text, const QString& details) {
    return Windows ? Windows->AskStoppingInverter(text, details)
                   : TProjectPrompt::StoppingInverter(text, details);
}

int TOperationPrompt::ConfirmRead(const QString& text) {
    return Windows ? Windows->AskConfirmRead(text) : TProjectPrompt::ConfirmRead(text);
}

void TOperationPrompt::AppgNotice(const QString& text, const QStringList& params) {
    if (Windows)
        Windows->ShowAppgNotice(text, params);
    else
        TProjectPrompt::AppgNotice(text, params);
}

// Without windows nothing is shown and the confirmation stays untouched; PromptNotAsked is the
// whole answer.
int TOperationPrompt::ConfirmWrite(TWriteConfirmation& confirmation) {
    return Windows ? Windows->AskWrite(confirmation) : PromptNotAsked;
}

int TOperationPrompt::DirectMode(const QString& message, const QStringList& idents) {
    return Windows ? Windows->AskDirectMode(message, idents) : PromptNotAsked;
}

int TOperationPrompt::Compatibility(const TCompatibilityInfo& info) {
    return Windows ? Windows->AskCompatibility(info) : PromptNotAsked;
}

int TOperationPrompt::RemoteControl(TRemoteControlChoice& choice) {
    return Windows ? Windows->AskRemoteControl(choice) : PromptNotAsked;
}

int TOperationPrompt::StoreNeeded(const QString& text) {
    return Windows ? Windows->AskStoreNeeded(text) : PromptNotAsked;
}
