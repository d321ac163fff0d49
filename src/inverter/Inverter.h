#pragma once

// One drive of the project: its model class, its definition, its parameters
// and pseudo parameters, its views, its binding to a communication driver and
// its communication state. What happens to it (values, on-line mode, run
// state, communication errors, requests to the windows that show it) is
// announced by its notifier (TInverterNotifier); what it needs of the
// program around it (settings, project, drivers, procedures) it asks its
// context (TInverterContext), handed in by its maker.

#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "comm/CommInverter.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/InverterAltClients.h"
#include "inverter/InverterCommErrors.h"
#include "inverter/InverterContext.h"
#include "inverter/InverterHost.h"
#include "inverter/InverterReader.h"
#include "drivemodel/IdfLoadTarget.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/OnLineMode.h"
#include "drivemodel/InverterNotifier.h"
#include "common/InverterValue.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/InverterStopRun.h"
#include "common/ValString.h"
#include "inverter/InverterWriter.h"
#include "common/MainServices.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

class TCommManager;
class TIniLikeFileEngine;
class TInvCommDriver;
class TInvParam;
class TInverter;
class TProductionLine;
class TTViewNodeHandler;
class TTemplate;
class TVisualGroup;

// Kinds of communication drivers an inverter can be bound to.
inline constexpr int DriverKindNone = 0;
inline constexpr int DriverKindSerial = 3;
inline constexpr int DriverKindUsb = 4;

// Age below which a value read from the drive counts as current.
inline constexpr qint64 ParamFreshnessMs = 3000;

// Size of the forwarding buffer of distant control.
inline constexpr int ForwardBuffSize = 1280;

// A parameter filter: the active one of an inverter, or the header of a
// filter file offered in the filter menus.
struct TPFilterData {
    QString Name;       // display name
    QString FilterFile; // file name, without folder
    QString OrgFile;    // saved with the project as "ParamFilerOrgFile"
    quint8 InvClass = 0;
    quint8 AnyClass = 0;  // fits every class that accepts any-class filters
    quint8 Modified = 0;  // the groups were changed by hand since loaded or stored
    QString GroupNames;   // the group captions read, joined by ", "
    quint8 HideAllParams = 0;
    quint8 HideEmptyGroups = 0;
    // Restrictions the filter file sets.
    quint8 DisableEditing = 0;
    quint8 DisableFilterEditing = 0;
    quint8 DisableReading = 0;
    quint8 DisableRemoteControl = 0;
};

// One slot of the trip history: the roles in the order of the history view.
enum Enum_TripRole : quint8 {
    etrTime = 0,
    etrTripTime,
    etrExtra1,
    etrExtra2,
    etrExtra3,
    etrCause,
    etrInfo,
    etrExtra4,
    etrExtra5,
    etrExtra6,
    etrExtra7,
    etrFreq,
    etrCurrent,
    etrDCBusVoltage,
};
inline constexpr int TripSlotCount = 11;
inline constexpr int TripRoleCount = 14;
using TTripSlot = std::array<TInvParam*, TripRoleCount>;

