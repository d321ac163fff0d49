#include "shell/QvSession.h"

#include "drivemodel/InvClasses.h"
#include "shell/TestFn.h"
#include "shell/DataServer.h"

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/Scanables.h"
#include "comm/UsbDetection.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/DataFolders.h"
#include "common/SessionLog.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCServerCollection.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/ParamMonitor.h"
#include "operation/SMngr.h"
#include "operation/StatesMngr.h"
#include "operation/TripHistory.h"
#include "project/ItemId.h"
#include "project/ParamFilters.h"
#include "project/PdfMethods.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/SessionCommOwner.h"
#include "shell/CommandLine.h"
#include "shell/MainInstance.h"
#include "shell/ProjectWorkflow.h"
#include "shell/SessionConfig.h"
#include "shell/SessionContext.h"
#include "shell/SessionDistant.h"
#include "shell/SessionDriveTools.h"
#include "shell/SessionInstance.h"
#include "shell/SessionPorts.h"
#include "shell/SessionOwners.h"
#include "shell/ScriptRun.h"
#include "shell/WizardBridge.h"
#include "shell/ConfigFiles.h"
#include "common/UserPrompt.h"
#include "wizards/AT41InverterDrive.h"
#include "wizards/WizAT_KT41Steps.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QPalette>
#include <QStandardPaths>
#include <QTimer>
#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>

#include <exception>
#include <typeinfo>

#include <pwd.h>
#include <unistd.h>

namespace {

QString CurrentUserName() {
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

// The text of an exception caught while closing, and its class.
QString ClosingExceptionText(std::exception_ptr failure, QString& className) {
    try {
        std::rethrow_exception(failure);
    } catch (const EQvError& e) {
        className = QStringLiteral("EQvError");
        return e.message();
    } catch (const std::exception& e) {
        className = QString::fromLatin1(typeid(e).name());
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        className = QStringLiteral("unknown");
        return QStringLiteral("unknown exception");
    }
}


} // namespace

TQvSession::TQvSession(TMainServices& services, TClock& clock, TTroubleReport& troubleReport, QObject* parent)
    : QObject(parent), m_services(services), m_clock(clock), m_config(std::make_unique<TSessionConfig>(*this)),
      m_operation(std::make_unique<TOperationContext>(m_services)),
      m_viewContext(std::make_unique<TSessionViewContext>(*this)),
      m_context(std::make_unique<TSessionContext>(*this, services)), m_troubleReport(troubleReport),
      m_testFn(std::make_unique<TTestFn_Singleton>(services)) {
    m_context->SetViews(m_viewContext.get());
    m_context->SetOperation(m_operation.get());
    m_context->SetTroubleReport(&m_troubleReport);
    m_projects = std::make_unique<TProjectWorkflow>(*this);
    m_dataServer = std::make_unique<TSessionDataServer>(*this);
    connect(m_dataServer.get(), &TSessionDataServer::logLine, this, &TQvSession::logLine);
    m_linkOwner = std::make_unique<TSessionLinkOwner>(*this);
    m_scriptRun = std::make_unique<TScriptRun>(*this);
    m_driveTools = std::make_unique<TSessionDriveTools>(*this);
    m_onLine = std::make_unique<TOnLineWorkflow>(*this);
    m_instance = std::make_unique<TSessionInstance>(*this);
    m_distant = std::make_unique<TSessionDistant>(*this);
    m_ports = std::make_unique<TSessionPorts>(*this);
    m_fastTimer = new QTimer(this);
    m_fastTimer->setObjectName(QStringLiteral("tmTimerFast"));
    m_fastTimer->setInterval(FastTickMs);
    connect(m_fastTimer, &QTimer::timeout, this, [this] {
        try {
            FastTick();
        } catch (...) {
            // A failing tick of the state manager or the relay client does
            // not stop the program.
        }
        WakeTicks();
    });
    m_housekeeping = new QTimer(this);
    m_housekeeping->setObjectName(QStringLiteral("tmTimer"));
    m_housekeeping->setInterval(HousekeepingMs);
    connect(m_housekeeping, &QTimer::timeout, this, &TQvSession::HousekeepingTimerTick);
    // Work that any handler started (a mode change requested by a button, a
    // script, a batch's end) gets its fast ticks before the loop waits. Only
    // a stopped timer is looked at here: a running one decides at its own
    // tick whether it still has work, so that a busy event loop (a read-out
    // answers thousands of replies a second) does not ask on every round.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            try {
                StartTicksWithWork();
            } catch (...) {
                ReportTickFailure("action update", QStringLiteral("unknown exception"));
            }
        });
        // A round of the event loop that does not wait (processEvents) may
        // have queued work too: the paused housekeeping looks at it.
        connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
            try {
                ResumeHousekeeping();
            } catch (...) {
                ReportTickFailure("action update", QStringLiteral("unknown exception"));
            }
        });
    }
    // What the services ask of the program: the batch script they end is
    // the session's; closing is the session's, which its windows carry out.
    connect(&m_services, &TMainServices::abortBatchScriptRequested, m_scriptRun.get(), &TScriptRun::Abort);
    connect(&m_services, &TMainServices::closeMainWindowRequested, this, [this] {
        // The scheduler stops at once; the windows close the program.
        if (TCommManager* manager = m_comm ? m_comm->Manager() : nullptr)
            manager->TraceLimitClosing = true;
        if (isSignalConnected(QMetaMethod::fromSignal(&TQvSession::closeRequested)))
            emit closeRequested();
        else
            qWarning("Trace line limit reached; the main window would close now");
    });
}

