// The session's project workflow: a new project, opening, saving and
// closing, lines and inverters added and removed, the active inverter.

#include "shell/ProjectWorkflow.h"

#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "common/UserPrompt.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/StatesMngr.h"
#include "project/ParamFilters.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/OffLineWait.h"
#include "shell/QvSession.h"
#include "shell/ScriptRun.h"
#include "shell/SessionConfig.h"
#include "shell/SessionOwners.h"
#include "shell/TestFn.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// The new-naming class, whose filter files carry "_B".
constexpr int NewNamingClass = 31;

} // namespace

// Only connections are made here. The session builds its script run and off-line workflow after
// this object, so nothing that reaches for them may run from this constructor. The collection and
// the settings do not exist yet either, which is why Inverters() and Settings() ask the session on
// each call.
TProjectWorkflow::TProjectWorkflow(TQvSession& session)
    : m_session(session), m_services(session.Services()), m_clock(session.Clock()),
      m_troubleReport(session.TroubleReportModel()),
      m_projectOwner(std::make_unique<TSessionProjectOwner>(*this, session.Services())) {
    // The session's own view of the project goes before the windows' (this
    // connection is the first).
    connect(this, &TProjectWorkflow::projectClosing, this, &TProjectWorkflow::ForgetProjectState);
    // The open project's modified mark is forwarded for as long as that
    // project lives (the connection goes with its notifier).
    connect(this, &TProjectWorkflow::projectOpened, this, [this] {
        if (!m_project)
            return;
        // NewProject and NewProjectWithLine clear and reuse the same project object, so its
        // notifier may be connected already. Without the unique connection, each further new
        // project would forward every change once more.
        connect(m_project->Notifier(), &TProjectNotifier::ModifiedChanged, this,
                &TProjectWorkflow::projectModifiedChanged, Qt::UniqueConnection);
        // Inverters that come with a loaded file are not announced by inverterAdded, so they are
        // followed here, once their project is in place.
        if (Inverters())
            for (TInverter* inv : Inverters()->Items())
                FollowProjectEdits(inv);
        // The mark was set before the connection above existed, so it is sent once by hand to
        // bring the listeners up to date.
        emit projectModifiedChanged(m_project->IsModified());
    });
    connect(this, &TProjectWorkflow::inverterAdded, this, &TProjectWorkflow::FollowProjectEdits);
}

TProjectWorkflow::~TProjectWorkflow() = default;

// The host is remembered as well as passed on: before the start there is no collection, and the
// session hands InverterHost() to the one it creates later.
void TProjectWorkflow::SetInverterHost(TInverterHost* host) {
    m_inverterHost = host;
    if (TInverterCollection* inverters = Inverters())
        inverters->SetHost(host);
}

// Null until the session's start has created the collection, and again once shut-down has freed
// it. Callers test it each time and do not keep it.
TInverterCollection* TProjectWorkflow::Inverters() const { return m_session.Inverters(); }

TSettings* TProjectWorkflow::Settings() const { return m_session.Settings(); }

// Both the closing steps and the session's shut-down come here. The second call finds no project
// and so announces nothing.
void TProjectWorkflow::DropProject() {
    if (m_project)
        emit projectClosing();
    m_project.reset();
}

// An inverter that stays in the collection from one project to the next is met again at each
// projectOpened, hence the unique connections.
void TProjectWorkflow::FollowProjectEdits(TInverter* inverter) {
    if (!inverter || !inverter->Notifier())
        return;
    connect(inverter->Notifier(), &TInverterNotifier::TemplatesChanged, this, &TProjectWorkflow::ProjectEdited,
            Qt::UniqueConnection);
    connect(inverter->Notifier(), &TInverterNotifier::ProjectDataEdited, this, &TProjectWorkflow::ProjectEdited,
            Qt::UniqueConnection);
}

void TProjectWorkflow::ProjectEdited() {
    // Inverters can report edits while no project is open; there is nothing to mark then.
    if (m_project)
        m_project->SetModified(true, 0);
}

