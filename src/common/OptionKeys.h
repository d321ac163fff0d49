#pragma once

// Every stored setting of the program, listed once: its key, the numeric id
// it is stored under (if any), the settings dialog's control that shows it
// (if any), its type, its default, its range and its layer.
//
// Two kinds of storage:
//  - entries (TOptionStorage::Entry) are the settings store's entries of
//    group "Settings": an entry with an id is stored as "SettID" + id, one
//    without as its control's name. They are registered in the order of this
//    table, loaded as a whole and saved by the settings dialog (the control
//    entries) and at the end of a session (the id entries); an id entry set
//    through the store is written at once.
//  - direct options (TOptionStorage::Direct) are read and written at once
//    under their stored name ("group/name").
//  - indexed options (TOptionStorage::Indexed) are lists of texts, one for
//    each index Min..Max, read and written at once under their stored name
//    followed by the index's name, the model class's ("Positions/PMDefLayoutR41"),
//    given by TSettings::SetIndexNames; without names, by the index
//    ("Positions/PMDefLayout0" .. "PMDefLayout31", the form read once and
//    moved when the names are given).
//
// Layers: a user option lives in the user's configuration only. A machine
// option is read from the user's configuration, else from the section
// [settings] of the machine-wide file (under MachineName), else its default;
// a machine-only option (OPCEnable) comes from the machine-wide file alone
// and cannot be set.

#include <QtGlobal>

#include <array>
#include <optional>
#include <string_view>

enum class TOptionKey {
    // --- The settings dialog's options (stored under the control's name).
    ShowDebugLog,
    StartupAction,
    UseProductionLine,
    UseEU,
    UseUS,
    UseJP,
    SerialPort,
    ShowUnits,
    ReadOnlyMode,
    Only1Inverter,
    UseCustomInverters,
    UseDrawHistory,
    CheckForUpdates,
    USBTimeOut,
    PStoreFolder,
    // --- Widths of the parameter grid's columns, by column id (100 + id).
    ColumnWidth0,
    ColumnWidth1,
    ColumnWidth2,
    ColumnWidth24,
    ColumnWidth3,
    ColumnWidth4,
    ColumnWidth5,
    ColumnWidth6,
    ColumnWidth50,
    ColumnWidth51,
    ColumnWidth7,
    ColumnWidth8,
    ColumnWidth9,
    ColumnWidth10,
    ColumnWidth11,
    ColumnWidth15,
    ColumnWidth16,
    ColumnWidth17,
    ColumnWidth14,
    ColumnWidth53,
    ColumnWidth55,
    ColumnWidth56,
    ColumnWidth57,
    ColumnWidth54,
    ColumnWidth73,
    ColumnWidth74,
    ColumnWidth75,
    ColumnWidth58,
    // --- Options by id.
    LastProjectFolder,
    LastTemplateFolder,
    LastImportFolder,
    ControlBarShown,
    ControlBarDock,
    FloatingTop,
    FloatingLeft,
    FloatingDocked,
    Unused206,
    TreeWidth,
    ToolBarShown,
    StatusBarShown,
    TreeShown,
    Unused214,
    LegendShown,
    Unused216,
    Unused217,
    Unused218,
    MessageLogWidth,
    MonitorLogFile,
    LanguageFile,
    FrequencyStep,
    Unused224,
    TripExportFolder,
    HintValuesDebug,
    Unused228,
    IdfCheckSwitch,
    ReportColumns,
    PrintColumns,
    PrintDifferencesOnly,
    PrintOnlyGroups,
    PrintFontName,
    PrintFontSize,
    PrintFontStyle,
    ReportDifferencesOnly,
    ReportIncludeTemplates,
    ReportSeparator,
    ReportFolder,
    ViewColumns,
    Unused243,
    InterpreterTrace,
    CheckedColumns,
    PrintGrid,
    LngCheckSwitch,
    MonitorHeight,
    FindName,
    FindIdentifier,
    FindDescription,
    FindValueStrings,
    FindLeft,
    FindTop,
    MonitorLogFolder,
    PrintMarkDifferences,
    PrintOnlyActive,
    ConfirmMotorData,
    AddCurrentClassesOnly,
    ConvertSizeToDefaults,
    UpdateVersion,
    UpdateInstaller,
    UpdateNotes,
    ConfirmSequenceProgram,
    ConfirmSequenceParams,
    // --- Direct options: the machine options, the user may override them.
    ShowTrayIcon,
    LogEvents,
    EnableUncertain,
    EnableBad,
    ForcedOnChange,
    ShowGridLines,
    QualityIndependentSyncRead,
    OPCEnable,
    // --- Direct options of the user.
    SerialLogging,
    DefaultFilterFile,
    DriverServiceHost,
    DriverServicePort,
    PrivInvDumpFolder,
    PrivInvKeepStored,
    ToolbarState,
    WizardDeveloperFolder,
    DeveloperTestFolder,
    // --- Direct options of group "Positions": the places of the windows and
    // the monitors' default layouts.
    MainWidth,
    MainHeight,
    MainTop,
    MainLeft,
    MainState,
    FirstStart,
    MonitorLineLayouts,
    ParamMonitorLayouts,
    ParamMonitorWidth,
    ParamMonitorHeight,
    ParamMonitorTop,
    ParamMonitorLeft,
    ParamMonitorPaneWidth,
};