// The parameters bound to named roles after a load; nullptr where the
// definition lacks the parameter.
struct TInverterRoles {
    TInvParam* InvStatus1 = nullptr;
    TInvParam* CheckType = nullptr;
    TInvParam* Label = nullptr;
    TInvParam* DefVersion = nullptr;
    TInvParam* OperatingMode = nullptr;
    std::array<TInvParam*, 3> Options{};
    TInvParam* ModeIdent = nullptr;
    TInvParam* ModeSetting = nullptr;
    TInvParam* B171 = nullptr;
    TInvParam* TripCounter = nullptr;
    TInvParam* TripPointer = nullptr;
    TInvParam* Protect = nullptr;
    TInvParam* Password = nullptr;
    TInvParam* MotorSet = nullptr;
    TInvParam* Appg = nullptr;
    TInvParam* PidEnable = nullptr;
    std::array<TInvParam*, 3> TerminalFunctions{}; // C003, C004, C021
    TInvParam* C013 = nullptr;
    TInvParam* C014 = nullptr;
    TInvParam* C031 = nullptr;
    TInvParam* A017 = nullptr;
    TInvParam* C198 = nullptr;
    TInvParam* DC50 = nullptr;
    TInvParam* DC21 = nullptr;
    std::array<TInvParam*, 3> Monitors{};
    TInvParam* OutputFreq = nullptr;
    TInvParam* RunDirection = nullptr;
    TInvParam* InputTerminals = nullptr;
    TInvParam* OutputTerminals = nullptr;
    TInvParam* D062 = nullptr;
    TInvParam* D063 = nullptr;
    TInvParam* D118 = nullptr;
    TInvParam* FreqSource = nullptr;
    TInvParam* RunSource = nullptr;
    TInvParam* RunSource2 = nullptr;
    TInvParam* B012 = nullptr;
    TInvParam* B031 = nullptr;
    TInvParam* ModbusTripReset = nullptr;
    TInvParam* VexoProxy = nullptr;
    TInvParam* VersionIdC900 = nullptr;
    TInvParam* VersionIdC903 = nullptr;
    TInvParam* H001 = nullptr;
    std::array<TInvParam*, 5> A020{};
    TInvParam* B084 = nullptr;
    TInvParam* B180 = nullptr;
    TInvParam* DriveModbusAdr = nullptr; // CF-02 or C072
};

class TInverter : public TIdfLoadTarget, public TParamBatches, public TCommInverter {
public:
    // A new inverter named `name`. An auxiliary inverter (detection probe,
    // forwarding buffer) has no control bar and monitor line and is not saved.
    // `context` (the maker's) answers what the inverter asks of the program;
    // it outlives the inverter. `host` is the program part that shows it
    // (nullptr: none, while there is no window).
    TInverter(const QString& name, bool auxiliary, TProductionLine* line, TInverterContext& context,
              TClock& clock = TClock::System(), TInverterHost* host = nullptr);
    ~TInverter() override;
    TInverter(const TInverter&) = delete;
    TInverter& operator=(const TInverter&) = delete;

    // --- Identity
    QString UniqueName; // name at construction + "_" + eight hexadecimal digits
    static constexpr qint32 FirstInvNo = 100001;
    qint32 InvNo = 0;   // running number, first FirstInvNo
    bool IsForwarder = false;
    TProductionLine* ProductionLine = nullptr;
    QDateTime LastUseTime;
    QString RemoteNodeName;
    QString RemoteNodeNameOld;
    // Stored parameter rows of the project file that no parameter of the
    // definition took (a file written with an older or newer definition of
    // the model): the lines as read, each row from its header on, written
    // back unchanged after the master view's rows.
    QStringList UnboundProjectRows;

    // --- Built-in parameters (owned by the inverter, outside Params)
    TInvParam* NameParam = nullptr;
    TInvParam* ClassParam = nullptr;
    TInvParam* RegionParam = nullptr;
    TInvParam* ComPortParam = nullptr;
    TInvParam* ModbusAdrParam = nullptr;

    // --- Views (the load target's OwnedParams and Params hold every
    // parameter of the definition and the pseudo ones)
    std::vector<std::unique_ptr<TVisualGroup>> Groups; // master view first
    TVisualGroup* MasterGroup = nullptr;
    std::unique_ptr<TVisualGroup> PropertyGroup;
    std::unique_ptr<TVisualGroup> MonitorLineGroup; // nullptr for auxiliary inverters
    QList<TTemplate*> Templates;
    TPFilterData ParamFilter;
    QString ControlBarName; // empty for auxiliary inverters

