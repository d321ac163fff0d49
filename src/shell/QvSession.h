#pragma once

// The program's session: what the program works on, without any window.
// The program's entry makes it (before the main window, which it outlives),
// hands it the command line and the single-instance guard and brings it up
// (StartUp) before the window shows. It owns the
// session log, the settings store, the drive communication, the inverter
// collection, the open project, the recent-file list, the data-access
// server with its items, the on-line state and procedure managers, the
// batch script, the add-inverter list with its detection of connected
// drives, and the objects that keep its configuration (Config), distant
// control (DistantControl), this instance among others (Instance) and
// port scanning and USB detection (Ports); it brings them up (Create,
// Start) and down (Close, Shutdown) in the program's order and runs the
// core ticks on its own timers. It runs the
// workflows on them: the project workflow (new, open, save and close a
// project, add and remove inverters and production lines, the active
// inverter; Projects), the on-line workflow (taking inverters off-line and
// waiting for it, the drive commands of an inverter's control bar,
// Parameter-Store; OnLine) and the batch script of the command line, which
// drives the session, not a window.
//
// What happens is announced by typed signals; windows follow them and call
// the methods here. Questions to the user go through the main-window
// services; without a window those log and answer their default.
//
// Main thread only.

#include "common/Clock.h"
#include "common/LanguageFile.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/InverterHost.h"
#include "project/IdfFolders.h"
#include "shell/CommandLine.h"
#include "shell/ProjectWorkflow.h"
#include "shell/OnLineWorkflow.h"
#include "shell/ConfigFiles.h"
#include "common/Settings.h"

#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QProcess;
class QTimer;
class TDriverServiceLink;
class TCommServices;
class TSessionLinkOwner;
class TLogMemo;
class TScanables;
class TSessionLog;
class TUsbDetection;
class TUsbDeviceSource;
class TDistantControl;
class TSessionConfig;
class TSessionDistant;
class TSessionInstance;
class TSessionPorts;
class TInverter;
class TInverterCollection;
struct TRegionChoice;
class TMainInstance;
class TMainServices;
class TProductionLine;
class TSessionCommOwner;
class TSessionDataServer;
class TSessionDriveTools;
class TScriptRun;
class TOperationContext;
class TOperationOwner;
class TParamMonitor;
class TAT41InverterDrive;
class TWizAT_KT41Steps;
class TQVProject;
class TSMngr;
class TInverterContext;
class TSessionContext;
class TSessionViewContext;
class TViewContext;
class TSettings;
class TStatesMngr;
class TTestFn_Singleton;
class TTripHistory;
class TTroubleReport;

// How the session is brought up: what its start makes.
struct TSessionOptions {
    // The scheduler talks to the driver service (the USB drives).
    bool ServiceLink = true;
    // The relay client is made (after the settings, which name its account).
    bool DistantControl = true;
    // The settings store is registered with `Defaults` and loaded from the
    // user's file, and the configuration files are read.
    bool LoadSettings = true;
    TSettingDefaults Defaults;
    // The port-scanning worker runs (it never does in the service instance).
    bool ScanPorts = true;
    // USB drives are watched (the device list from the ports' SetUsbDeviceSource).
    bool DetectUsb = true;
};

class TQvSession : public QObject {
    Q_OBJECT
public:
    static constexpr int HousekeepingMs = 300;
    // The session reports through `services`, reads time from `clock` and
    // collects the reasons of failed loads in `troubleReport`. Nothing is
    // made yet: Create and Start (or StartHeadless) bring the parts up.
    TQvSession(TMainServices& services, TClock& clock, TTroubleReport& troubleReport, QObject* parent = nullptr);
    // Shutdown.
    ~TQvSession() override;

    // What the command line asks of this start; handed in before Create.
    // The service instance's switch reaches the services (no boxes) and the
    // settings store (changes kept for the session only), -ALLOWEXTW the
    // data server's item resolver and -PRIVMODE the drive dump (SetPrivMode).
    void SetCommandLine(TCommandLine commandLine);
    const TCommandLine& CommandLine() const { return m_commandLine; }

