/*
 * Stands between the code that asks the user something and the prompt that would show it, so that
 * a run can go on with answers set beforehand on the shared test object. Two methods look there
 * first and reset what they take, so an answer has to be set again before each question it is
 * meant for. The others go straight to the inner prompt. That pointer may be null: questions then
 * return a fallback result and notices are dropped.
 */
#include "shell/TestFnPrompt.h"

#include "common/MainServices.h"
#include "shell/TestFn.h"

int TTestFnPrompt::MsgDefault(const QString& text, const QString& caption, int layout) {
    // A message with another layout passes through and leaves the preset choice waiting for a
    // later one.
    const bool choice = layout == emdConvChoice || layout == emdAdaptProject || layout == emdAdaptProjectOrInverter;
    if (choice && m_test.MessageWindowChoice != 0) {
        // OK pressed with the first choice checked for 4, else the second.
        const int answer = m_test.MessageWindowChoice == 4 ? 1 : 2;
        // Reset only after the answer is worked out: 4 gives 1, 3 gives 2, and the next such
        // message reaches the inner prompt.
        m_test.MessageWindowChoice = 0;
        return answer;
    }
    return m_inner ? m_inner->MsgDefault(text, caption, layout) : 0;
}

int TTestFnPrompt::ConfirmConversion(const QString& caption, const QStringList& report) {
    const quint8 answer = m_test.ClassConversionAnswer;
    // Cleared before it is tested, so a value such as 3 is used up too, although the report then
    // goes to the inner prompt.
    m_test.ClassConversionAnswer = 0;
    if (answer == 1)
        return IDOK;
    if (answer == 2)
        return IDCANCEL;
    return m_inner ? m_inner->ConfirmConversion(caption, report) : PromptNotAsked;
}

int TTestFnPrompt::MessageBox(const QString& text, const QString& caption, int flags) {
    return m_inner ? m_inner->MessageBox(text, caption, flags) : DefaultBoxAnswer(flags);
}

QString TTestFnPrompt::OpenFileName(const QString& caption, const QString& folder, const QString& filter) {
    return m_inner ? m_inner->OpenFileName(caption, folder, filter) : QString();
}

QString TTestFnPrompt::SaveFileName(const QString& caption, const QString& file, const QString& filter) {
    return m_inner ? m_inner->SaveFileName(caption, file, filter) : QString();
}

int TTestFnPrompt::StoppingInverter(const QString& text, const QString& details) {
    return m_inner ? m_inner->StoppingInverter(text, details) : IDCANCEL;
}

int TTestFnPrompt::ConfirmRead(const QString& text) { return m_inner ? m_inner->ConfirmRead(text) : IDCANCEL; }

bool TTestFnPrompt::InputText(const QString& caption, const QString& prompt, QString& text) {
    // Without an inner prompt the result is false and the caller's text stays as it was.
    return m_inner && m_inner->InputText(caption, prompt, text);
}

void TTestFnPrompt::AppgNotice(const QString& text, const QStringList& params) {
    if (m_inner)
        m_inner->AppgNotice(text, params);
}

void TTestFnPrompt::ParamNotWriteable(const QString& text) {
    if (m_inner)
        m_inner->ParamNotWriteable(text);
}

int TTestFnPrompt::ConfirmWrite(TWriteConfirmation& confirmation) {
    return m_inner ? m_inner->ConfirmWrite(confirmation) : PromptNotAsked;
}

int TTestFnPrompt::DirectMode(const QString& text, const QStringList& idents) {
    return m_inner ? m_inner->DirectMode(text, idents) : PromptNotAsked;
}

int TTestFnPrompt::Compatibility(const TCompatibilityInfo& info) {
    return m_inner ? m_inner->Compatibility(info) : PromptNotAsked;
}

int TTestFnPrompt::RemoteControl(TRemoteControlChoice& choice) {
    return m_inner ? m_inner->RemoteControl(choice) : PromptNotAsked;
}

int TTestFnPrompt::StoreNeeded(const QString& text) { return m_inner ? m_inner->StoreNeeded(text) : PromptNotAsked; }

int TTestFnPrompt::ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) {
    // Without an inner prompt nothing is written to chosen, so the result has to be checked first.
    return m_inner ? m_inner->ChooseProjectInverter(caption, names, chosen) : PromptNotAsked;
}
