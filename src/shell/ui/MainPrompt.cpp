#include "shell/ui/MainPrompt.h"

#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"
#include "views/ui/frmEditIpv4Addr.h"
#include "views/ui/frmMsgEnterInvPassword.h"
#include "common/ui/DialogParent.h"

TMainPrompt::TMainPrompt(TfrmMain& window) : TOperationPrompt(&window), m_window(window) {}

// The dialogs are made on first use and keep the last inverter or parameter
// given to them.
int TMainPrompt::InverterPassword(TParamOwner* inverter) {
    auto* prompt = m_window.findChild<TfrmMsgEnterInvPassword*>();
    if (!prompt) {
        prompt = new TfrmMsgEnterInvPassword(&m_window);
        TfrmMain* window = &m_window;
        prompt->InverterInProject = [window](const TParamOwner*) { return window->Session().Project() != nullptr; };
    }
    prompt->Inverter = inverter;
    PlaceOverActiveWindow(prompt); // an edit in a tool window asks over it
    return m_window.RunModal(prompt) == QDialog::Rejected ? IDCANCEL : IDOK;
}

void TMainPrompt::EditAddress(TInvParam* param) {
    auto* editor = m_window.findChild<TfrmEditIpv4Addr*>();
    if (!editor)
        editor = new TfrmEditIpv4Addr(&m_window);
    editor->Param = param;
    PlaceOverActiveWindow(editor);
    editor->exec();
}

void TMainPrompt::ChooseCommResource(TParamOwner* owner) {
    // Only an inverter of the session has a connection to choose.
    auto* inv = dynamic_cast<TInverter*>(owner);
    TInverterCollection* inverters = m_window.Session().Inverters();
    if (inv && inverters && inverters->Contains(inv))
        m_window.ShowCommResourceSelector(inv);
}
