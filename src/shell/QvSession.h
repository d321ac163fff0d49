#pragma once

// The program's session: what the program works on, without any window.
// The program's entry makes it (before the main window, which it outlives),
// hands it the command line and the single-instance guard and brings it up
// (StartUp) before the window shows. It owns the
// session log, the settings store, the drive communication, the inverter
// collection, the open project, the recent-file list, the data-access
// server with its items, the on-line state and procedure managers, the
// batch script, the add-inverter list with its detection of connected
// drives, port scanning and USB detection; it brings them up (Create,
// Start) and down (Close, Shutdown) in the program's order and runs the
// core ticks on its own timers. It runs the
// workflows on them: new, open, save and close a project, add and remove
// inverters and production lines, take inverters off-line and wait for it,
// the drive commands of an inverter's control bar, Parameter-Store, the
// batch script of the command line, which drives the session, not a window.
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
#include "operation/InvControlBar.h"
#include "project/IdfFolders.h"
#include "shell/CommandLine.h"
#include "shell/OffLineWait.h"
#include "shell/ConfigFiles.h"
#include "shell/RecentFiles.h"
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
class TCommDriverOwner;
class TCommServices;
class TSessionLinkOwner;
class TLogMemo;
class TScanables;
class TSessionLog;
class TUsbDetection;
class TUsbDeviceSource;
class TDistantControl;
class TInverter;
class TInverterCollection;
struct TRegionChoice;
class TMainInstance;
class TMainServices;
class TProductionLine;
class TProjectOwner;
class TSessionCommOwner;
class TSessionDataServer;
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

// What a Parameter-Store run works with, as the user chose it.
struct TPStoreOptions {
    // Where the reports and the project copy go, with its trailing "/";
    // empty when the folder cannot be used (the run then stops at the first
    // report).
    QString Folder;
    // What every file name of the run begins with ("2024_05_17_14_03_09_").
    QString Prefix;
    // The inverter the user started from: its drive is identified first
    // when it is not on-line (IdentifyFirst).
    TInverter* Target = nullptr;
    bool IdentifyFirst = true;
};

// What a Parameter-Store run made: its folder and prefix, the reports
// written, in order, and the project copy once it is saved.
struct TPStoreResult {
    QString Folder;
    QString Prefix;
    QStringList Reports;
    QString ProjectCopy;
    // The inverters whose drive did not answer (their names), in order.
    QStringList NotRead;
};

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
    // USB drives are watched (the device list from SetUsbDeviceSource's).
    bool DetectUsb = true;
};

class TQvSession : public QObject, private TInverterHost {
    Q_OBJECT
public:
    static constexpr int FastTickMs = 30;
    static constexpr int HousekeepingMs = 300;
    // How long a new empty project waits before "Add Inverter" opens.
    static constexpr qint32 EmptyProjectDelayMs = 500;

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
    // The program's folder (the command line's) and the user's and the
    // common data folders (made by Create); empty until known.
    const TDataFolders& DataFolders() const { return m_dataFolders; }
    // Puts `folder` in place of the resolved shared data folder (empty:
    // resolved again); tests point it at their own data files, before the
    // session starts or later.
    void SetSharedDataFolder(const QString& folder);
    // The code the process ends with: the command line's until a batch
    // script's exit sets its own.
    int ExitCode() const { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }
    // The drive dump (upper-cased file name) the drivers of inverters added
    // from now on answer from, and the driver service hears at its next
    // connect; empty: real drives. -PRIVMODE sets it, a script's
    // "privmodeset" changes it.
    void SetPrivMode(const QString& dumpName);
    const QString& PrivMode() const { return m_privMode; }
    // Started with -ASSERVICEINSTANCE: the instance that serves distant
    // stations, with the built-in options and without questions.
    bool ServiceInstance() const { return m_commandLine.ServiceInstance; }