TQvSession::~TQvSession() { Shutdown(); }

TQVProject* TQvSession::Project() const { return m_projects->Project(); }

TInverterContext& TQvSession::InverterContext() const { return *m_context; }

TViewContext& TQvSession::ViewContext() const { return *m_viewContext; }

void TQvSession::Shutdown() {
    RunTicks(false);
    m_ports->Free();
    m_distant->Stop();
    m_dataServer->Stop();
    FreeOperation();
    // The inverters release their drivers, then the drivers go; the driver
    // collection asks for the inverters while it is freed. Waits still
    // running go first: what they were to do next (a project read, waiting
    // to replace the open one) holds inverters too.
    m_onLine->FreeWaits();
    m_projects->DropProject();
    m_inverters.reset();
    m_context->SetComm(nullptr);
    m_comm.reset();
    m_started = false;
}

// --- Bringing the session up and down -------------------------------------------------

void TQvSession::StartUp(const TSessionOptions& options) {
    Create();
    Start(StartOptions(options));
}

TSessionOptions TQvSession::StartOptions(TSessionOptions options) const {
    options.Defaults.PersonalFolder = m_config->PersonalFolder();
    // Folders the program's own folder would hold (the trip-history export
    // folder, settings 224 and 228) start in the user's data folder: the
    // program's folder is not the user's to write.
    const TDataFolders& data = m_config->DataFolders();
    options.Defaults.UserDataFolder = data.User.isEmpty() ? m_config->PersonalFolder() : data.User;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        options.Defaults.WindowColour = qint32(QGuiApplication::palette().color(QPalette::Window).rgb() & 0xFFFFFF);
    return options;
}

void TQvSession::SetLogMemo(TLogMemo* memo) {
    m_logMemo = memo;
    if (m_sessionLog)
        m_sessionLog->SetMemo(memo);
}

void TQvSession::Create() {
    // What the command line makes of this start for the whole program: the
    // developer's switches, a deferred-call queue open for this session,
    // the developer trace written.
    m_services.DeveloperMode = IsDeveloperModeStart(m_commandLine.DeveloperOptionsOff, m_config->DataFolders());
    m_services.ReopenQueue();
    m_services.LoggingAllowed = true;
    TDataFolders folders = m_config->DataFolders();
    folders.User = GetSpecialFolder(QStandardPaths::GenericDataLocation, false) + QStringLiteral("Quorvel/");
    folders.Common =
        GetSpecialFolder(QStandardPaths::GenericDataLocation, false) + QStringLiteral("QuorvelCommonData/");
    m_config->SetDataFolders(folders);
    QDir().mkpath(m_config->DataFolders().User);
    QDir().mkpath(m_config->DataFolders().Common);

    if (!m_sessionLog) {
        m_sessionLog = std::make_unique<TSessionLog>(SessionLogFileName(m_config->DataFolders(), ServiceInstance()), m_logMemo,
                                                     TMainServices::GetVersionText(), m_clock,
                                                     ServiceInstance());
        // The session's lines and those told to the services go into its log,
        // whether or not a window shows it.
        const auto add = [this](const QString& line) { m_sessionLog->Add(line); };
        connect(this, &TQvSession::logLine, this, add);
        connect(&m_services, &TMainServices::logLine, this, add);
    }
    Step(QStringLiteral("Create:session log"));
    if (m_commandLine.DebugLog)
        m_services.ShowStatusMsg(QStringLiteral("Debug.Log included"), 1, 0);
    m_services.ShowStatusMsg(QStringLiteral("Current User: \"%1\"").arg(CurrentUserName()), 1, 0);
    if (ServiceInstance())
        m_services.ShowStatusMsg(QStringLiteral("Running in \"Service\" Mode"), 1, 0);

    m_config->MakeUserFolders();
    Step(QStringLiteral("Create:parameter filter folder"));

    // The driver collection and the settings store; the scheduler polls the
    // inverter collection once the start has created it.
    CreateServices();
    Step(QStringLiteral("Create:drivers and settings store"));
    // The first show replaces it by the machine-wide option.
    m_dataServer->SetOPCEnable(true);
    m_dataServer->Start();
    Step(QStringLiteral("Create:data server"));
    m_onLine->SetOffLineCancelled(false);
    m_housekeeping->start();
}