    // --- Communication state
    // The on-line mode in effect, the requested one, and the one in effect
    // before Direct mode was requested (a write in Direct mode returns to it).
    quint8 OnLineModeValue() const { return m_onLineMode; }
    quint8 ReqOnLineMode() const { return m_reqOnLineMode; }
    quint8 PrevOnLineMode() const { return m_prevOnLineMode; }
    // The one writer of the on-line mode: sets the requested mode and the
    // mode in effect; the notifier announces OnLineModeChanged when either
    // changed.
    void SetOnLineMode(quint8 requested, quint8 actual);
    // Asks for a mode, keeping the one in effect.
    void RequestOnLineMode(quint8 requested) { SetOnLineMode(requested, m_onLineMode); }
    // Asks for Direct mode, remembering the mode in effect.
    void RequestDirectMode();
    quint8 OnLineStep = 0;
    int DriverKind = DriverKindNone; // the bound driver
    int DriverPort = 0;
    // The last failure and what a failure does to the inverter.
    TInverterCommErrors& CommErrors() { return m_commErrors; }
    const TInverterCommErrors& CommErrors() const { return m_commErrors; }
    // A run of work that holds the control bar's commands besides the
    // batches (announced: WorkChanged).
    bool IsBusy() const { return m_busy; }
    void SetBusy(bool busy);
    std::vector<std::unique_ptr<TParamCollection>> Recepts;

    // --- Bound by the load
    TInverterRoles Roles;
    std::array<TTripSlot, TripSlotCount> TripHistory{};
    QList<TInvParam*> VariationParams;
    QList<TInvParam*> RunStatusParams;
    QList<TInvParam*> AppgParams;
    bool StoFunctionAssigned = false;
    bool HasProtect = false;
    qint32 NextWriteOrder = 0;
    TRunState LastRunState = TRunState::Unknown;
    bool TreeTextSet = false; // the tree node shows the display name
    // The project tree's marks: select the node as soon as the tree makes
    // it (an inverter the user just added); rebuild the node's text (the
    // name changed).
    bool SelectNodeOnCreate = false;
    bool NodeRelabel = false;

    std::unique_ptr<TTViewNodeHandler> TreeNode;
    std::unique_ptr<TTViewNodeHandler> SubTreeNode;

    // --- Script runs
    std::vector<std::unique_ptr<TInterpreter>> Interpreters;
    int InterpreterLevel = 0;

    TClock& Clock() const { return m_clock; }
    // Where the inverter announces what happens to it; lives as long as the
    // inverter.
    TInverterNotifier* Notifier() const override { return m_notifier.get(); }

    // --- Class and region
    void SetInvClass(Enum_InvClass invClass) override;
    void SetRegion(Enum_InvRegion region, TExecFlow* flow) override;
    void SetInvClassByName(const QString& name);

    // --- Loading a definition
    // Reads the definition file into this freshly created inverter and binds
    // its special parameters; false when the file was not read.
    bool LoadIdf(const QString& fileName);
    // The fix-ups of a load.
    void BindRoles();
    // Repeat-write triggers, the script dependency analysis and alias links.
    void LinkParams();
    void AssignWriteOrder();
    void BuildCodeTableMenus();
    void BuildOpCodeMenu();
    // Before a write: each low/high limit pair is written in the order its
    // new values need.
    void OrderLimitPairs();

    // --- Change and read handlers
    void OnBuiltInParamChanged(TInvParam* param, TExecFlow* flow);

    // --- Freshness and run state
    bool IsParamFresh(TInvParam* param, bool defaultValue) const;
    bool IsParamToEvalInvTripFresh(bool& trip, bool trace) const;
    TRunState GetRunState() const override;
    TRunState GetRunStateOrLast();
    // Decides whether the parameter may be written while the drive is in the
    // run state; answers true when the write is blocked and stores the class
    // (1..4) in the parameter's RunWriteability.
    bool RunWriteClass(TInvParam* param, TRunState runState, qint32 b031) const;

    // --- Connection
    int GetComPortNumber() const;
    bool IsOnRemoteNode() const;
    bool UsesDistantControl() const;
    bool HasReceptOfKinds(const QList<Enum_ReceptKind>& kinds) const;