    // --- Bringing the session up and down ------------------------------------------
    // The program's start-up, as the session's owner runs it before the main
    // window shows: Create, then Start with StartOptions(options).
    void StartUp(const TSessionOptions& options = {});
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
    // After the settings dialog (the options are in the store): false (after
    // telling the user) when the user's settings cannot be written.
    bool SaveOptions();
    // Everything the session made goes, in the reverse order of its making;
    // the destructor runs it.
    void Shutdown();

    // Building blocks of Create and Start, each made once.
    // The driver collection and the settings store.
    void CreateServices();
    // The communication scheduler (with its driver-service link unless
    // `withServiceLink` is false).
    void CreateScheduler(bool withServiceLink = true);
    // The inverter collection; projects made without a collection use it.
    void CreateInverters();
    // The on-line state manager and the procedure manager, with the drive
    // operations' hooks into this session.
    void CreateOperation();
    // The settings store: a user file that does not parse is kept aside and
    // the defaults are used; the common configuration file gives the relay
    // account, the machine-wide file the data server's switch. Then what
    // follows from the settings: the language file of this run (chosen by
    // its check line and loaded, languageLoaded), the Parameter-Store folder
    // (a default one is made), the recent-file list, the serial logging of
    // -SERIALMON and, with "Create log file", the session log's file.
    void LoadSettings(const TSettingDefaults& defaults);

    // --- Options (QvSessionOptions.cpp) ----------------------------------------
    // A session without a window: services, scheduler without the
    // driver-service link, inverters and operation, without loading the
    // settings, scanning ports or watching USB; the ticks run.
    void StartHeadless();
    // Runs the session's ticks (true) or stops them.
    void RunTicks(bool run);

    // --- What the session owns ---------------------------------------------------
    TSettings* Settings() const { return m_settings.get(); }
    // The value of an option: the store's, its default before the store exists.
    QVariant Option(TOptionKey key) const;
    // The driver collection, the scheduler and the inverters' driver binding.
    TCommServices* Comm() const { return m_comm.get(); }
    // Every inverter of the program (the project's and the auxiliary ones).
    TInverterCollection* Inverters() const { return m_inverters.get(); }
    TQVProject* Project() const { return m_project.get(); } // the open project, or none
    // Where the definition files that project and template files name are
    // looked up: the shared folders unless a folder is set (tests and the
    // developer tools point it at their own).
    const TIdfFolders& IdfFolders() const { return m_idfFolders; }
    void SetIdfFolder(const QString& folder);
    // Puts a project made elsewhere in place of the open one without
    // announcing either (nullptr: none); for tests that build their scene.
    void SetProjectUnannounced(std::unique_ptr<TQVProject> project);
    // The recent-file list of the File menu, newest first.
    TRecentFiles& RecentFiles() { return m_recentFiles; }
    const TRecentFiles& RecentFiles() const { return m_recentFiles; }
    // The data-access server with its item resolver and wizard bridge.
    TSessionDataServer& DataServer() const { return *m_dataServer; }
    TStatesMngr* States() const { return m_states.get(); }
    TSMngr* Procedures() const { return m_procedures.get(); }
    // The trip history of the project's drives (made with the operation
    // part; it reads a drive that reports a trip even without its window).
    TTripHistory* TripHistory() const { return m_tripHistory.get(); }
    // The parameter monitor (its rows, sampling, log and drawing thread) on
    // the session's clock, made when first asked for, once the inverter
    // collection is there; every inverter added later takes part. The
    // "Monitor" window shows it.
    TParamMonitor& ParamMonitor();
    // The parameter monitor when it was made, else nullptr.
    TParamMonitor* MadeParamMonitor() const { return m_paramMonitor.get(); }
    // The older drives' auto-tuning procedure on `inverter`, made anew on
    // the session's clock (the one made before goes): the housekeeping tick
    // runs its waits, the inverter's batches of the wizard's kind drive it,
    // and it goes with the inverter. nullptr without an inverter. The
    // wizard's window shows it.
    TWizAT_KT41Steps* NewOlderAutotuning(TInverter* inverter);
    // The session log (from Create on).
    TSessionLog* SessionLog() const { return m_sessionLog.get(); }
    // The developer self-test of this session: its lines, whether it runs
    // and the answers it presets for the program's dialogs.
    TTestFn_Singleton& TestFn() const { return *m_testFn; }
    // The port-scanning worker and the USB detection (from Start on).
    TScanables* Scanables() const { return m_scanables.get(); }
    // What the project's inverters ask of the windows that show them (the
    // main window's host; nullptr: none). Handed in before Create; the
    // inverters made later get it by their constructor. The forwarding
    // buffers of distant control have the session as their host.
    void SetInverterHost(TInverterHost* host);
    TUsbDetection* UsbDetection() const { return m_usbDetection.get(); }
    // Where the USB detection made by Start takes the device list from
    // (empty: libudev); tests hand in their own before the start.
    void SetUsbDeviceSource(std::function<std::unique_ptr<TUsbDeviceSource>()> factory) {
        m_usbSource = std::move(factory);
    }
    // A maker USB drive is attached.
    bool IsUSBInverterPresent() const;
    // The driver-service link of the communication; nullptr without one.
    TDriverServiceLink* ServiceLink() const;
    // Whoever shows the auto-tuning assistant answers the drivers whether
    // its window is shown and at which step (AutotuningShown, AutotuningStep);
    // none: not shown, step 0. Release forgets only the answers handed in.
    void SetAutotuningAnswers(const TCommDriverOwner* answers);
    void ReleaseAutotuningAnswers(const TCommDriverOwner* answers);
    // "Single inverter only" of the settings refuses another inverter: the
    // project holds one already.
    bool SingleInverterRefusesAnother() const;

