#pragma once

// Every option of the settings store with its default and range, in the
// order the main window registers them on its first show: first the options
// of the settings dialog (stored under their control's name), then the
// options by id (stored as "SettID" + id).

#include "common/Settings.h"

#include <QString>
#include <QVariant>

#include <span>

// Ids of the options the program reads by id. Ids 100 + c are the widths of
// the parameter grid's column c.
enum TSettingId : qint32 {
    siColumnWidthBase = 100,
    siLastProjectFolder = 200,
    siControlBarShown = 201,
    siControlBarDock = 202,
    siFloatingTop = 203,
    siFloatingLeft = 204,
    siFloatingDocked = 205,
    siTreeWidth = 207,
    siLastTemplateFolder = 208,
    siToolBarShown = 209,
    siStatusBarShown = 210,
    siTreeShown = 211,
    siLastImportFolder = 212,
    siLegendShown = 215,
    siMessageLogWidth = 220,
    siMonitorLogFile = 221,
    siLanguageFile = 222,
    siFrequencyStep = 223,
    siTripExportFolder = 225,
    siHintValuesDebug = 227,
    siIdfCheckSwitch = 229,
    siReportColumns = 230,
    siPrintColumns = 231,
    siReportFolder = 241,
    siViewColumns = 242,
    siInterpreterTrace = 244,
    siCheckedColumns = 245,
    siLngCheckSwitch = 247,
    siMonitorHeight = 248,
    siMonitorLogFolder = 255,
    siUpdateVersion = 2613,
    siUpdateInstaller = 2614,
    siUpdateNotes = 2615,
};

// Where an option's default comes from.
enum class TSettingDefaultKind {
    Integer,        // Int
    Boolean,        // Int != 0
    Text,           // Text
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

struct RSettingSpec {
    qint32 Id;         // 0 for an option of the settings dialog
    const char* Name;  // the dialog control's name; null for an id option
    TSettingDefaultKind Kind;
    qint32 Int;        // integer or Boolean default
    const char* Text;  // text default
    bool HasRange;
    qint32 Min;
    qint32 Max;
};

// What the defaults that are not constants are taken from.
struct TSettingDefaults {
    QString PersonalFolder;
    QString UserDataFolder;
    QString BottomDockName = QStringLiteral("dpBottom");
    qint32 FloatingTop = 0;
    qint32 FloatingLeft = 0;
    qint32 WindowColour = 0xF0F0F0;
};

// The table, in registration order.
std::span<const RSettingSpec> SettingsTable();
// The entry of an id option; null when the table has none.
const RSettingSpec* FindSettingSpec(qint32 id);
// The entry of a dialog option; null when the table has none.
const RSettingSpec* FindSettingSpec(const QString& controlName);

QVariant SettingDefault(const RSettingSpec& setting, const TSettingDefaults& defaults);
// Registers every option of the table with its default and range.
void RegisterSettings(TSettings& settings, const TSettingDefaults& defaults);

// Settings 229 and 247 switch the definition-file and language-file checks
// off while they hold the configured keyword (shell/DevKeywords.h).
// The language file name when 222 is empty or names a missing file, and the
// name that stands for the built-in texts.
inline constexpr char DefaultLanguageFile[] = "Deutsch.lng";
inline constexpr char NativeLanguage[] = "NativeLNG";
