#pragma once

// The prompt the self-test puts in front of the program's own while it runs:
// it answers the questions the self-test has preset an answer for (the
// class-conversion report, the shared message window's choice), each answer
// used once and then cleared, and hands every other question on unchanged.

#include "common/UserPrompt.h"

class TTestFn_Singleton;

class TTestFnPrompt : public TUserPrompt {
public:
    TTestFnPrompt(TTestFn_Singleton& test, TUserPrompt* inner) : m_test(test), m_inner(inner) {}

    int MessageBox(const QString& text, const QString& caption, int flags) override;
    int MsgDefault(const QString& text, const QString& caption, int layout) override;
    QString OpenFileName(const QString& caption, const QString& folder, const QString& filter) override;
    QString SaveFileName(const QString& caption, const QString& file, const QString& filter) override;
    int StoppingInverter(const QString& text, const QString& details) override;
    int ConfirmRead(const QString& text) override;
    bool InputText(const QString& caption, const QString& prompt, QString& text) override;
    void AppgNotice(const QString& text, const QStringList& params) override;
    void ParamNotWriteable(const QString& text) override;
    int ConfirmWrite(TWriteConfirmation& confirmation) override;
    int DirectMode(const QString& text, const QStringList& idents) override;
    int Compatibility(const TCompatibilityInfo& info) override;
    int RemoteControl(TRemoteControlChoice& choice) override;
    int StoreNeeded(const QString& text) override;
    int ConfirmConversion(const QString& caption, const QStringList& report) override;
    int ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) override;

private:
    TTestFn_Singleton& m_test;
    TUserPrompt* m_inner;
};