    // --- State the windows change; each change is announced ------------------------
    // The data server takes its bus name: on until the settings are loaded,
    // then the machine-wide option (which the store cannot set); kept here
    // because it is the session's state before there is a store, and tests
    // switch it without one.
    bool OPCEnable() const { return m_opcEnable; }
    void SetOPCEnable(bool enable);
    // The serial traffic goes to the session log (-SERIALMON, or a script).
    // Kept here, not read from the option: the switch starts from the
    // command line, not from the stored value, and the drivers ask it for
    // every frame. The option reads it while the session runs (its session
    // value) and a stored change of the option switches it.
    bool SerialLogging() const { return m_serialLogging; }
    void SetSerialLogging(bool on);
    // The user cancelled going off-line (the off-line store question).
    bool OffLineCancelled() const { return m_offLineCancelled; }
    void SetOffLineCancelled(bool cancelled);
    // The batch script ends the program: the save question asks nothing.
    bool ScriptExiting() const { return m_scriptExiting; }
    void SetScriptExiting(bool exiting);
    // The developer's check switches: definition files (or the language
    // file) whose check line fails are used all the same. While one is on,
    // its setting (IdfCheckSwitch, LngCheckSwitch) holds the keyword's word,
    // else "-"; at start-up a switch is on when its setting holds the word
    // of a keyword that is not switched off. A change is stored.
    // A switch is read from its setting, and set by storing it (false
    // without a settings store).
    bool IgnoreIdfCheck() const { return CheckSwitchOn(TOptionKey::IdfCheckSwitch); }
    void SetIgnoreIdfCheck(bool on) { SetCheckSwitch(TOptionKey::IdfCheckSwitch, on); }
    bool IgnoreLngCheck() const { return CheckSwitchOn(TOptionKey::LngCheckSwitch); }
    void SetIgnoreLngCheck(bool on) { SetCheckSwitch(TOptionKey::LngCheckSwitch, on); }
    // The user configuration file (qvcfg.ini, read with the settings): the
    // update list's address and a fixed proxy.
    const TUserConfig& UserConfig() const { return m_userConfig; }
    // The language file in use failed its check line (the caption says so).
    bool LanguageCheckFailed() const { return m_languageCheckFailed; }
    // The language of this run: the code the loaded language file names
    // (empty without one). Definition files, templates, parameter lists and
    // the wizards take their texts in it; distant control announces it.
    const QString& LanguageCode() const { return m_languageCode; }
    // The user's parameter-filter folder, with its trailing "/" (Create).
    const QString& ParamFilterDir() const { return m_paramFilterDir; }
    // Where Save As proposes a file without a last folder (Create).
    const QString& PersonalFolder() const { return m_personalFolder; }
    // The default layouts of the on-line monitor line and of the parameter
    // monitor, one list of identifiers (";"-separated) per model class
    // 0..31: the store's options (MonitorLineLayouts, ParamMonitorLayouts),
    // which the windows that lay them out set (and so announce).
    QStringList MonitorLayouts() const;
    void SetMonitorLayouts(const QStringList& layouts);
    QStringList ParamMonitorLayouts() const;
    void SetParamMonitorLayouts(const QStringList& layouts);