void TQvSession::Start(const TSessionOptions& options) {
    if (m_started)
        return;
    CreateServices();
    CreateScheduler(options.ServiceLink);
    Step(QStringLiteral("Start:scheduler"));
    if (options.LoadSettings) {
        LoadSettings(options.Defaults);
        Step(QStringLiteral("Start:settings"));
    }
    // Projects made without a collection use the session's.
    CreateInverters();
    Step(QStringLiteral("Start:inverters"));
    // The relay client, and on the service instance its forwarding buffers
    // in the collection.
    if (options.DistantControl) {
        m_distant->Start();
        Step(QStringLiteral("Start:distant control"));
    }
    CreateOperation();
    Step(QStringLiteral("Start:operation"));
    if (options.ScanPorts && !m_ports->Scanables()) {
        m_ports->StartScanning();
        Step(QStringLiteral("Start:port scanning"));
    }
    if (options.DetectUsb && !m_ports->UsbDetection()) {
        m_ports->StartUsbDetection();
        Step(QStringLiteral("Start:USB detection"));
    }
    m_started = true;
    RunTicks(true);
}

TDriverServiceLink* TQvSession::ServiceLink() const { return m_comm ? m_comm->ServiceLink() : nullptr; }

void TQvSession::LoadSettings(const TSettingDefaults& defaults) {
    CreateServices();
    // The common configuration file: the relay account and this station.
    {
        TConfigFile file = TConfigFile::Read(m_config->DataFolders().Common + QStringLiteral("qvcommoncfg.ini"));
        if (!file.Parsed()) {
            m_services.ShowStatusMsg(file.ErrorText(), 1, 0);
            file = {};
        }
        const TDCtrlConfig config = ReadDCtrlConfig(file);
        m_distant->SetDistantAccount(config.UserName, config.PasswordHashStored,
                                     m_commandLine.StationNameOverride.isEmpty() ? config.StationName
                                                                                 : m_commandLine.StationNameOverride);
    }
    // The settings store. A store file that does not parse is kept aside
    // under another name, so that nothing the program writes replaces it,
    // and the program runs on the defaults.
    {
        const QString storeFile = m_settings->UserFileName();
        const TConfigFile store = TConfigFile::Read(storeFile);
        if (!store.Parsed()) {
            const QString kept = storeFile + QStringLiteral(".bad-") +
                                 m_clock.WallTime().toString(QStringLiteral("yyyyMMddhhmmss"));
            const bool moved = QFile::rename(storeFile, kept);
            m_services.ShowStatusMsg(
                store.ErrorText() + (moved ? QStringLiteral("; it is kept as \"%1\", the defaults are used").arg(kept)
                                           : QStringLiteral("; the defaults are used")),
                1, 0);
        }
    }
    // The loaded values are taken as a whole below, not followed one by one.
    disconnect(m_optionsFollowed);
    m_settings->RegisterOptions(defaults);
    m_settings->Load();
    for (const QString& name : m_settings->RefusedByLoad())
        m_services.ShowStatusMsg(QStringLiteral("Setting %1 is out of its range; its default is used").arg(name), 1, 0);
    // The core takes the loaded options' values.
    FollowOptions();
    // The data server's switch is machine-wide.
    if (!m_settings->MachineFile().Parsed())
        m_services.ShowStatusMsg(m_settings->MachineFile().ErrorText(), 1, 0);
    m_dataServer->SetOPCEnable(m_settings->Flag(TOptionKey::OPCEnable));
    FollowIdfCheck();
    m_config->LoadStartupConfig();

    // The language file: its check line decides whether it may be used. A
    // missing or failing file marks the caption. Its form lines are kept
    // for the windows, which take them when told.
    const TLngStartupChoice language = m_config->ChooseLanguage();
    if (!language.ErrorText.isEmpty())
        m_services.ShowStatusMsg(language.ErrorText, 1, 4);
    if (language.Load && LoadLanguageFile(language.FileName, nullptr, &m_config->m_languageCode)) {
        // The inverters and the readers of definition files and templates
        // take their texts in it.
        m_context->SetLanguageCode(m_config->LanguageCode());
        m_config->m_idfFolders.LanguageCode = m_config->LanguageCode();
        emit m_config->languageLoaded();
    }
    // The Parameter-Store's folder, named in the language of this run.
    if (!ServiceInstance() && m_settings->Text(TOptionKey::PStoreFolder).isEmpty()) {
        const QString folder = m_config->PersonalFolder() + GetMLText(mlPStoreDefFold) + QLatin1Char('/');
        m_settings->SetOption(TOptionKey::PStoreFolder, folder);
        QDir().mkpath(folder);
    }
    m_projects->RecentFiles().Load(*m_settings);
    m_config->SetSerialLogging(m_commandLine.SerialMonitorStart);
    // The log was made before the options were known: with "Create log
    // file" on, the file starts now (the gap between sessions and where it
    // is), as it does when the option is switched on in the settings
    // dialog. The service instance's log has written to its file from its
    // creation on.
    if (!ServiceInstance() && m_sessionLog && m_settings->Flag(TOptionKey::LogEvents)) {
        m_sessionLog->SetCreateLogFile(true);
        m_sessionLog->InitFile();
    }
}

