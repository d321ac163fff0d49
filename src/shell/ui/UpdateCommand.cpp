/*
 * Connects the remote update object to the main window: status texts, the About box, the install
 * action, the question about installing and the close of the program. The update object reports
 * through callbacks set in the constructor, and its notices come back through the event loop to
 * UpdateNotification. Closing takes two steps in a fixed order: CloseQuery may refuse the close to
 * let the user install, and Closing then starts the installer of an accepted update and drops the
 * update object.
 */
#include "shell/ui/UpdateCommand.h"

#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/ui/frmMsgDefault.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/Remoteupdate.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/MainHost.h"

#include <QAction>
#include <QMainWindow>
#include <QDesktopServices>
#include <QUrl>

namespace {

const QString CommandName = QStringLiteral("UpdateCommand");

} // namespace

// The window becomes the parent, so it deletes this object and Of can find it among its direct
// children.
TUpdateCommand::TUpdateCommand(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(CommandName);
    TRemoteupdate::TCallbacks callbacks;
    callbacks.Status = [this](const QString& text) { m_session.Services().ShowStatusMsg(text, 1, 0); };
    callbacks.Trace = [this](const QString& text) { m_session.Services().DebugTrace(text); };
    callbacks.Notify = [this](int kind) {
        // Told from the download's end; answered from the event loop.
        QMetaObject::invokeMethod(this, [this, kind] { UpdateNotification(kind); }, Qt::QueuedConnection);
    };
    callbacks.ShowFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    m_update =
        std::make_unique<TRemoteupdate>(session.Services(), std::move(callbacks),
                                        session.Config().DataFolders().User, session.Config().DataFolders().App);
    // What an earlier run left in the settings is handed over first, so its notes can stand in
    // until this run has its own.
    if (TSettings* settings = session.Settings())
        m_update->SetStored(settings->Option(TOptionKey::UpdateVersion).toString(),
                            settings->Option(TOptionKey::UpdateInstaller).toString(),
                            settings->Option(TOptionKey::UpdateNotes).toString());
    m_update->SetProxy(session.Config().UserConfig().ManualProxyEnabled, session.Config().UserConfig().ManualProxyValue);

    // The About box is made when it is first shown; one made already shows
    // the update's panel from now on.
    if (auto* about = host.HostWindow()->findChild<TfrmAbout*>())
        ShowIn(about);
    if (QAction* install = host.MainAction(QStringLiteral("acInstallUpdate")))
        connect(install, &QAction::triggered, this, [this] { m_update->InstallClick(); });

    connect(&session, &TQvSession::updateCheckDue, this, &TUpdateCommand::CountdownDone);
}

TUpdateCommand::~TUpdateCommand() = default;

void TUpdateCommand::ShowIn(TfrmAbout* about) {
    if (!m_update || !about)
        return;
    // The present state is pushed before the signals are connected, since they tell only of later
    // changes. Each call adds connections, so call it once for a box.
    about->SetUpdateInfo(m_update->Info());
    if (m_update->InstallButtonShown())
        about->ShowInstallButton(true, m_update->InstallButtonHint());
    connect(m_update.get(), &TRemoteupdate::infoChanged, about, &TfrmAbout::SetUpdateInfo);
    connect(m_update.get(), &TRemoteupdate::installButtonChanged, about, &TfrmAbout::ShowInstallButton);
    connect(about, &TfrmAbout::installClicked, this, [this] { m_update->InstallClick(); });
}

QString TUpdateCommand::UpdateDescription(const QString&) const { return Notes(); }

// The time is monotonic, so setting the system clock does not stretch or cut the quiet time that
// CloseQuery measures from here.
void TUpdateCommand::UpdateAnswered() {
    m_update->Answered = true;
    m_update->AnsweredMs = m_session.Clock().MonotonicMs();
}

void TUpdateCommand::InstallUpdateNow() { m_update->InstallClick(); }