    // --- Bringing the session up and down ------------------------------------------
    // The program's start-up, as the session's owner runs it before the main
    // window shows: Create, then Start with StartOptions(options).
    void StartUp(const TSessionOptions& options = TSessionOptions());
    // `options` with the defaults that are not constants filled in from the
    // session (after Create): the personal folder, the user's data folder
    // (the personal folder while there is none), and the window colour of
    // the application's palette (the built-in one without a graphical
    // application).
    TSessionOptions StartOptions(TSessionOptions options) const;
    // Where the session log shows its lines besides its file (none: nothing
    // is shown and nothing is written); a window hands in its memo before
    // Create, and takes it back (nullptr) before the memo goes.
    void SetLogMemo(TLogMemo* memo);
    // In the program's order, creation first (before any window shows):
    // the data folders, the session log, the driver collection, the settings
    // store and the data server; the housekeeping tick runs from here on.
    void Create();
    // Then the start: the communication scheduler, the settings and the
    // configuration files, the inverter collection, the relay client, the
    // state and procedure managers, port scanning and USB detection; the
    // fast tick runs from here on. Each step is announced by stepRun
    // ("Start:...").
    void Start(const TSessionOptions& options);
    bool Started() const { return m_started; }
    // Announces a step of the program's start-up, closing or ticks by its
    // name (stepRun); a window announces its own steps around the session's.
    void Step(const QString& name) { emit stepRun(name); }
    // The program's closing steps, in their order: the data-server clients
    // are asked to shut down, closing begins (BeginClosing), the settings
    // are saved, the project goes and the communication is freed. The
    // windows do their share where closingStep announces it. Runs once; a
    // failure is reported and ends the steps.
    void Close();
    bool Closed() const { return m_closed; }
    // Where the closing steps hand over to the windows (closingStep).
    enum class EClosingStep : quint8 {
        // Closing has begun: nothing queued runs, nothing ticks any more.
        Begun,
        // The settings are saved next: the windows put their layout in the store.
        SavingState,
        // The settings are saved: the windows store their positions.
        SettingsSaved,
        // The project goes next: the windows let go of its objects.
        ReleasingProject,
    };
    // The start-up has run its last step (the first show and its start-up
    // action, or opening the last project): one housekeeping round runs at
    // once, so that what the start-up queued is counted down without
    // waiting for the timer.
    void SettleStartup();
    // Closing begins: nothing queued runs any more, port scanning is asked
    // to stop, the housekeeping tick stops.
    void BeginClosing();
    // The closing steps' end: the project goes (announced, so that windows
    // forget its objects first) with the project's inverters, then the
    // scheduler and the drivers.
    void ReleaseProject();
    void FreeCommunication();
    // Everything the session made goes, in the reverse order of its making;
    // the destructor runs it.
    void Shutdown();

    // Parts of Start, each made once, for a window or a test that is not
    // started.
    // The inverter collection; projects made without a collection use it.
    void CreateInverters();
    // The on-line state manager and the procedure manager, with the drive
    // operations' hooks into this session.
    void CreateOperation();

    // --- Options (QvSessionOptions.cpp) ----------------------------------------
    // A session without a window: services, scheduler without the
    // driver-service link, inverters and operation, without loading the
    // settings, scanning ports or watching USB; the ticks run.
    void StartHeadless();
    // Runs the session's ticks (true) or stops them.
    void RunTicks(bool run);

