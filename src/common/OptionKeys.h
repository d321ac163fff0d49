#pragma once

// The typed options of the settings store (common/Settings.h): each key with
// the name its value is stored under in the user's configuration, its type,
// its default and, for the options an administrator may set for the whole
// machine, its name in the section [settings] of the machine-wide file.
//
// A value is taken from the user's configuration, else from the machine-wide
// file, else the default. An option without a stored name (OPCEnable) comes
// from the machine-wide file alone.

#include <array>

enum class TOptionKey {
    ShowUnits,
    ShowTrayIcon,
    LogEvents,
    EnableUncertain,
    EnableBad,
    ForcedOnChange,
    ShowGridLines,
    QualityIndependentSyncRead,
    OPCEnable,
    SerialLogging,
    DefaultFilterFile,
    DriverServiceHost,
    DriverServicePort,
    PrivInvDumpFolder,
    ToolbarState,
    WizardDeveloperFolder,
    DeveloperTestFolder,
};

enum class TOptionType {
    Bool,      // stored as "true"/"false"
    BoolAsInt, // stored as 0/1, as the settings dialog's switches are
    Integer,
    Text,
    Bytes,
};

struct ROptionRow {
    TOptionKey Key;
    const char* StoredName;  // "group/name" in the user's configuration; null: machine-wide only
    TOptionType Type;
    int Default;             // Bool, BoolAsInt, Integer
    const char* TextDefault; // Text
    const char* MachineName; // name in the machine-wide file's [settings]; null: user only
};

inline constexpr auto kOptionTable = std::to_array<ROptionRow>({
    // The settings dialog's switch; also in the dialog's entries (cbShowUnits).
    {TOptionKey::ShowUnits, "Settings/cbShowUnits", TOptionType::BoolAsInt, 1, "", nullptr},
    // The options the machine-wide file gives and the user may override.
    {TOptionKey::ShowTrayIcon, "MachineSettings/cbShowTrayIcon", TOptionType::Bool, 1, "", "cbShowTrayIcon"},
    {TOptionKey::LogEvents, "MachineSettings/cbLogEvents", TOptionType::Bool, 0, "", "cbLogEvents"},
    {TOptionKey::EnableUncertain, "MachineSettings/cbEnableUncertain", TOptionType::Bool, 1, "",
     "cbEnableUncertain"},
    {TOptionKey::EnableBad, "MachineSettings/cbEnableBAD", TOptionType::Bool, 1, "", "cbEnableBAD"},
    {TOptionKey::ForcedOnChange, "MachineSettings/cbForcedOnChange", TOptionType::Bool, 0, "",
     "cbForcedOnChange"},
    {TOptionKey::ShowGridLines, "MachineSettings/cbShowGridLines", TOptionType::Bool, 1, "", "cbShowGridLines"},
    {TOptionKey::QualityIndependentSyncRead, "MachineSettings/cbQualityIndependetSyncRead", TOptionType::Bool, 0,
     "", "cbQualityIndependetSyncRead"},
    {TOptionKey::OPCEnable, nullptr, TOptionType::Bool, 0, "", "OPCEnable"},
    // Written with the machine options, never read back.
    {TOptionKey::SerialLogging, "MachineSettings/cbDoSerialSpy", TOptionType::Bool, 0, "", nullptr},
    {TOptionKey::DefaultFilterFile, "MachineSettings/edbInvDefPFilter", TOptionType::Text, 0, "", nullptr},
    // Empty and 0: the driver service on this machine at its usual port.
    {TOptionKey::DriverServiceHost, "Settings/DriverServiceHost", TOptionType::Text, 0, "", nullptr},
    {TOptionKey::DriverServicePort, "Settings/DriverServicePort", TOptionType::Integer, 0, "", nullptr},
    // Empty: the dump folder below the user's data folder.
    {TOptionKey::PrivInvDumpFolder, "PrivInv/DumpFolder", TOptionType::Text, 0, "", nullptr},
    // The main window's bars and docks.
    {TOptionKey::ToolbarState, "Tbx/State", TOptionType::Bytes, 0, "", nullptr},
    // A folder whose programs the Wizards menu may start by the full path a
    // line of "Wizards.mnu" gives, when the program is not in the Wizards
    // folder (a developer's build). Empty: only the Wizards folder.
    {TOptionKey::WizardDeveloperFolder, "Settings/WizardDeveloperFolder", TOptionType::Text, 0, "", nullptr},
    // The folder whose projects the developer self-test opens and compares
    // with their files. Empty: the self-test opens none.
    {TOptionKey::DeveloperTestFolder, "Settings/DeveloperTestFolder", TOptionType::Text, 0, "", nullptr},
});

constexpr const ROptionRow& OptionSpec(TOptionKey key) {
    for (const ROptionRow& row : kOptionTable)
        if (row.Key == key)
            return row;
    return kOptionTable[0]; // not reached: every key has its row (checked below)
}

namespace option_keys_detail {
constexpr bool EveryKeyOnce() {
    for (size_t i = 0; i < kOptionTable.size(); ++i) {
        if (kOptionTable[i].Key != TOptionKey(i))
            return false;
    }
    return kOptionTable.size() == size_t(TOptionKey::DeveloperTestFolder) + 1;
}
static_assert(EveryKeyOnce(), "the option table lists every key once, in the order of the enum");
} // namespace option_keys_detail
