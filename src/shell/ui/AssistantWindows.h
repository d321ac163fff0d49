#pragma once

// The main window's inverter assistants: the auto-tuning assistant of the
// class-26 and class-29 drives and the initialisation assistant, kept until
// the main window goes.
// Their actions open them for the selected inverter ("Initialize
// Inverter..." after identifying the drive), each window made when it is
// first asked for; the Wizards menu's auto-tuning
// items ("Autotuning - MV52", "Autotuning - KT85D") trigger the auto-tuning
// action for the classes that have it. The
// drivers are told from here when the assistant's window shows and hides
// (the LED-panel master then opens no progress of its own) and each step it
// takes (for their failure trace).

#include "wizards/AsisInitInv.h"

#include <QObject>
#include <QPointer>

class QAction;
class TfrmAsisAutotuning;
class TfrmAsisInitInv;
class TMainHost;
class TQvSession;
class TInverter;

class TAssistantWindows : public QObject, private TAsisInitInvOwner {
    Q_OBJECT
public:
    explicit TAssistantWindows(TQvSession& session, TMainHost& host);
    ~TAssistantWindows() override;

    // Makes the actions as a child of the main window (once).
    static TAssistantWindows* Install(TQvSession& session, TMainHost& host);
    static TAssistantWindows* Of(const TMainHost& host);

    // The assistants' windows, made on first use.
    TfrmAsisAutotuning* Autotuning();
    TfrmAsisInitInv* InitInv();
    // The auto-tuning window is shown (one never made is not).
    bool AutotuningShown() const;

    // Shows the auto-tuning assistant modally for the inverter (nullptr: the
    // selected one); nothing for another class, or while the assistant still
    // writes A002 back after its last close.
    void OpenAutotuning(TInverter* inverter = nullptr);
    // The same from the deferred-call queue (after a write that was started
    // for the assistant, or when a parameter's auto-tuning entry asks).
    void OpenAutotuningLater(TInverter* inverter);
    // "Initialize Inverter...": a sender first identifies the drive (and
    // comes back without one); then the dialog shows modally.
    void OpenInitInv(QObject* sender);

private:
    // The initialisation assistant works with the session's procedure
    // manager and batch script.
    TSMngr* Procedures() const override;
    TBatchScript* Script() const override;
    // The auto-tuning window shows or hides: the drivers are told.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tells the drivers whether the auto-tuning window is shown and the
    // assistant's step.
    void TellDrivers(bool shown, int step);

    TQvSession& m_session;
    QPointer<TQvSession> m_sessionAlive;
    TMainHost& m_host;
    TfrmAsisAutotuning* m_autotuning = nullptr;
    TfrmAsisInitInv* m_initInv = nullptr;
    QAction* m_initInvAction = nullptr;
    // The inverter the assistant opens for; nullptr: the selected one.
    TInverter* m_target = nullptr;
};
