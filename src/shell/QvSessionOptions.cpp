// The session's side of the options: what the core does when an option of
// the settings store changes, whoever changed it; the check switches and the
// monitors' layouts, which are options read and set here.

#include "shell/QvSession.h"
#include "shell/DataServer.h"

#include "common/DataFolders.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "shell/DevKeywords.h"
#include "shell/SessionContext.h"

#include <QFileInfo>

void TQvSession::FollowOptions() {
    if (!m_settings)
        return;
    disconnect(m_optionsFollowed);
    // Whoever sets an option (the settings dialog, a script, a test), the
    // core follows it here.
    m_optionsFollowed = connect(m_settings.get(), &TSettings::changed, this, [this](TOptionKey key) {
        switch (key) {
        case TOptionKey::ShowUnits:
            FollowUnitOption();
            break;
        case TOptionKey::EnableUncertain:
        case TOptionKey::EnableBad:
        case TOptionKey::ForcedOnChange:
        case TOptionKey::QualityIndependentSyncRead:
            m_dataServer->ApplyOptions();
            break;
        case TOptionKey::InterpreterTrace:
            m_scriptMonitor.SetTraceEnabled(m_settings->Flag(key));
            break;
        case TOptionKey::SerialLogging:
            SetSerialLogging(m_settings->Flag(key));
            break;
        case TOptionKey::LogEvents:
            // The log file starts (or stops) with the option; before the
            // start, the first show takes it as it is then.
            if (m_sessionLog && m_started) {
                m_sessionLog->SetCreateLogFile(m_settings->Flag(key));
                m_sessionLog->InitFile();
            }
            break;
        case TOptionKey::SerialPort:
            FollowDefaultPort();
            break;
        case TOptionKey::DefaultFilterFile:
            // Every inverter takes the new default filter (a deferred call).
            m_services.QueueProc(
                nullptr,
                [this](QObject*) {
                    if (Project())
                        for (TInverter* inverter : Project()->InvertersInTreeOrder())
                            m_projects->ApplyDefaultFilter(inverter);
                },
                TCallGuard(this));
            break;
        case TOptionKey::IdfCheckSwitch:
        case TOptionKey::LngCheckSwitch:
            // The definition loader takes files that fail their check while
            // the switch is on.
            FollowIdfCheck();
            emit checkSwitchesChanged();
            break;
        default:
            break;
        }
    });
    FollowUnitOption();
    m_scriptMonitor.SetTraceEnabled(m_settings->Flag(TOptionKey::InterpreterTrace));
    m_dataServer->ApplyOptions();
}

void TQvSession::FollowDefaultPort() {
    if (!Project())
        return;
    // Off-line inverters on the default port (port 0) follow the new
    // default; an on-line one keeps its port until it is off-line and the
    // default port is chosen again.
    for (TInverter* inverter : Project()->InvertersInTreeOrder())
        if (inverter->OnLineMode() == eolmOffLine && inverter->ComPortParam && ParamASInt(inverter->ComPortParam) == 0)
            inverter->ComPortParam->SetAS(0, true, NewFlow(eecSettingsChanged));
}

void TQvSession::FollowUnitOption() {
    // The parameters of the session's inverters read the switches through
    // the inverters' context.
    TParamSwitches switches = InverterContext().ParamSwitches();
    switches.ShowUnits = m_settings->Flag(TOptionKey::ShowUnits);
    InverterContext().SetParamSwitches(switches);
}

QStringList TQvSession::MonitorLayouts() const { return Option(TOptionKey::MonitorLineLayouts).toStringList(); }

void TQvSession::SetMonitorLayouts(const QStringList& layouts) {
    if (m_settings)
        m_settings->SetOption(TOptionKey::MonitorLineLayouts, layouts);
}

QStringList TQvSession::ParamMonitorLayouts() const {
    return Option(TOptionKey::ParamMonitorLayouts).toStringList();
}

