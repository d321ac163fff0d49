/*
 * Keeps the session's configuration and passes each change on to those who work with it. Folder
 * changes run through SetDataFolders or SetIdfFolder and end in HandIdfFoldersToProject, so the
 * open project searches where the session does. Layouts, check switches and the language choice
 * live in the settings store and are read from it on demand, while folders, drive dump and serial
 * logging are held in members. MakeUserFolders builds on the data folders and LoadStartupConfig
 * also on the settings store, so both have to be there first.
 */
#include "shell/SessionConfig.h"

#include "comm/DriverServiceLink.h"
#include "common/Common.h"
#include "common/DataFolders.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/InverterCollection.h"
#include "project/ParamFilters.h"
#include "project/QVProject.h"
#include "shell/DevKeywords.h"
#include "shell/QvSession.h"

#include <QDir>
#include <QFileInfo>

TSessionConfig::TSessionConfig(TQvSession& session) : m_session(session) {}

TSessionConfig::~TSessionConfig() = default;

void TSessionConfig::SetDataFolders(const TDataFolders& folders) {
    // The folders are held twice, here and inside the definition-file lookup, and both have to
    // change together. A folder set by SetIdfFolder is left as it is.
    m_dataFolders = folders;
    m_idfFolders.Data = folders;
    HandIdfFoldersToProject();
}

void TSessionConfig::SetSharedDataFolder(const QString& folder) {
    // Only the shared folder changes. Going through SetDataFolders with the other folders
    // unchanged brings the definition-file lookup and the open project along.
    TDataFolders folders = m_dataFolders;
    folders.Shared = folder;
    SetDataFolders(folders);
}

void TSessionConfig::SetIdfFolder(const QString& folder) {
    m_idfFolders.Folder = folder;
    HandIdfFoldersToProject();
}

void TSessionConfig::HandIdfFoldersToProject() {
    // The project has its own IdfFolders, so every change here is handed over again. With no
    // project open there is nothing to do.
    if (TQVProject* project = m_session.Project())
        project->IdfFolders = m_idfFolders;
}

void TSessionConfig::SetPrivMode(const QString& dumpName) {
    m_privMode = dumpName.toUpper();
    if (TDriverServiceLink* link = m_session.ServiceLink())
        link->PrivModeText = m_privMode.toLatin1();
}

void TSessionConfig::SetSerialLogging(bool on) {
    // Compared before the member is overwritten. The session value is set even without a change,
    // but the signal goes out only on a real one, so a listener that sets the same value again
    // does not start a loop. The member is already new when listeners run.
    const bool change = on != m_serialLogging;
    m_serialLogging = on;
    // The option reads the switch while the session runs (the settings
    // dialog shows it); its stored value changes only when it is set.
    if (TSettings* settings = m_session.Settings())
        settings->SetSessionValue(TOptionKey::SerialLogging, on);
    if (change)
        emit serialLoggingChanged(on);
}

void TSessionConfig::MakeUserFolders() {
    TMainServices& services = m_session.Services();
    m_personalFolder = GetPersonalFolder();
    // No separator is added, so the data folders must end in "/": a common folder "C:/d/" gives
    // "C:/d/ParameterFilters/".
    m_paramFilterDir = m_dataFolders.Common + QStringLiteral("ParameterFilters/");
    // mkpath also succeeds when the folder is already there, so the shipped filters are offered
    // for installing at every start. On failure the path is kept, the user is told and nothing is
    // installed.
    if (!QDir().mkpath(m_paramFilterDir))
        services.ShowStatusMsg(QStringLiteral("Could not create ParameterFilters Folder: \"%1\"").arg(m_paramFilterDir),
                               1, 0);
    else
        InstallShippedParamFilters(SharedDataFolder(m_dataFolders) + QStringLiteral("ParameterFilters/"), m_paramFilterDir);
}

bool TSessionConfig::SaveOptions() {
    TSettings* settings = m_session.Settings();
    // A service instance, or a session without a store, counts as saved: true without a message.
    if (m_session.CommandLine().ServiceInstance || !settings)
        return true;
    if (settings->UserLayerWritable())
        return true;
    m_session.Services().ShowStatusMsg(TSettings::SaveErrorText(), 1, 4);
    return false;
}

QVariant TSessionConfig::Option(TOptionKey key) const {
    const TSettings* settings = m_session.Settings();
    // Before the store exists the default comes from the option's own specification, so callers
    // need no test of their own.
    return settings ? settings->Option(key) : OptionDefault(OptionSpec(key), {});
}

QStringList TSessionConfig::MonitorLayouts() const {
    return Option(TOptionKey::MonitorLineLayouts).toStringList();
}