    // --- Names
    void UpdateRenamedFlag();
    QString GetDisplayName() const;
    QString GetLabelWithName(bool parentheses) const;
    QString GetConnectionText() const;
    QString GetCaption() const;
    QString GetDescriptiveName() const;
    void UpdateTreeCaption() override { RefreshTreeCaption(); }

    // --- Windows
    // The program part that shows the inverter (or works for it), handed in
    // by its maker; nullptr: none. The collection changes it when the window
    // that shows its inverters comes or goes.
    TInverterHost* Host() const { return m_host; }
    void SetHost(TInverterHost* host) { m_host = host; }
    void RefreshTreeNodes();
    // A parameter's auto-tuning entry: the host opens the assistant of the
    // classes that have one.
    void OpenAutotuningAssistant();
    void RemoveVisualGroup(TVisualGroup* view);
    // Writes the inverter's part of a project file.
    // Writes one template's section of the inverter file (the template layer's
    // writer, handed in by the project that saves).
    using TTemplateSectionWriter = void (*)(TTemplate*, TIniLikeFileEngine&);
    void WriteProjectSection(TIniLikeFileEngine& engine, TTemplateSectionWriter writeTemplate);

    // Takes over a pseudo parameter: it joins OwnedParams and Params.
    TInvParam* AddOwnedParam(std::unique_ptr<TInvParam> param);