TUpdateCommand* TUpdateCommand::Install(TQvSession& session, TMainHost& host) {
    if (TUpdateCommand* existing = Of(host))
        return existing;
    return new TUpdateCommand(session, host);
}

TUpdateCommand* TUpdateCommand::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TUpdateCommand*>(CommandName, Qt::FindDirectChildrenOnly);
}

QString TUpdateCommand::Notes() const { return m_update->Notes().isEmpty() ? m_update->StoredNotes() : m_update->Notes(); }

void TUpdateCommand::CountdownDone() {
    if (!m_update)
        return;
    // A service instance does neither: it makes no check and leaves the panel's text alone.
    if (IsUpdateCheckEnabled())
        m_update->Check(TMainServices::GetVersionText(), m_session.Config().UserConfig().UpdateListURL);
    else if (!m_session.CommandLine().ServiceInstance)
        m_update->SetInfo(GetMLText(mlUpdSwitchedOff), true);
}

bool TUpdateCommand::IsUpdateCheckEnabled() const {
    return !m_session.CommandLine().ServiceInstance && m_update && m_session.Settings() &&
           m_session.Settings()->Flag(TOptionKey::CheckForUpdates);
}

void TUpdateCommand::UpdateNotification(int kind) {
    if (kind == 1) {
        // Stored before the test for Closing, so a file that gets ready during the shutdown is
        // still known at the next start.
        if (TSettings* settings = m_session.Settings()) {
            settings->SetOption(TOptionKey::UpdateVersion, m_update->StoredVersion());
            settings->SetOption(TOptionKey::UpdateInstaller, m_update->StoredInstaller());
            settings->SetOption(TOptionKey::UpdateNotes, m_update->StoredNotes());
        }
        if (QAction* install = m_host.MainAction(QStringLiteral("acInstallUpdate"))) {
            install->setToolTip(Notes());
            install->setVisible(true);
        }
        if (m_session.Services().Closing)
            return;
        // Asked without waiting: the window's buttons answer to this command.
        TfrmMsgDefault* question = m_host.MsgDefaultWindows().Create(Notes(), QString(), emdUpdateInstall, nullptr, this);
        m_question = question;
        question->show();
        return;
    }
    if (kind == 2) {
        // Set before the close, because CloseQuery lets an accepted update pass without asking. A
        // window still visible has refused to close, and the acceptance is taken back so that a
        // later close does not install.
        m_update->Accepted = true;
        QMainWindow* window = m_host.HostWindow();
        window->close();
        if (window->isVisible())
            m_update->Accepted = false;
    }
}

bool TUpdateCommand::CloseQuery(const TMainHost& host) {
    TUpdateCommand* command = Of(host);
    if (!command || !command->m_update)
        return true;
    TRemoteupdate& update = *command->m_update;
    QAction* install = host.MainAction(QStringLiteral("acInstallUpdate"));
    if (!install || !install->isVisible() || !command->IsUpdateCheckEnabled() || update.Accepted)
        return true;
    // With an answer at 100000 ms, a close at 110000 is 10000 ms later and passes; at 116000 it is
    // 16000 ms later and the question may come again.
    if (update.Answered && command->m_session.Clock().MonotonicMs() - update.AnsweredMs < AnswerQuietMs)
        return true;
    // The question opened by UpdateNotification is still on the screen; a second one is not put
    // beside it.
    if (command->m_question && command->m_question->isVisible())
        return true;
    const int answer = command->m_session.Services().ShowMsgDefault(command->Notes(), QString(), emdUpdateInstall);
    return answer != IDOK;
}

void TUpdateCommand::Closing(const TMainHost& host) {
    TUpdateCommand* command = Of(host);
    if (!command || !command->m_update)
        return;
    // The installer must start before the reset, which destroys the object that starts it.
    if (command->m_update->Accepted)
        command->m_update->StartInstaller();
    command->m_update.reset();
}