void TQvSession::SettleStartup() { HousekeepingTick(HousekeepingMs); }

void TQvSession::Close() {
    if (m_closed)
        return;
    m_closed = true;
    try {
        m_dataServer->SendShutdown();
        m_services.ShowStatusMsg(QStringLiteral("Quorvel is closing..."), 1, 0);
        Step(QStringLiteral("Close:status"));
        // The closing flag, port scanning asked to stop, no more ticks.
        BeginClosing();
        emit closingStep(EClosingStep::Begun);
        if (m_sessionLog)
            m_sessionLog->Add(QStringLiteral("FormClose 10"));
        Step(QStringLiteral("Close:log 10"));
        emit closingStep(EClosingStep::SavingState);
        SaveSettings();
        emit closingStep(EClosingStep::SettingsSaved);
        emit closingStep(EClosingStep::ReleasingProject);
        ReleaseProject();
        FreeCommunication();
        if (m_sessionLog)
            m_sessionLog->Add(QStringLiteral("FormClose 90"));
        Step(QStringLiteral("Close:log 90"));
    } catch (...) {
        QString className;
        const QString message = ClosingExceptionText(std::current_exception(), className);
        const QString text = QStringLiteral("Unhandled exception onClose: %1; %2").arg(className, message);
        if (m_sessionLog)
            m_sessionLog->Add(QStringLiteral("FromClose exception: ") + text);
        m_services.ShowErrorBox(text);
    }
}

void TQvSession::BeginClosing() {
    m_services.Closing = true;
    Step(QStringLiteral("Close:closing"));
    m_ports->Terminate();
    Step(QStringLiteral("Close:stop port scan"));
    RunTicks(false);
    Step(QStringLiteral("Close:stop housekeeping"));
}

void TQvSession::ReleaseProject() {
    m_projects->DropProject();
    if (m_inverters)
        m_inverters->ClearUserInverters();
    Step(QStringLiteral("Close:free project"));
}

void TQvSession::FreeCommunication() {
    // What is left of the inverters (the auxiliary ones) binds to nothing now.
    m_context->SetComm(nullptr);
    if (m_comm)
        m_comm->Free();
    Step(QStringLiteral("Close:free communication"));
}