    // --- TParamOwner and TScriptHost
    // Its parameters queue their reads and writes in its own batches.
    TParamBatches& Batches() override { return *this; }
    bool RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) override;
    QString Name() const override;
    int OnLineMode() const override { return m_onLineMode; }
    bool HasControlBar() const { return !Auxiliary; }
    // The station the drive is attached to when that is another one.
    QString DistantStationName() const override;
    // The motor set the drive uses (1..5); false when it cannot be told.
    bool GetActiveMotorSet(int& set, bool& known) const override;
    // The expression monitor its scripts trace to (its owner's; none by
    // default). Set before the definition file is loaded to trace the load.
    TScriptMonitor* ScriptMonitor() const override { return m_scriptMonitor; }
    void SetScriptMonitor(TScriptMonitor* monitor) { m_scriptMonitor = monitor; }
    // Its context's developer mode.
    bool DeveloperMode() const override;
    // Its context's services.
    TMainServices& Services() const override;
    // What the inverter asks of the program around it: the context its
    // maker handed in.
    TInverterContext& Context() const { return m_context; }
    // The switches its parameters follow: those given to UseParamSwitches,
    // else its context's.
    const TParamSwitches& Switches() const override;
    // A hidden inverter made without the program's context (a template's
    // conversion inverter) follows the switches of the window showing it;
    // they outlive the inverter. nullptr: the context's again.
    void UseParamSwitches(const TParamSwitches* switches) { m_switches = switches; }

    // What queued calls watch while they wait for this inverter.
    TCallGuard CallGuard() const { return TCallGuard(m_guardToken); }

    // --- Request batches, read all, communication errors (batch)
    // The driver the inverter is bound to (shared, counted by the driver
    // collection); nullptr while unbound. The binding code sets it.
    TInvCommDriver* BoundCommDriver = nullptr;

    // What the batch code keeps per inverter.
    struct TBatchState {
        bool CheckQueued = false;    // a completion check waits in the deferred-call queue
        bool CommFailureQueued = false; // the driver's failure waits: no batch completes meanwhile
        bool InDispatch = false;     // a dispatch further up the call chain re-checks
        bool CommPrepared = false;   // a communication-preparation batch finished
        bool PasswordNeeded = false; // IDENT_Protect asks for a password not yet given
        bool FreqSetPending = false; // re-read the multi-speed frequencies after a set point
    };
    TBatchState Batch;
    // Batches dispatched but still held by a queued continuation (KeepAlive).
    std::vector<std::unique_ptr<TParamCollection>> KeptRecepts;

    // What the drive model asks of the program parts above it, one callback
    // each with one owner who sets it and resets it: an empty member means
    // the part does not exist and nothing happens. Windows follow an
    // inverter through its notifier instead (batches dispatched, values
    // read, tree selection, messages for a distant station).
    quint64 DriverStamp() const override;
    bool PasswordNeeded() const override { return Batch.PasswordNeeded; }
    void PasswordAccepted() override { Batch.PasswordNeeded = false; }
    void NoteA020Write(qint32 value) override;

    // A new batch appended to Recepts (owned by the inverter), kind 0.
    TParamCollection* NewRecept(bool isWrite);
    // A batch of a kind: a write batch for the kinds that write.
    TParamCollection* NewRecept(Enum_ReceptKind kind) override;
    Enum_ReceptKind ReceptKindOf(const TParamCollection* recept) const override;
    TParamCollection* CreateRecept(Enum_ReceptKind kind, const QList<TInvParam*>& params);
    TParamCollection* CreateReceptOf(Enum_ReceptKind kind, std::initializer_list<TInvParam*> params);
    // Adds a parameter; `auxiliary` non-zero marks it as added only for
    // another parameter's read script.
    void AddParamToRecept(TParamCollection* recept, TInvParam* param, qint32 auxiliary) override;
    void AddRunStatusParamsToRecept(TParamCollection* recept);
    TParamCollection* FindReceptOfKind(Enum_ReceptKind kind) const;
    bool HasReceptOfKind(Enum_ReceptKind kind) const;
    // The completion check: dispatches every batch whose parameters are served.
    void CheckReceptsUpdated();
    void PostCheckReceptsUpdated() override;
    void QueueCheckReceptsUpdated() override;
    // Fails every queued batch (an empty one succeeds), newest first.
    void CancelAllRecepts(TExecFlow* flow);
    // Fails every queued batch (with writesOnly: every write batch) that
    // holds one of the parameters.
    void FailReceptsHolding(const QList<TInvParam*>& params, TExecFlow* flow,
                            bool writesOnly = false);
    // Frees a batch a continuation kept alive.
    void FreeKeptRecept(TParamCollection* recept);
    QString ReceptToText(const TParamCollection* recept, const TExecFlow* flow) const;

    // Reading all actual settings, identifying the connected drive, the
    // firmware versions and the reset to defaults.
    TInverterReader& Reader() const { return *m_reader; }
    void SetAllToDefault(TExecFlow* flow) override { Reader().SetAllToDefault(false, flow); }

    // Follow-ups of the write, store and run code (their bodies live with that code).
    // The parameters written but not yet stored in the drive's EEPROM: each
    // write the driver sends adds its parameter (once), a store or a write of
    // a parameter that stores by itself empties the list. Each change is
    // announced (UnstoredChanged).
    QList<TInvParam*> UnstoredParams() const { return m_unstored; }
    void ClearParamsWrittenSinceStore() override;
    void ActionProcessChanged(TInvParam* param) override;
    // --- end of request batches (batch)
    // --- Scheduling (the communication driver, the scheduler and the
    // driver-service link reach the inverter as a TCommInverter; the
    // definitions are in InverterComm.cpp)
    // The alternative clients: their registrations, turns and direct exchanges.
    TInverterAltClients& AltClients() const { return *m_altClients; }
    int GetModbusAddress() const;
    // The "Com port" setting as stored, 1 when absent or not valid (no default
    // port substituted, unlike GetComPortNumber).
    int GetComPortParam() const;


    // What the communication driver, the scheduler and the driver-service
    // link ask of the inverter (TCommInverter); the overrides are private.
    TCommInverter& Comm() { return *this; }

    // --- Developer diagnostics
    // Writes every parameter's script dependency lists to the session log.
    void LogScriptDependencies();
    // Runs every script of every parameter once with the critical check on;
    // the findings go to the expression monitor. The inverter's values are
    // undefined afterwards.
    void TestCriticalExpressions();

    // --- Writing user settings
    // Writing the user settings: the start, the write algorithm and the
    // write verification.
    TInverterWriter& Writer() const { return *m_writer; }
    // Clears every parameter's mark for writing.
    void ClearWriteMarks() override;
    // Adds every parameter marked for writing to the write batch with its
    // write action, without verification (the writer's, with `verify` false).
    void AddMarkedToWriteRecept(TParamCollection* recept) override;
    // Whether a queued write batch under verification holds the parameter.
    bool IsInQuietWriteRecept(const TInvParam* param) const override;
    // The on-line mode before the last change (on-line, else off-line) is
    // pressed again on the inverter's control bar.
    void ReapplyOnlineMode();

    // --- Stop, run and store
    TInverterStopRun& StopRun() const { return *m_stopRun; }
    // Copying the actual settings to the user settings, or importing a
    // parameter file: the scripts leave visible parameters and unit texts
    // alone, and no Direct-mode write is prepared.
    bool IsCopyingASToUS() const override { return m_stopRun->CopyingASToUS || Importing; }
    bool Importing = false;
    // --- end of stop, run and store

