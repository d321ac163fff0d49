#include "shell/QvSession.h"
#include "shell/TestFn.h"
#include "shell/WizardBridge.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/StartupGlobals.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCServerCollection.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "operation/TripHistory.h"
#include "project/ItemId.h"
#include "project/ParamFilters.h"
#include "project/PdfMethods.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/ConfigFiles.h"
#include "common/Settings.h"
#include "views/ViewServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

namespace {


// The new-naming class, whose filter files carry "_B".
constexpr int NewNamingClass = 31;

// The flow entry that marks a write requested by a batch script: the
// write's result then opens no box.
constexpr qint32 ScriptRequestMarker = 10007;

} // namespace

TQvSession::TQvSession(TMainServices& services, TClock& clock, TTroubleReport& troubleReport, QObject* parent)
    : QObject(parent), m_services(services), m_clock(clock), m_troubleReport(troubleReport) {
    WizardBridge = std::make_unique<TWizardBridge>(*this);
    m_fastTimer.setInterval(FastTickMs);
    connect(&m_fastTimer, &QTimer::timeout, this, [this] {
        try {
            FastTick();
        } catch (const EQvError& e) {
            m_services.ShowStatusMsg(e.message(), 1, 0);
        }
    });
    m_housekeeping.setInterval(HousekeepingMs);
    connect(&m_housekeeping, &QTimer::timeout, this, [this] {
        try {
            m_services.CountDownDeferredCalls(HousekeepingMs);
            OperationHousekeeping(HousekeepingMs);
            if (Comm && Comm->Drivers())
                Comm->Drivers()->CloseIdlePorts();
        } catch (const EQvError& e) {
            m_services.ShowStatusMsg(e.message(), 1, 0);
        }
    });
    // The session's own view of the project goes before the windows' (this
    // connection is the first).
    connect(this, &TQvSession::projectClosing, this, &TQvSession::ForgetProjectState);
    // The open project's modified mark is forwarded for as long as that
    // project lives (the connection goes with its notifier).
    connect(this, &TQvSession::projectOpened, this, [this] {
        if (!Project)
            return;
        connect(Project->Notifier(), &TProjectNotifier::ModifiedChanged, this, &TQvSession::projectModifiedChanged,
                Qt::UniqueConnection);
        emit projectModifiedChanged(Project->IsModified());
    });
}

TQvSession::~TQvSession() {
    RunTicks(false);
    if (Comm)
        Comm->DriverEnv().Distant = nullptr;
    m_distant.reset();
    StopDataServer();
    FreeOperation();
    if (m_ownsInverterProjectOpen)
        InverterServices().ProjectOpen = nullptr;
    // The inverters release their drivers, then the drivers go; the driver
    // collection asks for the inverters while it is freed.
    if (Project)
        emit projectClosing();
    Project.reset();
    if (ProjectServices().Inverters == Inverters.get()) {
        ProjectServices().Inverters = nullptr;
        ProjectServices().ApplyFilter = nullptr;
    }
    Inverters.reset();
    Comm.reset();
}

// --- Bringing the parts up -----------------------------------------------------------------

void TQvSession::CreateServices() {
    if (!Comm) {
        // The scheduler polls the inverter collection once it exists.
        Comm = std::make_unique<TCommServices>(
            m_clock, [this] { return Inverters ? Inverters->Items() : QList<TInverter*>(); }, this);
        Comm->InstallInverterServices();
        // The inverters ask it before they give up a tool window's slot and
        // before they keep their renamed flag.
        InverterServices().ProjectOpen = [this] { return Project != nullptr; };
        m_ownsInverterProjectOpen = true;
        Comm->DriverEnv().SessionLogLine = [this](const QString& line) { emit logLine(line); };
        Comm->DriverEnv().SerialLogging = [this] { return SerialLogging; };
    }
    if (!Settings) {
        Settings = std::make_unique<TSettings>();
        Settings->SetMachineFile(MachineConfigFileName());
    }
    Comm->DriverEnv().Settings = Settings.get();
    FollowOptions();
}

void TQvSession::CreateScheduler(bool withServiceLink) {
    if (Comm)
        Comm->CreateScheduler(withServiceLink, true, Settings.get());
}

