#pragma once

// The main window's prompt: the program's prompt with the dialogs a
// parameter view opens instead of an in-place editor (the drive password,
// the address editor, the communication resource choice), shown over the
// window the user works in. The dialogs run through the host's modal runner.
// The shared message dialog's conversion choice is preset from the settings
// store and stored there; its install question is the update command's.

#include "common/ui/frmMsgDefault.h"
#include "operation/ui/OperationPrompt.h"

class TMainHost;
class TfrmProgress;
class TQvSession;

class TMainPrompt : public TOperationPrompt, private TMsgDefaultOwner {
public:
    TMainPrompt(TQvSession& session, TMainHost& host);

    int InverterPassword(TParamOwner* inverter) override;
    void EditAddress(TInvParam* param) override;
    // The port selector of an inverter of the session (nothing for any
    // other owner): the scanned ports, the port map of the settings store;
    // a change modifies the project and the distant-control status follows.
    void ChooseCommResource(TParamOwner* inverter) override;
    // The main window's progress window takes a script's steps and waits.
    bool ScriptProgressStep(const QString& caption, const QString& step) override;
    bool ScriptProgressWait(bool done) override;

protected:
    TMsgDefaultOwner* MsgDefaultOwner(int layout) override;

private:
    TfrmProgress* ProgressWindow() const;
    // The conversion choice: the option ConvertSizeToDefaults.
    bool ConvOnlyFuncPreset() const override;
    void StoreConvOnlyFunc(bool onlyFunc) override;
    TCallGuard CallGuard() const override;

    TQvSession& m_session;
    TMainHost& m_host;
};