enum class TOptionStorage {
    Entry,  // an entry of group "Settings" (above)
    Direct, // read and written at once under its stored name
    Indexed, // a text for each index Min..Max, under its stored name + index
};

enum class TOptionLayer {
    User,
    Machine,     // the user's choice, else the machine-wide file
    MachineOnly, // the machine-wide file alone
};

enum class TOptionType {
    Bool,      // direct: stored as "true"/"false"; entry: stored as 0/1
    BoolAsInt, // direct, stored as 0/1
    Integer,
    Text,
    Bytes, // direct, stored as bytes
    Array, // entry: an array of integers (TSettingArray)
    TextList, // indexed: a QStringList with a text for each index, "" when not stored
};

// Where a default comes from when it is not the row's constant.
enum class TOptionDefault {
    Constant,       // Default (Bool, Integer) or TextDefault (Text)
    ReportColumns,  // the column pairs of the text report and the print
    ViewColumns,    // the column pairs of the parameter views
    CheckedColumns, // the checked columns
    PersonalFolder, // the user's documents folder
    UserDataFolder, // the user's data folder (where the program would have
                    // used its own folder, which is not the user's to write)
    FloatingTop,    // the floating control-bar window's place at registration
    FloatingLeft,
    BottomDock,     // the name of the bottom dock panel
    WindowColour,   // the window colour
};

struct ROptionRow {
    TOptionKey Key;
    TOptionStorage Storage;
    TOptionLayer Layer;
    qint32 Id;               // an entry's id; 0: stored under its control's name, or none
    const char* Control;     // the settings dialog's control that shows it; null: none
    const char* StoredName;  // a direct option's "group/name" in the user's configuration; null: none
    const char* MachineName; // the name in the machine-wide file's [settings]; null: none
    TOptionType Type;
    TOptionDefault DefaultFrom;
    qint32 Default;          // Bool, BoolAsInt, Integer
    const char* TextDefault; // Text
    bool HasRange;           // integer entries: a stored value outside is refused, a set one clamped
    qint32 Min;              // integer entries with a range; indexed options: the indexes
    qint32 Max;
};

// Settings 229 and 247 switch the definition-file and language-file checks
// off while they hold the configured keyword (shell/DevKeywords.h).
// The language file name when 222 is empty or names a missing file, and the
// name that stands for the built-in texts.
inline constexpr char DefaultLanguageFile[] = "Deutsch.lng";
inline constexpr char NativeLanguage[] = "NativeLNG";

// The id of the width of the parameter grid's column c is this + c.
inline constexpr qint32 ColumnWidthIdBase = 100;

