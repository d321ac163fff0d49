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
#include "shell/SessionContext.h"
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

// The new-naming class, whose filter files carry "_B".
constexpr int NewNamingClass = 31;

// The flow entry that marks a write requested by a batch script: the
// write's result then opens no box.
constexpr qint32 ScriptRequestMarker = 10007;

} // namespace

TQvSession::TQvSession(TMainServices& services, TClock& clock, TTroubleReport& troubleReport, QObject* parent)
    : QObject(parent), m_services(services), m_clock(clock),
      m_operation(std::make_unique<TOperationContext>(m_services)),
      m_viewContext(std::make_unique<TSessionViewContext>(*this)),
      m_context(std::make_unique<TSessionContext>(*this, services)), m_troubleReport(troubleReport),
      m_testFn(std::make_unique<TTestFn_Singleton>(services)) {
    m_context->SetViews(m_viewContext.get());
    m_context->SetOperation(m_operation.get());
    m_context->SetTroubleReport(&m_troubleReport);
    m_dataServer = std::make_unique<TSessionDataServer>(*this);
    connect(m_dataServer.get(), &TSessionDataServer::logLine, this, &TQvSession::logLine);
    m_projectOwner = std::make_unique<TSessionProjectOwner>(*this, services);
    m_linkOwner = std::make_unique<TSessionLinkOwner>(*this);
    m_scriptRun = std::make_unique<TScriptRun>(*this);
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
    // script, a batch's end) gets its fast ticks before the loop waits.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            try {
                WakeTicks();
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
    // The session's own view of the project goes before the windows' (this
    // connection is the first).
    connect(this, &TQvSession::projectClosing, this, &TQvSession::ForgetProjectState);
    // The open project's modified mark is forwarded for as long as that
    // project lives (the connection goes with its notifier).
    connect(this, &TQvSession::projectOpened, this, [this] {
        if (!m_project)
            return;
        connect(m_project->Notifier(), &TProjectNotifier::ModifiedChanged, this, &TQvSession::projectModifiedChanged,
                Qt::UniqueConnection);
        if (m_inverters)
            for (TInverter* inv : m_inverters->Items())
                FollowProjectEdits(inv);
        emit projectModifiedChanged(m_project->IsModified());
    });
    connect(this, &TQvSession::inverterAdded, this, &TQvSession::FollowProjectEdits);
}

TQvSession::~TQvSession() { Shutdown(); }

void TQvSession::FollowProjectEdits(TInverter* inverter) {
    if (!inverter || !inverter->Notifier())
        return;
    connect(inverter->Notifier(), &TInverterNotifier::TemplatesChanged, this, &TQvSession::ProjectEdited,
            Qt::UniqueConnection);
    connect(inverter->Notifier(), &TInverterNotifier::ProjectDataEdited, this, &TQvSession::ProjectEdited,
            Qt::UniqueConnection);
}

void TQvSession::ProjectEdited() {
    if (m_project)
        m_project->SetModified(true, 0);
}

TInverterContext& TQvSession::InverterContext() const { return *m_context; }

TViewContext& TQvSession::ViewContext() const { return *m_viewContext; }