    // --- Projects --------------------------------------------------------------------
    // The caption of the window's save command, which the save's questions
    // carry; the window sets it as it names the command.
    QString SaveCommandCaption() const;
    void SetSaveCommandCaption(const QString& caption);
    // An empty project with no line, not modified, without the automatic
    // add-inverter countdown (the start-up's and the script's).
    void NewProject();
    // The user's new project: one line, not modified, "Add Inverter" after
    // EmptyProjectDelayMs (when a project was open).
    void NewProjectWithLine();
    // Opens the file without questions (ReadProjectFile, then AdoptProject):
    // a file that fails to open leaves the open project as it was and
    // answers false.
    bool LoadProjectFile(const QString& fileName);
    // Reads the file into a project of its own, aside from the open one,
    // which stays as it is with its inverters on-line. nullptr when the file
    // is not there or cannot be read: the status line says why (logged),
    // and the trouble report holds every reason and asks to be shown
    // (ShowRequested; the window that opened the file shows it); a folder,
    // a FIFO or a device is named as such by the reader.
    std::unique_ptr<TQVProject> ReadProjectFile(const QString& fileName);
    // Puts a project that ReadProjectFile read in place of the open one.
    // Inverters still talking to their drives lose their pending requests
    // first.
    void AdoptProject(std::unique_ptr<TQVProject> loaded);
    // True when, after asking, an inverter still waits for its drive password.
    bool CheckInverterPasswords();
    // CheckInverterPasswords, and when a password is still pending the
    // refusal of a save: message 297, unless the user cancelled the last
    // password dialog (then the user knows why).
    bool PasswordsRefuseSave();
    // Saves to the project's file, or asks for one (SaveProjectAs) when it
    // has none. False when nothing was written.
    bool SaveProject();
    // Asks for a file (the services' save dialog), then SaveProjectTo.
    bool SaveProjectAs(bool adopt);
    // Writes the project to `file` (".qvp" added when it has no suffix);
    // adopt: the project takes the file name, else it keeps its own and its
    // modified mark (a copy). False when a password is pending or the file
    // was not written.
    bool SaveProjectTo(const QString& file, bool adopt);
    // Asks whether to save the modified project: true when closing or
    // replacing it must stop (cancelled, or the save failed).
    bool QuerySaveProject();
    // Frees the project (after the off-line wait and the save question the
    // caller ran).
    void FreeProject();
    // Takes the project off-line, asks about saving and frees it; `done`
    // hears whether it was closed.
    void CloseProject(std::function<void(bool closed)> done = nullptr);