// Only user inverters count, not the auxiliary ones in the collection. With the option on, one
// user inverter gives true and none gives false; without settings or a collection nothing is
// refused.
bool TProjectWorkflow::SingleInverterRefusesAnother() const {
    return Settings() && Settings()->Flag(TOptionKey::Only1Inverter) && Inverters()
           && !Inverters()->UserInverters().isEmpty();
}

// The assignment frees the open project at once. As no signal is sent, ForgetProjectState does not
// run and the new project's modified mark is not forwarded.
void TProjectWorkflow::SetProjectUnannounced(std::unique_ptr<TQVProject> project) { m_project = std::move(project); }

void TProjectWorkflow::SetModified(bool modified) {
    if (!m_project)
        return;
    m_project->SetModified(modified, 0); // announced by the project
}

QString TProjectWorkflow::SaveCommandCaption() const {
    return m_saveCommandCaption.isEmpty() ? TProjectOwner::DefaultSaveCommandCaption() : m_saveCommandCaption;
}

void TProjectWorkflow::SetSaveCommandCaption(const QString& caption) { m_saveCommandCaption = caption; }

void TProjectWorkflow::NewProject() {
    // A project is built on a reference to the collection, so none can be made before the session
    // has started.
    if (!Inverters())
        return;
    if (m_project) {
        // Sent before Clear, while the lines and inverters still exist, so that listeners can let
        // go of their pointers.
        emit projectClosing();
        m_project->Clear();
    } else {
        m_project = std::make_unique<TQVProject>(*Inverters(), m_services, m_projectOwner.get());
        m_project->IdfFolders = m_session.Config().IdfFolders();
    }
    // WantsTicks and Tick react to a countdown above zero, so -1 keeps "Add Inverter" from being
    // asked for.
    m_project->EmptyCountdownMs = -1;
    m_project->SetModified(false);
    emit projectOpened();
}

void TProjectWorkflow::NewProjectWithLine() {
    if (!Inverters())
        return;
    if (!m_project) {
        m_project = std::make_unique<TQVProject>(*Inverters(), m_services, m_projectOwner.get());
        m_project->IdfFolders = m_session.Config().IdfFolders();
    } else {
        emit projectClosing();
        m_project->Clear();
        // The self-test adds its inverters itself.
        m_project->EmptyCountdownMs = m_session.TestFn().Running ? -1 : EmptyProjectDelayMs;
    }
    TProductionLine* line = m_project->AddLine();
    // Cleared after the line was added and before projectOpened, whose handler passes the mark on:
    // a new project is announced as unmodified.
    m_project->SetModified(false);
    // The project is announced before its line, so that a listener to lineAdded already knows the
    // project the line belongs to.
    emit projectOpened();
    if (line)
        emit lineAdded(line);
}

bool TProjectWorkflow::LoadProjectFile(const QString& fileName) {
    // The read is finished before AdoptProject closes anything, so a failed read returns here with
    // the open project untouched.
    std::unique_ptr<TQVProject> loaded = ReadProjectFile(fileName);
    if (!loaded)
        return false;
    AdoptProject(std::move(loaded));
    return true;
}

std::unique_ptr<TQVProject> TProjectWorkflow::ReadProjectFile(const QString& fileName) {
    if (!Inverters())
        return nullptr;
    // A folder, a FIFO or a device is there: the reader says what it is.
    if (!QFileInfo::exists(fileName)) {
        m_services.ShowStatusMsg(GetMLText(MLFileNotFound) + QStringLiteral(" \"") + fileName + QLatin1Char('"'),
                                 0, 2);
        return nullptr;
    }
    // Added before the read: a file that exists but fails to load is still listed, while a path
    // that does not exist has already returned above.
    m_recentFiles.Add(QFileInfo(fileName).absoluteFilePath());
    // Read aside: the open project, its inverters on-line, stays as it is
    // until the file has been read.
    auto loaded = std::make_unique<TQVProject>(*Inverters(), m_services, m_projectOwner.get());
    loaded->IdfFolders = m_session.Config().IdfFolders();
    bool ok = false;
    // An EQvError leaves ok false and joins the other reasons in the trouble report. Exceptions of
    // other types pass through to the caller.
    try {
        ok = loaded->LoadFromFile(fileName);
    } catch (const EQvError& e) {
        m_troubleReport.AddError(e.message());
    }
    if (ok)
        return loaded;
    loaded.reset();
    // The trouble report holds every reason; the status line the first.
    QString reason;
    // Lines that are not errors are skipped. With a warning "a" and the errors "b" and "c", the
    // status line shows "b"; without any error text it shows the file name.
    for (const TTroubleLine& l : m_troubleReport.Lines())
        if (l.IsError && reason.isEmpty())
            reason = l.Text;
    m_services.ShowStatusMsg(reason.isEmpty() ? fileName : reason, 1, 0);
    m_troubleReport.RequestShow();
    return nullptr;
}

