/*
 * Answers the questions that operation code puts to the user by finding, making and running
 * dialogs under the host's main window. The password and address dialogs are looked up among that
 * window's children and made when missing, so one instance of each serves repeated calls; the
 * connection selector is built anew for each choice. The script calls work with a progress window
 * that already exists and report false when there is none. Session objects such as the settings,
 * project and ports are fetched at the moment of use and tested for null.
 */
#include "shell/SessionPorts.h"
#include "shell/ui/MainPrompt.h"

#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "comm/Scanables.h"
#include "common/Settings.h"
#include "operation/ui/frmCommResourceSelector.h"
#include "project/QVProject.h"
#include "shell/QvSession.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/UpdateCommand.h"
#include "views/ui/frmEditIpv4Addr.h"
#include "views/ui/frmMsgEnterInvPassword.h"
#include "common/ui/DialogParent.h"
#include "common/ui/frmProgress.h"

#include <QMainWindow>

TMainPrompt::TMainPrompt(TQvSession& session, TMainHost& host)
    : TOperationPrompt(session.Services(), host.HostWindow()), m_session(session), m_host(host) {}

TMsgDefaultOwner* TMainPrompt::MsgDefaultOwner(int layout) {
    if (layout == emdUpdateInstall)
        return TUpdateCommand::Of(m_host);
    return this;
}

bool TMainPrompt::ConvOnlyFuncPreset() const {
    // Without a settings store the answer is true, and StoreConvOnlyFunc then keeps nothing, so
    // the next question starts from true again.
    return !m_session.Settings() || m_session.Settings()->Flag(TOptionKey::ConvertSizeToDefaults);
}

void TMainPrompt::StoreConvOnlyFunc(bool onlyFunc) {
    if (m_session.Settings())
        m_session.Settings()->SetOption(TOptionKey::ConvertSizeToDefaults, onlyFunc);
}

TCallGuard TMainPrompt::CallGuard() const { return TCallGuard(m_host.HostWindow()); }

// The dialogs are made on first use and keep the last inverter or parameter
// given to them.
int TMainPrompt::InverterPassword(TParamOwner* inverter) {
    QMainWindow* window = m_host.HostWindow();
    // The window's child list serves as the cache, so no member pointer can go stale when the
    // window is destroyed.
    auto* prompt = window->findChild<TfrmMsgEnterInvPassword*>();
    if (!prompt) {
        prompt = new TfrmMsgEnterInvPassword(m_session.Services(), window);
        TQvSession* session = &m_session;
        // Captures the session instead of this prompt, because the dialog is kept by the main
        // window and may live longer than the prompt.
        prompt->InverterInProject = [session](const TParamOwner*) { return session->Project() != nullptr; };
    }
    prompt->Inverter = inverter;
    PlaceOverActiveWindow(prompt); // an edit in a tool window asks over it
    // Any result but Rejected counts as consent: Accepted (1) gives IDOK, Rejected (0) gives
    // IDCANCEL.
    return m_host.RunModal(prompt) == QDialog::Rejected ? IDCANCEL : IDOK;
}

void TMainPrompt::EditAddress(TInvParam* param) {
    QMainWindow* window = m_host.HostWindow();
    auto* editor = window->findChild<TfrmEditIpv4Addr*>();
    if (!editor)
        editor = new TfrmEditIpv4Addr(m_session.Services(), window);
    editor->Param = param;
    PlaceOverActiveWindow(editor);
    editor->exec();
}

void TMainPrompt::ChooseCommResource(TParamOwner* owner) {
    // Only an inverter of the session has a connection to choose.
    auto* inv = dynamic_cast<TInverter*>(owner);
    TInverterCollection* inverters = m_session.Inverters();
    // The cast yields null for a null owner as well as for an owner of another type, so both end
    // here along with inverters outside the session.
    if (!inv || !inverters || !inverters->Contains(inv))
        return;
    TfrmCommResourceSelector dialog(m_session.Services(), m_host.HostWindow());
    dialog.SetInverter(inv);
    TQvSession* session = &m_session;
    dialog.ScannedPorts = [session] {
        return session->Ports().Scanables() ? session->Ports().Scanables()->Ports() : QList<TScannedPort>();
    };
    dialog.PortMap = m_session.Settings();
    dialog.SetProjectModified = [session] {
        if (session->Project())
            session->Project()->SetModified(true, 0);
    };
    TMainHost* host = &m_host;
    dialog.UpdateDistantStatus = [host] {
        // Looked up when the dialog calls back, since the controller may not be installed.
        if (TDistantControlWindows* windows = TDistantControlWindows::Of(*host))
            windows->UpdateDistantStatus();
    };
    m_host.RunModal(&dialog);
}

TfrmProgress* TMainPrompt::ProgressWindow() const {
    QWidget* window = m_host.HostWindow();
    // Direct children only, so a progress window nested under another dialog is not taken for the
    // main window's own.
    return window ? window->findChild<TfrmProgress*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

bool TMainPrompt::ScriptProgressStep(const QString& caption, const QString& step) {
    TfrmProgress* progress = ProgressWindow();
    // False tells the caller that the step was not shown.
    if (!progress)
        return false;
    progress->setWindowTitle(caption);
    progress->DefineStep(step);
    return true;
}

bool TMainPrompt::ScriptProgressWait(bool done) {
    TfrmProgress* progress = ProgressWindow();
    if (!progress)
        return false;
    if (done)
        progress->WaitUserClickDone();
    else
        progress->WaitUserClick();
    return true;
}