    // --- Inverters and lines -------------------------------------------------------------
    // Creates an inverter of the definition file into `line` (none: the
    // project's first, made when there is none); nullptr when the file does
    // not load (nothing is added then).
    TInverter* AddInverterFromIdf(const QString& path, TProductionLine* line = nullptr);
    void ApplyDefaultFilter(TInverter* inverter);
    TProductionLine* AddProductionLine();
    // Takes the inverters off-line and frees them, then the line (when
    // given); the project is modified. Nothing is freed when going off-line
    // was cancelled. `done` hears whether they were removed.
    void RemoveInverters(const QList<TInverter*>& inverters, TProductionLine* line = nullptr,
                         std::function<void(bool removed)> done = nullptr);
    void RemoveProductionLine(TProductionLine* line, std::function<void(bool removed)> done = nullptr);
    // Whether the inverter waits for its removal.
    bool IsBeingRemoved(const TInverter* inverter) const { return m_removing.contains(inverter); }

    // --- The active inverter ---------------------------------------------------------------
    // The inverter the commands, the F-keys, the control bar and the drive
    // operations act on. Until a view follows the selection
    // (SetSelectionByView), it is the one the script's project opened with
    // (ScriptInverter); then the one the view selected, nullptr for none.
    TInverter* ActiveInverter() const;
    // Makes the inverter (nullptr: none; one not in the collection counts as
    // none) the active one; activeInverterChanged tells when it changed.
    void SetActiveInverter(TInverter* inverter);
    // A view selects the active inverter from now on (true), or no longer.
    void SetSelectionByView(bool byView);

