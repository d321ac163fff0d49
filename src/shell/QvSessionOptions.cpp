// The session's side of the options: what the core does when an option of
// the settings store changes, and when the settings dialog is confirmed.

#include "shell/QvSession.h"

#include "common/DataFolders.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "project/QVProject.h"
#include "shell/DevKeywords.h"

#include <QFileInfo>

void TQvSession::FollowOptions() {
    if (!m_settings)
        return;
    disconnect(m_optionsFollowed);
    m_optionsFollowed = connect(m_settings.get(), &TSettings::changed, this, [this](TOptionKey key) {
        switch (key) {
        case TOptionKey::ShowUnits:
            FollowUnitOption();
            break;
        case TOptionKey::EnableUncertain:
        case TOptionKey::EnableBad:
        case TOptionKey::ForcedOnChange:
        case TOptionKey::QualityIndependentSyncRead:
            ApplyServerOptions();
            break;
        case TOptionKey::InterpreterTrace:
            m_scriptMonitor.SetTraceEnabled(m_settings->Flag(key));
            break;
        default:
            break;
        }
    });
    FollowUnitOption();
    m_scriptMonitor.SetTraceEnabled(m_settings->Flag(TOptionKey::InterpreterTrace));
    ApplyServerOptions();
}

void TQvSession::FollowUnitOption() {
    // The parameters of the session's inverters read the switches through
    // the inverters' context.
    TParamSwitches switches = InverterContext().ParamSwitches();
    switches.ShowUnits = m_settings->Flag(TOptionKey::ShowUnits);
    InverterContext().SetParamSwitches(switches);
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
    const TDevKeywords keywords(m_settings->MachineFile());
    m_ignoreIdfCheck = keywords.Unlocks(edkIgnoreIdfCheck, m_settings->Text(TOptionKey::IdfCheckSwitch));
    m_ignoreLngCheck = keywords.Unlocks(edkIgnoreLngCheck, m_settings->Text(TOptionKey::LngCheckSwitch));
    m_services.IgnoreIdfCrc = m_ignoreIdfCheck;
    if (m_ignoreIdfCheck)
        m_services.ShowStatusMsg(QStringLiteral("Definition-file check lines are not checked (setting %1)")
                                     .arg(OptionSpec(TOptionKey::IdfCheckSwitch).Id),
                                 1, 0);
    if (m_ignoreLngCheck)
        m_services.ShowStatusMsg(QStringLiteral("The language file's check line is not checked (setting %1)")
                                     .arg(OptionSpec(TOptionKey::LngCheckSwitch).Id),
                                 1, 0);
}

void TQvSession::SetIgnoreIdfCheck(bool on) {
    if (m_settings)
        m_settings->SetOption(TOptionKey::IdfCheckSwitch,
                              on ? TDevKeywords(m_settings->MachineFile()).Word(edkIgnoreIdfCheck)
                                 : QStringLiteral("-"));
    // The definition loader takes files that fail their check from now on.
    m_services.IgnoreIdfCrc = on;
    if (on == m_ignoreIdfCheck)
        return;
    m_ignoreIdfCheck = on;
    emit checkSwitchesChanged();
}

void TQvSession::SetIgnoreLngCheck(bool on) {
    if (m_settings)
        m_settings->SetOption(TOptionKey::LngCheckSwitch,
                              on ? TDevKeywords(m_settings->MachineFile()).Word(edkIgnoreLngCheck)
                                 : QStringLiteral("-"));
    if (on == m_ignoreLngCheck)
        return;
    m_ignoreLngCheck = on;
    emit checkSwitchesChanged();
}

TLngStartupChoice TQvSession::ChooseLanguage() {
    // Language files lie with the program's shared data.
    TLngStartupChoice language = ChooseStartupLanguageFile(
        m_settings ? m_settings->Text(TOptionKey::LanguageFile) : QString(), SharedDataFolder(m_dataFolders),
        QLatin1String(DefaultLanguageFile), QLatin1String(NativeLanguage), m_ignoreIdfCheck || m_ignoreLngCheck);
    m_languageCheckFailed = language.CrcFailed;
    // The file of this run is the one stored for the next.
    if (m_settings)
        m_settings->SetOption(TOptionKey::LanguageFile, language.FileName.isEmpty()
                                                            ? QString::fromLatin1(NativeLanguage)
                                                            : QFileInfo(language.FileName).fileName());
    return language;
}

void TQvSession::ApplyOptions(const TOptionChanges& changes) {
    if (m_project) {
        m_project->ApplyGridLines();
        // Off-line inverters on the default port (port 0) follow the new
        // default; an on-line one keeps its port until it is off-line and
        // the settings are confirmed again.
        if (changes.SerialPortChanged)
            for (TInverter* inverter : m_project->InvertersInTreeOrder())
                if (inverter->OnLineMode() == eolmOffLine && inverter->ComPortParam &&
                    ParamASInt(inverter->ComPortParam) == 0)
                    inverter->ComPortParam->SetAS(0, true, NewFlow(eecSettingsChanged));
    }
    if (changes.FilterChanged)
        m_services.QueueProc(
            nullptr,
            [this](QObject*) {
                if (m_project)
                    for (TInverter* inverter : m_project->InvertersInTreeOrder())
                        ApplyDefaultFilter(inverter);
            },
            TCallGuard(this));
}