void TQvSession::CreateInverters() {
    if (Inverters)
        return;
    Inverters = std::make_unique<TInverterCollection>();
    Inverters->SetScriptMonitor(&m_scriptMonitor);
    ProjectServices().Inverters = Inverters.get();
    // A loaded inverter gets the default filter: the filter file a project
    // names is kept with it, not applied.
    ProjectServices().ApplyFilter = [this](TInverter* inv, const QString&) {
        try {
            ApplyDefaultFilter(inv);
        } catch (const EQvError& e) {
            m_services.DebugTrace(e.message());
        }
    };
}

void TQvSession::CreateOperation() {
    if (!States) {
        States = std::make_unique<TStatesMngr>(m_clock);
        SetStatesMngr(States.get());
        Procedures = std::make_unique<TSMngr>();
        SetSMngr(Procedures.get());
        InstallSMngrHooks();
        InstallPStoreHooks();
    }
    if (!TripHistory)
        TripHistory = std::make_unique<TTripHistory>(m_clock);
    TripHistory->Install();
    TOperationHooks& hooks = Operation().Hooks;
    hooks.ProjectOpen = [this] { return Project != nullptr; };
    hooks.Inverters = [this] { return Inverters ? Inverters->Items() : QList<TInverter*>(); };
    hooks.ActiveInverter = [this] { return ActiveInverter(); };
    disconnect(&Operation(), &TOperationContext::OffLineWaitAborted, this, nullptr);
    connect(&Operation(), &TOperationContext::OffLineWaitAborted, this, [this] { OffLineCancelled = true; });
    Operation().Settings = Settings.get();
    m_ownsOperationHooks = true;
}

void TQvSession::FreeOperation() {
    if (m_script) {
        m_services.Callbacks.AbortBatchScript = nullptr;
        if (BatchScript() == m_script.get())
            SetBatchScript(nullptr);
        m_script.reset();
    }
    if (TripHistory)
        TripHistory->Uninstall();
    if (m_ownsOperationHooks) {
        Operation().Hooks.ProjectOpen = nullptr;
        Operation().Hooks.Inverters = nullptr;
        Operation().Hooks.ActiveInverter = nullptr;
        Operation().Settings = nullptr;
        disconnect(&Operation(), &TOperationContext::OffLineWaitAborted, this, nullptr);
        m_ownsOperationHooks = false;
    }
    if (StatesMngr() == States.get())
        SetStatesMngr(nullptr);
    if (SMngr() == Procedures.get())
        SetSMngr(nullptr);
    Procedures.reset();
    States.reset();
}

void TQvSession::StartHeadless() {
    CreateServices();
    CreateScheduler(false);
    CreateInverters();
    CreateOperation();
    RunTicks(true);
}

void TQvSession::RunTicks(bool run) {
    if (run) {
        m_fastTimer.start();
        m_housekeeping.start();
    } else {
        m_fastTimer.stop();
        m_housekeeping.stop();
    }
}

bool TQvSession::event(QEvent* e) {
    if (e->type() == WM_MYMSG_COMMMANAGERCALLBACK) {
        CommManagerCallback();
        return true;
    }
    return QObject::event(e);
}

void TQvSession::CommManagerCallback() {
    // One cycle of the communication scheduler when it exists (not after it
    // was freed while closing).
    if (Comm && Comm->Manager())
        Comm->Manager()->TimerTick();
}

void TQvSession::FastTick() {
    if (States)
        States->Tick();
    if (m_distant)
        m_distant->Tick();
}

void TQvSession::OperationHousekeeping(qint32 interval) {
    for (TInverter* inv : Operation().Inverters())
        if (TInvControlBar* bar = ControlBarOf(inv))
            bar->Tick(interval);
    if (Procedures)
        Procedures->CheckTimeouts();
    if (m_script)
        m_script->Tick(interval);
}

// --- Projects --------------------------------------------------------------------------------

void TQvSession::SetModified(bool modified) {
    if (!Project)
        return;
    Project->SetModified(modified, 0); // announced by the project
}