    // --- On-line transitions ---------------------------------------------------------------
    // Takes the inverters (none: all) off-line and calls `done` with the
    // result when they are, from the event loop.
    void WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                         std::function<void(EOffLineWait)> done);
    // The control bars' buttons and store question a window hands to the
    // off-line waits (nullptr: none, the inverters are asked directly); one
    // window sets them and resets them (nullptr) before it goes.
    void SetOffLineControls(TOffLineControls* controls) { m_offLineControls = controls; }
    TOffLineControls* OffLineControls() const { return m_offLineControls; }
    // Runs the control-bar command on the inverter (On-line, Read, Write,
    // Store...), as its button does; false when its bar does not enable it.
    bool Command(TInverter* inverter, Enum_CBCommand command);
    // Forgets which communication errors of the inverter's driver were
    // shown, so that the next one shows again (a command the user gives
    // afresh); nothing for an inverter that is not the project's.
    void ResetCommErrMsgs(TInverter* inverter);
    // The drive is idle: no mode change, no batch and no procedure running.
    bool IsIdle(const TInverter* inverter) const;

    // --- Distant control -------------------------------------------------------------
    // What the common configuration file holds: the relay user, the
    // password digest in its stored (scrambled) form, and this station's
    // name (or the command line's override).
    const QString& DCtrlUserName() const { return m_dctrlUserName; }
    const QString& DCtrlPasswordStored() const { return m_dctrlPasswordStored; }
    const QString& StationName() const { return m_stationName; }
    void SetDistantAccount(const QString& userName, const QString& passwordStored, const QString& stationName);
    // Creates the relay client (the fast tick runs it) with the host of
    // -DCTRLALTHOST ("host" or "host:port"), and on the service instance the
    // forwarding buffers that carry other stations' requests: one for USB
    // and twelve for serial ports.
    void StartDistantControl();
    TDistantControl* Distant() const { return m_distant.get(); }
    static constexpr int SerialForwarderCount = 12;

    // --- Ticks -------------------------------------------------------------------------
    // The session's two timers (children named "tmTimerFast" and "tmTimer").
    // The housekeeping tick runs every HousekeepingMs from Create to
    // BeginClosing; once the timers run (RunTicks) it pauses while it has
    // nothing to count down, follow or synchronise (HousekeepingWanted), and
    // the fast tick runs only while it has work (FastTicksWanted); both are
    // looked at after every tick and whenever the event loop falls idle.
    // The 30 ms tick: the on-line state manager, the relay client and the
    // older drives' auto-tuning steps.
    void FastTick();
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
    // Starts the housekeeping tick again when it was stopped for want of
    // work and now has some.
    void ResumeHousekeeping();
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

    // --- Parameter-Store ----------------------------------------------------------------
    // Reads every user inverter of the project from its drive (after
    // identifying the target's drive when it is not on-line), writes the
    // report of each into the folder and saves a copy of the project beside
    // them. Progress and the end are announced by the parameterStore...
    // signals; a drive that does not answer gets no report and is named in
    // the result (the run goes on with the others, and fails only when no
    // drive answered); any other step that fails ends the run with its
    // message on the status line. False when nothing was started (no procedures, no target, no
    // project).
    bool ParameterStore(const TPStoreOptions& options);
    // The last run, as far as it went.
    const TPStoreResult& ParameterStoreResult() const { return m_pstoreResult; }

    // --- Batch script and the add-inverter list (ScriptRun.cpp) ---------------------------
    TScriptRun& ScriptRun() const { return *m_scriptRun; }
    // "Write Vexo": the inverter's sequence program alone, written as the
    // control bar writes (a waiting script reports the result itself, no
    // box). With `checkLabelFirst` the shown communication errors are
    // cleared and the drive's label is read first. Nothing for an inverter
    // outside the project or without a sequence program.
    void WriteVexo(TInverter* inverter, bool checkLabelFirst);

    TMainServices& Services() const { return m_services; }
    TClock& Clock() const { return m_clock; }
    // Where the reasons of failed loads are collected.
    TTroubleReport& TroubleReportModel() const { return m_troubleReport; }

    // --- The program's single-instance guard --------------------------------------------
    // The session receives later starts of the program through `guard` (the
    // program's entry hands it over before anything shows): a later start's
    // command line is announced by commandLineHandedOver, its wish to see
    // this instance by restoreRequested; several instances are allowed in
    // developer mode.
    // An instance the bus started for a data-server client (-EMBEDDING)
    // that a later start reaches becomes the user's program: it shows its
    // window and no longer ends with its last client.
    void AdoptInstanceGuard(std::unique_ptr<TMainInstance> guard);
    TMainInstance* InstanceGuard() const { return m_instanceGuard.get(); }
    // The main window is shown (true) or hidden. An instance started for a
    // data-server client ends with its last client only while it shows no
    // window, and ends when no client came within EmbeddedIdleMs of its
    // start.
    void SetWindowShown(bool shown) { m_windowShown = shown; }
    bool WindowShown() const { return m_windowShown; }
    static constexpr int EmbeddedIdleMs = 10000;

    // The developer trace is written (the services' LoggingAllowed); on
    // from the creation on.
    void SetLoggingAllowed(bool allowed);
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
    // A project was made or opened (it is Project).
    void projectOpened();
    // The open project is about to be replaced or freed: its objects are
    // still there.
    void projectClosing();
    // A file was opened as the project (after projectOpened).
    void projectLoaded(const QString& fileName);
    // A file failed to open after projectClosing: the open project stays as
    // it was.
    void projectKept();
    // There is no project any more.
    void projectClosed();
    // The open project's modified mark changed (forwarded from its
    // notifier: a change of the project, an edit of a parameter, a save);
    // also once for each project opened, with its mark.
    void projectModifiedChanged(bool modified);
    void projectSaved(const QString& fileName);
    void inverterAdded(TInverter* inverter);
    // The inverter is about to be freed (it is still in the collection).
    void inverterRemoving(TInverter* inverter);
    void lineAdded(TProductionLine* line);
    // The active inverter changed (nullptr: none).
    void activeInverterChanged(TInverter* inverter);
    // The line is about to be freed (it is still in the project).
    void lineRemoving(TProductionLine* line);
    // A load found errors: the trouble report asks to be shown.
    void troubleReportRequested();
    // The program is to close (the developer trace reached its line limit):
    // the main window closes, which runs the closing steps.
    void closeRequested();
    // A later start of the program handed its command line over (TAB-separated
    // items), from the event loop.
    void commandLineHandedOver(const QString& text);
    // A later start asks to see this instance.
    void restoreRequested();
    // The language file of this run was loaded (LoadSettings): the windows
    // that exist take its texts.
    void languageLoaded();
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
    // A new empty project has waited its time without inverters: the
    // "Add Inverter" command is due (queued, undelayed).
    void addInverterWanted();
    // The update check's wait after the start-up is over.
    void updateCheckDue();
    // The state the windows change.
    void opcEnableChanged(bool enable);
    void serialLoggingChanged(bool on);
    void offLineCancelledChanged(bool cancelled);
    void scriptExitingChanged(bool exiting);
    void checkSwitchesChanged();
    void distantAccountChanged();
    // Parameter-Store: the report of the inverter was written to `pdf`.
    void parameterStoreReportWritten(TInverter* inverter, const QString& pdf);
    // Parameter-Store: the drive of the inverter (named `name`) did not
    // answer; it gets no report.
    void parameterStoreReadFailed(TInverter* inverter, const QString& name);
    // Parameter-Store: the project copy was saved; the run has succeeded
    // (ParameterStoreResult holds the reports).
    void parameterStoreSaved(const QString& projectCopy);
    // Parameter-Store: the run is over (after parameterStoreSaved when it
    // succeeded), with the message of the step that failed.
    void parameterStoreEnded(bool ok, const QString& failText);

