#include "shell/ui/UpdateCommand.h"

#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/StartupGlobals.h"
#include "common/ui/frmMsgDefault.h"
#include "shell/QvSession.h"
#include "shell/Remoteupdate.h"
#include "common/Settings.h"
#include "shell/ui/frmAbout.h"
#include "shell/ui/frmMain.h"

#include <QAction>
#include <QDesktopServices>
#include <QUrl>

namespace {

const QString CommandName = QStringLiteral("UpdateCommand");

} // namespace

TUpdateCommand::TUpdateCommand(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(CommandName);
    TRemoteupdate::TCallbacks callbacks;
    callbacks.Status = [this](const QString& text) { m_main.Services().ShowStatusMsg(text, 1, 0); };
    callbacks.Trace = [this](const QString& text) { m_main.Services().DebugTrace(text); };
    callbacks.Notify = [this](int kind) {
        // Told from the download's end; answered from the event loop.
        QMetaObject::invokeMethod(this, [this, kind] { UpdateNotification(kind); }, Qt::QueuedConnection);
    };
    callbacks.ShowFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    m_update = std::make_unique<TRemoteupdate>(std::move(callbacks), UserDataFolder, AppFolder);
    if (TSettings* settings = main.Session().Settings())
        m_update->SetStored(settings->Option(TOptionKey::UpdateVersion).toString(),
                            settings->Option(TOptionKey::UpdateInstaller).toString(),
                            settings->Option(TOptionKey::UpdateNotes).toString());
    m_update->SetProxy(main.Session().UserConfig().ManualProxyEnabled, main.Session().UserConfig().ManualProxyValue);

    TfrmAbout* about = main.AboutWindow();
    about->SetUpdateInfo(m_update->Info());
    connect(m_update.get(), &TRemoteupdate::infoChanged, about, &TfrmAbout::SetUpdateInfo);
    connect(m_update.get(), &TRemoteupdate::installButtonChanged, about, &TfrmAbout::ShowInstallButton);
    connect(about, &TfrmAbout::installClicked, this, [this] { m_update->InstallClick(); });
    if (auto* install = main.findChild<QAction*>(QStringLiteral("acInstallUpdate")))
        connect(install, &QAction::triggered, this, [this] { m_update->InstallClick(); });

    TfrmMsgDefault::TUpdateHooks& hooks = TfrmMsgDefault::UpdateHooks();
    hooks.Description = [this] { return Notes(); };
    hooks.InstallNow = [this] { m_update->InstallClick(); };
    hooks.Answered = [this] {
        m_update->Answered = true;
        m_update->AnsweredMs = m_main.Session().Clock().MonotonicMs();
    };
    main.UpdatesAvailable = true;
}

TUpdateCommand::~TUpdateCommand() {
    TfrmMsgDefault::UpdateHooks() = {};
}

TUpdateCommand* TUpdateCommand::Install(TfrmMain& main) {
    if (TUpdateCommand* existing = Of(main))
        return existing;
    return new TUpdateCommand(main);
}

TUpdateCommand* TUpdateCommand::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TUpdateCommand*>(CommandName, Qt::FindDirectChildrenOnly);
}

QString TUpdateCommand::Notes() const { return m_update->Notes().isEmpty() ? m_update->StoredNotes() : m_update->Notes(); }

void TUpdateCommand::CountdownDone(TfrmMain& main) {
    TUpdateCommand* command = Of(main);
    if (!command)
        return;
    if (main.IsUpdateCheckEnabled())
        command->m_update->Check(TMainServices::GetVersionText(), main.Session().UserConfig().UpdateListURL);
    else if (main.UpdatesAvailable && !ServiceInstanceMode)
        command->m_update->SetInfo(GetMLText(mlUpdSwitchedOff), true);
}

void TUpdateCommand::UpdateNotification(int kind) {
    if (kind == 1) {
        if (TSettings* settings = m_main.Session().Settings()) {
            settings->SetOption(TOptionKey::UpdateVersion, m_update->StoredVersion());
            settings->SetOption(TOptionKey::UpdateInstaller, m_update->StoredInstaller());
            settings->SetOption(TOptionKey::UpdateNotes, m_update->StoredNotes());
        }
        if (auto* install = m_main.findChild<QAction*>(QStringLiteral("acInstallUpdate"))) {
            install->setToolTip(Notes());
            install->setVisible(true);
        }
        if (m_main.Closing())
            return;
        // Asked without waiting: the window answers through the hooks.
        TfrmMsgDefault* question = CreateMsgDefault(Notes(), QString(), emdUpdateInstall);
        m_question = question;
        question->show();
        return;
    }
    if (kind == 2) {
        m_update->Accepted = true;
        m_main.close();
        if (m_main.isVisible())
            m_update->Accepted = false;
    }
}

bool TUpdateCommand::CloseQuery(TfrmMain& main) {
    TUpdateCommand* command = Of(main);
    if (!command)
        return true;
    TRemoteupdate& update = *command->m_update;
    auto* install = main.findChild<QAction*>(QStringLiteral("acInstallUpdate"));
    if (!install || !install->isVisible() || !main.IsUpdateCheckEnabled() || update.Accepted)
        return true;
    if (update.Answered && main.Session().Clock().MonotonicMs() - update.AnsweredMs < AnswerQuietMs)
        return true;
    if (command->m_question && command->m_question->isVisible())
        return true;
    const int answer = main.Services().ShowMsgDefault(command->Notes(), QString(), emdUpdateInstall);
    return answer != IDOK;
}

void TUpdateCommand::Closing(TfrmMain& main) {
    TUpdateCommand* command = Of(main);
    if (!command || !command->m_update)
        return;
    if (command->m_update->Accepted)
        command->m_update->StartInstaller();
    command->m_update.reset();
}