void TProjectWorkflow::AdoptProject(std::unique_ptr<TQVProject> loaded) {
    if (!loaded || !Inverters())
        return;
    // The open project's inverters stop talking to their drives before
    // they are freed.
    for (TInverter* inv : Inverters()->UserInverters())
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->CommErrors().ClearAllRequests(NewFlow(eecSettingsChanged), false);
    // The order from here on matters: listeners forget the old objects, the old project is freed,
    // the new one is committed, and only when m_project holds it is projectOpened sent.
    if (m_project)
        emit projectClosing();
    m_project.reset();
    loaded->Commit();
    m_project = std::move(loaded);
    // A copy, because a handler of projectOpened may replace or free the project before
    // projectLoaded is sent with this name.
    const QString fileName = m_project->FileName;
    if (Settings())
        Settings()->SetOption(TOptionKey::LastProjectFolder, QFileInfo(fileName).absolutePath() + QLatin1Char('/'));
    emit projectOpened();
    emit projectLoaded(fileName);
}

// Every user inverter that needs a password is asked for, even after one was refused. If the first
// dialog is cancelled and the second answered correctly, pending stays true from the first while
// the cancel flag ends false, so PasswordsRefuseSave shows its message.
bool TProjectWorkflow::CheckInverterPasswords() {
    if (!Inverters())
        return false;
    bool pending = false;
    for (TInverter* inv : Inverters()->UserInverters()) {
        if (!inv->PasswordNeeded())
            continue;
        // Without a prompt the inverter counts as not asked, and the cancel flag keeps its value:
        // it tells only of dialogs that were really shown.
        const int answer = m_services.Prompt() ? m_services.Prompt()->InverterPassword(inv) : PromptNotAsked;
        if (answer != PromptNotAsked)
            m_passwordPromptCancelled = answer == IDCANCEL;
        // PasswordNeeded is asked again after the dialog, since the answer alone does not tell
        // whether the password was accepted.
        pending = pending || inv->PasswordNeeded();
    }
    return pending;
}

bool TProjectWorkflow::PasswordsRefuseSave() {
    if (!CheckInverterPasswords())
        return false;
    if (!m_passwordPromptCancelled)
        m_services.ShowStatusMsg(GetMLText(mlPassSaveDenied), 1, 2);
    return true;
}

bool TProjectWorkflow::SaveProject() {
    if (!m_project)
        return false;
    if (PasswordsRefuseSave())
        return false;
    // A project without a file takes the chosen name (adopt is true), so the next save writes
    // straight to it.
    if (m_project->FileName.isEmpty())
        return SaveProjectAs(true);
    const bool saved = m_project->SaveToFile(m_project->FileName, true);
    if (saved) {
        m_recentFiles.Add(m_project->FileName);
        emit projectSaved(m_project->FileName);
    }
    return saved;
}

bool TProjectWorkflow::SaveProjectAs(bool adopt) {
    if (!m_project)
        return false;
    // Checked before the file dialog, so the user does not choose a name for a save that is then
    // refused. SaveProjectTo checks again because it can be called directly.
    if (PasswordsRefuseSave())
        return false;
    QString folder = Settings() ? Settings()->Option(TOptionKey::LastProjectFolder).toString() : QString();
    if (folder.isEmpty())
        folder = m_session.Config().PersonalFolder();
    const QString proposed = QDir(folder).filePath(m_project->Name() + QStringLiteral(".qvp"));
    const QString file = m_services.AskSaveFileName(QStringLiteral("Save Project..."), proposed, GetMLText(mlPrjFileFilter));
    if (file.isEmpty())
        return false;
    return SaveProjectTo(file, adopt);
}