void TQvSession::SaveSettings() {
    if (ServiceInstance() || !m_settings)
        return;
    m_settings->SaveIdValues();
    Step(QStringLiteral("Close:save settings"));
}

// --- Bringing the parts up -----------------------------------------------------------------

void TQvSession::CreateServices() {
    if (!m_comm) {
        // The scheduler polls the inverter collection once it exists.
        m_comm = std::make_unique<TCommServices>(
            m_services, m_clock,
            [this] { return m_inverters ? m_inverters->Items() : QList<TInverter*>(); }, this,
            &CommOwner());
        m_context->SetComm(m_comm.get());
        connect(&m_comm->DriverEnv(), &TCommDriverEnv::SessionLogLine, this, &TQvSession::logLine);
        m_comm->DriverEnv().TroubleReport = &m_troubleReport;
    }
    if (!m_settings) {
        m_settings = std::make_unique<TSettings>();
        m_settings->SetSessionOnly(ServiceInstance());
        m_settings->SetMachineFile(MachineConfigFileName(m_config->DataFolders()));
        m_settings->SetSessionValue(TOptionKey::SerialLogging, m_config->SerialLogging());
        // The monitors' layouts are kept by model name (the built-in texts:
        // no language is loaded yet, so the names do not change with it).
        QStringList classNames;
        for (int c = 0; c <= InvClassCount; ++c)
            classNames << InvClassName(c);
        m_settings->SetIndexNames(classNames);
    }
    m_comm->DriverEnv().Settings = m_settings.get();
    FollowOptions();
}

void TQvSession::CreateScheduler(bool withServiceLink) {
    if (!m_comm)
        return;
    m_comm->CreateScheduler(withServiceLink, true, m_settings.get(), m_linkOwner.get());
    if (TCommManager* manager = m_comm->Manager())
        manager->TraceLimitClosing = m_services.TraceLimitClosing;
    if (TDriverServiceLink* link = ServiceLink()) {
        link->SetStartMode(ServiceInstance(), !m_commandLine.StationNameOverride.isEmpty());
        link->PrivModeText = m_config->PrivMode().toLatin1();
    }
}

void TQvSession::SetCommandLine(TCommandLine commandLine) {
    m_commandLine = std::move(commandLine);
    m_scriptRun->SetExitCode(m_commandLine.ExitCode);
    TDataFolders folders = m_config->DataFolders();
    folders.App = m_commandLine.ProgramFolder;
    m_config->SetDataFolders(folders);
    m_services.ServiceInstance = m_commandLine.ServiceInstance;
    if (m_settings)
        m_settings->SetSessionOnly(m_commandLine.ServiceInstance);
    m_dataServer->SetAllowExternalWizards(m_commandLine.AllowExternalWizards);
    m_config->SetPrivMode(m_commandLine.PrivMode);
}

TSessionCommOwner& TQvSession::CommOwner() {
    if (!m_commOwner)
        m_commOwner = std::make_unique<TSessionCommOwner>(*this);
    return *m_commOwner;
}

void TQvSession::CreateInverters() {
    if (m_inverters)
        return;
    m_inverters = std::make_unique<TInverterCollection>();
    m_inverters->SetScriptMonitor(&m_scriptMonitor);
    m_inverters->SetContext(m_context.get());
    m_inverters->SetHost(m_projects->InverterHost());
}

void TQvSession::CreateOperation() {
    if (!m_states) {
        m_states = std::make_unique<TStatesMngr>(*m_operation, m_clock);
        m_operation->SetStates(m_states.get());
        // The procedures' waits (a detection's probe among them) run out on
        // the session's clock.
        m_procedures = std::make_unique<TSMngr>(*m_operation, m_clock);
        m_operation->SetProcedures(m_procedures.get());
    }
    if (!m_driveTools->m_tripHistory)
        m_driveTools->m_tripHistory = std::make_unique<TTripHistory>(*m_operation, m_clock);
    m_driveTools->m_tripHistory->Follow(*m_context);
    if (!m_operationOwner)
        m_operationOwner = std::make_unique<TSessionOperationOwner>(*this);
    m_operation->SetOwner(m_operationOwner.get());
    disconnect(m_operation.get(), &TOperationContext::OffLineWaitAborted, this, nullptr);
    connect(m_operation.get(), &TOperationContext::OffLineWaitAborted, this,
            [this] { m_onLine->SetOffLineCancelled(true); });
    m_operation->SetSettings(m_settings.get());
}

