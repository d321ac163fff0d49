#pragma once

// One drive parameter of one inverter: its definition from the inverter
// definition file and its runtime values, with the setters that carry an
// execution flow and run the parameter's scripts, the communication actions
// that wait for the driver, the range checks and the texts of the view columns.

#include "common/ExecFlow.h"
#include "drivemodel/CommActions.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvversionCase.h"
#include "common/InverterValue.h"
#include "drivemodel/ReceptKind.h"
#include "common/ValString.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QMutex;
class TClock;
class TMainServices;
class TInvParam;
class TParamCollection;
class TParamOwner;
struct TParamSwitches;
class TWizardOPCInterface;

// Command kinds of RInvParamDescriptor::CommandKind.
inline constexpr qint32 CommandKindRun1 = 1;
inline constexpr qint32 CommandKindRun2 = 2;
inline constexpr qint32 CommandKindStop = 4;

// The static definition of a parameter. A cleared descriptor has every field
// zero or empty except the defaults given here. The parameters of inverters
// loaded from the same definition share one descriptor (see TInvParam::Desc).
struct RInvParamDescriptor {
    QString Ident;            // parameter code (A001, b031, IDENT_Label)
    // Read by every reset to the defaults and every user-setting edit: kept
    // together (see TInvParam).
    QString Unit;
    QString ChangeUS;         // script text, run after a user-setting edit
    quint8 AccessType = eatReadWrite;   // Enum_AccessType
    bool InverterProperty = false;
    bool Visible = true;
    bool IsVariation = false;
    qint32 IdfAddress = -1;   // register address; -1 none
    RInverterValue IdfRangeLow;
    RInverterValue IdfRangeHigh;
    RInverterValue IdfDefault;
    AR_ValStringArray ValueStrings;
    AR_ValStringArray ValueStringsAlt1;

    QString Name;             // short name
    QString Description;      // long text
    QString KpxFunction;      // KPX function code; "2..." second motor, "2mon" needs motor 2 active
    QString KpxDescriptor;    // KPX display descriptor
    QString KpxDescriptorPid; // KPX descriptor while PID is enabled
    bool HasKpx = false;      // KpxFunction and KpxDescriptor both given
    qint32 ModbusCoil = -1;   // coil number; -1: no coil
    bool IsWriteOnly = false; // the drive cannot report the value
    bool StoresOnWrite = false;
    qint32 CommandKind = 0;   // 1, 2 run; 4 stop; other non-zero plain commands; 0 none
    qint32 Size = 0;          // register size in bytes
    bool SignedInt = false;
    qint32 DecimalPlaces = 0;
    qint32 DisplayedDecimalPlaces = -1; // -1: as DecimalPlaces
    qint32 SecondAddress = -1;
    qint32 SecondDecimalPlaces = 0;
    qint32 SecondSize = 0;
    qint32 KmxAddress = -1;
    RInverterValue RangeAddOnValue; // one value accepted outside the limits
    QStringList RepeatWriteTrigger;
    bool IsStoreCommand = false;
    bool ReadWithoutAddress = false;
    bool ReadViaDisplay = false;
    QString ReadAS, WriteAS, ChangeAS, WriteUS; // script texts (ChangeUS above)
    bool Rte = false;           // writeable while the drive runs
    bool IoArea = true;
    bool ActionProcess = false;
    QString Function;
    quint8 DisplayKind = edkSimpleValue; // Enum_DisplayKind
    quint8 EditorKind = 0;      // 2: the editor offers the autotuning assistant
    qint32 WriteDelayMs = 0;
    qint32 WaitRxMs = 0;
    QString WriteableViaParam;
    // A network-address pseudo-parameter: the number of the first of the
    // drive's registers ("oL-" and two digits) its parts are kept in; -1 none.
    qint32 PartBase = -1;
    // Version rules, applied once the drive's software version is known: the
    // high limit and the address that apply on listed versions, and the menu
    // values deactivated on listed versions.
    std::optional<TInvversionCase> RangeHighOnVersion;
    std::optional<TInvversionCase> AddressOnVersions;
    QList<TInvversionCase> ValueStringDeactivatedOnVersions;
};

