#include "shell/SettingsTable.h"

#include <array>

namespace {

using K = TSettingDefaultKind;

// Widths and heights in pixels; positions on the desktop.
constexpr qint32 kMaxExtent = 10000;
constexpr qint32 kMinPos = -32768;
constexpr qint32 kMaxPos = 32767;

constexpr RSettingSpec Dialog(const char* name, K kind, qint32 value, const char* text = "") {
    return {0, name, kind, value, text, false, 0, 0};
}
constexpr RSettingSpec DialogRange(const char* name, qint32 value, qint32 min, qint32 max) {
    return {0, name, K::Integer, value, "", true, min, max};
}
constexpr RSettingSpec Id(qint32 id, K kind, qint32 value = 0, const char* text = "") {
    return {id, nullptr, kind, value, text, false, 0, 0};
}
constexpr RSettingSpec IdRange(qint32 id, qint32 value, qint32 min, qint32 max) {
    return {id, nullptr, K::Integer, value, "", true, min, max};
}
constexpr RSettingSpec Width(qint32 column, qint32 pixels) {
    return IdRange(siColumnWidthBase + column, pixels, 0, kMaxExtent);
}

constexpr auto kTable = std::to_array<RSettingSpec>({
    // The settings dialog.
    Dialog("cbShowDebugLog", K::Boolean, 0),
    DialogRange("cbStartupAction", 1, 0, 2), // 0 nothing, 1 new project, 2 last project
    Dialog("cbUseProductionLine", K::Boolean, 0),
    Dialog("cbUseEU", K::Boolean, 1),
    Dialog("cbUseUS", K::Boolean, 0),
    Dialog("cbUseJP", K::Boolean, 0),
    DialogRange("cbSerialPort", 0, 0, 31), // "Com 1" .. "Com 32"
    Dialog("cbShowUnits", K::Boolean, 1),
    Dialog("cbReadOnlyMode", K::Boolean, 0),
    Dialog("cbOnly1Inverter", K::Boolean, 0),
    Dialog("cbUseCustomInverters", K::Boolean, 1),
    Dialog("cbUseDrawHistory", K::Boolean, 1),
    Dialog("cbCheckForUpdates", K::Boolean, 1),
    DialogRange("edUSBTimeOut", 50, 1, 60000),
    Dialog("edPStoreFolder", K::Text, 0, ""),

    // Widths of the parameter grid's columns.
    Width(0, 95), Width(1, 232), Width(2, 98), Width(24, 98), Width(3, 116), Width(4, 129),
    Width(5, 125), Width(6, 50), Width(50, 220), Width(51, 300), Width(7, 80), Width(8, 80),
    Width(9, 80), Width(10, 80), Width(11, 72), Width(15, 182), Width(16, 120), Width(17, 80),
    Width(14, 200), Width(53, 170), Width(55, 50), Width(56, 150), Width(57, 150), Width(54, 20),
    Width(73, 140), Width(74, 140), Width(75, 140), Width(58, 129),

    Id(siLastProjectFolder, K::PersonalFolder),
    Id(siLastTemplateFolder, K::PersonalFolder),
    Id(siLastImportFolder, K::PersonalFolder),
    Id(siControlBarShown, K::Boolean, 1),
    Id(siControlBarDock, K::BottomDock),
    {siFloatingTop, nullptr, K::FloatingTop, 0, "", true, kMinPos, kMaxPos},
    {siFloatingLeft, nullptr, K::FloatingLeft, 0, "", true, kMinPos, kMaxPos},
    Id(siFloatingDocked, K::Boolean, 1),
    Id(206, K::Text),
    IdRange(siTreeWidth, 188, 0, kMaxExtent),
    Id(siToolBarShown, K::Boolean, 1),
    Id(siStatusBarShown, K::Boolean, 1),
    Id(siTreeShown, K::Boolean, 1),
    Id(214, K::Boolean, 1),
    Id(siLegendShown, K::Boolean, 1),
    Id(216, K::WindowColour),
    Id(217, K::Integer, 0xC0C0C0),
    Id(218, K::Integer, 255),
    IdRange(siMessageLogWidth, 100, 0, kMaxExtent),
    Id(siMonitorLogFile, K::Text),
    Id(siLanguageFile, K::Text, 0, DefaultLanguageFile),
    IdRange(siFrequencyStep, 1, 1, 50),
    Id(224, K::UserDataFolder),
    Id(siTripExportFolder, K::UserDataFolder),
    Id(siHintValuesDebug, K::Boolean, 0),
    Id(228, K::UserDataFolder),
    Id(siIdfCheckSwitch, K::Text),
    Id(siReportColumns, K::ReportColumns),
    Id(siPrintColumns, K::ReportColumns),
    Id(232, K::Boolean, 0), // print: differences only
    Id(233, K::Boolean, 0), // print: only parameter groups
    Id(234, K::Text),       // print font name
    IdRange(235, 10, 1, 200), // print font size
    IdRange(236, 0, 0, 15),   // print font style: bold, italic, underline, strike-out
    Id(237, K::Boolean, 0),   // text report: differences only
    Id(238, K::Boolean, 0),   // text report: include templates
    IdRange(240, 0, 0, 3),    // text report separator: ";", ",", TAB, SPACE
    Id(siReportFolder, K::PersonalFolder),
    Id(siViewColumns, K::ViewColumns),
    Id(243, K::Integer, 20),
    Id(siInterpreterTrace, K::Boolean, 0),
    Id(siCheckedColumns, K::CheckedColumns),
    Id(246, K::Boolean, 1), // print with grid
    Id(siLngCheckSwitch, K::Text),
    IdRange(siMonitorHeight, 134, 0, kMaxExtent),
    Id(249, K::Boolean, 1), // find parameter: name
    Id(250, K::Boolean, 1), // identifier
    Id(251, K::Boolean, 0), // description
    Id(252, K::Boolean, 0), // user setting texts
    IdRange(253, -1, kMinPos, kMaxPos), // find window left
    IdRange(254, -1, kMinPos, kMaxPos), // find window top
    Id(siMonitorLogFolder, K::PersonalFolder),
    Id(257, K::Boolean, 1),  // print: mark values different from the default
    Id(258, K::Boolean, 0),  // print only the active inverter
    Id(260, K::Boolean, 1),  // write confirmation: overwrite the auto-tuning motor data
    Id(2611, K::Boolean, 0), // add-inverter dialog: only the current inverter classes
    Id(2612, K::Boolean, 1), // template conversion: size-dependent values to factory defaults
    Id(siUpdateVersion, K::Text),
    Id(siUpdateInstaller, K::Text),
    Id(siUpdateNotes, K::Text),
    Id(2616, K::Boolean, 0), // write confirmation: the sequence program as well
    Id(2617, K::Boolean, 1),
});

constexpr auto kReportColumns = std::to_array<qint32>({0, 100, 15, 100, 4, 100, 5, 100, 2, 100, 3, 100, 1, 100});
// The parameter views' columns until the user moves one: the values with
// their range, the actual setting read from the drive, its unit and status.
constexpr auto kViewColumns =
    std::to_array<qint32>({0, 100, 15, 100, 2, 100, 3, 100, 4, 100, 5, 100, 10, 100, 6, 100});
constexpr auto kCheckedColumns = std::to_array<qint32>({3, 4, 74});

template <size_t N>
QVariant Array(const std::array<qint32, N>& values) {
    return QVariant::fromValue(TSettingArray(values.begin(), values.end()));
}

} // namespace