void TQvSession::NewProject() {
    if (!Inverters)
        return;
    if (Project) {
        emit projectClosing();
        Project->Clear();
    } else {
        Project = std::make_unique<TQVProject>(*Inverters);
    }
    Project->EmptyCountdownMs = -1;
    Project->SetModified(false);
    emit projectOpened();
}

void TQvSession::NewProjectWithLine() {
    if (!Inverters)
        return;
    if (!Project) {
        Project = std::make_unique<TQVProject>(*Inverters);
    } else {
        emit projectClosing();
        Project->Clear();
        // The self-test adds its inverters itself.
        Project->EmptyCountdownMs = TTestFn_Singleton::Instance().Running ? -1 : EmptyProjectDelayMs;
    }
    TProductionLine* line = Project->AddLine();
    Project->SetModified(false);
    emit projectOpened();
    if (line)
        emit lineAdded(line);
}

bool TQvSession::LoadProjectFile(const QString& fileName) {
    if (!Inverters)
        return false;
    if (!QFileInfo(fileName).isFile()) {
        m_services.ShowStatusMsg(GetMLText(MLFileNotFound) + QStringLiteral(" \"") + fileName + QLatin1Char('"'),
                                 0, 2);
        return false;
    }
    RecentFiles.Add(QFileInfo(fileName).absoluteFilePath());
    // The open project's inverters stop talking to their drives before they
    // may be freed.
    for (TInverter* inv : Inverters->UserInverters())
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->ClearAllCommRequestsAndShowErrorMsg(NewFlow(eecSettingsChanged), false);
    const bool hadProject = Project != nullptr;
    // A file that fails to open leaves the project, and its active inverter.
    TInverter* activeBefore = m_activeInverter;
    if (hadProject)
        emit projectClosing();
    bool ok = false;
    try {
        ok = OpenProjectFile(Project, *Inverters, fileName);
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 0);
    }
    if (ok) {
        if (Settings)
            Settings->SetOption(TOptionKey::LastProjectFolder, QFileInfo(fileName).absolutePath() + QLatin1Char('/'));
        emit projectOpened();
        emit projectLoaded(fileName);
    } else {
        if (hadProject && Project) {
            SetActiveInverter(activeBefore);
            emit projectKept();
        }
        // The trouble report holds every reason; the status line the first.
        QString reason;
        for (const TTroubleLine& l : m_troubleReport.Lines())
            if (l.IsError && reason.isEmpty())
                reason = l.Text;
        m_services.ShowStatusMsg(reason.isEmpty() ? fileName : reason, 1, 0);
    }
    return ok;
}

bool TQvSession::CheckInverterPasswords() {
    if (!Inverters)
        return false;
    bool pending = false;
    for (TInverter* inv : Inverters->UserInverters()) {
        if (!inv->PasswordNeeded())
            continue;
        if (ViewServices().ShowPasswordPrompt)
            m_passwordPromptCancelled = !ViewServices().ShowPasswordPrompt(inv);
        pending = pending || inv->PasswordNeeded();
    }
    return pending;
}

bool TQvSession::PasswordsRefuseSave() {
    if (!CheckInverterPasswords())
        return false;
    if (!m_passwordPromptCancelled)
        m_services.ShowStatusMsg(GetMLText(mlPassSaveDenied), 1, 2);
    return true;
}

bool TQvSession::SaveProject() {
    if (!Project)
        return false;
    if (PasswordsRefuseSave())
        return false;
    if (Project->FileName.isEmpty())
        return SaveProjectAs(true);
    const bool saved = Project->SaveToFile(Project->FileName, true);
    if (saved) {
        RecentFiles.Add(Project->FileName);
        emit projectSaved(Project->FileName);
    }
    return saved;
}

bool TQvSession::SaveProjectAs(bool adopt) {
    if (!Project)
        return false;
    if (PasswordsRefuseSave())
        return false;
    QString folder = Settings ? Settings->Option(TOptionKey::LastProjectFolder).toString() : QString();
    if (folder.isEmpty())
        folder = PersonalFolder;
    const QString proposed = QDir(folder).filePath(Project->Name() + QStringLiteral(".qvp"));
    const QString file = m_services.AskSaveFileName(QStringLiteral("Save Project..."), proposed, GetMLText(mlPrjFileFilter));
    if (file.isEmpty())
        return false;
    return SaveProjectTo(file, adopt);
}