// Resets a descriptor to the cleared state.
void InitParamDescriptor(RInvParamDescriptor& descriptor);

// One monitor sample.
struct TParamSample {
    qint32 Value = 0;
    qint32 Marker = 0;
};

// What the monitor's drawing thread needs of a parameter besides its
// samples, taken on the main thread: the range its trend is scaled over
// (0..65535 when the limits are not valid or low is not below high), the
// value allowed outside it, and whether the drive's password locks the
// inverter's parameters.
struct RTrendRange {
    qint32 Low = 0;
    qint32 High = 65535;
    bool AddOnValid = false;
    qint32 AddOn = 0;
    bool Locked = false;
    // The limits are the parameter's; without usable limits the trend is
    // scaled over the values sampled so far (Low..High are then unused).
    bool Limits = true;
    // Decimal places of the values, for the scale's texts.
    qint32 DecimalPlaces = 0;
    bool operator==(const RTrendRange&) const = default;
};

// A monitor sample buffer. The monitor reads it under its sample lock.
// A sample's Marker is its spacing: the redraws between the previous sample
// and this one.
struct TParamGraphData {
    QVector<TParamSample> Samples; // capacity grows by 50; Count are in use
    int Count = 0;
    qint32 Marker = 0;            // redraws since the last stored sample
    bool HasLastSample = false;
    qint64 LastSampleMs = 0;      // monotonic time of the last kept sample
    RTrendRange Range;            // as of the last sample or range refresh
    // The lowest and highest value sampled so far (Seen: any at all).
    bool Seen = false;
    qint32 SeenLow = 0;
    qint32 SeenHigh = 0;
};

// A parameter's links to other parameters of its inverter.
struct TParamLinks {
    // Parameters whose writes make this one be written again.
    QList<TInvParam*> RepeatWriteTriggers;
    // Script dependencies, filled by AnalyzeScriptDependencies.
    QList<TInvParam*> MySelfIncludedInToScripts;
    QList<TInvParam*> MySelfIncludedInToChangeUSScripts;
    QList<TInvParam*> MyScriptIncludesFollowingParameters;
    QList<TInvParam*> MyScriptChangesFollowingParameters;
    QList<TInvParam*> MyScriptAssignmentsDependOfFollowingParameters;
    QList<TInvParam*> MyScriptReadASAssignmentsDependOfFollowingParameters;
    QList<TInvParam*> MyRangeAssignedWithFollowingParams;
    QList<TInvParam*> MyUSAssignedWithFollowingParams;
};

class TInvParam {
public:
    using TNotify = std::function<void(TInvParam*, TExecFlow*)>;

    // An empty parameter of `inverter` (nullptr for template and dummy
    // parameters).
    explicit TInvParam(TParamOwner* inverter = nullptr);
    ~TInvParam();
    TInvParam(const TInvParam&) = delete;
    TInvParam& operator=(const TInvParam&) = delete;

    // An inverter makes its parameters by the thousand. They come from
    // blocks of their own size: the general allocator is slow for objects of
    // this size while many small strings are freed in between.
    static void* operator new(std::size_t size);
    static void operator delete(void* param, std::size_t size) noexcept;

    static std::unique_ptr<TInvParam> CreateForDescriptor(const RInvParamDescriptor& descriptor,
                                                          TParamOwner* inverter);

    // --- The definition
    // Parameters built from the same read of a definition file share their
    // descriptor; EditDesc gives this parameter a copy of its own first when
    // the descriptor is shared, so a change never reaches another parameter.
    const RInvParamDescriptor& Desc() const { return *m_desc; }
    RInvParamDescriptor& EditDesc();
    // Uses `descriptor` as this parameter's definition (shared, not copied).
    void ShareDesc(std::shared_ptr<RInvParamDescriptor> descriptor);
    // Gives this parameter a copy of `descriptor` as its definition.
    void SetDesc(const RInvParamDescriptor& descriptor);
    // Runtime values, OPC data, magnification and identifier code from the
    // descriptor.
    void InitRuntime();
    void ResetRuntimeValues();

