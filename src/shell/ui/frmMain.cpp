#include "shell/SessionConfig.h"
#include "shell/SessionInstance.h"
#include "shell/ui/frmMain.h"
#include "shell/ScriptRun.h"
#include "shell/DataServer.h"
#include "shell/TestFn.h"
#include "shell/ui/DataImportCommand.h"
#include "comm/DistantControl.h"
#include "shell/ui/DistantControlWindows.h"
#include "shell/ui/AssistantWindows.h"
#include "shell/ui/DevTools.h"
#include "shell/ui/KeypadWindows.h"
#include "shell/ui/MainActionWatch.h"
#include "shell/ui/MainPrompt.h"
#include "shell/ui/MonitorWindows.h"
#include "shell/ui/PrintWindows.h"
#include "shell/ui/ParamDropHandler.h"
#include "shell/ui/ProjectDropHandler.h"
#include "shell/ui/PIDWizardWindows.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/HelpWindows.h"
#include "shell/ui/WizardMenu.h"
#include "shell/ui/WizardWindows.h"
#include "shell/WizardBridge.h"
#include "shell/ui/frmAbout.h"

#include "opcserver/Logger.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCServerCollection.h"

#include "ui_frmMain.h"


#include "common/DataFolders.h"
#include "common/Common.h"
#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "common/ui/frmTroubleReport.h"
#include "common/ui/frmMsgParamNotwriteAble.h"
#include "common/ui/frmProgress.h"
#include "operation/ui/OperationPrompt.h"
#include "operation/ui/frmPStore.h"
#include "common/ui/LanguageForms.h"
#include "operation/ui/frmSelectInverter.h"
#include "common/ui/LayoutUtils.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommandLine.h"
#include "common/PrivateMessages.h"
#include "operation/Operation.h"
#include "shell/CommServices.h"
#include "project/ItemId.h"
#include "project/ParamFilters.h"
#include "shell/ConfigFiles.h"
#include "shell/ui/ParamFilterMenus.h"
#include "shell/ui/ConfigCommand.h"
#include "shell/ui/Controllers.h"
#include "shell/ui/UpdateCommand.h"
#include "shell/ui/ViewCommands.h"
#include "shell/ui/WindowPlaces.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "views/VisualGroup.h"
#include "shell/ui/MainOperation.h"
#include "comm/Scanables.h"
#include "comm/UsbDetection.h"

#include <QCheckBox>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDesktopServices>
#include <QTimer>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QUrl>

#include <array>
#include <exception>
#include <typeinfo>


namespace {

// The status line. A text wider than the line's room is cut at its end
// ("..."), the whole text being its tooltip: a long message never makes
// the main window wider than it is.
class TStatusLine : public QLabel {
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
        style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()),
                              palette(), isEnabled(), shown, foregroundRole());
    }
};

// The boxes and windows still open when the main window closes (an error box
// shown from a deferred call, a question not answered yet, a message window
// of its own) close with it: a dialog is answered as by Escape, so the event
// loop it runs ends, and no window is left to keep the program running.
void CloseOtherWindows(QWidget* mainWindow) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == mainWindow || !window->isVisible())
            continue;
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
        else
            window->close();
    }
}

// The message-log window as the session log sees it.
class TMemoLog final : public TLogMemo {
public:
    explicit TMemoLog(QPlainTextEdit* memo) : m_memo(memo) {}
    qsizetype CharCount() const override { return m_memo ? m_memo->document()->characterCount() : 0; }
    void Clear() override {
        if (m_memo)
            m_memo->clear();
    }
    void AppendLine(const QString& line) override {
        if (m_memo)
            m_memo->appendPlainText(line);
    }

private:
    QPointer<QPlainTextEdit> m_memo;
};

// Empties the message log on a double click into it.
class TLogClearOnDoubleClick final : public QObject {
public:
    explicit TLogClearOnDoubleClick(QPlainTextEdit* memo) : QObject(memo), m_memo(memo) {
        memo->viewport()->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonDblClick)
            return false;
        m_memo->clear();
        return true;
    }

private:
    QPlainTextEdit* m_memo;
};

// The text of an exception that reached an event handler.
QString ExceptionText(std::exception_ptr failure, QString* className = nullptr) {
    try {
        std::rethrow_exception(failure);
    } catch (const EQvError& e) {
        if (className)
            *className = QStringLiteral("EQvError");
        return e.message();
    } catch (const std::exception& e) {
        if (className)
            *className = QString::fromLatin1(typeid(e).name());
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (className)
            *className = QStringLiteral("unknown");
        return QStringLiteral("unknown exception");
    }
}

} // namespace

// One private message the main window handles.
struct TfrmMain::TMessageRoute {
    QEvent::Type Type;
    const char* Name;
    void (TfrmMain::*Handler)(QEvent*);
};