std::span<const RSettingSpec> SettingsTable() { return kTable; }

const RSettingSpec* FindSettingSpec(qint32 id) {
    for (const RSettingSpec& setting : kTable)
        if (id != 0 && setting.Id == id)
            return &setting;
    return nullptr;
}

const RSettingSpec* FindSettingSpec(const QString& controlName) {
    for (const RSettingSpec& setting : kTable)
        if (setting.Name && controlName == QLatin1String(setting.Name))
            return &setting;
    return nullptr;
}

QVariant SettingDefault(const RSettingSpec& setting, const TSettingDefaults& defaults) {
    switch (setting.Kind) {
    case K::Integer:
        return QVariant(setting.Int);
    case K::Boolean:
        return QVariant(setting.Int != 0);
    case K::Text:
        return QVariant(QString::fromLatin1(setting.Text));
    case K::ReportColumns:
        return Array(kReportColumns);
    case K::ViewColumns:
        return Array(kViewColumns);
    case K::CheckedColumns:
        return Array(kCheckedColumns);
    case K::PersonalFolder:
        return QVariant(defaults.PersonalFolder);
    case K::UserDataFolder:
        return QVariant(defaults.UserDataFolder);
    case K::FloatingTop:
        return QVariant(defaults.FloatingTop);
    case K::FloatingLeft:
        return QVariant(defaults.FloatingLeft);
    case K::BottomDock:
        return QVariant(defaults.BottomDockName);
    case K::WindowColour:
        return QVariant(defaults.WindowColour);
    }
    return {};
}

void RegisterSettings(TSettings& settings, const TSettingDefaults& defaults) {
    for (const RSettingSpec& setting : kTable) {
        std::optional<TSettingRange> range;
        if (setting.HasRange)
            range = TSettingRange{setting.Min, setting.Max};
        const QVariant value = SettingDefault(setting, defaults);
        if (setting.Id == 0)
            settings.AddNamed(QString::fromLatin1(setting.Name), value, range);
        else
            settings.AddId(setting.Id, value, range);
    }
}
