#include "operation/ui/OperationWindows.h"

#include "common/MainServices.h"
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
    TOperationDialogs& dialogs = OperationDialogs();
    dialogs.ConfirmWrite = [this](TWriteConfirmation& confirmation) {
        ConfirmWrite->Bind(&confirmation);
        const int result = ConfirmWrite->exec();
        ConfirmWrite->Bind(nullptr);
        return result;
    };
    dialogs.DirectMode = [this](const QString& message, const QStringList& idents) {
        DirectMode->SetMessage(message);
        DirectMode->FillDetails(idents);
        return DirectMode->exec();
    };
    dialogs.Compatibility = [this](const TCompatibilityInfo& info) {
        Compatibility->Fill(info);
        return Compatibility->exec();
    };
    dialogs.EnableRemoteControl = [this](TRemoteControlChoice& choice) {
        RemoteControl->Bind(&choice);
        return RemoteControl->exec();
    };
    dialogs.StoreNeeded = [this](const QString& text) {
        StoreNeeded->SetMessage(text);
        return StoreNeeded->exec();
    };
    TMainServiceCallbacks& cb = MainServices().Callbacks;
    cb.ConfirmRead = [this](const QString& text) {
        ConfirmRead->SetMessage(text);
        return ConfirmRead->exec();
    };
    cb.StoppingInverter = [this](const QString& text, const QString& details) {
        StoppingInverter->Fill(text, details);
        return StoppingInverter->exec();
    };
    cb.AppgNotice = [this](const QString& text, const QStringList& params) {
        ShowAppgNotice(text, params);
    };
    Operation().Hooks.CloseStoppingQuestion = [this] {
        if (StoppingInverter->isVisible())
            StoppingInverter->done(2);
    };
}

void TOperationWindows::Uninstall() {
    OperationDialogs() = TOperationDialogs();
    TMainServiceCallbacks& cb = MainServices().Callbacks;
    cb.ConfirmRead = nullptr;
    cb.StoppingInverter = nullptr;
    cb.AppgNotice = nullptr;
    Operation().Hooks.CloseStoppingQuestion = nullptr;
}

void TOperationWindows::ShowAppgNotice(const QString& text, const QStringList& params) {
    if (AppgNeeded->isVisible() || WizardRunning)
        return;
    AppgNeeded->Fill(text, params);
    AppgNeeded->exec();
}