    // --- Reading values
    RInverterValue GetAS() const;        // active slot
    RInverterValue GetPrimaryAS() const; // slot 0
    qint32 GetASIntDef(qint32 defaultValue) const;
    QString GetASString() const;         // text of slot 0
    bool ASDiffersFromUS() const;
    bool USDiffersFromDef() const;
    bool ActiveUSDiffersFromDef() const;
    bool HasWriteableUS() const;
    bool IsWriteableAccess() const;
    bool CanEditUS() const;
    bool IsRegularParam() const;
    bool IsRegularParamForRead() const;

    // --- Setting values
    void SetAS(qint32 value, bool valid, TExecFlow* flow);
    void SetASByUser(qint32 value, TExecFlow* flow);
    void SetPrimaryAS(qint32 value);
    void SetPrimaryASString(const QString& text);
    void SetASString(const QString& text);
    void InvalidateAS();
    void ResetReadAS();
    void MarkEvaluated();
    // Sets the value of a column. With `rangeRefused` given (a value the
    // user typed), a user setting out of range in Direct mode is refused
    // instead: the refusal is reported on the status line and
    // *rangeRefused answers true.
    void SetColumnValue(int column, qint32 value, TExecFlow* flow, bool recalc,
                        const QString& text, bool valid, bool* rangeRefused = nullptr);
    void SetEEForWrite(qint32 value);
    void SetEELastRead(qint32 value, bool valid, bool noSchedule, int finishedAction);
    // A value read from the drive as the parameter keeps it: a signed 1- or
    // 2-byte value is sign-extended from its 16 bits.
    qint32 ReadValueOf(qint32 raw) const;
    bool WriteFromOPC(const QVariant& value);

    // --- Recalculation through the parameter's scripts
    void RecalcReadAS(TExecFlow* flow);
    void RecalcWriteAS(TExecFlow* flow);
    void RecalcChangeAS(TExecFlow* flow);
    void RecalcChangeUS(TExecFlow* flow);
    void RecalcWriteUS(TExecFlow* flow);
    void AnalyzeScriptDependencies(TExecFlow* flow);

    // Appends a monitor sample to buffer 0 (monitor window) or 1 (monitor
    // line), and takes the trend range with it.
    void AddSample(qint32 value, int buffer);
    // The range the monitor scales this parameter's trend over (main thread).
    RTrendRange TrendRange() const;

    // --- Communication
    bool SetSuitableCommActionForReading();
    void SetSuitableCommActionForWriting();
    void ChooseWriteAction();
    void QueueRead(TParamCollection* batch, qint32 value);
    void CommActionFinished(int action);
    qint32 SecondAddressValue() const;
    bool IsUpdatedSince(TParamCollection* batch, quint64 stamp);

    // --- Ranges and menus
    // Range check of `value` (or, without one, of the column's own value).
    // reason: 0 in range, 1 within the b012 tolerance, 2 below low, 3 above high.
    bool IsInRange(int column, std::optional<qint32> value, int& reason) const;
    bool IsValueDeactivated(qint32 value) const;
    // Clears the deactivated marks of both menus; marks the entries of
    // `value` in both menus deactivated.
    void ActivateAllMenuValues();
    void DeactivateMenuValue(qint32 value);
    bool IsChainedMember(qint32 value, qint32 start) const;
    QString OutOfRangeHint() const;