const TfrmMain::TMessageRoute* TfrmMain::FindRoute(int type) {
    static constexpr std::array<TMessageRoute, 9> Routes{{
        {WM_MYMSG_MINIMIZETOTRAY, "MinimizeToTray", &TfrmMain::OnMinimizeToTray},
        {WM_MYMSG_MULTIINSTANCESALLOWED, "MultiInstancesAllowed", &TfrmMain::OnMultiInstancesAllowed},
        {WM_MYMSG_RESTOREFROMTRAY, "RestoreFromTray", &TfrmMain::OnRestoreFromTray},
        {WM_MYMSG_INSTANCEENABLESHOW, "InstanceEnableShow", &TfrmMain::OnInstanceEnableShow},
        {WM_MYMSG_MAXIMIZE, "Maximize", &TfrmMain::OnMaximize},
        {WM_MYMSG_OPENLASTPROJECT, "OpenLastProject", &TfrmMain::OnOpenLastProject},
        {WM_MYMSG_STARTUPFINISHED, "StartupFinished", &TfrmMain::OnStartupFinished},
        {WM_MYMSG_SHOWTROUBLEREPORT, "ShowTroubleReport", &TfrmMain::OnShowTroubleReport},
        {WM_MYMSG_NEWPROJECT, "NewProject", &TfrmMain::OnNewProject},
    }};
    for (const TMessageRoute& route : Routes)
        if (route.Type == type)
            return &route;
    return nullptr;
}

// --- Construction, creation, destruction -------------------------------------------

TfrmMain::TfrmMain(TQvSession& session, QWidget* parent)
    : QMainWindow(parent), m_session(&session), ui(std::make_unique<Ui::frmMain>()),
      m_services(session.Services()), m_clock(session.Clock()), m_troubleReportModel(session.TroubleReportModel()) {
    // What the project's inverters ask of a window comes here.
    m_session->Projects().SetInverterHost(this);
    ProgramBaseName = QFileInfo(GetModuleFileNameText()).completeBaseName();

    DockHolderHeight = InitialDockHolderHeight;

    ui->setupUi(this);
    m_wizardWindows = std::make_unique<TWizardWindows>(*m_session->DataServer().WizardBridge(), *this);
    ConnectSession();
    // The session's housekeeping tick runs from its creation on (its owner
    // brings it up once the window is made) and the session wakes its own
    // timers; the control bar's lamps blink on the bar's timer. The action
    // states follow the signals of what they read (TMainActionWatch).
    FormCreate();

    // A session that ends, or an event loop left without the closing steps
    // (the embedded instance), still keeps the window positions.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this] { SaveStateAtSessionEnd(); });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { SaveStateAtSessionEnd(); });
    }
    m_lastSeenSize = size();
    m_lastSeenPos = pos();
    // The trouble report window is made when a report is first shown and
    // then lives as long as the main window; a request made before this
    // window existed is dropped, as the window's creation did it here.
    m_troubleReportModel.ShowRequested = false;
}

TfrmMain::~TfrmMain() {
    // The add-inverter window goes before the session whose list it shows.
    delete m_selectInverter;
    m_selectInverter = nullptr;
    // The project goes while the views can still take their grids away (as
    // in the closing steps).
    if (m_session->Project()) {
        ForgetProjectObjects();
        m_session->Projects().SetProjectUnannounced(nullptr);
    }
    FormDestroy();
    // Nothing the session says reaches the window any more, and nothing it
    // asks comes here; the session's owner shuts it down (the data server,
    // the operation part, the inverters, then the drivers).
    m_session->disconnect(this);
    m_session->Projects().disconnect(this);
    m_session->Projects().SetInverterHost(nullptr);
    m_session->OnLine().SetOffLineControls(nullptr);
    m_session->Projects().SetSelectionByView(false);
}

TSessionLog* TfrmMain::SessionLog() const { return m_session->SessionLog(); }