namespace option_rows {

using K = TOptionKey;
using T = TOptionType;
using D = TOptionDefault;

// Widths and heights in pixels; positions on the desktop.
inline constexpr qint32 kMaxExtent = 10000;
inline constexpr qint32 kMinPos = -32768;
inline constexpr qint32 kMaxPos = 32767;

constexpr ROptionRow Dialog(K key, const char* control, T type, qint32 value, const char* text = "") {
    return {key, TOptionStorage::Entry, TOptionLayer::User, 0, control, nullptr, nullptr, type, D::Constant,
            value, text, false, 0, 0};
}
constexpr ROptionRow DialogRange(K key, const char* control, qint32 value, qint32 min, qint32 max) {
    return {key, TOptionStorage::Entry, TOptionLayer::User, 0, control, nullptr, nullptr, T::Integer, D::Constant,
            value, "", true, min, max};
}
constexpr ROptionRow Id(K key, qint32 id, T type, qint32 value = 0, const char* text = "",
                        D from = D::Constant, const char* control = nullptr) {
    return {key, TOptionStorage::Entry, TOptionLayer::User, id, control, nullptr, nullptr, type, from,
            value, text, false, 0, 0};
}
constexpr ROptionRow IdFrom(K key, qint32 id, T type, D from) { return Id(key, id, type, 0, "", from); }
constexpr ROptionRow IdRange(K key, qint32 id, qint32 value, qint32 min, qint32 max,
                             D from = D::Constant, const char* control = nullptr) {
    return {key, TOptionStorage::Entry, TOptionLayer::User, id, control, nullptr, nullptr, T::Integer, from,
            value, "", true, min, max};
}
constexpr ROptionRow Width(K key, qint32 column, qint32 pixels) {
    return IdRange(key, ColumnWidthIdBase + column, pixels, 0, kMaxExtent);
}
// The control of a machine option has the option's machine-wide name.
constexpr ROptionRow Machine(K key, const char* stored, const char* name, qint32 value) {
    return {key, TOptionStorage::Direct, TOptionLayer::Machine, 0, name, stored, name, T::Bool,
            D::Constant, value, "", false, 0, 0};
}
constexpr ROptionRow Direct(K key, const char* stored, T type, qint32 value = 0, const char* text = "",
                            const char* control = nullptr) {
    return {key, TOptionStorage::Direct, TOptionLayer::User, 0, control, stored, nullptr, type, D::Constant,
            value, text, false, 0, 0};
}

// A list of texts stored one by one under the name followed by 0 .. count-1.
constexpr ROptionRow Indexed(K key, const char* stored, qint32 count) {
    return {key, TOptionStorage::Indexed, TOptionLayer::User, 0, nullptr, stored, nullptr, T::TextList,
            D::Constant, 0, "", false, 0, count - 1};
}

// The model classes a monitor keeps a default layout for.
inline constexpr qint32 kLayoutClasses = 32;

} // namespace option_rows