    // --- What the session owns ---------------------------------------------------
    TSettings* Settings() const { return m_settings.get(); }
    // The driver collection, the scheduler and the inverters' driver binding.
    TCommServices* Comm() const { return m_comm.get(); }
    // Every inverter of the program (the project's and the auxiliary ones).
    TInverterCollection* Inverters() const { return m_inverters.get(); }
    // The project workflow: the open project, its lines and inverters, the
    // active inverter.
    TProjectWorkflow& Projects() const { return *m_projects; }
    TQVProject* Project() const; // the open project (the workflow's), or none
    // The data folders, the start's configuration files and language, the
    // check switches, the serial logging, the drive dump and the monitors'
    // layouts.
    TSessionConfig& Config() const { return *m_config; }
    // The data-access server with its item resolver and wizard bridge.
    TSessionDataServer& DataServer() const { return *m_dataServer; }
    // The trip history, the parameter monitor and the older drives'
    // auto-tuning procedure.
    TSessionDriveTools& DriveTools() const { return *m_driveTools; }
    // The session log (from Create on).
    TSessionLog* SessionLog() const { return m_sessionLog.get(); }
    // The developer self-test of this session: its lines, whether it runs
    // and the answers it presets for the program's dialogs.
    TTestFn_Singleton& TestFn() const { return *m_testFn; }
    // The port-scanning worker and the USB detection (from Start on).
    TSessionPorts& Ports() const { return *m_ports; }


    // --- Distant control -------------------------------------------------------------
    // The relay account and client, and the service instance's forwarding
    // buffers.
    TSessionDistant& DistantControl() const { return *m_distant; }

    // --- Ticks -------------------------------------------------------------------------
    // The session's two timers (children named "tmTimerFast" and "tmTimer").
    // The housekeeping tick runs every HousekeepingMs from Create to
    // BeginClosing; once the timers run (RunTicks) it pauses while it has
    // nothing to count down, follow or synchronise (HousekeepingWanted), and
    // the fast tick runs only while it has work (FastTicksWanted); a running
    // timer stops at its own tick when it has none left, a stopped one starts
    // when the event loop falls idle (or wakes) and finds work.
    // Whether a housekeeping round has anything to do: a delayed deferred
    // call or a countdown runs, an inverter is on-line or changing its
    // mode, a procedure, detection, batch script, trip or wizard is
    // followed, a serial port is open, or a window says it needs the tick
    // (AddHousekeepingNeed).
    bool HousekeepingWanted() const;
    // A window's own share of the housekeeping round has work while `need`
    // answers true; the need goes with its owner.
    void AddHousekeepingNeed(QObject* owner, std::function<bool()> need);
    // Starts or stops the timers as FastTicksWanted and HousekeepingWanted say.
    void WakeTicks();
    // One housekeeping round with the elapsed milliseconds: the deferred
    // calls' countdown, every control bar, the procedures' time-outs, the
    // detection and the batch script, the wizard bridge, the empty project's countdown, closing
    // idle serial ports; then housekeepingTicked.
    void HousekeepingTick(qint32 interval);
    // The housekeeping timer's round: a failure is reported (once while it
    // repeats) and the timer keeps running.
    void HousekeepingTimerTick();
    // The housekeeping does not touch the project while it is replaced
    // (true) and runs again (false).
    void PauseHousekeeping(bool pause);
    // The remote update's check waits `ms` after the start-up (a window
    // starts the wait at its first show); when it has run out,
    // updateCheckDue is told once.
    void StartUpdateCheckCountdown(qint32 ms) { m_updateCheckCountdown = ms; }
    qint32 UpdateCheckCountdown() const { return m_updateCheckCountdown; }

    // --- The on-line workflow ------------------------------------------------------------
    // The off-line waits, the control-bar commands, Parameter-Store and the
    // write of the sequence program alone.
    TOnLineWorkflow& OnLine() const { return *m_onLine; }

    // --- Batch script and the add-inverter list (ScriptRun.cpp) ---------------------------
    TScriptRun& ScriptRun() const { return *m_scriptRun; }

    TMainServices& Services() const { return m_services; }
    TClock& Clock() const { return m_clock; }
    // Where the reasons of failed loads are collected.
    TTroubleReport& TroubleReportModel() const { return m_troubleReport; }

    // --- The program's single-instance guard --------------------------------------------
    // The guard through which later starts reach this instance, and whether
    // the main window shows.
    TSessionInstance& Instance() const { return *m_instance; }