void TfrmMain::ConnectSession() {
    TQvSession* session = m_session;
    // The session's ticks' rounds carry the window's share; a new empty
    // project's countdown opens "Add Inverter".
    connect(session, &TQvSession::housekeepingTicked, this, &TfrmMain::WindowHousekeeping);
    // The window's share has work while a progress may be left idle, the
    // main panel waits to be shown or a tree node shows its receiving picture.
    session->AddHousekeepingNeed(&m_housekeepingNeed, [this] {
        return (m_progressBar && !m_progressBar->isHidden()) ||
               (m_startupFinished && ui->pnlMain->isHidden()) || !m_rxImageLeft.empty();
    });
    connect(&session->Projects(), &TProjectWorkflow::addInverterWanted, this, [this] { acAddInverterExecute(); });
    // The window does its share of the session's closing steps; it takes
    // the texts of the language file the session loads.
    connect(session, &TQvSession::closingStep, this, &TfrmMain::FollowClosingStep);
    connect(&session->Config(), &TSessionConfig::languageLoaded, this, &TfrmMain::ApplyLanguageToWindows);
    // A later start of the program: its command line is opened, and it
    // brings this window to the front.
    connect(&session->Instance(), &TSessionInstance::commandLineHandedOver, this, &TfrmMain::MainInstanceOpenFile);
    connect(&session->Instance(), &TSessionInstance::restoreRequested, this, [this] { Post(WM_MYMSG_RESTOREFROMTRAY); });
    // The shown objects are forgotten before the project's objects go; a
    // load that fails shows again what was shown.
    connect(&session->Projects(), &TProjectWorkflow::projectClosing, this, [this] {
        m_shownBeforeLoad = ActiveGroup();
        m_lineBeforeLoad = m_activeLine;
        ForgetProjectObjects();
    });
    connect(&session->Projects(), &TProjectWorkflow::projectKept, this, [this] {
        m_activeLine = m_lineBeforeLoad;
        SelectGroup(m_shownBeforeLoad);
    });
    connect(&session->Projects(), &TProjectWorkflow::projectLoaded, this, [this] {
        SelectGroup(m_session->Project()->PropertyGroup.get());
        RestoreSelectionPending = true;
        UpdateMainActions();
    });
    // The project tree selects the session's active inverter; the window
    // follows it (the session forgets an inverter that goes).
    session->Projects().SetSelectionByView(true);
    connect(&session->Projects(), &TProjectWorkflow::activeInverterChanged, this, &TfrmMain::FollowActiveInverter);
    connect(&session->Projects(), &TProjectWorkflow::lineRemoving, this, [this](TProductionLine* line) {
        if (m_activeLine == line)
            m_activeLine = nullptr;
    });
    connect(&session->Projects(), &TProjectWorkflow::projectSaved, this, [this] { UpdateMainActions(); });
    // The caption shows the project's file and its modified mark; the
    // action states follow a project made, opened, kept or closed at once,
    // whoever asked the session for it.
    for (auto signal :
         {&TProjectWorkflow::projectOpened, &TProjectWorkflow::projectClosed, &TProjectWorkflow::projectKept})
        connect(&session->Projects(), signal, this, [this] {
            UpdateCaption();
            UpdateMainActions();
        });
    connect(&session->Projects(), &TProjectWorkflow::projectSaved, this, [this] { UpdateCaption(); });
    connect(&session->Projects(), &TProjectWorkflow::projectModifiedChanged, this, [this] { UpdateCaption(); });
    connect(&session->Projects(), &TProjectWorkflow::troubleReportRequested, this, [this] { ShowTroubleReport(); });
    // The script's commands act on the first inverter of the project it
    // opened: the tree selects it.
    connect(&session->ScriptRun(), &TScriptRun::scriptInverterChosen, this, [this](TInverter* inverter) {
        if (SelectTreeObject(inverter) && ActiveInverter() == inverter)
            RestoreSelectionPending = false;
        else if (RestoreSelectionPending)
            QueueTreeSync(); // the saved selection, once the script lets go

    });
}

void TfrmMain::FormCreate() {
    // The developer trace is on from the session's creation; the check box
    // switches it.
    ui->cbLoggingAllowed->setChecked(true);
    connect(ui->cbLoggingAllowed, &QCheckBox::toggled, this, [this](bool on) { m_session->Services().LoggingAllowed = on; });

    // Status bar: the status line and the progress bar.
    m_statusLabel = new TStatusLine(this);
    m_statusLabel->setObjectName(QStringLiteral("lbStatus"));
    statusBar()->addWidget(m_statusLabel, 1);
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("pbMain"));
    m_progressBar->setMaximumWidth(200);
    m_progressBar->setTextVisible(false);
    m_progressBar->hide();
    statusBar()->addPermanentWidget(m_progressBar);

    // The status line, the session log's memo and the prompt are in place
    // before the session says anything: its owner brings it up once the
    // window is made.
    m_logMemo = std::make_unique<TMemoLog>(ui->memLog);
    new TLogClearOnDoubleClick(ui->memLog);
    m_session->SetLogMemo(m_logMemo.get());
    InstallServiceCallbacks();
    m_startupFinished = false;
    CreationMs = m_clock.MonotonicMs();
    InstallViewHost();
    // The tool windows open beside the main window and where they were left.
    new TWindowPlaces(this, [this] { return m_session->Settings(); });

    // The main panel appears once the start-up has settled (housekeeping).
    ui->pnlMain->hide();
    ui->tvView->hide();
    // The width the user gives the tree is kept when it or the views appear.
    connect(ui->splTree, &QSplitter::splitterMoved, this, [this] {
        if (ui->tvView->isVisible() && ui->pnlMain->isVisible())
            m_treeWidth = ui->splTree->sizes().value(0);
    });

    CreateInverterActions();
    CreateProjectActions();
    InstallTemplateCommands();
    TWizardMenu::Install(*m_session, *this);
    CreateDocumentActions();
    auto* about = new QAction(QStringLiteral("&About..."), this);
    about->setObjectName(QStringLiteral("mnuAbout"));
    ui->mnuHelp->addAction(about);
    connect(about, &QAction::triggered, this, &TfrmMain::mnuAboutClick);

    m_trayIcon = new QSystemTrayIcon(this);
    auto* trayMenu = new QMenu(this);
    trayMenu->addAction(ui->acShowServer);
    m_trayIcon->setContextMenu(trayMenu);
    connect(ui->acShowServer, &QAction::triggered, this, &TfrmMain::acShowServerExecute);
    connect(ui->acServerShutDown, &QAction::triggered, this, &TfrmMain::acServerShutDownExecute);
}