inline constexpr auto kOptionTable = [] {
    using namespace option_rows;
    return std::to_array<ROptionRow>({
        // The settings dialog.
        Dialog(K::ShowDebugLog, "cbShowDebugLog", T::Bool, 0),
        DialogRange(K::StartupAction, "cbStartupAction", 1, 0, 2), // 0 nothing, 1 new project, 2 last project
        Dialog(K::UseProductionLine, "cbUseProductionLine", T::Bool, 0),
        Dialog(K::UseEU, "cbUseEU", T::Bool, 1),
        Dialog(K::UseUS, "cbUseUS", T::Bool, 0),
        Dialog(K::UseJP, "cbUseJP", T::Bool, 0),
        DialogRange(K::SerialPort, "cbSerialPort", 0, 0, 31), // "Com 1" .. "Com 32"
        Dialog(K::ShowUnits, "cbShowUnits", T::Bool, 1),
        Dialog(K::ReadOnlyMode, "cbReadOnlyMode", T::Bool, 0),
        Dialog(K::Only1Inverter, "cbOnly1Inverter", T::Bool, 0),
        Dialog(K::UseCustomInverters, "cbUseCustomInverters", T::Bool, 1),
        Dialog(K::UseDrawHistory, "cbUseDrawHistory", T::Bool, 1),
        Dialog(K::CheckForUpdates, "cbCheckForUpdates", T::Bool, 1),
        DialogRange(K::USBTimeOut, "edUSBTimeOut", 50, 1, 60000),
        Dialog(K::PStoreFolder, "edPStoreFolder", T::Text, 0, ""),

        // Widths of the parameter grid's columns.
        Width(K::ColumnWidth0, 0, 95), Width(K::ColumnWidth1, 1, 232), Width(K::ColumnWidth2, 2, 98),
        Width(K::ColumnWidth24, 24, 98), Width(K::ColumnWidth3, 3, 116), Width(K::ColumnWidth4, 4, 129),
        Width(K::ColumnWidth5, 5, 125), Width(K::ColumnWidth6, 6, 50), Width(K::ColumnWidth50, 50, 220),
        Width(K::ColumnWidth51, 51, 300), Width(K::ColumnWidth7, 7, 80), Width(K::ColumnWidth8, 8, 80),
        Width(K::ColumnWidth9, 9, 80), Width(K::ColumnWidth10, 10, 80), Width(K::ColumnWidth11, 11, 72),
        Width(K::ColumnWidth15, 15, 182), Width(K::ColumnWidth16, 16, 120), Width(K::ColumnWidth17, 17, 80),
        Width(K::ColumnWidth14, 14, 200), Width(K::ColumnWidth53, 53, 170), Width(K::ColumnWidth55, 55, 50),
        Width(K::ColumnWidth56, 56, 150), Width(K::ColumnWidth57, 57, 150), Width(K::ColumnWidth54, 54, 20),
        Width(K::ColumnWidth73, 73, 140), Width(K::ColumnWidth74, 74, 140), Width(K::ColumnWidth75, 75, 140),
        Width(K::ColumnWidth58, 58, 129),

        IdFrom(K::LastProjectFolder, 200, T::Text, D::PersonalFolder),
        IdFrom(K::LastTemplateFolder, 208, T::Text, D::PersonalFolder),
        IdFrom(K::LastImportFolder, 212, T::Text, D::PersonalFolder),
        Id(K::ControlBarShown, 201, T::Bool, 1),
        IdFrom(K::ControlBarDock, 202, T::Text, D::BottomDock),
        IdRange(K::FloatingTop, 203, 0, kMinPos, kMaxPos, D::FloatingTop),
        IdRange(K::FloatingLeft, 204, 0, kMinPos, kMaxPos, D::FloatingLeft),
        Id(K::FloatingDocked, 205, T::Bool, 1),
        Id(K::Unused206, 206, T::Text),
        IdRange(K::TreeWidth, 207, 188, 0, kMaxExtent),
        Id(K::ToolBarShown, 209, T::Bool, 1),
        Id(K::StatusBarShown, 210, T::Bool, 1),
        Id(K::TreeShown, 211, T::Bool, 1),
        Id(K::Unused214, 214, T::Bool, 1),
        Id(K::LegendShown, 215, T::Bool, 1),
        IdFrom(K::Unused216, 216, T::Integer, D::WindowColour),
        Id(K::Unused217, 217, T::Integer, 0xC0C0C0),
        Id(K::Unused218, 218, T::Integer, 255),
        IdRange(K::MessageLogWidth, 220, 100, 0, kMaxExtent),
        Id(K::MonitorLogFile, 221, T::Text),
        Id(K::LanguageFile, 222, T::Text, 0, DefaultLanguageFile),
        IdRange(K::FrequencyStep, 223, 1, 1, 50, D::Constant, "udFrequencyStep"),
        IdFrom(K::Unused224, 224, T::Text, D::UserDataFolder),
        IdFrom(K::TripExportFolder, 225, T::Text, D::UserDataFolder),
        Id(K::HintValuesDebug, 227, T::Bool, 0),
        IdFrom(K::Unused228, 228, T::Text, D::UserDataFolder),
        Id(K::IdfCheckSwitch, 229, T::Text),
        IdFrom(K::ReportColumns, 230, T::Array, D::ReportColumns),
        IdFrom(K::PrintColumns, 231, T::Array, D::ReportColumns),
        Id(K::PrintDifferencesOnly, 232, T::Bool, 0),
        Id(K::PrintOnlyGroups, 233, T::Bool, 0),
        Id(K::PrintFontName, 234, T::Text),
        IdRange(K::PrintFontSize, 235, 10, 1, 200),
        IdRange(K::PrintFontStyle, 236, 0, 0, 15), // bold, italic, underline, strike-out
        Id(K::ReportDifferencesOnly, 237, T::Bool, 0),
        Id(K::ReportIncludeTemplates, 238, T::Bool, 0),
        IdRange(K::ReportSeparator, 240, 0, 0, 3), // ";", ",", TAB, SPACE
        IdFrom(K::ReportFolder, 241, T::Text, D::PersonalFolder),
        Id(K::ViewColumns, 242, T::Array, 0, "", D::ViewColumns, "frColumnOrder"),
        Id(K::Unused243, 243, T::Integer, 20),
        Id(K::InterpreterTrace, 244, T::Bool, 0),
        IdFrom(K::CheckedColumns, 245, T::Array, D::CheckedColumns),
        Id(K::PrintGrid, 246, T::Bool, 1),
        Id(K::LngCheckSwitch, 247, T::Text),
        IdRange(K::MonitorHeight, 248, 134, 0, kMaxExtent),
        Id(K::FindName, 249, T::Bool, 1),
        Id(K::FindIdentifier, 250, T::Bool, 1),
        Id(K::FindDescription, 251, T::Bool, 0),
        Id(K::FindValueStrings, 252, T::Bool, 0),
        IdRange(K::FindLeft, 253, -1, kMinPos, kMaxPos),
        IdRange(K::FindTop, 254, -1, kMinPos, kMaxPos),
        IdFrom(K::MonitorLogFolder, 255, T::Text, D::PersonalFolder),
        Id(K::PrintMarkDifferences, 257, T::Bool, 1),
        Id(K::PrintOnlyActive, 258, T::Bool, 0),
        Id(K::ConfirmMotorData, 260, T::Bool, 1),        // write confirmation: overwrite the tuned motor data
        Id(K::AddCurrentClassesOnly, 2611, T::Bool, 0),  // add-inverter dialog: only the current classes
        Id(K::ConvertSizeToDefaults, 2612, T::Bool, 1),  // template conversion: size values to factory defaults
        Id(K::UpdateVersion, 2613, T::Text),
        Id(K::UpdateInstaller, 2614, T::Text),
        Id(K::UpdateNotes, 2615, T::Text),
        Id(K::ConfirmSequenceProgram, 2616, T::Bool, 0), // write confirmation: the sequence program as well
        Id(K::ConfirmSequenceParams, 2617, T::Bool, 1), // write confirmation: the sequence parameters

        // The options the machine-wide file gives and the user may override.
        Machine(K::ShowTrayIcon, "MachineSettings/cbShowTrayIcon", "cbShowTrayIcon", 1),
        Machine(K::LogEvents, "MachineSettings/cbLogEvents", "cbLogEvents", 0),
        Machine(K::EnableUncertain, "MachineSettings/cbEnableUncertain", "cbEnableUncertain", 1),
        Machine(K::EnableBad, "MachineSettings/cbEnableBAD", "cbEnableBAD", 1),
        Machine(K::ForcedOnChange, "MachineSettings/cbForcedOnChange", "cbForcedOnChange", 0),
        Machine(K::ShowGridLines, "MachineSettings/cbShowGridLines", "cbShowGridLines", 1),
        Machine(K::QualityIndependentSyncRead, "MachineSettings/cbQualityIndependetSyncRead", "cbQualityIndependetSyncRead", 0),
        {K::OPCEnable, TOptionStorage::Direct, TOptionLayer::MachineOnly, 0, nullptr, nullptr, "OPCEnable", T::Bool,
         D::Constant, 0, "", false, 0, 0},
        // Written with the machine options, never read back at start: while
        // the session runs, the serial log's switch is its session value.
        Direct(K::SerialLogging, "MachineSettings/cbDoSerialSpy", T::Bool, 0, "", "cbDoSerialSpy"),
        Direct(K::DefaultFilterFile, "MachineSettings/edbInvDefPFilter", T::Text),
        // Empty and 0: the driver service on this machine at its usual port.
        Direct(K::DriverServiceHost, "Settings/DriverServiceHost", T::Text),
        Direct(K::DriverServicePort, "Settings/DriverServicePort", T::Integer),
        // Empty: the dump folder below the user's data folder.
        Direct(K::PrivInvDumpFolder, "PrivInv/DumpFolder", T::Text),
        // The simulated drives write what is stored into them back into
        // their dump files (the demo's own copies).
        Direct(K::PrivInvKeepStored, "PrivInv/KeepStored", T::Bool),
        // The main window's bars and docks.
        Direct(K::ToolbarState, "Tbx/State", T::Bytes),
        // A folder whose programs the Wizards menu may start by the full path a
        // line of "Wizards.mnu" gives, when the program is not in the Wizards
        // folder (a developer's build). Empty: only the Wizards folder.
        Direct(K::WizardDeveloperFolder, "Settings/WizardDeveloperFolder", T::Text),
        // The folder whose projects the developer self-test opens and compares
        // with their files. Empty: the self-test opens none.
        Direct(K::DeveloperTestFolder, "Settings/DeveloperTestFolder", T::Text),

        // The main window's normal place and state (0 normal, 1 minimised,
        // 2 maximised); kept as a whole, or not at all.
        Direct(K::MainWidth, "Positions/frmW", T::Integer),
        Direct(K::MainHeight, "Positions/frmH", T::Integer),
        Direct(K::MainTop, "Positions/frmT", T::Integer),
        Direct(K::MainLeft, "Positions/frmL", T::Integer),
        Direct(K::MainState, "Positions/frmState", T::Integer),
        // Written false at the end of every session but an embedded one.
        Direct(K::FirstStart, "Positions/FirstStart", T::Bool, 1),
        // The default layouts of the on-line monitor line and of the
        // parameter monitor: per model class, its parameters' identifiers,
        // each followed by ";".
        Indexed(K::MonitorLineLayouts, "Positions/OLMDefLayout", kLayoutClasses),
        Indexed(K::ParamMonitorLayouts, "Positions/PMDefLayout", kLayoutClasses),
        // The parameter monitor's place and the width of its trend pane.
        Direct(K::ParamMonitorWidth, "Positions/MonW", T::Integer),
        Direct(K::ParamMonitorHeight, "Positions/MonH", T::Integer),
        Direct(K::ParamMonitorTop, "Positions/MonT", T::Integer),
        Direct(K::ParamMonitorLeft, "Positions/MonL", T::Integer),
        Direct(K::ParamMonitorPaneWidth, "Positions/MonHistW", T::Integer),
    });
}();