    // --- Texts
    // plain: numbers only (no units, no "hex", bit kinds in decimal); column
    // picks the unit; menu nullptr: the menu in force.
    QString ValueToText(bool plain, const RInverterValue& cell, int column,
                        const AR_ValStringArray* menu = nullptr) const;
    QString FormatScaledValue(qint32 value, bool plain, int column) const;
    QString FormatMenuValue(qint32 value, bool plain, int column,
                            const AR_ValStringArray& menu) const;
    QString FormatRangeBound(const RInverterValue& bound) const;
    QString GetColumnText(int column) const;
    QString GetASText() const;
    QString ValueAsText(qint32 value) const;
    QString GetSlot1Text() const;
    QString GetValueText() const;
    QString GetShortASText() const;

    // --- Other
    // Writes the keys of a template section through `writeKey` (key, value):
    // "Identifier", and in full mode the definition and the user setting.
    using TKeyWriter = std::function<void(const QString& key, const QString& value)>;
    void WriteTemplateKeys(const TKeyWriter& writeKey, bool full) const;
    // The quality a data-server client is told: good with a value; without
    // one bad or uncertain as the server's options say (bad when neither).
    int OPCQuality(bool badWithoutValue, bool uncertainWithoutValue) const;
    // Moves the change counter; the owner's notifier announces the change
    // (once per event-loop turn).
    void BumpChangeCount();
    void OptionSlotExclusive(qint32 value);

    // The drive's password and protection parameters: their values are shown
    // masked.
    bool IsSecret() const;

    // --- Runtime fields
    // The versions on which the parameter exists (none: all), applied once
    // the drive's software version is known.
    std::optional<TIntervalListV> AvailableOnVersions;

    quint16 OpcVarType = 3;
    qint32 OpcInfo = 0;
    qint32 OpcAccessRights = 3;

    // Wall-clock times for display; the monotonic ones decide freshness.
    QDateTime ReadTime, ASTime;
    qint64 ReadMs = 0, ASMs = 0;

    quint64 ActionStamp = 0;  // driver stamp when actions were last raised
    quint64 UpdatedStamp = 0; // driver stamp of the last completed action
    TPendingActions PendingActions;

    TWizardOPCInterface* WizardInterface = nullptr;
    bool WriteProcessFlag = false;
    // Write verification: the drive refused the last write with a Modbus
    // exception reply while the parameter was under verification (set by the
    // driver), and a final verification failure was reported for it. Both
    // are cleared when the parameter is added to a write batch.
    bool WriteRefused = false;
    bool VerifyFailReported = false;
    TNotify OnChange;
    TNotify OnRead;
    quint8 RunWriteability = 0;
    // Writeable while the drive runs when b031 is 1, or when it is 10.
    bool RunWriteB031Is1 = false;
    bool RunWriteB031Is10 = false;
    // Position in the write sequence; a fixed one is never renumbered.
    qint32 WriteOrder = 0;
    bool WriteOrderFixed = false;
    // A version identifier of the drive.
    bool IsVersionId = false;
    // A text property that the property view saves with the project.
    bool StoredProperty = false;
    // Age of the last received value at the last freshness check.
    qint64 FreshnessMs = 0;
    // The monitor's sample buffers (0: monitor window, 1: monitor line),
    // made when first used: most parameters are never monitored. Used under
    // the sample lock while a monitor runs.
    TParamGraphData& SampleBuffers(int buffer);

    qint32 Magnification = 1;
    qint32 DisplayMagnification = 1;
    qint32 DisplayDivisor = 1;

    RInverterValue EELastRead;
    RInverterValue EEForWrite;
    bool KpxPidFlag = false;
    // UP presses from the remote operator panel's monitor mode to this
    // parameter, learned by the panel walk (0: not learned).
    qint32 KpxUpPresses = 0;
    char GroupLetter = '\0';
    qint32 GroupNumber = -1;
    QString CodePrefix;

    // Links to other parameters: made only for parameters that have any
    // (Links() of one without them is empty).
    const TParamLinks& Links() const;
    TParamLinks& EditLinks();
    bool DependenciesAnalysed = false;

    // Re-entry guards.
    bool InNotify = false;
    bool InQueueRead = false;
    bool InUpdateCheck = false;
    bool InRecalcReadAS = false;
    bool InRecalcWriteAS = false;
    bool InRecalcChangeAS = false;
    bool InRecalcWriteUS = false;