void TfrmMain::FormDestroy() {
    try {
        if (SessionLog())
            SessionLog()->Add(QStringLiteral("FormDestroy"));
        // The services' connections reach into this window; nothing may call
        // them any more.
        RemoveControlBar();
        OperationPart.reset();
        disconnect(&m_services, nullptr, this, nullptr);
        disconnect(m_session, &TQvSession::closeRequested, this, nullptr);
        m_services.ResetPrompt(m_prompt.get());
        RemoveViewHost();
        ReleaseSharedWindows();
        // The session log writes nothing more to the window.
        m_session->SetLogMemo(nullptr);
        m_services.FreeQueue();
    } catch (...) {
        QString className;
        const QString text = QStringLiteral("Unhandled exception FormDestroy: ") +
                             ExceptionText(std::current_exception(), &className);
        qCritical().noquote() << "Exception in Destroy:" << className << text;
    }
}

void TfrmMain::InstallServiceCallbacks() {
    // The window shows what the services tell; the session's closing on the
    // trace's line limit closes it.
    TMainServices* services = &m_services;
    connect(services, &TMainServices::statusLine, this, [this](const QString& text) {
        m_statusLabel->setText(text);
        m_statusLabel->setToolTip(text);
        m_statusLabel->repaint();
    });
    connect(services, &TMainServices::traceLine, this, &TfrmMain::AppendTraceLine);
    connect(services, &TMainServices::progressMax, this,
            [this](int maximum) { m_progressBar->setMaximum(qMax(0, maximum)); });
    connect(services, &TMainServices::progressPosition, this,
            [this](int position) { m_progressBar->setValue(position); });
    connect(services, &TMainServices::progressVisible, this,
            [this](bool visible) { m_progressBar->setVisible(visible); });
    connect(m_session, &TQvSession::closeRequested, this, &QWidget::close);
    m_prompt = std::make_unique<TMainPrompt>(*m_session, *this);
    m_services.SetPrompt(m_prompt.get());
    InstallSharedWindows();
}

void TfrmMain::AppendTraceLine(const QString& line) {
    const QString stamp = SessionLog() ? SessionLog()->GetTimeStamp() : QString();
    ui->memLog->appendPlainText(stamp + line);
}

void TfrmMain::Step(const QString& name) {
    // The window's steps of the start-up, of closing and of the ticks are
    // the session's steps too: one stream tells them all.
    m_session->Step(name);
}

void TfrmMain::Post(QEvent::Type type) { QCoreApplication::postEvent(this, new QEvent(type)); }

// --- First show ------------------------------------------------------------------

void TfrmMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Whether the program shows a window decides whether an instance
    // started for data-server clients ends with them.
    m_session->Instance().SetWindowShown(true);
    FormShow();
}

void TfrmMain::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // A minimised window is still the user's.
    m_session->Instance().SetWindowShown(isVisible());
}

void TfrmMain::FormShow() {
    if (!m_started) {
        // Whatever happens in the start-up, the window learns that it is over.
        // Over a session whose start-up failed (its owner reported why) the
        // window starts nothing.
        try {
            if (m_session->Started())
                StartUp();
        } catch (...) {
            Post(WM_MYMSG_STARTUPFINISHED);
            throw;
        }
        Post(WM_MYMSG_STARTUPFINISHED);
    }
}