void TSessionConfig::SetMonitorLayouts(const QStringList& layouts) {
    // Without a store the layouts are dropped, and MonitorLayouts goes on giving the default.
    if (TSettings* settings = m_session.Settings())
        settings->SetOption(TOptionKey::MonitorLineLayouts, layouts);
}

QStringList TSessionConfig::ParamMonitorLayouts() const {
    return Option(TOptionKey::ParamMonitorLayouts).toStringList();
}

void TSessionConfig::SetParamMonitorLayouts(const QStringList& layouts) {
    if (TSettings* settings = m_session.Settings())
        settings->SetOption(TOptionKey::ParamMonitorLayouts, layouts);
}

namespace {
QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
} // namespace

void TSessionConfig::LoadStartupConfig() {
    TMainServices& services = m_session.Services();
    // The user configuration file: the update list and its proxy.
    TConfigFile userFile = TConfigFile::Read(m_dataFolders.User + QStringLiteral("qvcfg.ini"));
    // A file that cannot be parsed does not stop the start: its error is shown and an empty
    // configuration takes its place, so nothing half-read reaches ReadUserConfig.
    if (!userFile.Parsed()) {
        services.ShowStatusMsg(userFile.ErrorText(), 1, 0);
        userFile = {};
    }
    m_userConfig = ReadUserConfig(userFile, BuiltInUpdateListUrl(m_session.Settings()->MachineFile()));
    // Only an address that came from the user's file is told; the built-in one is used silently.
    if (m_userConfig.UrlFromFile)
        services.ShowStatusMsg(QStringLiteral("Auto Update URL: ") + Quoted(m_userConfig.UpdateListURL), 1, 0);
    if (m_userConfig.ManualProxyEnabled)
        services.ShowStatusMsg(GetMLText(mlUpdProxyFixedTo) + QLatin1Char(' ') + Quoted(m_userConfig.ManualProxyValue),
                               1, 0);

    // The check switches hold the configured keyword while a check is off;
    // a check that is off is told in the session log at every start.
    if (IgnoreIdfCheck())
        services.ShowStatusMsg(QStringLiteral("Definition-file check lines are not checked (setting %1)")
                                   .arg(OptionSpec(TOptionKey::IdfCheckSwitch).Id),
                               1, 0);
    if (IgnoreLngCheck())
        services.ShowStatusMsg(QStringLiteral("The language file's check line is not checked (setting %1)")
                                   .arg(OptionSpec(TOptionKey::LngCheckSwitch).Id),
                               1, 0);
}

bool TSessionConfig::CheckSwitchOn(TOptionKey setting) const {
    const TSettings* settings = m_session.Settings();
    if (!settings)
        return false;
    // The two callers pass IdfCheckSwitch or LngCheckSwitch, so whatever is not the first means
    // the language check. A third switch would need its own case here and in SetCheckSwitch.
    const Enum_DevKeyword keyword = setting == TOptionKey::IdfCheckSwitch ? edkIgnoreIdfCheck : edkIgnoreLngCheck;
    return TDevKeywords(settings->MachineFile()).Unlocks(keyword, settings->Text(setting));
}

void TSessionConfig::SetCheckSwitch(TOptionKey setting, bool on) {
    TSettings* settings = m_session.Settings();
    if (!settings)
        return;
    // Must pick the same keyword as CheckSwitchOn, or a switch stored as on would not be read back
    // as on.
    const Enum_DevKeyword keyword = setting == TOptionKey::IdfCheckSwitch ? edkIgnoreIdfCheck : edkIgnoreLngCheck;
    // The switch's followers (the session's) hear of it from the store.
    settings->SetOption(setting, on ? TDevKeywords(settings->MachineFile()).Word(keyword) : QStringLiteral("-"));
}

// Without a store the choice starts from an empty name and is not stored. Otherwise the setting
// gets the bare file name, so "/data/abc.lng" is stored as "abc.lng" and holds no folder; a choice
// without a file is stored as NativeLanguage.
TLngStartupChoice TSessionConfig::ChooseLanguage() {
    TSettings* settings = m_session.Settings();
    // Language files lie with the program's shared data.
    TLngStartupChoice language = ChooseStartupLanguageFile(
        settings ? settings->Text(TOptionKey::LanguageFile) : QString(), SharedDataFolder(m_dataFolders),
        QLatin1String(DefaultLanguageFile), QLatin1String(NativeLanguage), IgnoreIdfCheck() || IgnoreLngCheck());
    m_languageCheckFailed = language.CrcFailed;
    // The file of this run is the one stored for the next.
    if (settings)
        settings->SetOption(TOptionKey::LanguageFile, language.FileName.isEmpty()
                                                          ? QString::fromLatin1(NativeLanguage)
                                                          : QFileInfo(language.FileName).fileName());
    return language;
}