    // The expression monitor the session's inverters trace to.
    TScriptMonitor& ScriptMonitor() { return m_scriptMonitor; }
    // What the session's inverters ask of the program; the session hands it
    // to each inverter it makes.
    TInverterContext& InverterContext() const;
    // What the parameter views ask of the program (its settings, the active
    // inverter, the main window's switches) and what they tell; the session
    // hands it to the views its inverters and project make.
    TViewContext& ViewContext() const;
    // What the drive operation tools ask of the program (the session's
    // inverters, project, selection and batch script, the settings store
    // while the operation part exists) and what they tell the windows; the
    // session hands it to the tools it makes, and its inverters carry it to
    // their control bars.
    TOperationContext& Operation() const { return *m_operation; }

signals:
    // The program is to close (the developer trace reached its line limit):
    // the main window closes, which runs the closing steps.
    void closeRequested();
    // A closing step hands over to the windows (Close).
    void closingStep(TQvSession::EClosingStep step);
    // A line for the session log.
    void logLine(const QString& line);
    // A step of the start, of closing or of a tick has run (its name): the
    // session's own and those a window runs around them (Step).
    void stepRun(const QString& name);
    // The round of the session's housekeeping tick, after the core work:
    // windows do their timed share of the round here.
    void housekeepingTicked(qint32 interval);
    // The update check's wait after the start-up is over.
    void updateCheckDue();

protected:
    bool event(QEvent* e) override;

private:
    static constexpr int FastTickMs = 30;
    // The 30 ms tick: the on-line state manager, the relay client and the
    // older drives' auto-tuning steps.
    void FastTick();
    friend class TSessionConfig;
    friend class TSessionDistant;
    friend class TSessionInstance;
    friend class TSessionPorts;
    // Started with -ASSERVICEINSTANCE: the instance that serves distant
    // stations, with the built-in options and without questions.
    bool ServiceInstance() const { return m_commandLine.ServiceInstance; }
    // The settings store: a user file that does not parse is kept aside and
    // the defaults are used; the common configuration file gives the relay
    // account, the machine-wide file the data server's switch. Then what
    // follows from the settings: the language file of this run (chosen by
    // its check line and loaded, languageLoaded), the Parameter-Store folder
    // (a default one is made), the recent-file list, the serial logging of
    // -SERIALMON and, with "Create log file", the session log's file.
    void LoadSettings(const TSettingDefaults& defaults);
    // Building blocks of Create and Start, each made once.
    // The driver collection and the settings store.
    void CreateServices();
    // The communication scheduler (with its driver-service link unless
    // `withServiceLink` is false).
    void CreateScheduler(bool withServiceLink = true);
    // The driver-service link of the communication; nullptr without one.
    TDriverServiceLink* ServiceLink() const;
    // Starts the housekeeping tick again when it was stopped for want of
    // work and now has some.
    void ResumeHousekeeping();
    // Saves the settings that are kept by id (not in the service instance).
    void SaveSettings();
    // Ends the batch script and frees the state and procedure managers.
    void FreeOperation();
    // The core follows the store's options from now on (the unit texts, the
    // data server's quality switches, the interpreter trace) and takes their
    // current values; from then on a change of the serial-logging option
    // switches the serial log, of "Create log file" starts or stops the log
    // file, of the default port moves the off-line inverters on the default
    // port, of the default filter gives every inverter the new filter (a
    // deferred call), of a check switch reaches the definition loader.
    void FollowOptions();
    // Starts a stopped timer that has work (FastTicksWanted,
    // HousekeepingWanted); a running timer is left to its own tick.
    void StartTicksWithWork();
    // The fast tick has work: the relay client, the older drives' auto-tuning
    // or an inverter whose mode is changing.
    bool FastTicksWanted() const;
    // The housekeeping share of the operations: every control bar, the
    // procedures' time-outs, the detection of connected drives, the batch
    // script.
    void OperationHousekeeping(qint32 interval);
    // The communication scheduler's tick.
    void CommManagerCallback();
    // A failure of a tick or of an idle-time handler, on the status line
    // once while the same failure repeats.
    void ReportTickFailure(const char* where, const QString& message);
    // The definition loaders follow the validation-ignore switch.
    void FollowIdfCheck();
    // The parameters' unit switch takes the store's option.
    void FollowUnitOption();
    // Off-line inverters on the default port take the new default port.
    void FollowDefaultPort();