void TfrmMain::StartUp() {
    // The window's share of the start-up, over the session its owner has
    // brought up (TQvSession::StartUp: scheduler, settings and configuration
    // files, inverters, relay client, state and procedure managers, port
    // scanning and USB detection).
    Step(QStringLiteral("Show:session started"));

    QFont font = this->font();
    SetUIFont(font);
    setFont(font);
    Step(QStringLiteral("Show:fonts"));

    if (!m_session->CommandLine().StationNameOverride.isEmpty())
        ui->cbLoggingAllowed->setChecked(false);
    Step(QStringLiteral("Show:trace switch"));

    UpdateMainActions();
    LoadSettingsAndConfig();
    Step(QStringLiteral("Show:settings and configuration"));

    SetToolbarTextMode(ui->tbMain, true);
    Step(QStringLiteral("Show:toolbar captions"));

    m_services.ShowStatusMsg(FormatMLText(mlInfoAppDataFolder, {m_session->Config().DataFolders().User}), 1, 0);
    Step(QStringLiteral("Show:data folder status"));

    SetConvertCaption({});
    m_session->StartUpdateCheckCountdown(UpdateCheckDelayMs);
    Step(QStringLiteral("Show:update countdown"));

    ui->cbLoggingAllowed->setVisible(m_services.DeveloperMode);
    ApplyLayoutSettings();
    Step(QStringLiteral("Show:layout"));
    Step(QStringLiteral("Show:recent files"));
    ui->pnlLog->setVisible(m_session->CommandLine().ServiceInstance || DialogSetting(TOptionKey::ShowDebugLog).toBool());
    Step(QStringLiteral("Show:message log"));

    if (ui->mnuWizards->menuAction()->isVisible())
        LoadWizardMenu();
    LoadManualMenu();
    Step(QStringLiteral("Show:menu files"));

    OperationPart = std::make_unique<TMainOperation>(this, *m_session);
    m_prompt->Windows = OperationPart->Windows();
    SetUpParameterStore();
    SetUpTripHistory();
    InstallControlBar();
    CreateViewToggles();
    InstallTreeHooks();
    InstallControllers(*m_session, *this);
    // The menus and tool bars filled since the language file was loaded.
    ReapplyLngSection(this);

    StartTime = m_clock.WallTime();
    m_started = true;
    if (TMainActionWatch* watch = TMainActionWatch::Of(*this))
        watch->QueueUpdate();
    if (m_session->DataServer().Servers())
        m_session->DataServer().Servers()->StartTime = StartTime;
    m_trayIcon->setToolTip(QStringLiteral("Quorvel"));
    Step(QStringLiteral("Show:started"));

    if (m_session->CommandLine().HideAtStart)
        Post(WM_MYMSG_MINIMIZETOTRAY);
    LoadConfigurationFromRegistry();
    Step(QStringLiteral("Show:machine options"));
    RestoreWindowPosition();
    Step(QStringLiteral("Show:window position"));

    InitAddInverterDialog();
    Step(QStringLiteral("Show:add-inverter dialog"));

    m_services.QueueProc(nullptr, [this](QObject*) { RunStartupAction(); }, TCallGuard(this));
    // Start-up measurements (bench/qv-startup-bench) end the program once the
    // start-up action is done.
    if (qEnvironmentVariableIsSet("QV_QUIT_AFTER_START"))
        m_services.QueueProc(nullptr, [](QObject*) { QCoreApplication::quit(); }, TCallGuard(this));
    Step(QStringLiteral("Show:queue start-up action"));
}

void TfrmMain::RunStartupAction() {
    Step(QStringLiteral("StartupAction"));
    ui->acInstallUpdate->setVisible(false);
    const TCommandLine& commandLine = m_session->CommandLine();
    if (commandLine.HasScript()) {
        const QString shown =
            !commandLine.ScriptFile.isEmpty() ? commandLine.ScriptFile : commandLine.ScriptLine.left(30) + QStringLiteral("...");
        m_services.ShowStatusMsg(FormatMLText(mlScriptStart, {shown}), 1, 0);
        Step(QStringLiteral("StartupAction:script"));
        // The script starts with the next housekeeping round, once the
        // start-up has settled.
        m_services.QueueProcDelayed(
            nullptr, HousekeepingInterval, [this](QObject*) { StartCommandLineScript(); },
            TCallGuard(this));
        return;
    }
    // A project file named alone besides the switches (the demo passes the
    // simulated drive's dump with -PRIVMODE).
    const QStringList files = CommandLineFileItems(commandLine.Items);
    if (files.size() == 1 && ExtractExtLower(files.first()) == QLatin1String("qvp")) {
        Step(QStringLiteral("StartupAction:open project"));
        OpenProject(files.first());
        return;
    }
    // The "On startup" option: 0 do nothing, 1 create a new project, 2 open the last one.
    const int startupAction = DialogSetting(TOptionKey::StartupAction).toInt();
    if (startupAction == 2) {
        Step(QStringLiteral("StartupAction:open last project"));
        Post(WM_MYMSG_OPENLASTPROJECT);
    } else if (startupAction == 1) {
        Step(QStringLiteral("StartupAction:new project"));
        Post(WM_MYMSG_NEWPROJECT);
    }
}

void TfrmMain::SetConvertCaption(const QString& name) {
    m_convertCaption = name.isEmpty() ? GetMLText(mlConvDirectCaption0) : FormatMLText(mlConvDirectCaption1, {name});
    if (QAction* convert = MainAction(QStringLiteral("acDirectInvConv")))
        convert->setText(m_convertCaption);
}

// --- Menus from files --------------------------------------------------------------

void TfrmMain::LoadWizardMenu() {
    m_wizardEntries = ReadWizardMenuFile(SharedDataFolder(m_session->Config().DataFolders()) + QStringLiteral("Wizards.mnu"));
    TWizardMenu::Install(*m_session, *this)->LoadExternal(m_wizardEntries);
    UpdateWizardMenu();
}

