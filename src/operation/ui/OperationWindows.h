#pragma once

// The modal windows of the drive operations, made once and kept until the
// program ends: the read, write, Direct-mode, compatibility, remote-control
// and "Stopping inverter..." questions and the store-needed and APPG
// notices. The program's prompt (TOperationPrompt) asks its questions in
// them; Install() lets the operations of a context close the stopping
// question.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>

class QWidget;
class TOperationContext;
class TWriteConfirmation;
struct TCompatibilityInfo;
struct TRemoteControlChoice;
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

    // Lets the operations of the context close an open stopping question
    // (of that context only: installing again moves it).
    void Install(TOperationContext& operation);
    // Takes that hook away again.
    void Uninstall();

    // The questions, each modally in its window; each answers the window's
    // result.
    int AskWrite(TWriteConfirmation& confirmation);
    int AskDirectMode(const QString& message, const QStringList& idents);
    int AskCompatibility(const TCompatibilityInfo& info);
    int AskRemoteControl(TRemoteControlChoice& choice);
    int AskStoreNeeded(const QString& text);
    int AskConfirmRead(const QString& text);
    int AskStoppingInverter(const QString& text, const QString& details);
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

private:
    QPointer<TOperationContext> m_operation; // installed with
};
