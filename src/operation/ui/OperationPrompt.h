#pragma once

// The program's prompt: the project's prompt, with the drive operations' own
// windows for their questions (write confirmation, Direct-mode choice,
// compatibility notice, remote-control choice, store-needed notice), the read
// confirmation, the "Stopping inverter..." question and the APPG notice. The
// main window makes it and hands it the operation windows once they exist;
// until then those questions are asked as the widget prompt asks them.

#include "operation/ui/OperationWindows.h"
#include "project/ui/ProjectPrompt.h"

class TOperationPrompt : public TProjectPrompt {
public:
    using TProjectPrompt::TProjectPrompt;

    int StoppingInverter(const QString& text, const QString& details) override;
    int ConfirmRead(const QString& text) override;
    void AppgNotice(const QString& text, const QStringList& params) override;
    int ConfirmWrite(TWriteConfirmation& confirmation) override;
    int DirectMode(const QString& message, const QStringList& idents) override;
    int Compatibility(const TCompatibilityInfo& info) override;
    int RemoteControl(TRemoteControlChoice& choice) override;
    int StoreNeeded(const QString& text) override;

    QPointer<TOperationWindows> Windows;
};