void TfrmMain::ManualMenuClick(QAction* item) {
    // The caption without its "&" names the manual: <shared data folder><caption>.pdf,
    // found ignoring case.
    OpenManualFile(SharedDataFolder(m_session->Config().DataFolders()),
                   QString(item->text()).remove(QLatin1Char('&')) + QStringLiteral(".pdf"));
}

void TfrmMain::OpenManualFile(const QString& folder, const QString& name) {
    const QString found = FindFileIgnoringCase(folder, name);
    if (!found.isEmpty() && QFileInfo(found).isFile()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(found).absoluteFilePath()));
        return;
    }
    m_services.ShowStatusMsg(GetMLText(MLFileNotFound) + QStringLiteral(" \"") + folder + name + QLatin1Char('"'), 1, 4);
}

TfrmAbout* TfrmMain::AboutWindow() {
    if (!m_about) {
        m_about = new TfrmAbout(SharedDataFolder(m_session->Config().DataFolders()), ProgramBaseName, this);
        if (TUpdateCommand* update = TUpdateCommand::Of(*this))
            update->ShowIn(m_about);
    }
    return m_about;
}

void TfrmMain::mnuAboutClick() {
    RunModal(AboutWindow());
}

int TfrmMain::RunModal(QDialog* dialog) {
    return ModalRunner ? ModalRunner(dialog) : dialog->exec();
}

void TfrmMain::OpenAutotuningAssistant(TInverter* inverter) {
    if (TAssistantWindows* assistants = TAssistantWindows::Of(*this))
        assistants->OpenAutotuningLater(inverter);
}

void TfrmMain::UpdateWizardMenu() {
    if (TWizardMenu* menu = TWizardMenu::Of(*this))
        menu->Update(TWizardMenu::StateOf(*m_session, *this));
}

namespace {

// The manuals of the drives that stand in the Help menu whatever
// "Manual.mnu" lists: their items and files in the documents folder.
struct RDocumentEntry {
    const char* Name;
    const char* Caption;
    const char* File;
};
constexpr std::array<RDocumentEntry, 4> DocumentEntries{{
    {"mnuDocKTQ9", "KT-Q9 Commissioning Manual", "IBN_KT-Q9.pdf"},
    {"mnuDocMV52", "MV52 Product Manual (German)", "PHB_MV52_DE.PDF"},
    {"mnuDocMQ52", "MQ52 Product Manual (German)", "PHB_MQ52_DE.PDF"},
    {"mnuDocBEX9", "BE-X9 Commissioning Manual (German)", "IBN_BE-X9_DE.PDF"},
}};
// The documents folder in the shared data folder.
constexpr char DocumentsFolder[] = "Docs";
// A manual opens this long after its click, once the menu has closed.
constexpr int DocumentOpenDelayMs = 200;

} // namespace

void TfrmMain::CreateDocumentActions() {
    for (const RDocumentEntry& entry : DocumentEntries) {
        auto* item = new QAction(QString::fromLatin1(entry.Caption), this);
        item->setObjectName(QString::fromLatin1(entry.Name));
        ui->mnuHelp->addAction(item);
        connect(item, &QAction::triggered, this, [this, file = QString::fromLatin1(entry.File)] {
            QTimer::singleShot(DocumentOpenDelayMs, this, [this, file] {
                OpenManualFile(SharedDataFolder(m_session->Config().DataFolders()),
                               QLatin1String(DocumentsFolder) + QLatin1Char('/') + file);
            });
        });
    }
    auto* folder = new QAction(QStringLiteral("Documents Folder..."), this);
    folder->setObjectName(QStringLiteral("mnuDocsFolder"));
    ui->mnuHelp->addAction(folder);
    connect(folder, &QAction::triggered, this, [this] {
        const QString shared = SharedDataFolder(m_session->Config().DataFolders());
        const QString found = FindFileIgnoringCase(shared, QLatin1String(DocumentsFolder));
        if (!found.isEmpty() && QFileInfo(found).isDir()) {
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(found).absoluteFilePath()));
            return;
        }
        m_services.ShowStatusMsg(GetMLText(MLFileNotFound) + QStringLiteral(" \"") + shared +
                                     QLatin1String(DocumentsFolder) + QLatin1Char('"'),
                                 1, 4);
    });
}

void TfrmMain::LoadManualMenu() {
    const QString fileName = SharedDataFolder(m_session->Config().DataFolders()) + QStringLiteral("Manual.mnu");
    if (!QFileInfo::exists(fileName))
        return;
    for (const TManualMenuEntry& entry : ReadManualMenuFile(fileName)) {
        auto* item = new QAction(entry.Caption, ui->mnuHelp);
        item->setData(entry.FileName);
        connect(item, &QAction::triggered, this, [this, item] { ManualMenuClick(item); });
        const QList<QAction*> actions = ui->mnuHelp->actions();
        ui->mnuHelp->insertAction(actions.isEmpty() ? nullptr : actions.first(), item);
    }
}

// --- Closing -------------------------------------------------------------------------