bool TProjectWorkflow::SaveProjectTo(const QString& fileName, bool adopt) {
    if (!m_project || fileName.isEmpty())
        return false;
    if (PasswordsRefuseSave())
        return false;
    QString file = fileName;
    // Only a name with no suffix at all is completed: "pump" becomes "pump.qvp", but "pump.v2"
    // already has the suffix "v2" and is written as it stands.
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".qvp");
    const bool saved = m_project->SaveToFile(file, adopt);
    if (saved) {
        m_recentFiles.Add(QFileInfo(file).absoluteFilePath());
        if (Settings())
            Settings()->SetOption(TOptionKey::LastProjectFolder, QFileInfo(file).absolutePath() + QLatin1Char('/'));
        // Sent for a copy too (adopt false); the name is then the copy's, not the project's own.
        emit projectSaved(file);
    }
    return saved;
}

bool TProjectWorkflow::QuerySaveProject() {
    // False means the caller may go on. An exiting script is not held up by a question, even when
    // there are changes.
    if (!m_project || !m_project->IsModified() || m_session.ScriptRun().ScriptExiting())
        return false;
    const int answer = m_services.MsgBox(GetMLText(MLProjectSaveCh), GetMLText(mlDlgInformation),
                                         MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == IDCANCEL)
        return true;
    if (answer == IDYES) {
        try {
            SaveProject();
        } catch (const EQvError& e) {
            m_services.ShowStatusMsg(e.message(), 1, 0);
        }
        // The modified mark decides, not SaveProject's result: a refused password, a cancelled
        // file dialog and a failed write each leave it set, and closing stops. The project is
        // tested again because dialogs ran in between.
        return m_project && m_project->IsModified();
    }
    return false;
}

void TProjectWorkflow::FreeProject() {
    if (!m_project)
        return;
    // Listeners hear twice: at projectClosing the objects can still be reached, at projectClosed
    // Project() is already null.
    emit projectClosing();
    m_project.reset();
    emit projectClosed();
}

void TProjectWorkflow::CloseProject(std::function<void(bool)> done) {
    // The empty list stands for the whole project here. The rest runs when the wait ends, so the
    // caller learns the outcome from `done`, not from the return of this call.
    m_session.OnLine().WaitUntilAllInvertersAreOffLine({}, [this, done = std::move(done)](EOffLineWait result) {
        // The tests run from left to right: the save question comes up only when the wait was not
        // cancelled, the project is still there and it has changes.
        const bool closed = result != EOffLineWait::Cancelled && !m_session.OnLine().OffLineCancelled() && m_project &&
                            !(m_project->IsModified() && QuerySaveProject());
        if (closed)
            FreeProject();
        if (done)
            done(closed);
    });
}

// --- Inverters and lines ------------------------------------------------------------------------

TInverter* TProjectWorkflow::AddInverterFromIdf(const QString& path, TProductionLine* line) {
    if (!m_project || !Inverters())
        return nullptr;
    // The line may belong to an earlier project or have been removed meanwhile. It is only looked
    // up in the list, not used, and the project's first line takes its place when it is not found.
    if (!line || !m_project->Lines.contains(line))
        line = m_project->Lines.value(0);
    if (!line) {
        if ((line = m_project->AddLine()))
            emit lineAdded(line);
    }
    if (!line) {
        m_services.ShowStatusMsg(GetMLText(MLSelectProdLineFirst), 1, 2);
        return nullptr;
    }
    // Emptied first, so that the errors found after LoadIdf come from this definition file.
    m_troubleReport.Clear();
    // The inverter is owned here until its file has loaded; on a failure it goes with this pointer
    // and never enters the collection.
    auto made = std::make_unique<TInverter>(Inverters()->MakeUniqueName(ExtractFileBaseName(path)), false, line,
                                            m_session.InverterContext(), m_clock, Inverters()->Host());
    made->SetScriptMonitor(&m_session.ScriptMonitor());
    const bool loaded = made->LoadIdf(path);
    // Errors are shown whether or not the file loaded; only LoadIdf's result decides whether the
    // inverter is kept.
    if (m_troubleReport.HasErrors) {
        m_troubleReport.RequestShow();
        emit troubleReportRequested();
    }
    if (!loaded)
        return nullptr;
    TInverter* inv = Inverters()->Add(std::move(made));
    // A serial drive takes its port's driver now, on the port it shows
    // ("Default serial port" until the user chooses one): without a driver
    // nothing would ever serve its requests.
    if (!inv->BoundCommDriver && inv->ComPortParam && !InvClassRowOf(inv->InvClass()).ModbusUsb)
        inv->ComPortParam->SetAS(inv->Comm().CommPortValue(), true, NewFlow(eecInvStuff));
    try {
        ApplyDefaultFilter(inv);
    } catch (const EQvError& e) {
        // Parameter filters come with their own window; the inverter stays.
        m_services.DebugTrace(e.message());
    }
    SetModified(true);
    // Sent last, when the inverter is in the collection with its port and filter settled. This
    // signal also makes the project follow its edits.
    emit inverterAdded(inv);
    return inv;
}