constexpr const ROptionRow& OptionSpec(TOptionKey key) { return kOptionTable[size_t(key)]; }

// The key of the entry stored under the id, or of the option the control shows.
constexpr std::optional<TOptionKey> OptionKeyOfId(qint32 id) {
    for (const ROptionRow& row : kOptionTable)
        if (id != 0 && row.Id == id)
            return row.Key;
    return std::nullopt;
}
constexpr std::optional<TOptionKey> OptionKeyOfControl(std::string_view control) {
    for (const ROptionRow& row : kOptionTable)
        if (row.Control && control == row.Control)
            return row.Key;
    return std::nullopt;
}

namespace option_keys_detail {
constexpr bool SameText(const char* a, const char* b) {
    return a && b && std::string_view(a) == std::string_view(b);
}
constexpr bool EveryKeyOnce() {
    for (size_t i = 0; i < kOptionTable.size(); ++i) {
        if (kOptionTable[i].Key != TOptionKey(i))
            return false;
    }
    return kOptionTable.size() == size_t(TOptionKey::ParamMonitorPaneWidth) + 1;
}
// No two rows share an id, a control or a stored name; an entry has an id or
// a control; a direct option a stored name unless it is the machine's alone.
constexpr bool RowsAreSound() {
    for (size_t i = 0; i < kOptionTable.size(); ++i) {
        const ROptionRow& a = kOptionTable[i];
        if (a.Storage == TOptionStorage::Entry && a.Id == 0 && !a.Control)
            return false;
        if (a.Storage == TOptionStorage::Entry && (a.StoredName || a.MachineName))
            return false;
        if (a.Storage == TOptionStorage::Direct && a.Id != 0)
            return false;
        if (a.Storage == TOptionStorage::Direct && !a.StoredName && a.Layer != TOptionLayer::MachineOnly)
            return false;
        if ((a.Storage == TOptionStorage::Indexed) !=
            (a.Type == TOptionType::TextList && a.StoredName && a.Min <= a.Max && !a.HasRange))
            return false;
        if ((a.Layer != TOptionLayer::User) != (a.MachineName != nullptr))
            return false;
        if (a.HasRange && (a.Min > a.Max || a.Type != TOptionType::Integer))
            return false;
        for (size_t j = i + 1; j < kOptionTable.size(); ++j) {
            const ROptionRow& b = kOptionTable[j];
            if ((a.Id != 0 && a.Id == b.Id) || SameText(a.Control, b.Control))
                return false;
            if (SameText(a.StoredName, b.StoredName) || SameText(a.MachineName, b.MachineName))
                return false;
        }
    }
    return true;
}
static_assert(EveryKeyOnce(), "the option table lists every key once, in the order of the enum");
static_assert(RowsAreSound(), "every option is stored under a name of its own");
} // namespace option_keys_detail