void TQvSession::FreeOperation() {
    m_scriptRun->Free();
    if (m_driveTools->m_tripHistory)
        m_context->disconnect(m_driveTools->m_tripHistory.get());
    if (m_operationOwner) {
        m_operation->ReleaseOwner(m_operationOwner.get());
        m_operation->SetSettings(nullptr);
        disconnect(m_operation.get(), &TOperationContext::OffLineWaitAborted, this, nullptr);
        m_operationOwner.reset();
    }
    m_operation->SetProcedures(nullptr);
    m_operation->SetStates(nullptr);
    m_procedures.reset();
    m_states.reset();
}

void TQvSession::StartHeadless() {
    TSessionOptions options;
    options.ServiceLink = false;
    options.LoadSettings = false;
    options.DistantControl = false;
    options.ScanPorts = false;
    options.DetectUsb = false;
    Start(options);
}

void TQvSession::RunTicks(bool run) {
    m_ticksOn = run;
    if (run) {
        // The first round comes whatever there is to do; from then on the
        // tick runs while it has work.
        m_housekeepingIdle = false;
        m_housekeeping->start();
        const bool fast = FastTicksWanted();
        if (fast != m_fastTimer->isActive())
            fast ? m_fastTimer->start() : m_fastTimer->stop();
    } else {
        m_fastTimer->stop();
        m_housekeeping->stop();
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
    if (m_comm && m_comm->Manager())
        m_comm->Manager()->TimerTick();
}

void TQvSession::FastTick() {
    if (m_states)
        m_states->Tick();
    if (m_distant)
        m_distant->Tick();
    // The older drives' auto-tuning pauses between its steps for as little
    // as 10 ms: its waits end on this tick while one runs.
    if (m_driveTools->m_at41Steps)
        m_driveTools->m_at41Steps->Tick();
}

bool TQvSession::FastTicksWanted() const {
    if (!m_started || !m_ticksOn || m_services.Closing)
        return false;
    // The relay client logs in, pings and forwards on this tick.
    if (m_distant && m_distant->WantsTicks())
        return true;
    if (m_driveTools->m_at41Steps && m_driveTools->m_at41Steps->TimerActive())
        return true;
    // The on-line state manager moves inverters whose mode is changing
    // (auxiliary ones too: detection probes, forwarders).
    if (!m_inverters)
        return false;
    for (const TInverter* inv : m_inverters->Items())
        if (inv->ReqOnLineMode() != inv->OnLineModeValue())
            return true;
    return false;
}

bool TQvSession::HousekeepingWanted() const {
    // Until the start has finished, and while closing, the tick runs as it
    // always did.
    if (!m_started || m_services.Closing)
        return true;
    if (m_updateCheckCountdown > 0 || m_services.HasDelayedCalls())
        return true;
    if (m_projects->WantsTicks())
        return true;
    // An inverter on-line is polled on the tick; one changing its mode is
    // about to be.
    if (m_inverters)
        for (const TInverter* inv : m_inverters->Items())
            if (inv->OnLineModeValue() == eolmOnLine || inv->OnLineModeValue() == eolmDirect ||
                inv->ReqOnLineMode() != inv->OnLineModeValue())
                return true;
    for (TInverter* inv : m_operation->Inverters())
        if (const TInvControlBar* bar = m_operation->ControlBar(inv); bar && bar->SendCountdown > 0)
            return true;
    if (m_procedures)
        for (const auto& job : m_procedures->Jobs())
            if (!job->Disposed && !job->IsFinished())
                return true;
    if (m_scriptRun && m_scriptRun->WantsTicks())
        return true;
    if ((m_driveTools->m_tripHistory && m_driveTools->m_tripHistory->FollowsTrips()) || m_driveTools->m_at41Steps)
        return true;
    if (m_dataServer && m_dataServer->WizardBridge() && m_dataServer->WizardBridge()->WantsTicks())
        return true;
    // An open port is closed on the tick once its driver serves no inverter.
    if (TDriverCollection* drivers = m_comm ? m_comm->Drivers() : nullptr)
        for (int i = 0; i < drivers->Count(); ++i)
            if (const TInvCommDriver* driver = drivers->Driver(i); driver && driver->Port() && driver->Port()->Connected())
                return true;
    for (const auto& [owner, need] : m_housekeepingNeeds)
        if (owner && need && need())
            return true;
    return false;
}

void TQvSession::AddHousekeepingNeed(QObject* owner, std::function<bool()> need) {
    std::erase_if(m_housekeepingNeeds, [](const auto& n) { return !n.first; });
    m_housekeepingNeeds.emplace_back(owner, std::move(need));
    WakeTicks();
}

void TQvSession::WakeTicks() {
    const bool fast = FastTicksWanted();
    if (fast && !m_fastTimer->isActive())
        m_fastTimer->start();
    else if (!fast && m_fastTimer->isActive())
        m_fastTimer->stop();
    if (!m_ticksOn || m_housekeepingPaused)
        return;
    if (!m_housekeeping->isActive()) {
        ResumeHousekeeping();
    } else if (!HousekeepingWanted()) {
        m_housekeepingIdle = true;
        m_housekeeping->stop();
    }
}

void TQvSession::StartTicksWithWork() {
    if (!m_fastTimer->isActive() && FastTicksWanted())
        m_fastTimer->start();
    ResumeHousekeeping();
}

void TQvSession::ResumeHousekeeping() {
    // Stopped for want of work, it starts again (a full interval from now)
    // as soon as there is some; a timer stopped by anyone else stays so.
    if (!m_ticksOn || m_housekeepingPaused || !m_housekeepingIdle || m_housekeeping->isActive())
        return;
    if (HousekeepingWanted()) {
        m_housekeepingIdle = false;
        m_housekeeping->start();
    }
}

void TQvSession::HousekeepingTick(qint32 interval) {
    Step(QStringLiteral("Tick:deferred calls"));
    m_services.CountDownDeferredCalls(interval);
    OperationHousekeeping(interval);
    // A wizard told to exit is ended when it outlives its countdown; the
    // interfaces of wizards that are done are released.
    m_dataServer->Tick();
    // The empty project's countdown.
    m_projects->Tick(interval);
    // Serial ports whose drivers serve no inverter are closed until the next send.
    if (m_comm && m_comm->Drivers())
        m_comm->Drivers()->CloseIdlePorts();
    if (CountdownStep(m_updateCheckCountdown, interval)) {
        Step(QStringLiteral("Tick:update check due"));
        emit updateCheckDue();
    }
    emit housekeepingTicked(interval);
    WakeTicks();
}

void TQvSession::HousekeepingTimerTick() {
    try {
        HousekeepingTick(HousekeepingMs);
    } catch (...) {
        QString message;
        try {
            throw;
        } catch (const EQvError& e) {
            message = e.message();
        } catch (const std::exception& e) {
            message = QString::fromLocal8Bit(e.what());
        } catch (...) {
            message = QStringLiteral("unknown exception");
        }
        m_housekeeping->start(); // a failure inside a window's share leaves the timer running
        ReportTickFailure("housekeeping timer", message);
    }
}

void TQvSession::PauseHousekeeping(bool pause) {
    m_housekeepingPaused = pause;
    m_housekeepingIdle = false;
    if (pause)
        m_housekeeping->stop();
    else
        m_housekeeping->start();
}

void TQvSession::ReportTickFailure(const char* where, const QString& message) {
    // A handler that fails on every tick reports its failure once, not on
    // every tick, so the log does not fill up.
    const QString text = QStringLiteral("Unhandled exception in the %1: %2").arg(QLatin1String(where), message);
    if (text == m_lastTickFailure)
        return;
    m_lastTickFailure = text;
    m_services.ShowStatusMsg(text, 1, 0);
}

void TQvSession::OperationHousekeeping(qint32 interval) {
    for (TInverter* inv : m_operation->Inverters())
        if (TInvControlBar* bar = m_operation->ControlBar(inv))
            bar->Tick(interval);
    if (m_procedures)
        m_procedures->CheckTimeouts();
    m_scriptRun->Tick(interval);
    // The trip history's rows of drives still in trip blink; the others stop.
    if (m_driveTools->m_tripHistory)
        m_driveTools->m_tripHistory->FollowTrips();
    // The older drives' auto-tuning waits on the fast tick and on this one,
    // with or without its window.
    if (m_driveTools->m_at41Steps)
        m_driveTools->m_at41Steps->Tick();
}
