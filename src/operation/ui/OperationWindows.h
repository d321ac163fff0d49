#pragma once

// The modal windows of the drive operations, made once and kept until the
// program ends: the read, write, Direct-mode, compatibility, remote-control
// and "Stopping inverter..." questions and the store-needed and APPG
// notices. Install() connects them to the questions the operations and the
// drive model ask (TOperationDialogs and the main-window services).

#include <QObject>
#include <QStringList>

#include <memory>

class QWidget;
class TfrmEnableRemoteControl;
class TfrmMsgAPPGNeeded;
class TfrmMsgConfirmDirectMode;
class TfrmMsgConfirmRead;
class TfrmMsgConfirmWriteToInverter;
class TfrmMsgOffLineStoreNeeded;
class TfrmMsgStoppingInverter;
class TfrmMsgVersionCompatyMode;

class TOperationWindows : public QObject {
    Q_OBJECT
public:
    explicit TOperationWindows(QWidget* owner);
    ~TOperationWindows() override;

    // Fills the question hooks with these windows.
    void Install();
    // Empties the hooks again.
    void Uninstall();

    // Shows the APPG notice unless it is open already or a wizard runs.
    void ShowAppgNotice(const QString& text, const QStringList& params);
    bool WizardRunning = false;

    std::unique_ptr<TfrmMsgConfirmRead> ConfirmRead;
    std::unique_ptr<TfrmMsgConfirmWriteToInverter> ConfirmWrite;
    std::unique_ptr<TfrmMsgConfirmDirectMode> DirectMode;
    std::unique_ptr<TfrmMsgVersionCompatyMode> Compatibility;
    std::unique_ptr<TfrmEnableRemoteControl> RemoteControl;
    std::unique_ptr<TfrmMsgStoppingInverter> StoppingInverter;
    std::unique_ptr<TfrmMsgOffLineStoreNeeded> StoreNeeded;
    std::unique_ptr<TfrmMsgAPPGNeeded> AppgNeeded;
};