    TMainServices& m_services;
    TCommandLine m_commandLine;
    QMetaObject::Connection m_optionsFollowed;
    TClock& m_clock;
    TScriptMonitor m_scriptMonitor;
    std::unique_ptr<TSessionConfig> m_config;
    // What the operation tools ask of the session; outlives every inverter
    // and control bar and every operation part, which keep it.
    std::unique_ptr<TOperationContext> m_operation;
    // What the session's inverters ask of it; outlives them.
    // Declared before every owner of parameter views: the views tell it
    // when they go.
    std::unique_ptr<TSessionViewContext> m_viewContext;
    std::unique_ptr<TSessionContext> m_context;
    TTroubleReport& m_troubleReport;
    std::unique_ptr<TTestFn_Singleton> m_testFn;
    TLogMemo* m_logMemo = nullptr; // where the session log shows its lines (SetLogMemo)
    // Declared in the order of their making; they go in reverse.
    std::unique_ptr<TSessionLog> m_sessionLog;
    std::unique_ptr<TSettings> m_settings;
    // What the driver-service link and the port scanner ask of the session;
    // outlives both.
    std::unique_ptr<TSessionLinkOwner> m_linkOwner;
    // What the drivers and the relay client ask of the session; outlives
    // them.
    friend class TSessionCommOwner;
    std::unique_ptr<TSessionCommOwner> m_commOwner;
    TSessionCommOwner& CommOwner();
    // The driver collection, the scheduler and the inverters' driver binding.
    std::unique_ptr<TCommServices> m_comm;
    // Declared after the communication: the inverters go before their drivers.
    std::unique_ptr<TInverterCollection> m_inverters;
    // The open project goes with its workflow, before the inverters.
    std::unique_ptr<TProjectWorkflow> m_projects;
    // The data server, its items and the wizard bridge: they go after the
    // operation parts and before the project's inverters.
    std::unique_ptr<TSessionDataServer> m_dataServer;
    std::unique_ptr<TStatesMngr> m_states;
    std::unique_ptr<TSMngr> m_procedures;
    // The trip history, the parameter monitor and the older drives'
    // auto-tuning: they go before the procedures and the state manager.
    std::unique_ptr<TSessionDriveTools> m_driveTools;
    qint32 m_updateCheckCountdown = 0; // ms until the update check
    std::unique_ptr<TSessionPorts> m_ports;
    bool m_started = false;
    bool m_closed = false;
    bool m_housekeepingPaused = false; // PauseHousekeeping
    bool m_housekeepingIdle = false;   // stopped by WakeTicks for want of work
    std::vector<std::pair<QPointer<QObject>, std::function<bool()>>> m_housekeepingNeeds;
    bool m_ticksOn = false; // RunTicks: the timers run (else whoever drives the session ticks)
    QString m_lastTickFailure;
    std::unique_ptr<TSessionInstance> m_instance;
    // The off-line waits, the control-bar commands and Parameter-Store.
    std::unique_ptr<TOnLineWorkflow> m_onLine;
    QTimer* m_fastTimer = nullptr;
    QTimer* m_housekeeping = nullptr;
    // Its relay client goes before the drivers that forward through it (see
    // Shutdown).
    std::unique_ptr<TSessionDistant> m_distant;
    // What the operation tools ask of the session; handed to the operation
    // context while the session's operation parts exist.
    std::unique_ptr<TOperationOwner> m_operationOwner;
    friend class TSessionOperationOwner;
    // The script run and its add-inverter list go first, while what they
    // ask of the session is there.
    std::unique_ptr<TScriptRun> m_scriptRun;
};
