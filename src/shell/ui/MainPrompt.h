#pragma once

// The main window's prompt: the program's prompt with the dialogs a
// parameter view opens instead of an in-place editor (the drive password,
// the address editor, the communication resource choice), shown over the
// window the user works in.

#include "operation/ui/OperationPrompt.h"

class TfrmMain;

class TMainPrompt : public TOperationPrompt {
public:
    explicit TMainPrompt(TfrmMain& window);

    int InverterPassword(TParamOwner* inverter) override;
    void EditAddress(TInvParam* param) override;
    void ChooseCommResource(TParamOwner* inverter) override;

private:
    TfrmMain& m_window;
};