private:
    // --- TParamOwner questions only its parameters and views ask (through
    // the interface)
    bool IsVersionDisplayParam(const TInvParam* param) const override;
    bool IsConnectionParam(const TInvParam* param) const override;
    bool IsPIDEnabled() const override;
    QString KeyName() const override { return UniqueName; }
    void ClassifyForDirectEdit(const QList<TInvParam*>& shown) override;
    void UserValueEdited(TInvParam* param, int headerId) override;

    // --- TCommInverter (reached through Comm() or the interface)
    // Each write the driver sends adds its parameter to UnstoredParams.
    void NoteParamWritten(TInvParam* param) override;
    // The run state was checked for a write on the older families: the write
    // itself (register or display write) is chosen now.
    void VerificationFinished(TInvParam* param) override;
    TParamCollection& CommParams() override { return Params; }
    Enum_InvClass CommClass() const override { return InvClass(); }
    bool CommIsAuxiliary() const override { return Auxiliary; }
    bool ViaDistantControl() const override { return UsesDistantControl(); }
    bool CommIsForwarder() const override { return IsForwarder; }
    QString CommRemoteNode() const override { return RemoteNodeName; }
    int CommPortValue() const override;
    Enum_CommRunState CommRunState() const override;
    bool HasRunStatusParams() const override { return !RunStatusParams.isEmpty(); }
    void QueueRunStatusRead() override;
    int ModbusAddress() const override { return GetModbusAddress(); }
    void SetModbusAddress(int address) override;
    TCallGuard CommCallGuard() const override { return CallGuard(); }
    TInvParam* DriveModbusAdrParam() const override { return Roles.DriveModbusAdr; }
    TInvParam* AppgParam() const override { return Roles.Appg; }
    TInvParam* VexoProxyParam() const override { return Roles.VexoProxy; }
    TInvParam* InvStatus1Param() const override { return Roles.InvStatus1; }
    bool IsVersionIdParam(const TInvParam* param) const override;
    quint16 KeyCodeOf(const TInvParam* param) const override;
    void CommFailed(quint8 detail, qint32 code, qint32 subCode) override;
    void CommFailureQueued(bool queued) override;
    void CommWritesFailed(const QList<TInvParam*>& params) override;
    TInvCommDriver* CommDriver() const override { return BoundCommDriver; }
    int CommErrorCount() const override { return m_commErrors.Info.Count; }
    QString CommConnectionText() const override { return GetConnectionText(); }
    void CommCheckReceptsUpdated() override;
    bool NextAltCommData() override;
    bool HasAltClients() const override { return !m_altClients->Clients.empty(); }
    TAltCommClient* CurrentAltClient() const override;
    void AltCommDone(TAltCommClient* client) override;
    bool IsDirectWriteViaSeqActive() const override { return m_altClients->DirectWviaSState != 0; }
    void DirectWriteViaSeqReplied() override { m_altClients->DirectWriteViaSeqAlmostDone(); }
    TInvParam* IdentityParam() const override { return Roles.CheckType; }
    bool CommPrepared() const override { return Batch.CommPrepared; }
    bool HasCommPrepareRecept() const override;
    void QueueIdentityRead() override;
    bool CommTypeMatches() const override;
    void RequestOffLine() override { RequestOnLineMode(eolmOffLine); }
    void CommClearAllRequests(qint32 flowReason) override;
    void CommReportError(qint32 flowReason, quint8 detail) override;
    qint32 CommInvNo() const override { return InvNo; }
    QString CommDisplayName() const override { return GetDisplayName(); }
    bool IsUserOrForwarder() const override { return !Auxiliary || IsForwarder; }
    void SetLastCommError(const QString& text) override { m_commErrors.LastError = text; }

    TInvParam* MakeBuiltIn(const QString& ident, const QString& caption, quint8 access,
                           quint8 displayKind, const AR_ValStringArray& menu);
    void CreateBuiltInCommandParams();
    void CreateModbusPseudoParams();
    void CreateModbusAdrParam();
    // Class 31: the network addresses of the fieldbus cards, each made of a
    // run of the drive's "oL-" registers.
    void CreateIpPseudoParams();
    friend class TWriteAlgorithm;
    friend class TInverterWriter;
    friend class TInverterCommErrors;
    friend class TInverterAltClients;
    friend class TInverterStopRun;
    friend class TInverterReader;

    // Used only by the inverter and its job objects.
    // A communication failure took the inverter off-line and it has not
    // been on-line (or in Direct mode) since: its tool windows (the
    // alternative clients with a window) get turns but send nothing.
    bool ToolClientsHeld() const { return m_toolClientsHeld; }
    QString DriverSimulationFile;
    bool RenamedByUser = false;
    void BindTripHistory();
    void FillMonitorView();
    void BuildTempAlteredList();
    void ApplyRunWriteTable();
    void OnTerminalFunctionRead(TInvParam* param, TExecFlow* flow);
    bool IsInputStatusFresh() const;
    // The tree node (when there is one) shows the display name.
    void RefreshTreeCaption();
    // Acts on a finished batch; a nil flow means success.
    void DispatchFinishedRecept(TParamCollection* recept, TExecFlow* flow);
    // Queues the batch's callbacks.
    void RunReceptCallbacks(TParamCollection* recept, bool ok);

    TClock& m_clock;
    TScriptMonitor* m_scriptMonitor = nullptr;
    TInverterContext& m_context;
    const TParamSwitches* m_switches = nullptr;
    TInverterHost* m_host = nullptr;
    // Made first: the parameters made in the constructor announce changes.
    std::unique_ptr<TInverterNotifier> m_notifier;
    quint8 m_onLineMode = eolmOffLine;
    bool m_toolClientsHeld = false;
    quint8 m_reqOnLineMode = eolmOffLine;
    quint8 m_prevOnLineMode = eolmOffLine;
    bool m_busy = false;
    QList<TInvParam*> m_unstored; // UnstoredParams
    TOwnedParams m_builtIns;
    std::shared_ptr<int> m_guardToken;
    TInverterCommErrors m_commErrors{*this};
    std::unique_ptr<TInverterAltClients> m_altClients = std::make_unique<TInverterAltClients>(*this);
    std::unique_ptr<TInverterWriter> m_writer = std::make_unique<TInverterWriter>(*this);
    std::unique_ptr<TInverterStopRun> m_stopRun = std::make_unique<TInverterStopRun>(*this);
    std::unique_ptr<TInverterReader> m_reader = std::make_unique<TInverterReader>(*this);
};

// --- Communication errors of an inverter (batch)
// Record a failed exchange on the inverter (ignored while closing or for an
// inverter no longer in the collection) and take it off-line: later from the
// deferred-call queue, or at once with the flow.
void PostInvCommError(TInverter* inverter, quint8 detail, qint32 code, qint32 subCode);
void ReportInvCommError(TExecFlow* flow, TInverter* inverter, quint8 detail, qint32 code,
                        qint32 subCode);