void TQvSession::SetParamMonitorLayouts(const QStringList& layouts) {
    if (m_settings)
        m_settings->SetOption(TOptionKey::ParamMonitorLayouts, layouts);
}

namespace {
QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }
} // namespace

void TQvSession::LoadStartupConfig() {
    // The user configuration file: the update list and its proxy.
    TConfigFile userFile = TConfigFile::Read(m_dataFolders.User + QStringLiteral("qvcfg.ini"));
    if (!userFile.Parsed()) {
        m_services.ShowStatusMsg(userFile.ErrorText(), 1, 0);
        userFile = {};
    }
    m_userConfig = ReadUserConfig(userFile, BuiltInUpdateListUrl(m_settings->MachineFile()));
    if (m_userConfig.UrlFromFile)
        m_services.ShowStatusMsg(QStringLiteral("Auto Update URL: ") + Quoted(m_userConfig.UpdateListURL), 1, 0);
    if (m_userConfig.ManualProxyEnabled)
        m_services.ShowStatusMsg(GetMLText(mlUpdProxyFixedTo) + QLatin1Char(' ') +
                                     Quoted(m_userConfig.ManualProxyValue),
                                 1, 0);

    // The check switches hold the configured keyword while a check is off;
    // a check that is off is told in the session log at every start.
    FollowIdfCheck();
    if (IgnoreIdfCheck())
        m_services.ShowStatusMsg(QStringLiteral("Definition-file check lines are not checked (setting %1)")
                                     .arg(OptionSpec(TOptionKey::IdfCheckSwitch).Id),
                                 1, 0);
    if (IgnoreLngCheck())
        m_services.ShowStatusMsg(QStringLiteral("The language file's check line is not checked (setting %1)")
                                     .arg(OptionSpec(TOptionKey::LngCheckSwitch).Id),
                                 1, 0);
}

bool TQvSession::CheckSwitchOn(TOptionKey setting) const {
    if (!m_settings)
        return false;
    const Enum_DevKeyword keyword = setting == TOptionKey::IdfCheckSwitch ? edkIgnoreIdfCheck : edkIgnoreLngCheck;
    return TDevKeywords(m_settings->MachineFile()).Unlocks(keyword, m_settings->Text(setting));
}

void TQvSession::SetCheckSwitch(TOptionKey setting, bool on) {
    if (!m_settings)
        return;
    const Enum_DevKeyword keyword = setting == TOptionKey::IdfCheckSwitch ? edkIgnoreIdfCheck : edkIgnoreLngCheck;
    // The switch's followers (FollowOptions) hear of it from the store.
    m_settings->SetOption(setting, on ? TDevKeywords(m_settings->MachineFile()).Word(keyword) : QStringLiteral("-"));
}

TLngStartupChoice TQvSession::ChooseLanguage() {
    // Language files lie with the program's shared data.
    TLngStartupChoice language = ChooseStartupLanguageFile(
        m_settings ? m_settings->Text(TOptionKey::LanguageFile) : QString(), SharedDataFolder(m_dataFolders),
        QLatin1String(DefaultLanguageFile), QLatin1String(NativeLanguage), IgnoreIdfCheck() || IgnoreLngCheck());
    m_languageCheckFailed = language.CrcFailed;
    // The file of this run is the one stored for the next.
    if (m_settings)
        m_settings->SetOption(TOptionKey::LanguageFile, language.FileName.isEmpty()
                                                            ? QString::fromLatin1(NativeLanguage)
                                                            : QFileInfo(language.FileName).fileName());
    return language;
}

void TQvSession::FollowIdfCheck() {
    // The inverters' loads and the readers of templates and projects take
    // it from here.
    m_context->SetIgnoreIdfCrc(IgnoreIdfCheck());
    m_idfFolders.IgnoreIdfCrc = IgnoreIdfCheck();
    if (Project())
        Project()->IdfFolders = m_idfFolders;
}
