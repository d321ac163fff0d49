/*
 * Adds the settings action to the File menu and runs a single settings dialog, opened by that
 * action or by a message event caught on the main window. The dialog is made once with a context
 * of two kinds: paths and names copied at that moment, and callbacks that read or change the
 * session each time they are called. Confirming ends in saving the options, while a changed login
 * is stored in the session and then announced to the connections that use it.
 */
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
#include "drivemodel/InvParam.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "project/ParamFilters.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/SessionDistant.h"
#include "shell/ui/Controllers.h"
#include "shell/ui/DevTools.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/frmConfig.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>

namespace {

// Serves both as the object's name and as the key Of() searches for, so the two cannot drift
// apart.
const QString CommandName = QStringLiteral("ConfigCommand");

} // namespace

TConfigCommand::TConfigCommand(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host), m_window(host.HostWindow()) {
    setObjectName(CommandName);
    m_action = new QAction(QStringLiteral("&Settings"), host.HostWindow());
    m_action->setObjectName(QStringLiteral("mnuSettings"));
    m_action->setShortcut(QKeySequence(Qt::Key_F8));
    QMenu* file = host.MainMenu(QStringLiteral("mnuFile"));
    // The action goes in front of the recent-files submenu; with a null position Qt appends it to
    // the end of the menu.
    QAction* before = nullptr;
    if (auto* recent = host.HostWindow()->findChild<QMenu*>(QStringLiteral("mnuRecent")))
        before = recent->menuAction();
    file->insertAction(before, m_action);
    connect(m_action, &QAction::triggered, this, &TConfigCommand::mnuSettingsClick);
    // Another program's request to open the dialog.
    host.HostWindow()->installEventFilter(this);
}

// The pointer is a QPointer: if the dialog was already destroyed with its parent window, it is
// null and the delete does nothing.
TConfigCommand::~TConfigCommand() { delete m_dialog; }

TConfigCommand* TConfigCommand::Install(TQvSession& session, TMainHost& host) {
    if (TConfigCommand* existing = Of(host))
        return existing;
    return new TConfigCommand(session, host);
}

TConfigCommand* TConfigCommand::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TConfigCommand*>(CommandName, Qt::FindDirectChildrenOnly);
}

bool TConfigCommand::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == WM_MYMSG_SHOWSETTINGS) {
        mnuSettingsClick();
        // The message is used up here and does not reach the window; other events pass through
        // untouched.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

TfrmConfig* TConfigCommand::Dialog() {
    // Later calls return the same dialog, so the strings copied below keep their values from the
    // first use. If the dialog is destroyed, the next call builds it with a fresh context.
    if (m_dialog)
        return m_dialog;
    TQvSession& session = m_session;
    TConfigContext context;
    context.Settings = session.Settings();
    const TDataFolders& folders = session.Config().DataFolders();
    // The name is joined straight onto the folder, so Common has to bring its own trailing slash.
    context.CommonConfigFile = folders.Common + QStringLiteral("qvcommoncfg.ini");
    context.ParamFilterDir = session.Config().ParamFilterDir();
    context.AppFolder = SharedDataFolder(folders);
    context.ReadOnlyFolder = SharedDataFolder(folders);
    // A missing slash is added, so "D:/user" becomes "D:/user/". An empty folder stays empty,
    // since a lone slash would name the root.
    context.UserFolder = folders.User.isEmpty() || folders.User.endsWith(QLatin1Char('/'))
                             ? folders.User
                             : folders.User + QLatin1Char('/');
    context.LogFileName = m_session.SessionLog() ? m_session.SessionLog()->FileName() : QString();
    context.StationNameOverride = m_session.CommandLine().StationNameOverride;
    context.Values = [this] { return Values(); };
    // The values handed over by the dialog are not used: Apply() works from the options already in
    // the session.
    context.Apply = [this](const TConfigValues&) { Apply(); };
    context.SaveColumnWidths = [this] {
        if (TVisualGroup* view = m_host.ActiveGroup())
            view->SaveColumnWidths();
    };
    context.EnsureUserDefinedFilter = [] { EnsureUserDefinedFilter(); };
    context.DCtrlChanged = [this](const TDCtrlConfig& config) {
        TQvSession& s = m_session;
        // The account is stored before the two links are told, so that a new login finds the new
        // name and password.
        s.DistantControl().SetDistantAccount(config.UserName, config.PasswordHashStored, config.StationName);
        // The driver service hears of the new login with the scheduler's
        // next tick; the relay link logs in again.
        if (TDriverServiceLink* link = s.Comm()->ServiceLink())
            link->ReqDCtrlChanged = true;
        // Without a relay client there is no connection to renew, and the stored account is all
        // that changes.
        if (TDistantControl* distant = s.DistantControl().Client())
            distant->Conn().Reconnect(true);
    };
    context.Pages = ControllerPages(m_session, m_host);
    context.ShowConnectionStatus = [this] {
        if (TDistantControlWindows* windows = TDistantControlWindows::Of(m_host))
            windows->ShowStatusWindowModal();
    };
    m_dialog = new TfrmConfig(m_session.Services(), std::move(context), m_host.HostWindow());
    return m_dialog;
}

void TConfigCommand::mnuSettingsClick() {
    TfrmConfig* dialog = Dialog();
    m_host.RunModal(dialog);
}

TConfigValues TConfigCommand::Values() const {
    TConfigValues values;
    values.DCtrlUserName = m_session.DistantControl().DCtrlUserName();
    values.DCtrlPasswordStored = m_session.DistantControl().DCtrlPasswordStored();
    values.LocalStationName = m_session.DistantControl().StationName();
    // The developer tools follow the validation keyword's switch.
    const TDevTools* tools = TDevTools::Of(m_host);
    // Without the developer tools the switch counts as off.
    values.ValidationEnabled = tools && tools->ValidationEnabled;
    return values;
}

// Runs after the dialog is confirmed. The tray message is posted, not sent, so it is handled only
// when control is back in the event loop; Qt owns and deletes the event object.
void TConfigCommand::Apply() {
    // The options' owners have followed them as the dialog set them (the
    // session, the window, the views, the monitor); what is left is the
    // dialog's own end.
    m_session.Config().SaveOptions();
    // An embedded instance without its tray icon goes back to the tray.
    if (m_session.CommandLine().Embedded && !m_session.Config().Option(TOptionKey::ShowTrayIcon).toBool())
        QCoreApplication::postEvent(m_host.HostWindow(), new QEvent(WM_MYMSG_MINIMIZETOTRAY));
}