bool TQvSession::SaveProjectTo(const QString& fileName, bool adopt) {
    if (!Project || fileName.isEmpty())
        return false;
    if (PasswordsRefuseSave())
        return false;
    QString file = fileName;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".qvp");
    const bool saved = Project->SaveToFile(file, adopt);
    if (saved) {
        RecentFiles.Add(QFileInfo(file).absoluteFilePath());
        if (Settings)
            Settings->SetOption(TOptionKey::LastProjectFolder, QFileInfo(file).absolutePath() + QLatin1Char('/'));
        emit projectSaved(file);
    }
    return saved;
}

bool TQvSession::QuerySaveProject() {
    if (!Project || !Project->IsModified() || ScriptExiting)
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
        return Project && Project->IsModified();
    }
    return false;
}

void TQvSession::FreeProject() {
    if (!Project)
        return;
    emit projectClosing();
    Project.reset();
    emit projectClosed();
}

void TQvSession::CloseProject(std::function<void(bool)> done) {
    WaitUntilAllInvertersAreOffLine({}, [this, done = std::move(done)](EOffLineWait result) {
        const bool closed = result != EOffLineWait::Cancelled && !OffLineCancelled && Project &&
                            !(Project->IsModified() && QuerySaveProject());
        if (closed)
            FreeProject();
        if (done)
            done(closed);
    });
}

// --- Inverters and lines ------------------------------------------------------------------------

TInverter* TQvSession::AddInverterFromIdf(const QString& path, TProductionLine* line) {
    if (!Project || !Inverters)
        return nullptr;
    if (!line || !Project->Lines.contains(line))
        line = Project->Lines.value(0);
    if (!line) {
        if ((line = Project->AddLine()))
            emit lineAdded(line);
    }
    if (!line) {
        m_services.ShowStatusMsg(GetMLText(MLSelectProdLineFirst), 1, 2);
        return nullptr;
    }
    m_troubleReport.Clear();
    auto made = std::make_unique<TInverter>(Inverters->MakeUniqueName(ExtractFileBaseName(path)), false, line,
                                            m_clock);
    made->SetScriptMonitor(&m_scriptMonitor);
    const bool loaded = made->LoadIdf(path);
    if (m_troubleReport.HasErrors) {
        m_troubleReport.RequestShow();
        emit troubleReportRequested();
    }
    if (!loaded)
        return nullptr;
    TInverter* inv = Inverters->Add(std::move(made));
    try {
        ApplyDefaultFilter(inv);
    } catch (const EQvError& e) {
        // Parameter filters come with their own window; the inverter stays.
        m_services.DebugTrace(e.message());
    }
    SetModified(true);
    emit inverterAdded(inv);
    return inv;
}

