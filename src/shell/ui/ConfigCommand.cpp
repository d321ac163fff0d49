#include "shell/ui/ConfigCommand.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "comm/SockConn.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/StartupGlobals.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "operation/ParamMonitor.h"
#include "project/ParamFilters.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/ui/DevTools.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/MonitorWindows.h"
#include "shell/ui/ViewCommands.h"
#include "shell/ui/frmConfig.h"
#include "shell/ui/frmMain.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

const QString CommandName = QStringLiteral("ConfigCommand");

} // namespace

TConfigCommand::TConfigCommand(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(CommandName);
    m_action = new QAction(QStringLiteral("&Settings"), &main);
    m_action->setObjectName(QStringLiteral("mnuSettings"));
    m_action->setShortcut(QKeySequence(Qt::Key_F8));
    QMenu* file = main.MainMenu(QStringLiteral("mnuFile"));
    QAction* before = nullptr;
    if (auto* recent = main.findChild<QMenu*>(QStringLiteral("mnuRecent")))
        before = recent->menuAction();
    file->insertAction(before, m_action);
    connect(m_action, &QAction::triggered, this, &TConfigCommand::mnuSettingsClick);
    // Another program's request to open the dialog.
    main.installEventFilter(this);
}

TConfigCommand::~TConfigCommand() { delete m_dialog; }

TConfigCommand* TConfigCommand::Install(TfrmMain& main) {
    if (TConfigCommand* existing = Of(main))
        return existing;
    return new TConfigCommand(main);
}

TConfigCommand* TConfigCommand::Of(const TfrmMain& main) {
    return main.findChild<TConfigCommand*>(CommandName, Qt::FindDirectChildrenOnly);
}

bool TConfigCommand::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_main && event->type() == WM_MYMSG_SHOWSETTINGS) {
        mnuSettingsClick();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TfrmConfig* TConfigCommand::Dialog() {
    if (m_dialog)
        return m_dialog;
    TQvSession& session = m_main.Session();
    TConfigContext context;
    context.Settings = session.Settings();
    context.CommonConfigFile = CommonDataFolder + QStringLiteral("qvcommoncfg.ini");
    context.ParamFilterDir = session.ParamFilterDir();
    context.AppFolder = SharedDataFolder();
    context.ReadOnlyFolder = SharedDataFolder();
    context.UserFolder = UserDataFolder.isEmpty() || UserDataFolder.endsWith(QLatin1Char('/'))
                             ? UserDataFolder
                             : UserDataFolder + QLatin1Char('/');
    context.LogFileName = m_main.SessionLog() ? m_main.SessionLog()->FileName() : QString();
    context.StationNameOverride = DCtrlStationNameOverride;
    context.Values = [this] { return Values(); };
    context.Apply = [this](const TConfigValues& values, const TConfigChanges& changes) { Apply(values, changes); };
    context.SaveColumnWidths = [this] {
        if (TVisualGroup* view = m_main.ActiveGroup())
            view->SaveColumnWidths();
    };
    context.EnsureUserDefinedFilter = [] { EnsureUserDefinedFilter(); };
    context.DCtrlChanged = [this](const TDCtrlConfig& config) {
        TQvSession& s = m_main.Session();
        s.SetDistantAccount(config.UserName, config.PasswordHashStored, config.StationName);
        // The driver service hears of the new login with the scheduler's
        // next tick; the relay link logs in again.
        if (s.Comm() && s.Comm()->Manager() && s.Comm()->Manager()->ServiceLink())
            s.Comm()->Manager()->ServiceLink()->ReqDCtrlChanged = true;
        if (TDistantControl* distant = s.Distant())
            distant->Conn().Reconnect(true);
    };
    context.ShowConnectionStatus = [this] {
        if (TDistantControlWindows* windows = TDistantControlWindows::Of(m_main))
            windows->ShowStatusWindowModal();
    };
    m_dialog = new TfrmConfig(std::move(context), &m_main);
    return m_dialog;
}

void TConfigCommand::mnuSettingsClick() {
    TfrmConfig* dialog = Dialog();
    if (m_main.ModalRunner)
        m_main.ModalRunner(dialog);
    else
        dialog->exec();
}

TConfigValues TConfigCommand::Values() const {
    TConfigValues values;
    values.SerialLogging = m_main.Session().SerialLogging();
    values.DCtrlUserName = m_main.Session().DCtrlUserName();
    values.DCtrlPasswordStored = m_main.Session().DCtrlPasswordStored();
    values.LocalStationName = m_main.Session().StationName();
    // The developer tools follow the validation keyword's switch.
    const TDevTools* tools = TDevTools::Of(m_main);
    values.ValidationEnabled = tools && tools->ValidationEnabled;
    return values;
}

void TConfigCommand::Apply(const TConfigValues& values, const TConfigChanges& changes) {
    TQvSession& session = m_main.Session();
    TSettings& settings = *session.Settings();
    // The machine-wide switches first, as the dialog set them: the serial
    // log and the tray icon.
    session.SetSerialLogging(values.SerialLogging);
    m_main.UpdateTrayIcon();
    // The views take the stored columns; the active one its compare mode.
    if (TViewCommands* commands = TViewCommands::Of(m_main))
        commands->ApplyStoredColumns();

    if (auto* log = m_main.findChild<QWidget*>(QStringLiteral("pnlLog")))
        log->setVisible(ServiceInstanceMode || settings.Flag(TOptionKey::ShowDebugLog));
    if (TMonitorWindows* monitor = TMonitorWindows::Of(m_main); monitor && monitor->Monitor())
        monitor->Monitor()->SetShowLineGraphs(settings.Flag(TOptionKey::UseDrawHistory));

    session.ApplyOptions({changes.SerialPortChanged, changes.FilterChanged});
    if (changes.LogToFileChanged && m_main.SessionLog()) {
        m_main.SessionLog()->SetCreateLogFile(settings.Flag(TOptionKey::LogEvents));
        m_main.SessionLog()->InitFile();
    }
    m_main.SaveConfigurationToRegistry();
    if (EmbeddedStart && !settings.Flag(TOptionKey::ShowTrayIcon))
        QCoreApplication::postEvent(&m_main, new QEvent(WM_MYMSG_MINIMIZETOTRAY));
}