void TQvSession::Shutdown() {
    RunTicks(false);
    if (m_scanables)
        m_scanables->Terminate();
    m_usbDetection.reset();
    m_scanables.reset();
    if (m_comm)
        m_comm->DriverEnv().Distant = nullptr;
    m_distant.reset();
    m_dataServer->Stop();
    FreeOperation();
    // The inverters release their drivers, then the drivers go; the driver
    // collection asks for the inverters while it is freed. Waits still
    // running go first: what they were to do next (a project read, waiting
    // to replace the open one) holds inverters too.
    m_offLineWaits.clear();
    if (m_project)
        emit projectClosing();
    m_project.reset();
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
    options.Defaults.PersonalFolder = m_personalFolder;
    // Folders the program's own folder would hold (the trip-history export
    // folder, settings 224 and 228) start in the user's data folder: the
    // program's folder is not the user's to write.
    options.Defaults.UserDataFolder = m_dataFolders.User.isEmpty() ? m_personalFolder : m_dataFolders.User;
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
    m_services.DeveloperMode = IsDeveloperModeStart(m_commandLine.DeveloperOptionsOff, m_dataFolders);
    m_services.ReopenQueue();
    m_services.LoggingAllowed = true;
    TDataFolders folders = m_dataFolders;
    folders.User = GetSpecialFolder(QStandardPaths::GenericDataLocation, false) + QStringLiteral("Quorvel/");
    folders.Common =
        GetSpecialFolder(QStandardPaths::GenericDataLocation, false) + QStringLiteral("QuorvelCommonData/");
    SetDataFolders(folders);
    QDir().mkpath(m_dataFolders.User);
    QDir().mkpath(m_dataFolders.Common);

    if (!m_sessionLog) {
        m_sessionLog = std::make_unique<TSessionLog>(SessionLogFileName(m_dataFolders, ServiceInstance()), m_logMemo,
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

    m_personalFolder = GetPersonalFolder();
    m_paramFilterDir = m_dataFolders.Common + QStringLiteral("ParameterFilters/");
    if (!QDir().mkpath(m_paramFilterDir))
        m_services.ShowStatusMsg(QStringLiteral("Could not create ParameterFilters Folder: \"%1\"").arg(m_paramFilterDir),
                                 1, 0);
    else
        InstallShippedParamFilters(SharedDataFolder(m_dataFolders) + QStringLiteral("ParameterFilters/"), m_paramFilterDir);
    Step(QStringLiteral("Create:parameter filter folder"));

    // The driver collection and the settings store; the scheduler polls the
    // inverter collection once the start has created it.
    CreateServices();
    Step(QStringLiteral("Create:drivers and settings store"));
    // The first show replaces it by the machine-wide option.
    SetOPCEnable(true);
    m_dataServer->Start();
    Step(QStringLiteral("Create:data server"));
    SetOffLineCancelled(false);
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
        StartDistantControl();
        Step(QStringLiteral("Start:distant control"));
    }
    CreateOperation();
    Step(QStringLiteral("Start:operation"));
    if (options.ScanPorts && !m_scanables) {
        // In the service instance the worker is never started: requests are
        // numbered, but no scan ever finishes.
        // The worker lists the ports of the port map in this session's store.
        TSettings* store = m_settings.get();
        m_scanables = std::make_unique<TScanables>(
            m_services, [store] { return store ? SystemSerialPorts(*store) : QList<TScanPortEntry>(); },
            ProbeSerialPort, !ServiceInstance(), m_linkOwner.get());
        Step(QStringLiteral("Start:port scanning"));
    }
    if (options.DetectUsb && !m_usbDetection) {
        std::unique_ptr<TUsbDeviceSource> source =
            m_usbSource ? m_usbSource() : std::make_unique<TUdevUsbSource>();
        m_usbDetection = std::make_unique<TUsbDetection>(std::move(source), m_services);
        connect(m_usbDetection.get(), &TUsbDetection::MessageLogLine, &m_services, &TMainServices::logLine);
        auto link = [this] { return ServiceLink(); };
        connect(m_usbDetection.get(), &TUsbDetection::MakerDriveArrived, this, [link] {
            if (TDriverServiceLink* l = link())
                l->ReqModbAdrDetect = true;
        });
        connect(m_usbDetection.get(), &TUsbDetection::MakerDriveRemoved, this, [link] {
            if (TDriverServiceLink* l = link())
                l->ReqClearExpiredHandles = true;
        });
        connect(m_usbDetection.get(), &TUsbDetection::BridgeChanged, this, [this] {
            if (m_scanables)
                m_scanables->RequestScan();
        });
        m_usbDetection->Init();
        Step(QStringLiteral("Start:USB detection"));
    }
    m_started = true;
    RunTicks(true);
}

bool TQvSession::IsUSBInverterPresent() const { return m_usbDetection && m_usbDetection->IsUSBInverterPresent(); }

TDriverServiceLink* TQvSession::ServiceLink() const {
    return m_comm && m_comm->Manager() ? m_comm->Manager()->ServiceLink() : nullptr;
}

bool TQvSession::SingleInverterRefusesAnother() const {
    return m_settings && m_settings->Flag(TOptionKey::Only1Inverter) && m_inverters
           && !m_inverters->UserInverters().isEmpty();
}

void TQvSession::LoadSettings(const TSettingDefaults& defaults) {
    CreateServices();
    // The common configuration file: the relay account and this station.
    {
        TConfigFile file = TConfigFile::Read(m_dataFolders.Common + QStringLiteral("qvcommoncfg.ini"));
        if (!file.Parsed()) {
            m_services.ShowStatusMsg(file.ErrorText(), 1, 0);
            file = {};
        }
        const TDCtrlConfig config = ReadDCtrlConfig(file);
        SetDistantAccount(config.UserName, config.PasswordHashStored,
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
    SetOPCEnable(m_settings->Flag(TOptionKey::OPCEnable));
    LoadStartupConfig();

    // The language file: its check line decides whether it may be used. A
    // missing or failing file marks the caption. Its form lines are kept
    // for the windows, which take them when told.
    const TLngStartupChoice language = ChooseLanguage();
    if (!language.ErrorText.isEmpty())
        m_services.ShowStatusMsg(language.ErrorText, 1, 4);
    if (language.Load && LoadLanguageFile(language.FileName, nullptr, &m_languageCode)) {
        // The inverters and the readers of definition files and templates
        // take their texts in it.
        m_context->SetLanguageCode(m_languageCode);
        m_idfFolders.LanguageCode = m_languageCode;
        emit languageLoaded();
    }
    // The Parameter-Store's folder, named in the language of this run.
    if (!ServiceInstance() && m_settings->Text(TOptionKey::PStoreFolder).isEmpty()) {
        const QString folder = m_personalFolder + GetMLText(mlPStoreDefFold) + QLatin1Char('/');
        m_settings->SetOption(TOptionKey::PStoreFolder, folder);
        QDir().mkpath(folder);
    }
    m_recentFiles.Load(*m_settings);
    SetSerialLogging(m_commandLine.SerialMonitorStart);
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

void TQvSession::SetLoggingAllowed(bool allowed) { m_services.LoggingAllowed = allowed; }

void TQvSession::AdoptInstanceGuard(std::unique_ptr<TMainInstance> guard) {
    m_instanceGuard = std::move(guard);
    if (!m_instanceGuard)
        return;
    m_instanceGuard->MultiInstancesAllowed = [this] { return m_services.DeveloperMode; };
    m_instanceGuard->OpenFile = [this](const QString& text) {
        // Handled from the event loop, like the message it stands for.
        QMetaObject::invokeMethod(this, [this, text] { emit commandLineHandedOver(text); }, Qt::QueuedConnection);
    };
    m_instanceGuard->RestoreFromTray = [this] {
        // A start by the user: an instance the bus started for a data-server
        // client is the user's program from now on (it answered in its
        // place), as if it had been started with -SHOW, and it stays when
        // its clients go.
        if (m_commandLine.Embedded) {
            m_commandLine.Embedded = false;
            m_commandLine.HideAtStart = false;
            if (m_sessionLog)
                m_sessionLog->Add(QStringLiteral("A start by the user took over this instance, started for a "
                                                 "data-server client"));
        }
        emit restoreRequested();
    };
    m_instanceGuard->LogLine = [this](const QString& line) {
        if (m_sessionLog)
            m_sessionLog->Add(line);
    };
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
    if (m_scanables)
        m_scanables->Terminate();
    Step(QStringLiteral("Close:stop port scan"));
    RunTicks(false);
    Step(QStringLiteral("Close:stop housekeeping"));
}

void TQvSession::ReleaseProject() {
    if (m_project)
        emit projectClosing();
    m_project.reset();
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

QVariant TQvSession::Option(TOptionKey key) const {
    return m_settings ? m_settings->Option(key) : OptionDefault(OptionSpec(key), {});
}

bool TQvSession::SaveOptions() {
    if (ServiceInstance() || !m_settings)
        return true;
    if (m_settings->UserLayerWritable())
        return true;
    m_services.ShowStatusMsg(TSettings::SaveErrorText(), 1, 4);
    return false;
}

void TQvSession::SetProjectUnannounced(std::unique_ptr<TQVProject> project) { m_project = std::move(project); }

// --- State the windows change ----------------------------------------------------------------

void TQvSession::SetOPCEnable(bool enable) {
    if (enable == m_opcEnable)
        return;
    m_opcEnable = enable;
    emit opcEnableChanged(enable);
}

void TQvSession::SetSerialLogging(bool on) {
    const bool change = on != m_serialLogging;
    m_serialLogging = on;
    // The option reads the switch while the session runs (the settings
    // dialog shows it); its stored value changes only when it is set.
    if (m_settings)
        m_settings->SetSessionValue(TOptionKey::SerialLogging, on);
    if (change)
        emit serialLoggingChanged(on);
}

void TQvSession::SetOffLineCancelled(bool cancelled) {
    if (cancelled == m_offLineCancelled)
        return;
    m_offLineCancelled = cancelled;
    emit offLineCancelledChanged(cancelled);
}

void TQvSession::SetScriptExiting(bool exiting) {
    if (exiting == m_scriptExiting)
        return;
    m_scriptExiting = exiting;
    emit scriptExitingChanged(exiting);
}

void TQvSession::SetDistantAccount(const QString& userName, const QString& passwordStored,
                                   const QString& stationName) {
    if (userName == m_dctrlUserName && passwordStored == m_dctrlPasswordStored && stationName == m_stationName)
        return;
    m_dctrlUserName = userName;
    m_dctrlPasswordStored = passwordStored;
    m_stationName = stationName;
    emit distantAccountChanged();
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
        m_settings->SetMachineFile(MachineConfigFileName(m_dataFolders));
        m_settings->SetSessionValue(TOptionKey::SerialLogging, m_serialLogging);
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
        link->PrivModeText = m_privMode.toLatin1();
    }
}

void TQvSession::SetCommandLine(TCommandLine commandLine) {
    m_commandLine = std::move(commandLine);
    m_exitCode = m_commandLine.ExitCode;
    TDataFolders folders = m_dataFolders;
    folders.App = m_commandLine.ProgramFolder;
    SetDataFolders(folders);
    m_services.ServiceInstance = m_commandLine.ServiceInstance;
    if (m_settings)
        m_settings->SetSessionOnly(m_commandLine.ServiceInstance);
    m_dataServer->SetAllowExternalWizards(m_commandLine.AllowExternalWizards);
    SetPrivMode(m_commandLine.PrivMode);
}

TSessionCommOwner& TQvSession::CommOwner() {
    if (!m_commOwner)
        m_commOwner = std::make_unique<TSessionCommOwner>(*this);
    return *m_commOwner;
}

void TQvSession::SetAutotuningAnswers(const TCommDriverOwner* answers) { CommOwner().SetAutotuning(answers); }

void TQvSession::ReleaseAutotuningAnswers(const TCommDriverOwner* answers) {
    if (m_commOwner)
        m_commOwner->ReleaseAutotuning(answers);
}

void TQvSession::SetPrivMode(const QString& dumpName) {
    m_privMode = dumpName.toUpper();
    if (TDriverServiceLink* link = ServiceLink())
        link->PrivModeText = m_privMode.toLatin1();
}

void TQvSession::ResetCommErrMsgs(TInverter* inverter) {
    if (!m_project || !inverter || !m_inverters || !m_inverters->Contains(inverter))
        return;
    if (inverter->BoundCommDriver)
        inverter->BoundCommDriver->ClearShownCommErrMsgs();
}

void TQvSession::SetInverterHost(TInverterHost* host) {
    m_inverterHost = host;
    if (m_inverters)
        m_inverters->SetHost(host);
}

void TQvSession::CreateInverters() {
    if (m_inverters)
        return;
    m_inverters = std::make_unique<TInverterCollection>();
    m_inverters->SetScriptMonitor(&m_scriptMonitor);
    m_inverters->SetContext(m_context.get());
    m_inverters->SetHost(m_inverterHost);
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
    if (!m_tripHistory)
        m_tripHistory = std::make_unique<TTripHistory>(*m_operation, m_clock);
    m_tripHistory->Follow(*m_context);
    if (!m_operationOwner)
        m_operationOwner = std::make_unique<TSessionOperationOwner>(*this);
    m_operation->SetOwner(m_operationOwner.get());
    disconnect(m_operation.get(), &TOperationContext::OffLineWaitAborted, this, nullptr);
    connect(m_operation.get(), &TOperationContext::OffLineWaitAborted, this, [this] { SetOffLineCancelled(true); });
    m_operation->SetSettings(m_settings.get());
}

void TQvSession::FreeOperation() {
    m_scriptRun->Free();
    if (m_tripHistory)
        m_context->disconnect(m_tripHistory.get());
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
    if (m_at41Steps)
        m_at41Steps->Tick();
}

bool TQvSession::FastTicksWanted() const {
    if (!m_started || !m_ticksOn || m_services.Closing)
        return false;
    // The relay client logs in, pings and forwards on this tick.
    if (m_distant && m_distant->WantsTicks())
        return true;
    if (m_at41Steps && m_at41Steps->TimerActive())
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
    if (m_project && m_project->EmptyCountdownMs > 0)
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
    if ((m_tripHistory && m_tripHistory->FollowsTrips()) || m_at41Steps)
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
    // A new empty project asks for "Add Inverter" once its countdown has run
    // out, unless inverters were added meanwhile.
    if (m_project && !m_services.Closing && !ServiceInstance() &&
        CountdownStep(m_project->EmptyCountdownMs, interval) && !m_project->HasInverters()) {
        Step(QStringLiteral("Tick:add inverter to the empty project"));
        QPointer<TQvSession> self(this);
        m_services.QueueProcUndelayed(
            this,
            [self](QObject*) {
                if (self)
                    emit self->addInverterWanted();
            },
            TCallGuard(this));
    }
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
    if (m_tripHistory)
        m_tripHistory->FollowTrips();
    // The older drives' auto-tuning waits on the fast tick and on this one,
    // with or without its window.
    if (m_at41Steps)
        m_at41Steps->Tick();
}

TParamMonitor& TQvSession::ParamMonitor() {
    if (!m_paramMonitor) {
        // The monitor works on a copy of the stored default layouts: what it
        // rebuilds is stored, what another writer stores it takes.
        m_paramMonitorWork = ParamMonitorLayouts();
        m_paramMonitor = std::make_unique<TParamMonitor>(m_services, m_inverters.get(),
                                                         &m_paramMonitorWork, &m_clock);
        connect(this, &TQvSession::inverterAdded, m_paramMonitor.get(), &TParamMonitor::InverterAdded);
        connect(m_paramMonitor.get(), &TParamMonitor::DefaultLayoutsRebuilt, this,
                [this] { SetParamMonitorLayouts(m_paramMonitorWork); });
        if (m_settings)
            connect(m_settings.get(), &TSettings::changed, m_paramMonitor.get(), [this](TOptionKey key) {
                if (key == TOptionKey::ParamMonitorLayouts)
                    m_paramMonitorWork = ParamMonitorLayouts();
            });
    }
    return *m_paramMonitor;
}

TWizAT_KT41Steps* TQvSession::NewOlderAutotuning(TInverter* inverter) {
    m_at41Steps.reset();
    m_at41Drive.reset();
    if (!inverter)
        return nullptr;
    m_at41Drive = std::make_unique<TAT41InverterDrive>(inverter);
    m_at41Steps = std::make_unique<TWizAT_KT41Steps>(*m_at41Drive, m_clock);
    TWizAT_KT41Steps* steps = m_at41Steps.get();
    m_at41Drive->RouteBatchesTo(*steps);
    // A wait starts the fast tick, which stops again once nothing waits.
    connect(steps, &TWizAT_KT41Steps::TimerRequested, this, [this] { WakeTicks(); });
    connect(inverter->Notifier(), &TInverterNotifier::Destroying, steps, [this] {
        m_at41Steps.reset();
        m_at41Drive.reset();
    });
    return steps;
}

// --- Projects --------------------------------------------------------------------------------

void TQvSession::SetModified(bool modified) {
    if (!m_project)
        return;
    m_project->SetModified(modified, 0); // announced by the project
}

void TQvSession::SetDataFolders(const TDataFolders& folders) {
    m_dataFolders = folders;
    m_idfFolders.Data = folders;
    if (m_project)
        m_project->IdfFolders = m_idfFolders;
}

void TQvSession::SetSharedDataFolder(const QString& folder) {
    TDataFolders folders = m_dataFolders;
    folders.Shared = folder;
    SetDataFolders(folders);
}

void TQvSession::SetIdfFolder(const QString& folder) {
    m_idfFolders.Folder = folder;
    if (m_project)
        m_project->IdfFolders = m_idfFolders;
}

QString TQvSession::SaveCommandCaption() const {
    return m_saveCommandCaption.isEmpty() ? TProjectOwner::DefaultSaveCommandCaption() : m_saveCommandCaption;
}

void TQvSession::SetSaveCommandCaption(const QString& caption) { m_saveCommandCaption = caption; }

void TQvSession::NewProject() {
    if (!m_inverters)
        return;
    if (m_project) {
        emit projectClosing();
        m_project->Clear();
    } else {
        m_project = std::make_unique<TQVProject>(*m_inverters, m_services, m_projectOwner.get());
        m_project->IdfFolders = m_idfFolders;
    }
    m_project->EmptyCountdownMs = -1;
    m_project->SetModified(false);
    emit projectOpened();
}

void TQvSession::NewProjectWithLine() {
    if (!m_inverters)
        return;
    if (!m_project) {
        m_project = std::make_unique<TQVProject>(*m_inverters, m_services, m_projectOwner.get());
        m_project->IdfFolders = m_idfFolders;
    } else {
        emit projectClosing();
        m_project->Clear();
        // The self-test adds its inverters itself.
        m_project->EmptyCountdownMs = m_testFn->Running ? -1 : EmptyProjectDelayMs;
    }
    TProductionLine* line = m_project->AddLine();
    m_project->SetModified(false);
    emit projectOpened();
    if (line)
        emit lineAdded(line);
}

bool TQvSession::LoadProjectFile(const QString& fileName) {
    std::unique_ptr<TQVProject> loaded = ReadProjectFile(fileName);
    if (!loaded)
        return false;
    AdoptProject(std::move(loaded));
    return true;
}

std::unique_ptr<TQVProject> TQvSession::ReadProjectFile(const QString& fileName) {
    if (!m_inverters)
        return nullptr;
    // A folder, a FIFO or a device is there: the reader says what it is.
    if (!QFileInfo::exists(fileName)) {
        m_services.ShowStatusMsg(GetMLText(MLFileNotFound) + QStringLiteral(" \"") + fileName + QLatin1Char('"'),
                                 0, 2);
        return nullptr;
    }
    m_recentFiles.Add(QFileInfo(fileName).absoluteFilePath());
    // Read aside: the open project, its inverters on-line, stays as it is
    // until the file has been read.
    auto loaded = std::make_unique<TQVProject>(*m_inverters, m_services, m_projectOwner.get());
    loaded->IdfFolders = m_idfFolders;
    bool ok = false;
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
    for (const TTroubleLine& l : m_troubleReport.Lines())
        if (l.IsError && reason.isEmpty())
            reason = l.Text;
    m_services.ShowStatusMsg(reason.isEmpty() ? fileName : reason, 1, 0);
    m_troubleReport.RequestShow();
    return nullptr;
}

void TQvSession::AdoptProject(std::unique_ptr<TQVProject> loaded) {
    if (!loaded || !m_inverters)
        return;
    // The open project's inverters stop talking to their drives before
    // they are freed.
    for (TInverter* inv : m_inverters->UserInverters())
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->CommErrors().ClearAllRequests(NewFlow(eecSettingsChanged), false);
    if (m_project)
        emit projectClosing();
    m_project.reset();
    loaded->Commit();
    m_project = std::move(loaded);
    const QString fileName = m_project->FileName;
    if (m_settings)
        m_settings->SetOption(TOptionKey::LastProjectFolder, QFileInfo(fileName).absolutePath() + QLatin1Char('/'));
    emit projectOpened();
    emit projectLoaded(fileName);
}

bool TQvSession::CheckInverterPasswords() {
    if (!m_inverters)
        return false;
    bool pending = false;
    for (TInverter* inv : m_inverters->UserInverters()) {
        if (!inv->PasswordNeeded())
            continue;
        const int answer = m_services.Prompt() ? m_services.Prompt()->InverterPassword(inv) : PromptNotAsked;
        if (answer != PromptNotAsked)
            m_passwordPromptCancelled = answer == IDCANCEL;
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
    if (!m_project)
        return false;
    if (PasswordsRefuseSave())
        return false;
    if (m_project->FileName.isEmpty())
        return SaveProjectAs(true);
    const bool saved = m_project->SaveToFile(m_project->FileName, true);
    if (saved) {
        m_recentFiles.Add(m_project->FileName);
        emit projectSaved(m_project->FileName);
    }
    return saved;
}

bool TQvSession::SaveProjectAs(bool adopt) {
    if (!m_project)
        return false;
    if (PasswordsRefuseSave())
        return false;
    QString folder = m_settings ? m_settings->Option(TOptionKey::LastProjectFolder).toString() : QString();
    if (folder.isEmpty())
        folder = m_personalFolder;
    const QString proposed = QDir(folder).filePath(m_project->Name() + QStringLiteral(".qvp"));
    const QString file = m_services.AskSaveFileName(QStringLiteral("Save Project..."), proposed, GetMLText(mlPrjFileFilter));
    if (file.isEmpty())
        return false;
    return SaveProjectTo(file, adopt);
}

bool TQvSession::SaveProjectTo(const QString& fileName, bool adopt) {
    if (!m_project || fileName.isEmpty())
        return false;
    if (PasswordsRefuseSave())
        return false;
    QString file = fileName;
    if (QFileInfo(file).suffix().isEmpty())
        file += QStringLiteral(".qvp");
    const bool saved = m_project->SaveToFile(file, adopt);
    if (saved) {
        m_recentFiles.Add(QFileInfo(file).absoluteFilePath());
        if (m_settings)
            m_settings->SetOption(TOptionKey::LastProjectFolder, QFileInfo(file).absolutePath() + QLatin1Char('/'));
        emit projectSaved(file);
    }
    return saved;
}

bool TQvSession::QuerySaveProject() {
    if (!m_project || !m_project->IsModified() || m_scriptExiting)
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
        return m_project && m_project->IsModified();
    }
    return false;
}

void TQvSession::FreeProject() {
    if (!m_project)
        return;
    emit projectClosing();
    m_project.reset();
    emit projectClosed();
}

void TQvSession::CloseProject(std::function<void(bool)> done) {
    WaitUntilAllInvertersAreOffLine({}, [this, done = std::move(done)](EOffLineWait result) {
        const bool closed = result != EOffLineWait::Cancelled && !m_offLineCancelled && m_project &&
                            !(m_project->IsModified() && QuerySaveProject());
        if (closed)
            FreeProject();
        if (done)
            done(closed);
    });
}

// --- Inverters and lines ------------------------------------------------------------------------

TInverter* TQvSession::AddInverterFromIdf(const QString& path, TProductionLine* line) {
    if (!m_project || !m_inverters)
        return nullptr;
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
    m_troubleReport.Clear();
    auto made = std::make_unique<TInverter>(m_inverters->MakeUniqueName(ExtractFileBaseName(path)), false, line,
                                            *m_context, m_clock, m_inverterHost);
    made->SetScriptMonitor(&m_scriptMonitor);
    const bool loaded = made->LoadIdf(path);
    if (m_troubleReport.HasErrors) {
        m_troubleReport.RequestShow();
        emit troubleReportRequested();
    }
    if (!loaded)
        return nullptr;
    TInverter* inv = m_inverters->Add(std::move(made));
    // A serial drive takes its port's driver now, on the port it shows
    // ("Default serial port" until the user chooses one): without a driver
    // nothing would ever serve its requests.
    if (!inv->BoundCommDriver && inv->ComPortParam && !InvClassRowOf(inv->InvClass()).ModbusUsb)
        inv->ComPortParam->SetAS(inv->CommPortValue(), true, NewFlow(eecInvStuff));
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
    QString name = m_settings && !ServiceInstance() ? m_settings->Text(TOptionKey::DefaultFilterFile) : QString();
    if (!name.isEmpty() && int(inverter->InvClass()) == NewNamingClass) {
        if (name.compare(QLatin1String("Strukturiert.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("Strukturiert_B.ppf");
        else if (name.compare(QLatin1String("ABCGroups.ppf"), Qt::CaseInsensitive) == 0)
            name = QStringLiteral("ABCGroups_B.ppf");
    }
    if (!name.isEmpty() && !QFileInfo(m_paramFilterDir + name).isFile())
        name.clear();
    ActivateParamFilter(m_paramFilterDir, inverter, name, m_services);
}

TProductionLine* TQvSession::AddProductionLine() {
    if (!m_project)
        return nullptr;
    TProductionLine* line = m_project->AddLine();
    SetModified(true);
    if (line)
        emit lineAdded(line);
    return line;
}

void TQvSession::FreeInverters(const QList<TInverter*>& inverters) {
    for (TInverter* inv : inverters) {
        if (!m_inverters->Contains(inv))
            continue;
        // After a time-out: what is still queued is cancelled first, so
        // nothing is freed while a batch of it runs.
        if (!TOffLineWait::IsSettledOffLine(inv))
            inv->CommErrors().ClearAllRequests(NewFlow(eecSettingsChanged), false);
        if (inv == m_activeInverter)
            SetActiveInverter(nullptr);
        emit inverterRemoving(inv);
        m_project->ReleaseTemplatesOf(inv);
        m_inverters->RemoveAndFree(inv);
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
            result != EOffLineWait::Cancelled && result != EOffLineWait::ProjectGone && m_project && m_inverters;
        if (removed) {
            FreeInverters(inverters);
            if (line && m_project->Lines.contains(line)) {
                if (m_scriptRun->LineForAdding() == line)
                    m_scriptRun->SetLineForAdding(nullptr);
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
    if (inverters.isEmpty()) {
        finish(EOffLineWait::Done);
        return;
    }
    WaitUntilAllInvertersAreOffLine(inverters, std::move(finish));
}

void TQvSession::RemoveProductionLine(TProductionLine* line, std::function<void(bool)> done) {
    if (!line || !m_project || !m_project->Lines.contains(line) || !m_inverters) {
        if (done)
            done(false);
        return;
    }
    QList<TInverter*> members;
    for (TInverter* inv : m_inverters->Items())
        if (inv->ProductionLine == line)
            members.prepend(inv); // freed from the last to the first
    RemoveInverters(members, line, std::move(done));
}

// --- The active inverter ------------------------------------------------------------------------

TInverter* TQvSession::ActiveInverter() const {
    if (!m_selectionByView)
        return m_scriptRun->ScriptInverter();
    return m_activeInverter && m_inverters && m_inverters->Contains(m_activeInverter) ? m_activeInverter : nullptr;
}

void TQvSession::SetActiveInverter(TInverter* inverter) {
    if (inverter && !(m_inverters && m_inverters->Contains(inverter)))
        inverter = nullptr;
    if (inverter == m_activeInverter)
        return;
    m_activeInverter = inverter;
    emit activeInverterChanged(inverter);
    emit m_operation->ActiveInverterChanged(inverter);
}

void TQvSession::SetSelectionByView(bool byView) { m_selectionByView = byView; }

void TQvSession::ForgetProjectState() {
    m_scriptRun->SetLineForAdding(nullptr);
    SetActiveInverter(nullptr);
    // The next project's transitions time from now, not from the last tick
    // of this one.
    if (m_states)
        m_states->Restart();
}

// --- On-line transitions ------------------------------------------------------------------------

void TQvSession::WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                                 std::function<void(EOffLineWait)> done) {
    SetOffLineCancelled(false);
    if (!m_project || !m_inverters || m_services.TraceLimitClosing) {
        if (done)
            done(EOffLineWait::Done);
        return;
    }
    if (!m_offLineOwner)
        m_offLineOwner = std::make_unique<TSessionOffLineOwner>(*this);
    // One wait object per request: a second command while one waits gets a
    // wait of its own; a finished one is freed when the next one starts.
    auto wait = std::make_unique<TOffLineWait>(*m_inverters, m_clock, *m_offLineOwner);
    TOffLineWait* started = wait.get();
    m_offLineWaits.erase(std::remove_if(m_offLineWaits.begin(), m_offLineWaits.end(),
                                        [](const auto& w) { return !w->Running(); }),
                         m_offLineWaits.end());
    m_offLineWaits.push_back(std::move(wait));
    started->Start(inverters, std::move(done));
}

bool TQvSession::Command(TInverter* inverter, Enum_CBCommand command) {
    if (!inverter || !m_inverters || !m_inverters->Contains(inverter) || command >= ecbCount)
        return false;
    TInvControlBar* bar = m_operation->ControlBar(inverter);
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
    TInvControlBar* bar = inv ? m_operation->ControlBar(inv) : nullptr;
    if (bar)
        bar->UpdateActionStates();
    return bar && bar->Idle && inv->Writer().WriteAlgoStep() == 0 && inv->ReqOnLineMode() == inv->OnLineModeValue();
}

// --- Parameter-Store --------------------------------------------------------------------------

bool TQvSession::ParameterStore(const TPStoreOptions& options) {
    TInverter* inv = options.Target;
    if (!m_procedures || !inv || !m_project)
        return false;
    QPointer<TQvSession> self(this);
    if (options.IdentifyFirst && inv->OnLineModeValue() != eolmOnLine && inv->OnLineModeValue() != eolmDirect) {
        // The run starts once the drive was identified as the project's.
        TPStoreOptions next = options;
        next.IdentifyFirst = false;
        const TCallGuard target = inv->CallGuard();
        m_procedures->StartCheckLabelFirst(
            inv, true,
            [self, next, target] {
                if (self && target.Alive())
                    self->ParameterStore(next);
            },
            TCallGuard(this));
        return true;
    }
    m_pstoreOptions = options;
    TSHolder* job = m_procedures->StartPStore(inv);
    job->EndCallback = [self](bool ok, const QString& failText) {
        if (self)
            emit self->parameterStoreEnded(ok, failText);
    };
    return true;
}

void TQvSession::PStorePrepare() {
    m_pstoreResult = TPStoreResult{m_pstoreOptions.Folder, m_pstoreOptions.Prefix, {}, {}, {}};
}

void TQvSession::PStoreReadFailed(TInverter* inverter) {
    const QString name = inverter->GetDisplayName();
    m_pstoreResult.NotRead << name;
    emit parameterStoreReadFailed(inverter, name);
}

bool TQvSession::PStoreReport(TInverter* inverter) {
    if (m_pstoreResult.Folder.isEmpty()) {
        m_services.ShowStatusMsg(QStringLiteral("Parameter-Store: the folder cannot be used"), 1, 4);
        return false;
    }
    TPdfMethods pdf(m_services);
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
    if (copy.isEmpty() || !m_project)
        return false;
    m_project->SaveToFile(copy, false);
    if (!QFileInfo::exists(copy))
        return false;
    m_pstoreResult.ProjectCopy = copy;
    emit parameterStoreSaved(copy);
    return true;
}

// --- Batch script ---------------------------------------------------------------------------------

void TQvSession::WriteVexo(TInverter* inv, bool checkLabelFirst) {
    // Only a model with a sequence program has one to write; the others
    // have nothing to say here.
    if (!m_project || !inv || !m_inverters || !m_inverters->Contains(inv) || !inv->VexoProxyParam())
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
    if (m_operation->ScriptStep() == TBatchScript::StepWriteVexo)
        flow = AddToExecFlow(flow, ScriptRequestMarker);
    inv->Writer().WriteUserSettings(flow, 0, false, true, QList<TInvParam*>(), QList<TInvParam*>(), true);
}