    // Source of time; the system clock unless a test sets another.
    TClock* Clock = nullptr;
    // The lock every parameter stores its samples under; the monitor's
    // drawing thread reads them under it.
    static QMutex& SampleLock();

    // What a reset to the defaults and an edit of the user setting read and
    // write, kept together and next to the descriptor pointer: opening a
    // project walks every parameter of every inverter several times, and
    // each cache line left out of those walks is time saved.
    TInvParam* VariationOf = nullptr; // alias: the variation parameter following it
    TInvParam* AliasParam = nullptr;  // variation: the alias following it
    RInverterValue DefaultValue;
    RInverterValue PrevDefault;
    qint32 Address = -1;
    qint32 OrgAddress = -1;         // the definition's address while a version rule replaced it
    bool OrgAddressReplaced = false;
    RInverterValue RangeLow, RangeHigh;
    RInverterValue RangeLowAS, RangeHighAS;
    RInverterValue UserSetting;
    RInverterValue OldUserSetting;
    RInverterValue PreviewSetting;
    quint8 CurAccessType = eatReadWrite;
    const AR_ValStringArray* MenuItems = nullptr; // menu in force, never nullptr after InitRuntime
    QString UnitText, UnitAS, UnitDefault;
    bool Deactivated = false;
    quint8 ActiveSlot = 0;
    std::array<RInverterValue, 3> ActualSetting;
    TParamOwner* Inverter = nullptr;
    qint32 ChangeCount = 0;
    bool InRecalcChangeUS = false; // re-entry guard, with the others above

private:
    void ReplaceDesc(std::shared_ptr<RInvParamDescriptor> descriptor);
    // The owner's switches; the defaults without an owner.
    const TParamSwitches& switches() const;
    // An edit changed what a project saves of the owner: its notifier says so.
    void tellProjectDataEdited() const;

    std::shared_ptr<RInvParamDescriptor> m_desc;
    // The menus may hold a deactivated entry: set whenever the descriptor is
    // replaced or handed out for editing, cleared once every entry is active.
    // Spares each reset to the defaults a walk over every menu.
    bool m_menusMayBeDeactivated = true;
    std::unique_ptr<TParamLinks> m_links;
    std::unique_ptr<std::array<TParamGraphData, 2>> m_samples;
};

// Actual setting as an integer: 0 / `defaultValue` for nullptr or no value.
qint32 ParamASInt(const TInvParam* param);
qint32 ParamASIntDef(const TInvParam* param, qint32 defaultValue);
// The actual setting as display text; empty for nullptr.
QString ParamASText(const TInvParam* param);
// Shown in place of a value the user may not see (drive passwords).
const QString& SecretMaskText();
// Whether two parameters have the same default within 2 percent (or, for the
// same parameter with `previous`, the default and the saved previous default).
bool SameDefaultValue(const TInvParam* a, const TInvParam* b, bool previous);

// Identifiers compared without case (ordinal result).
int CompareIdentifiers(const QString& a, const QString& b);
// As CompareIdentifiers, but identifiers of different length also match when
// they differ only by zeros after a one-letter group (A001 and a1).
int CompareIdentifiersLoose(const QString& a, const QString& b);
// Appends `text` to a list text with ", " between items.
void AppendWithComma(const QString& text, QString& list);
// The identifiers of the parameters joined by ", ".
QString JoinParamIdentifiers(const QList<TInvParam*>& params);

// Status-line and log messages after a finished write or command, through
// the services given.
void ReportParamWriteSuccess(TMainServices& services, TInvParam* param, TParamOwner* inverter);
void ReportKpxWriteSuccess(TMainServices& services, TInvParam* param);
void ReportCommandSuccess(TMainServices& services, TInvParam* param);

// A parameter without inverter and a cleared descriptor, and an empty menu.
TInvParam& DummyParam();
const AR_ValStringArray& EmptyMenu();