void TfrmMain::closeEvent(QCloseEvent* e) {
    if (!isVisible()) {
        // A hidden window closes without questions and without the closing steps.
        e->accept();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    m_session->Close();
    e->accept();
    CloseOtherWindows(this);
}

bool TfrmMain::FormCloseQuery() {
    Step(QStringLiteral("CloseQuery"));
    if (!OffLineBeforeClose() || m_session->OnLine().OffLineCancelled() || QuerySaveProject() || !TUpdateCommand::CloseQuery(*this) ||
        !ConfirmCloseWithOPCClients()) {
        Step(QStringLiteral("CloseQuery:refused"));
        return false;
    }
    Step(QStringLiteral("CloseQuery:allowed"));
    return true;
}

bool TfrmMain::QuerySaveProject() {
    // The self-test opens its projects one after the other without asking.
    if (m_session->TestFn().Running)
        return false;
    const bool keep = m_session->Projects().QuerySaveProject();
    UpdateCaption();
    return keep;
}

void TfrmMain::FollowClosingStep(TQvSession::EClosingStep step) {
    switch (step) {
    case TQvSession::EClosingStep::Begun:
        TUpdateCommand::Closing(*this);
        Step(QStringLiteral("Close:update"));
        break;
    case TQvSession::EClosingStep::SavingState:
        if (!m_session->CommandLine().ServiceInstance) {
            SaveLayoutSettings();
            Step(QStringLiteral("Close:save layout"));
        }
        // One last selection change for the selected node, showing no frame.
        ClosingDeselect = true;
        tvViewChange(ui->tvView->currentIndex());
        ClosingDeselect = false;
        Step(QStringLiteral("Close:deselect"));
        break;
    case TQvSession::EClosingStep::SettingsSaved:
        SaveWindowPositions();
        m_closeStepsDone = true;
        Step(QStringLiteral("Close:save positions"));
        break;
    case TQvSession::EClosingStep::ReleasingProject:
        TMonitorWindows::Stop(*this);
        ForgetProjectObjects();
        break;
    }
}

void TfrmMain::ApplyLanguageToWindows() {
    // The session kept the file's lines; the windows that exist now take
    // their texts from them, as a load into the windows does.
    try {
        ResetLngParser();
        for (const QString& line : KeptLngLines())
            ProcessLngLine(line);
        ResetLngParser();
    } catch (...) {
        // What was applied before the failure stays, as with a load.
        ResetLngParser();
    }
}

void TfrmMain::HandleAppException(const QString& message) {
    if (message.compare(QLatin1String("Cannot open clipboard"), Qt::CaseInsensitive) == 0) {
        if (SessionLog())
            SessionLog()->Add(message);
        return;
    }
    m_services.ShowStatusMsg(message, 0, 0);
    if (SessionLog())
        SessionLog()->Add(QStringLiteral("Unhandled exception: %1 at %2").arg(message, TimeDateToStr(m_clock.WallTime())));
    if (OPCTraceLog())
        OPCTraceLog()->Log(0, QStringLiteral("Unhandled exception: ") + message, true);
    m_services.ShowErrorBox(message);
}

// --- Timers and housekeeping ------------------------------------------------------------

void TfrmMain::WindowHousekeeping(qint32 interval) {
    if (m_clock.MonotonicMs() - m_services.LastProgressActivityMs() > ProgressIdleMs && !m_progressBar->isHidden()) {
        Step(QStringLiteral("Tick:end idle progress"));
        m_services.UpdateProgress(1, nullptr, 0, 0, 0);
        m_services.EndProgress(m_services.ProgressOwner());
    }

    if (m_startupFinished && m_clock.MonotonicMs() - StartupFinishedMs > MainPanelDelayMs && ui->pnlMain->isHidden()) {
        Step(QStringLiteral("Tick:show main panel"));
        ui->pnlMain->show();
        LayOutTreeSplitter();
    }

    // The tree and the on-line monitor strip follow the session's and the
    // inverters' signals; the tick only turns the receiving pictures back.
    TurnBackReceivingImages(interval);
}

void TfrmMain::mainActionsUpdate() {
    const bool project = m_session->Project() != nullptr;
    const bool treeShown = project && ProjectTreeWanted();
    if (ui->tvView->isHidden() == treeShown) {
        ui->tvView->setVisible(treeShown);
        if (treeShown)
            LayOutTreeSplitter();
    }
    ui->lbViewCaption->setVisible(project);
    if (m_started)
        ApplyControlBarShown();
    if (project && m_troubleReportModel.ShowRequested)
        Post(WM_MYMSG_SHOWTROUBLEREPORT);
    UpdateMainActions();
}

// --- Tray icon -------------------------------------------------------------------------------

void TfrmMain::UpdateTrayIcon() {
    // The tray icon stays hidden; "Server Shutdown" follows its visibility.
    m_trayIcon->hide();
    ui->acServerShutDown->setEnabled(m_trayIcon->isVisible());
}

void TfrmMain::acServerShutDownExecute() { close(); }

void TfrmMain::acShowServerExecute() {
    show();
    showNormal();
    raise();
    activateWindow();
}

// --- Private messages ---------------------------------------------------------------------------

bool TfrmMain::SwallowsActivation() const { return m_session->CommandLine().Embedded && !DialogSetting(TOptionKey::ShowTrayIcon).toBool() && !isVisible(); }

bool TfrmMain::event(QEvent* e) {
    const auto type = e->type();
    if ((type == QEvent::WindowActivate || type == QEvent::FocusIn || type == WM_MYMSG_RESTOREFROMTRAY) &&
        SwallowsActivation()) {
        Step(QStringLiteral("Swallowed"));
        return true;
    }
    if (const TMessageRoute* route = FindRoute(type)) {
        Step(QString::fromLatin1(route->Name));
        (this->*route->Handler)(e);
        return true;
    }
    return QMainWindow::event(e);
}

void TfrmMain::OnMinimizeToTray(QEvent*) {
    UpdateTrayIcon();
    hide();
    UpdateTrayIcon();
}

int TfrmMain::MultiInstancesAllowed() const { return m_services.DeveloperMode ? 1 : 0; }

int TfrmMain::InstanceEnableShow() const { return m_session->CommandLine().Embedded && !DialogSetting(TOptionKey::ShowTrayIcon).toBool() && !isVisible() ? 0 : 1; }

void TfrmMain::OnMultiInstancesAllowed(QEvent* e) {
    if (auto* message = dynamic_cast<TPrivateMessageEvent*>(e))
        message->Result = MultiInstancesAllowed();
}

void TfrmMain::OnInstanceEnableShow(QEvent* e) {
    if (auto* message = dynamic_cast<TPrivateMessageEvent*>(e))
        message->Result = InstanceEnableShow();
}

void TfrmMain::OnRestoreFromTray(QEvent*) { acShowServerExecute(); }

void TfrmMain::OnMaximize(QEvent*) { setWindowState(windowState() | Qt::WindowMaximized); }

void TfrmMain::OnStartupFinished(QEvent*) {
    StartupFinishedMs = m_clock.MonotonicMs();
    m_startupFinished = true;
    m_session->SettleStartup();
}

void TfrmMain::OnShowTroubleReport(QEvent*) { ShowTroubleReport(); }

void TfrmMain::ShowTroubleReport() {
    // Only a pending request shows the report: a second message for the same
    // request (posted before the first was handled) shows nothing more.
    const bool requested = m_troubleReportModel.ShowRequested;
    m_troubleReportModel.ShowRequested = false;
    if (!requested || !m_troubleReportModel.HasErrors || (m_troubleReport && m_troubleReport->isVisible()))
        return;
    Step(QStringLiteral("TroubleReport:shown"));
    TroubleReportWindow()->exec();
}

TfrmTroubleReport* TfrmMain::TroubleReportWindow() {
    if (!m_troubleReport) {
        // The window's creation clears the show request: one pending now
        // stays for the next show.
        const bool requested = m_troubleReportModel.ShowRequested;
        m_troubleReport = std::make_unique<TfrmTroubleReport>(m_troubleReportModel, this);
        m_troubleReportModel.ShowRequested = requested;
    }
    return m_troubleReport.get();
}

void TfrmMain::OnOpenLastProject(QEvent*) { OpenLastProject(); }

void TfrmMain::OnNewProject(QEvent*) { NewProject(); }

void TfrmMain::OpenLastProject() {
    if (!m_session->Projects().RecentFiles().IsEmpty() && QFileInfo::exists(m_session->Projects().RecentFiles().First()))
        OpenProject(m_session->Projects().RecentFiles().First());
    m_session->SettleStartup();
}


// --- Size and position memory ------------------------------------------------------------------

void TfrmMain::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    RememberGeometry();
}

void TfrmMain::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    RememberGeometry();
}

void TfrmMain::RememberGeometry() {
    // A move and a resize that happen together arrive as two events over the
    // same new geometry, so the change is judged against the geometry seen
    // last: a new size is remembered as the normal size, a new position only
    // when the size stayed (a drag by the caption, not a resize by the left
    // or top edge). Nothing is remembered while minimised or maximised.
    const bool normal =
        !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    const bool resized = size() != m_lastSeenSize;
    const bool moved = pos() != m_lastSeenPos;
    if (normal && resized) {
        LastWidth = width();
        LastHeight = height();
    }
    if (normal && moved && !resized) {
        LastTop = y();
        LastLeft = x();
    }
    m_lastSeenSize = size();
    m_lastSeenPos = pos();
}

void TfrmMain::SaveStateAtSessionEnd() {
    if (m_closeStepsDone || !m_started)
        return;
    Step(QStringLiteral("SessionEnd:save"));
    if (!m_session->CommandLine().ServiceInstance && m_session->Settings())
        m_session->Settings()->SaveIdValues();
    SaveWindowPositions();
}
