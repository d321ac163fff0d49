#include "operation/ui/OperationWindows.h"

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

#include <QWidget>

TOperationWindows::TOperationWindows(QWidget* owner)
    : ConfirmRead(std::make_unique<TfrmMsgConfirmRead>(owner)),
      ConfirmWrite(std::make_unique<TfrmMsgConfirmWriteToInverter>(owner)),
      DirectMode(std::make_unique<TfrmMsgConfirmDirectMode>(owner)),
      Compatibility(std::make_unique<TfrmMsgVersionCompatyMode>(owner)),
      RemoteControl(std::make_unique<TfrmEnableRemoteControl>(owner)),
      StoppingInverter(std::make_unique<TfrmMsgStoppingInverter>(owner)),
      StoreNeeded(std::make_unique<TfrmMsgOffLineStoreNeeded>(owner)),
      AppgNeeded(std::make_unique<TfrmMsgAPPGNeeded>(owner)) {}

TOperationWindows::~TOperationWindows() { Uninstall(); }

void TOperationWindows::Install() {
    Uninstall(); // once, however often installed
    connect(&Operation(), &TOperationContext::StoppingQuestionCloseRequested, this, [this] {
        if (StoppingInverter->isVisible())
            StoppingInverter->done(2);
    });
}

void TOperationWindows::Uninstall() {
    disconnect(&Operation(), &TOperationContext::StoppingQuestionCloseRequested, this, nullptr);
}

int TOperationWindows::AskWrite(TWriteConfirmation& confirmation) {
    ConfirmWrite->Bind(&confirmation);
    const int result = ConfirmWrite->exec();
    ConfirmWrite->Bind(nullptr);
    return result;
}

int TOperationWindows::AskDirectMode(const QString& message, const QStringList& idents) {
    DirectMode->SetMessage(message);
    DirectMode->FillDetails(idents);
    return DirectMode->exec();
}

int TOperationWindows::AskCompatibility(const TCompatibilityInfo& info) {
    Compatibility->Fill(info);
    return Compatibility->exec();
}

int TOperationWindows::AskRemoteControl(TRemoteControlChoice& choice) {
    RemoteControl->Bind(&choice);
    return RemoteControl->exec();
}

int TOperationWindows::AskStoreNeeded(const QString& text) {
    StoreNeeded->SetMessage(text);
    return StoreNeeded->exec();
}

int TOperationWindows::AskConfirmRead(const QString& text) {
    ConfirmRead->SetMessage(text);
    return ConfirmRead->exec();
}

int TOperationWindows::AskStoppingInverter(const QString& text, const QString& details) {
    StoppingInverter->Fill(text, details);
    return StoppingInverter->exec();
}

void TOperationWindows::ShowAppgNotice(const QString& text, const QStringList& params) {
    if (AppgNeeded->isVisible() || WizardRunning)
        return;
    AppgNeeded->Fill(text, params);
    AppgNeeded->exec();
}