void TProjectWorkflow::ApplyDefaultFilter(TInverter* inverter) {
    if (!inverter)
        return;
    // The service instance keeps the built-in options: no default filter.
    QString name = Settings() && !m_session.CommandLine().ServiceInstance ? Settings()->Text(TOptionKey::DefaultFilterFile) : QString();
    // For class 31, "Strukturiert.ppf" becomes "Strukturiert_B.ppf" and "ABCGroups.ppf" becomes
    // "ABCGroups_B.ppf", whatever the case of the letters. Other names are used unchanged.
    if (!name.isEmpty() && int(inverter->InvClass()) == NewNamingClass) {
        if (name.compare(QLatin1String("Strukturiert.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("Strukturiert_B.ppf");
        else if (name.compare(QLatin1String("ABCGroups.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("ABCGroups_B.ppf");
    }
    // Tested after the renaming, so for class 31 it is the "_B" file that must exist. The
    // activation below still runs when the name is empty.
    if (!name.isEmpty() && !QFileInfo(m_session.Config().ParamFilterDir() + name).isFile())
        name.clear();
    ActivateParamFilter(m_session.Config().ParamFilterDir(), inverter, name, m_services);
}

TProductionLine* TProjectWorkflow::AddProductionLine() {
    if (!m_project)
        return nullptr;
    TProductionLine* line = m_project->AddLine();
    SetModified(true);
    if (line)
        emit lineAdded(line);
    return line;
}

// The caller has made sure that the project and the collection exist; neither is tested here.
void TProjectWorkflow::FreeInverters(const QList<TInverter*>& inverters) {
    for (TInverter* inv : inverters) {
        // The wait may have lasted long enough for an inverter to be freed elsewhere. The pointer
        // is looked up before anything is read through it.
        if (!Inverters()->Contains(inv))
            continue;
        // After a time-out: what is still queued is cancelled first, so
        // nothing is freed while a batch of it runs.
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->CommErrors().ClearAllRequests(NewFlow(eecSettingsChanged), false);
        // Cleared before the inverter is freed, so that the commands and the operation context do
        // not keep a pointer to it.
        if (inv == m_activeInverter)
            SetActiveInverter(nullptr);
        emit inverterRemoving(inv);
        m_project->ReleaseTemplatesOf(inv);
        Inverters()->RemoveAndFree(inv);
    }
}

void TProjectWorkflow::RemoveInverters(const QList<TInverter*>& inverters, TProductionLine* line,
                                 std::function<void(bool)> done) {
    // From here until `finish` runs, IsBeingRemoved answers true. Each request adds its own entry
    // and removes one, so an inverter asked for twice stays marked until both have ended.
    for (TInverter* inv : inverters)
        m_removing += inv;
    auto finish = [this, inverters, line, done = std::move(done)](EOffLineWait result) {
        for (TInverter* inv : inverters)
            m_removing.removeOne(inv);
        // Other results, a time-out among them, go on with the removal; FreeInverters then cancels
        // what is still queued.
        const bool removed =
            result != EOffLineWait::Cancelled && result != EOffLineWait::ProjectGone && m_project && Inverters();
        if (removed) {
            FreeInverters(inverters);
            if (line && m_project->Lines.contains(line)) {
                // The script run must not keep a line that is about to be freed.
                if (m_session.ScriptRun().LineForAdding() == line)
                    m_session.ScriptRun().SetLineForAdding(nullptr);
                emit lineRemoving(line);
                // With the inverter sections of the line that were kept
                // as read.
                m_project->RemoveLine(line);
            }
            SetModified(true);
        }
        if (done)
            done(removed);
    };
    // Nothing has to go off-line, as when an empty line is removed, so the work is done, and
    // `done` called, before this method returns.
    if (inverters.isEmpty()) {
        finish(EOffLineWait::Done);
        return;
    }
    m_session.OnLine().WaitUntilAllInvertersAreOffLine(inverters, std::move(finish));
}

void TProjectWorkflow::RemoveProductionLine(TProductionLine* line, std::function<void(bool)> done) {
    // A refusal is answered too: `done` hears false at once, so a caller waiting for it is not
    // left hanging.
    if (!line || !m_project || !m_project->Lines.contains(line) || !Inverters()) {
        if (done)
            done(false);
        return;
    }
    QList<TInverter*> members;
    for (TInverter* inv : Inverters()->Items())
        if (inv->ProductionLine == line)
            members.prepend(inv); // freed from the last to the first
    RemoveInverters(members, line, std::move(done));
}

// --- The active inverter ------------------------------------------------------------------------

TInverter* TProjectWorkflow::ActiveInverter() const {
    if (!m_selectionByView)
        return m_session.ScriptRun().ScriptInverter();
    // The stored pointer counts only while the collection still holds it, so an inverter freed
    // without SetActiveInverter(nullptr) is not handed out.
    return m_activeInverter && Inverters() && Inverters()->Contains(m_activeInverter) ? m_activeInverter : nullptr;
}

bool TProjectWorkflow::HoldsInverter(const TInverter* inverter) const {
    // The collection can hold auxiliary inverters while no project is open, so the project is
    // tested as well.
    return inverter && m_project && Inverters() && Inverters()->Contains(inverter);
}

void TProjectWorkflow::SetActiveInverter(TInverter* inverter) {
    if (inverter && !(Inverters() && Inverters()->Contains(inverter)))
        inverter = nullptr;
    if (inverter == m_activeInverter)
        return;
    // Stored before the signals, so a listener that asks for the active inverter gets the new one,
    // and a nested call with the same inverter returns above.
    m_activeInverter = inverter;
    emit activeInverterChanged(inverter);
    emit m_session.Operation().ActiveInverterChanged(inverter);
}

void TProjectWorkflow::SetSelectionByView(bool byView) { m_selectionByView = byView; }

// Runs on projectClosing, before the windows' handlers. At shut-down the state manager is already
// gone when the project is dropped, hence the test before Restart.
void TProjectWorkflow::ForgetProjectState() {
    m_session.ScriptRun().SetLineForAdding(nullptr);
    SetActiveInverter(nullptr);
    // The next project's transitions time from now, not from the last tick
    // of this one.
    if (m_session.Operation().States())
        m_session.Operation().States()->Restart();
}

// --- The housekeeping share -------------------------------------------------------------------

bool TProjectWorkflow::WantsTicks() const { return m_project && m_project->EmptyCountdownMs > 0; }

// The countdown is stepped only when the tests before it pass, so it stands still while the
// program closes and on the service instance. HasInverters is asked only once the time has run
// out.
void TProjectWorkflow::Tick(qint32 interval) {
    // A new empty project asks for "Add Inverter" once its countdown has run
    // out, unless inverters were added meanwhile.
    if (m_project && !m_services.Closing && !m_session.CommandLine().ServiceInstance &&
        CountdownStep(m_project->EmptyCountdownMs, interval) && !m_project->HasInverters()) {
        m_session.Step(QStringLiteral("Tick:add inverter to the empty project"));
        // The queued call runs after this tick has returned, when the workflow may be gone; the
        // pointer is then null and no signal is sent.
        QPointer<TProjectWorkflow> self(this);
        m_services.QueueProcUndelayed(
            this,
            [self](QObject*) {
                if (self)
                    emit self->addInverterWanted();
            },
            TCallGuard(this));
    }
}
