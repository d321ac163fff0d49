#pragma once

// What an inverter asks of the program around it (the user services, the
// settings, the open project, the communication services, the procedures and
// the on-line state manager), and what it tells the parts that follow every
// inverter of the program. The session owns one and hands it to each inverter
// it makes, through the inverter collection as with the expression monitor;
// tests hand in their own. The answers here are those of a program without
// those parts: no project, no drivers, no procedures, the platform's serial
// ports.
//
// Main thread only.

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "drivemodel/ParamSwitches.h"
#include "inverter/AltCommHooks.h"
#include "inverter/InverterOperation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TSettings;
class TCommManager;
class TInvParam;
class TInverter;
class TParamCollection;
class TViewContext;

class TInverterContext : public QObject {
    Q_OBJECT
public:
    // The services reach the user for the inverters of this context; they
    // must outlive it.
    explicit TInverterContext(TMainServices& services, QObject* parent = nullptr);
    ~TInverterContext() override;

    // --- The user ---------------------------------------------------------------------
    // The services through which the inverters reach their user: status
    // line, boxes and questions, trace, deferred calls and progress.
    TMainServices& Services() const { return m_services; }

    // --- Settings and session -------------------------------------------------------
    // Column list of a new inverter's master view (the user's column setting).
    virtual QList<int> MasterColumns() const;
    // The serial port an inverter whose port is 0 uses (the settings'
    // default serial port, its list index + 1).
    virtual int DefaultComPort() const { return 1; }
    // The remembered on-line monitor layout of a class: identifiers, each
    // followed by ";" (empty: the definition's own).
    virtual QString MonitorLayout(int invClass) const;
    // Whether a project is open (the renamed flag and the tool windows'
    // slots are kept only then).
    virtual bool ProjectOpen() const { return false; }
    // This station's name for distant control.
    virtual QString StationName() const { return {}; }
    // The program's closing has begun: communication errors are no longer
    // reported.
    virtual bool Closing() const { return false; }
    // The developer mode of this start: the inverters' script errors name
    // the text around the failing token.
    virtual bool DeveloperMode() const { return false; }
    // The program runs as the service instance: a communication error shows
    // no box.
    virtual bool ServiceInstance() const { return false; }
    // The program's language (the loaded language file's code): the
    // definition files' texts and translations are taken in it; the owner
    // sets it once its language is known. Empty: the first text of each, no
    // translation.
    const QString& LanguageCode() const { return m_languageCode; }
    void SetLanguageCode(const QString& code) {
        m_languageCode = code;
    }
    // The developer's validation-ignore mode: definition files whose check
    // line fails are loaded all the same; the owner keeps it in step with
    // its switch.
    bool IgnoreIdfCrc() const { return m_ignoreIdfCrc; }
    void SetIgnoreIdfCrc(bool on) {
        m_ignoreIdfCrc = on;
    }
    // The program's and the data folders of this start, whose shared data
    // holds the definitions' translations; by default the running program's.
    virtual TDataFolders DataFolders() const { return RunningProgramFolders(); }
    // What the inverter's parameter views ask of the program: the owner's
    // view context, set before the first inverter is made; until then (or
    // for an owner without one) a view context of this context's own, on
    // the same services.
    TViewContext& Views() const { return m_views ? *m_views : *m_ownViews; }
    void SetViews(TViewContext* views) { m_views = views; }
    // The switches the parameters of its inverters follow; the owner keeps
    // them in step with its settings (the defaults until it does).
    const TParamSwitches& ParamSwitches() const { return m_paramSwitches; }
    void SetParamSwitches(const TParamSwitches& switches) {
        m_paramSwitches = switches;
    }
    // The owner of the drive operation tools (the owner's operation
    // context): what the inverter asks of its control bar, and what the
    // tools above find their context through; nullptr: none, the inverters
    // have no control bar.
    TInverterOperation* Operation() const { return m_operation; }
    void SetOperation(TInverterOperation* operation) {
        m_operation = operation;
    }
    // The tool windows' clients bound to the alternative communication
    // slots of these inverters (each client binds itself as it is made).
    TAltClientBindings& AltClients() { return m_altClients; }
    const TAltClientBindings& AltClients() const { return m_altClients; }
    // The trouble report the inverters' loads, writes and communication
    // errors add their lines to: the owner's once it sets one, else the
    // context's own.
    TTroubleReport& TroubleReport() const { return m_troubleReport ? *m_troubleReport : m_ownTroubleReport; }
    void SetTroubleReport(TTroubleReport* report) { m_troubleReport = report; }

    // --- Communication --------------------------------------------------------------
    // The program's communication scheduler; nullptr when there is none.
    virtual TCommManager* CommManager() const { return nullptr; }
    // Binds the inverter to the driver of a kind (serial: port number; USB:
    // 0); answers the driver's simulation file through `simFile` and whether
    // a driver was bound.
    virtual bool BindDriver(TInverter* inverter, int kind, int port, QString& simFile);
    // Gives the inverter's driver back.
    virtual void ReleaseDriver(TInverter* inverter);
    // Sets the simulation file of the inverter's driver.
    virtual void SetDriverSimulationFile(TInverter* inverter, const QString& file);
    // The drive dump the drivers of inverters added from now on answer from
    // unless theirs already names one (-PRIVMODE); empty: real drives.
    virtual QString PrivModeDump() const { return {}; }
    // Whether the inverter is (still) one the scheduler serves.
    virtual bool InverterRegistered(const TInverter* inverter) const;
    // The driver service's last error text (its USB thread blocked).
    virtual QString DriverServiceErrorText() const { return {}; }
    // The serial ports of this computer as the port map of `store` names
    // them: two lines per port, device and name; and whether a port (its
    // name and device) can be opened.
    virtual QStringList SerialPorts(TSettings* store) const;
    virtual bool ComPortFree(const QString& name, const QString& device) const;

    // --- Procedures and the on-line state manager ------------------------------------
    // When the script manager's running procedure stands at `step`: advance
    // it by one, queue its next step and answer true.
    virtual bool AdvanceScriptAt(int step);
    // When the script manager's running procedure stands at `step` (it waits
    // for something that will not come now): stop the batch script, which
    // names the last error shown, and answer true.
    virtual bool StopScriptAt(int step);
    // Starts the "CheckLabelFirst" identification procedure for the
    // inverter (stopping an earlier one); whether a script manager took it.
    virtual bool StartCheckLabel(TInverter* inverter, quint8 arg, std::function<void()> callback);
    // Whether an on-line state manager continues the reads of the
    // going-to-Direct transition (else such a batch ends as any other).
    virtual bool ContinuesDirectReads() const { return false; }
    // The on-line state manager's continuation of such a read; it frees the
    // kept batch (FreeKeptRecept) when done.
    virtual void DirectReadDone(TInverter* inverter, TParamCollection* recept, bool ok);

signals:
    // A value of the inverter was read while it is on-line.
    void OnLineValueRead(TInverter* inverter, TInvParam* param);
    // A batch of the inverter was dispatched (ok: it succeeded); emitted
    // before the inverter's own receivers hear of it.
    void ReceptDispatched(TInverter* inverter, TParamCollection* recept, bool ok);

private:
    TMainServices& m_services;
    TViewContext* m_views = nullptr;
    std::unique_ptr<TViewContext> m_ownViews;
    TParamSwitches m_paramSwitches;
    TInverterOperation* m_operation = nullptr;
    TAltClientBindings m_altClients;
    TTroubleReport* m_troubleReport = nullptr;
    mutable TTroubleReport m_ownTroubleReport;
    QString m_languageCode;
    bool m_ignoreIdfCrc = false;
};