protected:
    bool event(QEvent* e) override;

private:
    // Saves the settings that are kept by id (not in the service instance).
    void SaveSettings();
    // Ends the batch script and frees the state and procedure managers.
    void FreeOperation();
    // The user configuration file and the developer's check switches
    // (LoadSettings; QvSessionOptions.cpp).
    void LoadStartupConfig();
    // The core follows the store's options from now on (the unit texts, the
    // data server's quality switches, the interpreter trace) and takes their
    // current values; from then on a change of the serial-logging option
    // switches the serial log, of "Create log file" starts or stops the log
    // file, of the default port moves the off-line inverters on the default
    // port, of the default filter gives every inverter the new filter (a
    // deferred call), of a check switch reaches the definition loader.
    void FollowOptions();
    // The language file of this run, chosen from the stored one (which it
    // then replaces) by its check line: see ChooseStartupLanguageFile. The
    // caller loads it when the choice says so.
    TLngStartupChoice ChooseLanguage();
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
    // The name of the project copy: after the one report, else after the
    // number of reports; empty without a folder.
    static QString PStoreCopyPath(const TPStoreResult& run);
    // The definition loaders follow the validation-ignore switch.
    void FollowIdfCheck();
    // The open project goes: what the session kept of it (the active
    // inverter, the state manager's timing) is forgotten.
    void ForgetProjectState();
    // The open project follows the inverter's edits: a change of the
    // templates it keeps or an edit of a parameter's saved data modifies it.
    void FollowProjectEdits(TInverter* inverter);
    // The parameters' unit switch takes the store's option.
    void FollowUnitOption();
    // Off-line inverters on the default port take the new default port.
    void FollowDefaultPort();
    bool CheckSwitchOn(TOptionKey setting) const;
    void SetCheckSwitch(TOptionKey setting, bool on);
    void ProjectEdited();
    void SetModified(bool modified);
    void FreeInverters(const QList<TInverter*>& inverters);
    // The Parameter-Store's steps the procedure manager asks of the
    // operation context's owner.
    void PStorePrepare();
    bool PStoreReport(TInverter* inverter);
    bool PStoreSaveProject();
    void PStoreReadFailed(TInverter* inverter);

    // A forwarding buffer's failure goes to the station it works for.
    void ShowStationMessage(TInverter* inverter, const QString& text, int kind, int extra) override;

    // The program's and the data folders change together with the ones
    // definition files are searched in.
    void SetDataFolders(const TDataFolders& folders);

    TMainServices& m_services;
    TCommandLine m_commandLine;
    bool m_windowShown = false;
    int m_exitCode = 0;
    QString m_privMode;
    TInverterHost* m_inverterHost = nullptr;
    QMetaObject::Connection m_optionsFollowed;
    TClock& m_clock;
    TScriptMonitor m_scriptMonitor;
    // What a project the session loads asks of it.
    std::unique_ptr<TProjectOwner> m_projectOwner;
    QString m_saveCommandCaption;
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
    std::unique_ptr<TQVProject> m_project;
    TRecentFiles m_recentFiles;
    TDataFolders m_dataFolders;
    // Searches the data folders unless a folder is set (SetDataFolders keeps
    // them alike).
    TIdfFolders m_idfFolders;
    // The data server, its items and the wizard bridge: they go after the
    // operation parts and before the project's inverters.
    std::unique_ptr<TSessionDataServer> m_dataServer;
    std::unique_ptr<TStatesMngr> m_states;
    std::unique_ptr<TSMngr> m_procedures;
    std::unique_ptr<TTripHistory> m_tripHistory;
    std::unique_ptr<TParamMonitor> m_paramMonitor;
    QStringList m_paramMonitorWork; // the monitor's working copy of ParamMonitorLayouts
    // The older drives' auto-tuning procedure and the drive it works on.
    std::unique_ptr<TAT41InverterDrive> m_at41Drive;
    std::unique_ptr<TWizAT_KT41Steps> m_at41Steps;
    qint32 m_updateCheckCountdown = 0; // ms until the update check
    std::unique_ptr<TScanables> m_scanables;
    std::unique_ptr<TUsbDetection> m_usbDetection;
    std::function<std::unique_ptr<TUsbDeviceSource>()> m_usbSource;
    bool m_started = false;
    bool m_closed = false;
    bool m_housekeepingPaused = false; // PauseHousekeeping
    bool m_housekeepingIdle = false;   // stopped by WakeTicks for want of work
    std::vector<std::pair<QPointer<QObject>, std::function<bool()>>> m_housekeepingNeeds;
    bool m_ticksOn = false; // RunTicks: the timers run (else whoever drives the session ticks)
    bool m_opcEnable = true;
    bool m_serialLogging = false;
    bool m_offLineCancelled = false;
    bool m_scriptExiting = false;
    bool m_languageCheckFailed = false;
    QString m_languageCode;
    TUserConfig m_userConfig;
    QString m_paramFilterDir;
    QString m_personalFolder;
    QString m_dctrlUserName;
    QString m_dctrlPasswordStored;
    QString m_stationName;
    QString m_lastTickFailure;
    std::unique_ptr<TMainInstance> m_instanceGuard;
    // What the off-line waits ask of this session; made with the first wait
    // and kept while any wait is there.
    std::unique_ptr<TOffLineWaitOwner> m_offLineOwner;
    std::vector<std::unique_ptr<TOffLineWait>> m_offLineWaits;
    TOffLineControls* m_offLineControls = nullptr;
    QList<const TInverter*> m_removing; // inverters whose removal waits for off-line
    QTimer* m_fastTimer = nullptr;
    QTimer* m_housekeeping = nullptr;
    // Goes before the drivers that forward through it (see the destructor).
    std::unique_ptr<TDistantControl> m_distant;
    void CreateForwarders();
    // What the operation tools ask of the session; handed to the operation
    // context while the session's operation parts exist.
    std::unique_ptr<TOperationOwner> m_operationOwner;
    TInverter* m_activeInverter = nullptr;
    bool m_selectionByView = false;
    bool m_passwordPromptCancelled = false; // the last password dialog ended by Cancel
    TPStoreOptions m_pstoreOptions; // of the run being started
    TPStoreResult m_pstoreResult;
    friend class TSessionOperationOwner;
    // The script run and its add-inverter list go first, while what they
    // ask of the session is there.
    std::unique_ptr<TScriptRun> m_scriptRun;
};
