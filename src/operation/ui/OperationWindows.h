#pragma once

// The modal windows of the drive operations, each made when first asked for
// and kept until the program ends: the read, write, Direct-mode,
// compatibility, remote-control and "Stopping inverter..." questions and the
// store-needed and APPG notices. The program's prompt (TOperationPrompt) asks its questions in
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

    // Whether the store-needed notice is open (a notice never made is not).
    bool StoreNeededVisible() const;

    // The windows, each made over the owner when first asked for.
    TfrmMsgConfirmRead* ConfirmRead();
    TfrmMsgConfirmWriteToInverter* ConfirmWrite();
    TfrmMsgConfirmDirectMode* DirectMode();
    TfrmMsgVersionCompatyMode* Compatibility();
    TfrmEnableRemoteControl* RemoteControl();
    TfrmMsgStoppingInverter* StoppingInverter();
    TfrmMsgOffLineStoreNeeded* StoreNeeded();
    TfrmMsgAPPGNeeded* AppgNeeded();

private:
    QPointer<QWidget> m_owner;
    QPointer<TOperationContext> m_operation; // installed with
    std::unique_ptr<TfrmMsgConfirmRead> m_confirmRead;
    std::unique_ptr<TfrmMsgConfirmWriteToInverter> m_confirmWrite;
    std::unique_ptr<TfrmMsgConfirmDirectMode> m_directMode;
    std::unique_ptr<TfrmMsgVersionCompatyMode> m_compatibility;
    std::unique_ptr<TfrmEnableRemoteControl> m_remoteControl;
    std::unique_ptr<TfrmMsgStoppingInverter> m_stoppingInverter;
    std::unique_ptr<TfrmMsgOffLineStoreNeeded> m_storeNeeded;
    std::unique_ptr<TfrmMsgAPPGNeeded> m_appgNeeded;
};
