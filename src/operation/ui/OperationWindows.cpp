/*
 * Runs the modal questions of the drive operations in dialogs that are made on first use and then
 * reused. Each Ask method fills or binds its dialog, brings it over the active window and blocks
 * in exec() until it has a result, which goes back unchanged. Install() ties one operation context
 * to the stop question, so that the end of on-line operation can close it from inside that
 * blocking call.
 */
#include "operation/ui/OperationWindows.h"

#include "common/ui/DialogParent.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/ui/frmEnableRemoteControl.h"
#include "operation/ui/frmMsgConfirmDirectMode.h"
#include "operation/ui/frmMsgConfirmRead.h"
#include "operation/ui/frmMsgConfirmWriteToInverter.h"
#include "operation/ui/frmMsgStoppingInverter.h"
#include "operation/ui/frmMsgVersionCompatyMode.h"
#include "views/ui/frmMsgAPPGNeeded.h"
#include "views/ui/frmMsgOffLineStoreNeeded.h"

#include <QDialog>
#include <QWidget>

namespace {

// The questions are made once over the main window, but asked from wherever
// the operation runs: a stay-on-top tool window or a modal dialog may be in
// front, and the question has to come up above it.
int ExecOverActiveWindow(QDialog& dialog) {
    // Placed first, because exec() does not return until the dialog is closed.
    PlaceOverActiveWindow(&dialog);
    return dialog.exec();
}

// The window, made over `owner` the first time it is asked for.
template <class TWindow> TWindow* MadeOnce(std::unique_ptr<TWindow>& window, QWidget* owner) {
    // The owner counts only on the call that makes the window; later calls get the same object
    // with whatever it was last filled with.
    if (!window)
        window = std::make_unique<TWindow>(owner);
    return window.get();
}

} // namespace

TOperationWindows::TOperationWindows(QWidget* owner) : m_owner(owner) {}

TOperationWindows::~TOperationWindows() { Uninstall(); }

void TOperationWindows::Install(TOperationContext& operation) {
    Uninstall(); // once, however often installed
    m_operation = &operation;
    // An inverter that left on-line operation takes the stop question with it.
    connect(&operation, &TOperationContext::OnLineOperationEnded, this, [this] {
        // Tested through the member, since StoppingInverter() would make the window just to find
        // it closed. The signal arrives while exec() runs its own event loop; done(2) ends that
        // loop, and AskStoppingInverter() returns 2.
        if (m_stoppingInverter && m_stoppingInverter->isVisible())
            m_stoppingInverter->done(2);
    });
}

void TOperationWindows::Uninstall() {
    // A context already destroyed has nulled this pointer and taken its connections along. The
    // null slot removes whatever connects this signal to this object.
    if (m_operation)
        disconnect(m_operation, &TOperationContext::OnLineOperationEnded, this, nullptr);
    m_operation = nullptr;
}

TfrmMsgConfirmRead* TOperationWindows::ConfirmRead() { return MadeOnce(m_confirmRead, m_owner); }
TfrmMsgConfirmWriteToInverter* TOperationWindows::ConfirmWrite() { return MadeOnce(m_confirmWrite, m_owner); }
TfrmMsgConfirmDirectMode* TOperationWindows::DirectMode() { return MadeOnce(m_directMode, m_owner); }
TfrmMsgVersionCompatyMode* TOperationWindows::Compatibility() { return MadeOnce(m_compatibility, m_owner); }
TfrmEnableRemoteControl* TOperationWindows::RemoteControl() { return MadeOnce(m_remoteControl, m_owner); }
TfrmMsgStoppingInverter* TOperationWindows::StoppingInverter() { return MadeOnce(m_stoppingInverter, m_owner); }
TfrmMsgOffLineStoreNeeded* TOperationWindows::StoreNeeded() { return MadeOnce(m_storeNeeded, m_owner); }
TfrmMsgAPPGNeeded* TOperationWindows::AppgNeeded() { return MadeOnce(m_appgNeeded, m_owner); }

// Reads the member, so that asking does not make the notice.
bool TOperationWindows::StoreNeededVisible() const { return m_storeNeeded && m_storeNeeded->isVisible(); }

int TOperationWindows::AskWrite(TWriteConfirmation& confirmation) {
    TfrmMsgConfirmWriteToInverter* window = ConfirmWrite();
    window->Bind(&confirmation);
    const int result = ExecOverActiveWindow(*window);
    // The window outlives this call but the caller's confirmation need not, so the pointer is
    // taken back once the result is saved.
    window->Bind(nullptr);
    return result;
}

int TOperationWindows::AskDirectMode(const QString& message, const QStringList& idents) {
    // Repeated calls give the same window. Text and details are set for each question, as the
    // window is reused.
    DirectMode()->SetMessage(message);
    DirectMode()->FillDetails(idents);
    return ExecOverActiveWindow(*DirectMode());
}

int TOperationWindows::AskCompatibility(const TCompatibilityInfo& info) {
    Compatibility()->Fill(info);
    return ExecOverActiveWindow(*Compatibility());
}

int TOperationWindows::AskRemoteControl(TRemoteControlChoice& choice) {
    RemoteControl()->Bind(&choice);
    return ExecOverActiveWindow(*RemoteControl());
}

int TOperationWindows::AskStoreNeeded(const QString& text) {
    StoreNeeded()->SetMessage(text);
    return ExecOverActiveWindow(*StoreNeeded());
}

int TOperationWindows::AskConfirmRead(const QString& text) {
    ConfirmRead()->SetMessage(text);
    return ExecOverActiveWindow(*ConfirmRead());
}

int TOperationWindows::AskStoppingInverter(const QString& text, const QString& details) {
    StoppingInverter()->Fill(text, details);
    return ExecOverActiveWindow(*StoppingInverter());
}

void TOperationWindows::ShowAppgNotice(const QString& text, const QStringList& params) {
    // A notice that comes while one is open or a wizard runs is dropped, not queued. Testing the
    // member first keeps a dropped notice from making the window.
    if (WizardRunning || (m_appgNeeded && m_appgNeeded->isVisible()))
        return;
    AppgNeeded()->Fill(text, params);
    ExecOverActiveWindow(*AppgNeeded());
}