void TQvSession::ApplyDefaultFilter(TInverter* inverter) {
    if (!inverter)
        return;
    // The service instance keeps the built-in options: no default filter.
    QString name = Settings && !ServiceInstanceMode ? Settings->Text(TOptionKey::DefaultFilterFile) : QString();
    if (!name.isEmpty() && int(inverter->InvClass()) == NewNamingClass) {
        if (name.compare(QLatin1String("Strukturiert.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("Strukturiert_B.ppf");
        else if (name.compare(QLatin1String("ABCGroups.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("ABCGroups_B.ppf");
    }
    if (!name.isEmpty() && !QFileInfo(ParamFilterDir + name).isFile())
        name.clear();
    ActivateParamFilter(ParamFilterDir, inverter, name);
}

TProductionLine* TQvSession::AddProductionLine() {
    if (!Project)
        return nullptr;
    TProductionLine* line = Project->AddLine();
    SetModified(true);
    if (line)
        emit lineAdded(line);
    return line;
}

void TQvSession::FreeInverters(const QList<TInverter*>& inverters) {
    for (TInverter* inv : inverters) {
        if (!Inverters->Contains(inv))
            continue;
        // After a time-out: what is still queued is cancelled first, so
        // nothing is freed while a batch of it runs.
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->ClearAllCommRequestsAndShowErrorMsg(NewFlow(eecSettingsChanged), false);
        if (inv == m_activeInverter)
            SetActiveInverter(nullptr);
        emit inverterRemoving(inv);
        Project->ReleaseTemplatesOf(inv);
        Inverters->RemoveAndFree(inv);
    }
}

void TQvSession::RemoveInverters(const QList<TInverter*>& inverters, TProductionLine* line,
                                 std::function<void(bool)> done) {
    for (TInverter* inv : inverters)
        m_removing += inv;
    auto finish = [this, inverters, line, done = std::move(done)](EOffLineWait result) {
        for (TInverter* inv : inverters)
            m_removing.removeOne(inv);
        const bool removed =
            result != EOffLineWait::Cancelled && result != EOffLineWait::ProjectGone && Project && Inverters;
        if (removed) {
            FreeInverters(inverters);
            if (line && Project->Lines.contains(line)) {
                emit lineRemoving(line);
                Project->Lines.removeOne(line);
                delete line;
            }
            SetModified(true);
        }
        if (done)
            done(removed);
    };
    if (inverters.isEmpty()) {
        finish(EOffLineWait::Done);
        return;
    }
    WaitUntilAllInvertersAreOffLine(inverters, std::move(finish));
}

void TQvSession::RemoveProductionLine(TProductionLine* line, std::function<void(bool)> done) {
    if (!line || !Project || !Project->Lines.contains(line) || !Inverters) {
        if (done)
            done(false);
        return;
    }
    QList<TInverter*> members;
    for (TInverter* inv : Inverters->Items())
        if (inv->ProductionLine == line)
            members.prepend(inv); // freed from the last to the first
    RemoveInverters(members, line, std::move(done));
}

// --- The active inverter ------------------------------------------------------------------------

TInverter* TQvSession::ActiveInverter() const {
    if (!m_selectionByView)
        return ScriptInverter();
    return m_activeInverter && Inverters && Inverters->Contains(m_activeInverter) ? m_activeInverter : nullptr;
}

void TQvSession::SetActiveInverter(TInverter* inverter) {
    if (inverter && !(Inverters && Inverters->Contains(inverter)))
        inverter = nullptr;
    if (inverter == m_activeInverter)
        return;
    m_activeInverter = inverter;
    emit activeInverterChanged(inverter);
}

void TQvSession::SetSelectionByView(bool byView) { m_selectionByView = byView; }

void TQvSession::ForgetProjectState() {
    SetActiveInverter(nullptr);
    // The next project's transitions time from now, not from the last tick
    // of this one.
    if (States)
        States->Restart();
}

// --- On-line transitions ------------------------------------------------------------------------

void TQvSession::WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                                 std::function<void(EOffLineWait)> done) {
    OffLineCancelled = false;
    if (!Project || !Inverters || m_services.TraceLimitClosing) {
        if (done)
            done(EOffLineWait::Done);
        return;
    }
    TOffLineWait::THooks hooks;
    hooks.ProjectOpen = [this] { return Project != nullptr; };
    hooks.Cancelled = [this] { return OffLineCancelled; };
    hooks.Trace = [this](const QString& line) { m_services.DebugTrace(line); };
    if (CompleteOffLineHooks)
        CompleteOffLineHooks(hooks);
    // One wait object per request: a second command while one waits gets a
    // wait of its own; a finished one is freed when the next one starts.
    auto wait = std::make_unique<TOffLineWait>(*Inverters, m_clock, std::move(hooks));
    TOffLineWait* started = wait.get();
    m_offLineWaits.erase(std::remove_if(m_offLineWaits.begin(), m_offLineWaits.end(),
                                        [](const auto& w) { return !w->Running(); }),
                         m_offLineWaits.end());
    m_offLineWaits.push_back(std::move(wait));
    started->Start(inverters, std::move(done));
}

void TQvSession::TakeProjectOffLine(std::function<void()> next) {
    const QList<TInverter*> inverters = Inverters ? Inverters->UserInverters() : QList<TInverter*>();
    WaitUntilAllInvertersAreOffLine(inverters, [next = std::move(next)](EOffLineWait result) {
        if (result != EOffLineWait::Cancelled && next)
            next();
    });
}

bool TQvSession::Command(TInverter* inverter, Enum_CBCommand command) {
    if (!inverter || !Inverters || !Inverters->Contains(inverter) || command >= ecbCount)
        return false;
    TInvControlBar* bar = ControlBarOf(inverter);
    if (!bar)
        return false;
    bar->UpdateActionStates();
    if (!bar->Enabled[command] && command != ecbOffLine)
        return false;
    bar->Execute(command, nullptr);
    return true;
}

bool TQvSession::IsIdle(const TInverter* inverter) const {
    auto* inv = const_cast<TInverter*>(inverter);
    TInvControlBar* bar = inv ? ControlBarOf(inv) : nullptr;
    if (bar)
        bar->UpdateActionStates();
    return bar && bar->Idle && inv->WriteAlgoStep() == 0 && inv->ReqOnLineMode() == inv->OnLineModeValue();
}

// --- Parameter-Store --------------------------------------------------------------------------

void TQvSession::InstallPStoreHooks() {
    // The hooks go with the manager, which this session owns.
    TSMngr::TPStoreHooks& hooks = Procedures->PStoreHooks;
    hooks.Prepare = [this] { PStorePrepare(); };
    hooks.MakeReport = [this](TInverter* inverter) { return PStoreReport(inverter); };
    hooks.SaveProject = [this] { return PStoreSaveProject(); };
}

bool TQvSession::ParameterStore(const TPStoreOptions& options) {
    TInverter* inv = options.Target;
    if (!Procedures || !inv || !Project)
        return false;
    QPointer<TQvSession> self(this);
    if (options.IdentifyFirst && inv->OnLineModeValue() != eolmOnLine && inv->OnLineModeValue() != eolmDirect) {
        // The run starts once the drive was identified as the project's.
        TPStoreOptions next = options;
        next.IdentifyFirst = false;
        const TCallGuard target = inv->CallGuard();
        Procedures->StartCheckLabelFirst(
            inv, true,
            [self, next, target] {
                if (self && target.Alive())
                    self->ParameterStore(next);
            },
            TCallGuard(this));
        return true;
    }
    m_pstoreOptions = options;
    TSHolder* job = Procedures->StartPStore(inv);
    job->EndCallback = [self](bool ok, const QString& failText) {
        if (self)
            emit self->parameterStoreEnded(ok, failText);
    };
    return true;
}

void TQvSession::PStorePrepare() {
    m_pstoreResult = TPStoreResult{m_pstoreOptions.Folder, m_pstoreOptions.Prefix, {}, {}};
}

bool TQvSession::PStoreReport(TInverter* inverter) {
    if (m_pstoreResult.Folder.isEmpty()) {
        m_services.ShowStatusMsg(QStringLiteral("Parameter-Store: the folder cannot be used"), 1, 4);
        return false;
    }
    TPdfMethods pdf;
    if (!pdf.WriteParamBackup(inverter, m_pstoreResult.Folder, m_pstoreResult.Prefix) ||
        !QFileInfo::exists(pdf.FileName))
        return false;
    m_pstoreResult.Reports << pdf.FileName;
    emit parameterStoreReportWritten(inverter, pdf.FileName);
    return true;
}

QString TQvSession::PStoreCopyPath(const TPStoreResult& run) {
    if (run.Folder.isEmpty())
        return {};
    const QString name = run.Reports.size() == 1
                             ? QFileInfo(run.Reports.first()).completeBaseName().mid(run.Prefix.size())
                             : QString::number(run.Reports.size()) + GetMLText(mlDefInverterMulti);
    return run.Folder + run.Prefix + name + QStringLiteral(".qvp");
}

bool TQvSession::PStoreSaveProject() {
    const QString copy = PStoreCopyPath(m_pstoreResult);
    if (copy.isEmpty() || !Project)
        return false;
    Project->SaveToFile(copy, false);
    if (!QFileInfo::exists(copy))
        return false;
    m_pstoreResult.ProjectCopy = copy;
    emit parameterStoreSaved(copy);
    return true;
}

// --- Batch script ---------------------------------------------------------------------------------

TInverter* TQvSession::ScriptInverter() const {
    if (!Project || !Inverters)
        return nullptr;
    const QList<TInverter*> inverters = Project->InvertersInTreeOrder();
    return inverters.isEmpty() ? nullptr : inverters.first();
}

void TQvSession::WriteVexo(TInverter* inv, bool checkLabelFirst) {
    // Only a model with a sequence program has one to write; the others
    // have nothing to say here.
    if (!Project || !inv || !Inverters || !Inverters->Contains(inv) || !inv->VexoProxyParam())
        return;
    if (checkLabelFirst) {
        if (inv->BoundCommDriver)
            inv->BoundCommDriver->ClearShownCommErrMsgs();
        QPointer<TQvSession> self(this);
        QPointer<TInverterNotifier> alive(inv->Notifier());
        inv->StartCheckLabelFirst(1, [self, alive, inv] {
            if (self && alive)
                self->WriteVexo(inv, false);
        });
        return;
    }
    // The sequence program alone: the parameters go through the control
    // bar's write, with its confirmation. A batch script waiting for this
    // write reports its result itself: no box.
    TExecFlow* flow = NewFlow(eecWriteVexo);
    const auto& scriptStep = Operation().Hooks.ScriptStep;
    if (scriptStep && scriptStep() == TBatchScript::StepWriteVexo)
        flow = AddToExecFlow(flow, ScriptRequestMarker);
    inv->WriteUserSettings(flow, 0, false, true, QList<TInvParam*>(), QList<TInvParam*>(), true);
}

bool TQvSession::StartScript(const QStringList& lines, TBatchScript::THooks hooks) {
    if (!Procedures)
        return false;
    QPointer<TQvSession> self(this);
    // The load-project command: the file opened without questions; the
    // script's commands act on its first inverter, not on the selection the
    // project was saved with.
    hooks.OpenProject = [self](const QString& fileName, QString& why) {
        if (!self || !self->LoadProjectFile(fileName) || !self->Project) {
            // The trouble report holds every reason; the script names the first.
            if (self)
                for (const TTroubleLine& line : self->m_troubleReport.Lines()) {
                    if (line.IsError) {
                        why = line.Text;
                        break;
                    }
                }
            return TBatchScript::TProjectOpen::NotOpened;
        }
        TInverter* first = self->ScriptInverter();
        if (first)
            emit self->scriptInverterChosen(first);
        if (!first || Operation().ActiveInverter() != first)
            return TBatchScript::TProjectOpen::FirstInverterNotFocused;
        return TBatchScript::TProjectOpen::Opened;
    };
    hooks.NewProject = [self] {
        if (self)
            self->NewProject();
    };
    hooks.SetPrivMode = [self](const QString& text) {
        // Drivers of inverters added from now on answer from this dump, and
        // the driver service hears it at its next connect.
        PrivModeArg = text.toUpper();
        if (self && self->Comm && self->Comm->Manager() && self->Comm->Manager()->ServiceLink())
            self->Comm->Manager()->ServiceLink()->PrivModeText = PrivModeArg.toLatin1();
    };
    hooks.SerialLogging = [self] {
        if (self)
            self->SerialLogging = true;
    };
    if (!hooks.WriteVexo)
        hooks.WriteVexo = [self](QObject*) {
            if (self)
                self->WriteVexo(Operation().ActiveInverter(), true);
        };
    if (!hooks.Exit)
        hooks.Exit = [self](int code) {
            AppExitCode = code;
            if (self)
                self->ScriptExiting = true;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [code] { QCoreApplication::exit(code); }, Qt::QueuedConnection);
        };
    m_script = std::make_unique<TBatchScript>(*Procedures);
    SetBatchScript(m_script.get());
    m_script->ExitOnError = true;
    m_script->Hooks = std::move(hooks);
    if (!m_script->Hooks.DumpFolder)
        m_script->Hooks.DumpFolder = [this] { return PrivInvDumpFolder(Settings.get()); };
    m_services.Callbacks.AbortBatchScript = [self] {
        if (self && self->m_script)
            self->m_script->Abort();
    };
    return m_script->Start(lines);
}

// --- Data server ----------------------------------------------------------------------------------

void TQvSession::StartDataServer() {
    if (OPCServers)
        return;
    m_opcLog = std::make_unique<TLogger>(UserDataFolder + QStringLiteral("QuorvelDebug.Log"), m_clock);
    m_opcLog->Enabled = DebugLogEnabled;
    m_opcLog->StartSession();
    SetOPCLogger(m_opcLog.get());

    OPCServers = std::make_unique<TOPCServerCollection>(m_clock);
    ApplyServerOptions();
    OPCServers->TraceCallbacks = DebugLogEnabled;
    OPCServers->LogDisconnects = true;
    OPCServers->SessionLogLine = [this](const QString& line) { emit logLine(line); };
    InstallOPCAddressSpace();
    // An instance the bus started for a client ends with its last client.
    connect(OPCServers.get(), &TOPCServerCollection::LastServerGone, this, [] {
        if (EmbeddedStart)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });

    if (!OPCEnable)
        return;
    m_opcBus = std::make_unique<TOPCBus>(*OPCServers, QDBusConnection::sessionBus());
    QString error;
    if (!m_opcBus->Start(&error))
        emit logLine(QStringLiteral("OPC server not available: %1").arg(error));
}

void TQvSession::ApplyServerOptions() {
    // The options as the settings dialog keeps them, over the machine-wide file.
    if (!Settings)
        return;
    ParamSwitches().OpcUncertainQualityWithoutValue = Settings->Flag(TOptionKey::EnableUncertain);
    ParamSwitches().OpcBadQualityWithoutValue = Settings->Flag(TOptionKey::EnableBad);
    if (!OPCServers)
        return;
    OPCServers->OptForcedOnChange = Settings->Flag(TOptionKey::ForcedOnChange);
    OPCServers->OptSyncReadQualityIndependent = Settings->Flag(TOptionKey::QualityIndependentSyncRead);
}

void TQvSession::InstallOPCAddressSpace() {
    // The inverter collection may be made after the server.
    OPCItems = std::make_unique<TItemIdResolver>(
        [this]() -> const TInverterCollection* { return Inverters.get(); }, m_services);
    OPCItems->WizardRunning = [this] { return WizardBridge->WizardRunning(); };
    // The bus tells the process of every client: only the wizard program
    // started here may use the channel (any client with -ALLOWEXTW).
    OPCItems->IsWizardClient = [this](const void* server) {
        const QProcess* wizard = WizardBridge->Process();
        const auto* client = static_cast<const TDA2*>(server);
        return wizard && client && client->ClientPid != 0 && client->ClientPid == wizard->processId();
    };
    OPCItems->Host = WizardBridge.get();
    connect(OPCServers.get(), &TOPCServerCollection::ServerGoing, this, [this](TDA2* server) {
        if (OPCItems)
            OPCItems->ServerGone(server);
    });
    OPCServers->FindItem = [this](const QString& itemId, TDA2* server, bool mayCreate) {
        return OPCItems->FindOPCItem(itemId, server, mayCreate);
    };
    OPCServers->ProjectOpen = [this] { return Project != nullptr; };
    OPCServers->BrowseInverters = [this] { return Project ? OPCItems->InverterNames() : QStringList(); };
    OPCServers->FindInverter = [this](const QString& name) {
        const TInverter* inverter = Project ? OPCItems->FindInverter(name) : nullptr;
        return inverter ? inverter->Name() : QString();
    };
    OPCServers->BrowseParams = [this](const QString& name) {
        return Project ? OPCItems->ParamIdents(name) : QStringList();
    };
}

bool TQvSession::ConfirmCloseWithOPCClients() {
    if (!OPCServers || OPCServers->Servers.isEmpty())
        return true;
    return m_services.MsgBox(QStringLiteral("Clients connected to OPC server, Are you sure?"),
                             GetMLText(mlDlgInformation), MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void TQvSession::SendOPCShutdown() {
    if (OPCServers)
        OPCServers->SendShutdownRequest(QString::fromLatin1(OPCShutdownReason));
}

void TQvSession::StopDataServer() {
    m_opcBus.reset();
    // No client can call any more: the items let go of every parameter
    // before the inverters and the wizard channel's items are freed.
    if (OPCServers)
        OPCServers->UnbindParams([](const TInvParam*) { return true; });
    if (m_opcLog) {
        m_opcLog->EndSession();
        SetOPCLogger(nullptr);
        m_opcLog.reset();
    }
}
