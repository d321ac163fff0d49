#pragma once

// The main window: the view over the program's session (TQvSession, which
// owns the settings, the communication, the inverters, the project, the
// data server and the workflows, and runs its start-up and closing steps).
// The program makes the session first and hands it to the window, which
// owns no part of it; the session's owner brings the session up once the
// window is made. The window brings its own parts up and down around the
// session's (construction, creation, its start-up at the first show, the
// close query, its share of the session's closing steps), handles the
// private messages the program posts to itself, remembers its size and
// position, and fills in the main-window services (status line, message
// boxes, progress, trace and session log) that the rest of the program
// reports through.
//
// Services of subsystems that are not part of this build are brought up by
// those subsystems at their place in the order; nothing stands in for them
// here.

#include "common/Clock.h"
#include "common/OptionKeys.h"
#include "shell/ExtWizardMenuEntry.h"
#include "shell/OffLineWait.h"
#include "shell/ConfigFiles.h"
#include "shell/RecentFiles.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/TreeNode.h"
#include "views/ViewContext.h"
#include "common/MainServices.h"

#include <QDateTime>
#include <QEvent>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace Ui {
class frmMain;
}
class QLabel;
class QProcess;
class QProgressBar;
class QSystemTrayIcon;
class QTimer;
class TLogMemo;
class TLogger;
class TItemIdResolver;
class TOPCBus;
class TOPCServerCollection;
class TQVProject;
class TfrmPStore;
class TfrmTripHistory;
class TSessionLog;
class TSettings;
class TCommServices;
class TInverterCollection;
class TProductionLine;
class TInverter;
class QAction;
class TMainInstance;
class TScanables;
class TfrmSelectInverter;
class TfrmAbout;
class QDialog;
class TUsbDetection;
class TTroubleReport;
class TfrmTroubleReport;
class TMainOperation;
class TParamGrid;
class TfrmTemplate;
class TVisualGroup;
class TfrmProgress;
class TfrmMsgParamNotwriteAble;
class TOperationPrompt;
class TParamOwner;

class QDebug;
class QModelIndex;
class QStandardItem;
class QStandardItemModel;
class QMenu;
class TInvParam;
class TWizardWindows;

// The pictures of the tree's nodes, by their number in the window's image
// list; a node keeps the number of the picture it shows.
enum ETreeImage : int {
    tiProject = 42,
    tiMasterView = 43,
    tiView = 44,
    tiInverter = 45,
    tiLine = 46,
    tiNodeButton = 57, // the arrow of an inverter node's button
    tiTemplate = 59,
    tiReceiving = 71,  // an inverter whose drive has just answered
};
int TreeNodeImage(const QModelIndex& node);

class TfrmMain : public QMainWindow, public TMainHost, public TViewHost, private TOffLineControls {
    Q_OBJECT
    // The session the window shows (the program's, not the window's: it
    // outlives the window).
    TQvSession* m_session;

private:
    static constexpr int FastTimerInterval = 30;
    static constexpr int HousekeepingInterval = TQvSession::HousekeepingMs;
    static constexpr qint32 UpdateCheckDelayMs = 3000;  // after the first show
    static constexpr qint64 ProgressIdleMs = 7000;      // an idle progress bar is ended
    static constexpr qint64 MainPanelDelayMs = 100;     // after the start-up has finished
    static constexpr int InitialDockHolderHeight = 200;

public:
    // The window over `session`, which holds its command line already: it
    // reports through the session's services, reads time from its clock and
    // shows its trouble report. Runs the construction steps and the creation
    // handler, which wire the window to the session (its signals, the status
    // line, the session log's memo, the prompt); the session's owner brings
    // the session up (TQvSession::StartUp) once the window is made and
    // before it shows.
    explicit TfrmMain(TQvSession& session, QWidget* parent = nullptr);
    // The destroy handler; the session stays (its owner shuts it down).
    ~TfrmMain() override;

    // The session the window shows; commands go to it, and the window
    // follows its signals. It owns what the window shows: the settings
    // store, the communication, every inverter, the open project, the
    // recent-file list, the data server with its items, and the options the
    // workflows follow.
    TQvSession& Session() const { return *m_session; }
    QMainWindow* HostWindow() const override { return const_cast<TfrmMain*>(this); }

private:
    // --- What the inverters ask of the window (TInverterHost), reached
    // through that interface
    // The tree selects the parameter (or the inverter) when it shows the
    // inverter; its nodes are made again.
    void SelectInTree(TInverter* inverter, TInvParam* param) override;
    void RefreshTreeNodes(TInverter* inverter) override;
    // From the deferred-call queue: the auto-tuning assistant.
    void OpenAutotuningAssistant(TInverter* inverter) override;
    // The drive-password prompt for the inverter, modal; false when the
    // user cancelled it.
    void PromptPassword(TInverter* inverter) override;
    // The compare display of the shown view is computed again when the
    // Compare action is checked.
    void RefreshCompare(TInverter* inverter) override;
    // After a wizard's result: the inverter's master view is selected,
    // unless the inverter already shows a parameter group or its master view.
    void FocusInverter(TInverter* inverter) override;

    // --- State --------------------------------------------------------------
private:
    QString ProgramBaseName;
    // Set while closing runs the last selection change of the tree: the
    // template and sequence-program frames are not shown then.
    bool ClosingDeselect = false;
    int DockHolderHeight = InitialDockHolderHeight;
    // The session log (the session's).
    TSessionLog* SessionLog() const;
    // The drive operations: state and procedure managers, control bars and
    // their windows (made at the first show).
    std::unique_ptr<TMainOperation> OperationPart;
    QDateTime StartTime;
    qint64 CreationMs = 0;
    bool m_started = false;
    bool m_startupFinished = false;
    qint64 StartupFinishedMs = 0;
public:
    TMainOperation* MainOperation() const override { return OperationPart.get(); }
    TMsgDefaultWindows& MsgDefaultWindows() override;
    // The wizard result preview and the lock of this window while a wizard
    // program runs.
    TWizardWindows& WizardWindows() const override { return *m_wizardWindows; }
    // Read by tests that wait for the start-up: the first show has started
    // up, and its end (the finished message) has been handled.
    bool Started() const { return m_started; }
    bool StartupFinished() const { return m_startupFinished; }

    // --- Options from the settings store (frmMainConfig.cpp) --------------------
private:
    // The "Show production line" option of the settings store; the tree
    // follows its changes.
    bool ShowProductionLines() const;
    // Whether the control-bar window is wanted on screen: the option the View
    // menu's "&Controlbar" and the window's close button set; it shows only
    // with a project.
    bool ControlBarShown() const;

    // Registers the settings with their defaults, reads the configuration
    // files and loads the settings (the first show).
    void LoadSettingsAndConfig();
    void LoadConfigurationFromRegistry();
    // The data server's quality and update options, from the store.
    void ApplyServerOptions();
    // Layout settings, recent-file list and tool bar layout (closing steps).
    void SaveLayoutSettings();
    // The value of an option: the store's, its default before the store
    // exists.
    QVariant DialogSetting(TOptionKey key) const;

    // --- The add-inverter dialog and the comm port selector (frmMainAddInverter.cpp)
private:
    // Hooks both into the commands that open them; the dialog follows the
    // session's list made for a batch script.
    void InitAddInverterDialog();
public:
    // The add-inverter dialog, made at its first use.
    TfrmSelectInverter* AddInverterDialog();
    // Converts the active inverter to another model: the dialog makes the
    // new inverter, the old one's values are converted for it and applied
    // when the user accepts the conversion; refused, the new one goes again.
    void acDirectInvConvExecute() override;
private:
public:
    // The window's modal dialogs run through RunModal; DialogRunner() sets
    // how (empty: their own event loop, exec). Tests answer them there by
    // script.
    int RunModal(QDialog* dialog) override;
    TModalRunner& DialogRunner() override { return ModalRunner; }
private:
    TModalRunner ModalRunner;
public:

    // --- Later starts of the program (frmMainConfig.cpp) ----------------------
    // The command line of a later start (TAB-separated items), which the
    // session's single-instance guard hands over; tests hand one in as the
    // guard does.
    void MainInstanceOpenFile(const QString& text);

    // Last normal size and last position (saved as the window positions);
    // read by tests of what is saved.
    QRect LastGeometry() const { return QRect(LastLeft, LastTop, LastWidth, LastHeight); }
private:
    int LastWidth = 0;
    int LastHeight = 0;
    int LastTop = 0;
    int LastLeft = 0;

    bool Closing() const { return m_services.Closing; }

    // --- Data-access server (frmMainOPC.cpp) -----------------------------------
private:
    // The close query: false when clients are connected and the user does
    // not want to close.
    bool ConfirmCloseWithOPCClients();
    TLogger* OPCTraceLog() const;

    // --- Start-up action, closing -------------------------------------------
    void RunStartupAction();
public:
    // Has the session start the -SCRIPTFILE or -SCRIPTLINE script, with the
    // progress window's buttons following it (frmMainScript.cpp).
    void StartCommandLineScript();
private:
    // The Parameter-Store action and its result window (frmMainPStore.cpp);
    // the session runs the procedure. Without a sender the drive is not
    // identified first.
    void SetUpParameterStore();
    void SetUpTripHistory();
public:
    // The trip history window, made on first use (nullptr without a trip
    // history); the second one answers nullptr while it was never made.
    TfrmTripHistory* TripHistoryWindow();
    TfrmTripHistory* MadeTripHistoryWindow() const;
private:
    void acPStoreExecute(QObject* sender);
    // True when closing must stop because of the project.
    bool QuerySaveProject();
    void SetConvertCaption(const QString& name);
public:
    // The conversion command's caption; read by tests.
    const QString& ConvertCaption() const { return m_convertCaption; }
    // Every exception that reaches the event loop (the application object
    // hands it here).
    void HandleAppException(const QString& message);

    // --- Menus from files beside the program ----------------------------------
private:
    void LoadWizardMenu();
    void LoadManualMenu();
    // The View menu's toggles: each shows or hides its part of the window,
    // checks its item and keeps the choice for the next start.
    void SetToolbarVisible(bool visible);
    void SetStatusbarVisible(bool visible);
    void SetProjectTreeVisible(bool visible);
    // Whether the user wants the tree (shown while there is a project): the
    // option TreeShown.
    bool ProjectTreeWanted() const;
    // A manual item of the Help menu: opens <program folder><caption>.pdf,
    // or says that the file is not there.
    void ManualMenuClick(QAction* item);
    // Opens the file `name` of `folder` (found ignoring case) through the
    // desktop, or says that it is not there.
    void OpenManualFile(const QString& folder, const QString& name);
    // The Help menu's fixed entries: the drives' manuals in the documents
    // folder, each opened 200 ms after its click, and the folder itself.
    void CreateDocumentActions();
    // "&About...": the About box, modal (through ModalRunner when set).
    void mnuAboutClick();
public:
    TfrmAbout* AboutWindow() override;
private:
    // Shows the Wizards items that suit the active inverter's class, and
    // "No related Wizard for this Inverter" when none does (or none is active).
    void UpdateWizardMenu();

public:
    // The action list's update (with the tree, the control bar and a
    // pending trouble report): TMainActionWatch runs it once per turn of the
    // event loop after a change it follows.
    void mainActionsUpdate() override;

    // --- Tray icon ------------------------------------------------------------
private:
    void UpdateTrayIcon();
    void acServerShutDownExecute();
    void acShowServerExecute();

    // --- Trouble report ----------------------------------------------------------
public:
    // The report's window, made when first asked for (a pending show request
    // stays pending). Read by tests of what a failed load reports.
    TfrmTroubleReport* TroubleReportWindow();
    // Clears the show request; shows the report modally when a request was
    // pending, an error is among its lines and the window is not showing yet.
    // The session's request and the private message call it; tests too.
    void ShowTroubleReport();

    // --- Shared windows (progress, parameter not writeable, message dialog) ------
    // Read by tests of long commands.
    TfrmProgress* ProgressWindow() const { return m_progressWindow.get(); }
private:

    // --- Message handlers -------------------------------------------------------
    int MultiInstancesAllowed() const;
    int InstanceEnableShow() const;
    void OpenLastProject();

    // --- Projects and files (frmMainProject.cpp) --------------------------------
    // The new project of the start-up: empty, no line, not modified, no
    // automatic add-inverter dialog.
    void NewProject();
public:
    // The user's Open: nothing in the service instance or when the modified
    // project is to be kept (save question cancelled or its save failed);
    // without a name the open dialog asks for the file. The file is read
    // before anything else changes: a file that cannot be read leaves the
    // open project as it was, with its inverters on-line, and shows the
    // trouble report. Then the inverters go off-line and the project read
    // takes the open one's place. True when the project was opened here
    // and now (false too when the off-line wait still runs; the open
    // follows when it ends).
    bool OpenProject(const QString& fileName = QString()) override;
    void acNewProjectExecute() override;
private:
    void acOpenProjectExecute() { OpenProject(); }
    // Saves to the project's file, or asks for one (Save As) when it has none.
    void acSaveProjectExecute();
    // The save dialog, then the save; adopt: the project takes the new file
    // name (Save As), else it keeps its own (Save as Copy). False when
    // cancelled or not written.
    bool SaveProjectAs(bool adopt);
    void acSaveProjectASExecute() { SaveProjectAs(true); }
    // "Save as Copy...": the project written to another file, keeping its
    // own file name and modified mark.
    void mnuSaveAsCopyClick();
    // "Copy Project file Path": the file name (or "Untitled") to the clipboard.
    void mnuCopyPrjPathClick();
    // "Open Project Folder": the project file's folder in the desktop's file
    // manager; an error when it does not exist.
    void mnuOpenPrjFolderClick();
    void acCloseProjectExecute();
    // True when, after asking, an inverter still waits for its drive password.
    bool CheckInverterPasswords();
public:
    // "Quorvel - [*]folder/file.qvp" (or "Untitled"), also the application's name.
    void UpdateCaption() override;
private:
    // The Recent submenu after a change of the list.
    void RebuildRecentMenu();

    // --- Project tree (frmMainTree.cpp) -------------------------------------------
public:
    // The tree follows the session's signals: a project opened, kept or
    // saved, an inverter or a line added or removed resynchronise it on the
    // next turn of the event loop; an inverter's node follows its notifier
    // (renamed, connection changed, nodes to refresh, freed).
    // One synchronisation of the tree with the project: nodes are made for
    // new lines (while lines are shown), inverters and their views, dropped
    // for objects gone, and inverter nodes follow their line; only here are
    // nodes made. elapsedMs counts the receiving pictures down. Public for
    // tests, which look at the tree without waiting for the event loop.
    void SyncProjectTree(qint32 elapsedMs);
private:
    // One synchronisation on the next turn of the event loop (coalesced).
    void QueueTreeSync();
    // The housekeeping tick's share: the receiving pictures of inverter
    // nodes turn back once their time has run out.
    void TurnBackReceivingImages(qint32 elapsedMs);
    // Counts the inverter's receiving picture down by elapsedMs: true when
    // its time has run out (or none is left), and the count goes.
    bool ReceivingImageRunsOut(const TInverter* inverter, qint32 elapsedMs);
public:
    // Selects the node of a project, line, inverter or view, synchronising
    // the tree first; false when the object has no node. A view is brought
    // to the front; for an inverter, `param` (when given) is focused in the
    // inverter's property view.
    bool SelectTreeObject(const TTreeNode& object, TInvParam* param = nullptr) override;
    // The drive of the inverter has answered: its node shows the receiving
    // picture for a while (the synchronisation turns it back). The control
    // bar's receive lamp calls it; public for the tests of the picture.
    void ActivateRxLed(TInverter* inverter);
private:
    static constexpr qint32 RxImageMs = 500;
    // How long a new empty project waits before "Add Inverter" opens.
    static constexpr qint32 EmptyProjectDelayMs = TProjectWorkflow::EmptyProjectDelayMs;
    // The conversion caption and the on-line monitor strip below the view
    // holder follow the active inverter: the strip shows its monitor line
    // view, captioned with its name and connection, while it is not off-line.
    void AdjustOnLineMonitorVisible(int ignored = 0);
public:
    // The strip, made on first use; tests look at what it shows.
    QWidget* OnLineMonitorStrip();
private:
    // The inverter whose node comes first in the tree; nullptr when none.
    TInverter* FirstInverterInTree() const;
public:
    // The small button inside an inverter's node (nullptr before the tree
    // made it) and its click: the node is selected and the filter choice
    // menu pops up below it. Tests click the button as the user does.
    QWidget* NodeButtonOf(const TInverter* inverter) const;
private:
    void InverterNodeButtonClick(TInverter* inverter);
public:
    QMenu* AvailableFiltersMenu() override;
private:
    // Places every node button on its node's text (queued: at most two at a
    // time); the tree moved, opened, closed or got nodes.
    void QueueAlignNodeButtons();
    void AlignNodeButtons();
    // The tree's selection change: shows the node's view, sets the active
    // objects and keeps the selection in the project (FocusPosition). The
    // tree's helpers reach it through the calls the tree's model is made
    // with.
    void tvViewChange(const QModelIndex& node);
public:
    // Selects what the project's FocusPosition names (the view, else the
    // inverter, else the line, else the project); tests check the saved
    // selection with it.
    void RestoreTreeSelection();
private:
    // A renamed node: only a parameter group takes the new name.
    void tvViewEdited(const QModelIndex& node, const QString& text);
    // An inverter may be dropped onto another inverter's node or a line's.
    bool CanDropInverterOn(const TInverter* inverter, const QModelIndex& target) const;
    // Moves the inverter's node in front of (dragged up) or behind (dragged
    // down) the target inverter's, taking its line, or to the top of the
    // target line; the project is modified. The collection's order stays.
    bool DropInverterOnNode(TInverter* inverter, const QModelIndex& target);
public:
    // The node of the object; invalid when the tree shows none.
    QModelIndex NodeOf(const TTreeNode& object) const override;
    // The tree's model, made on first use; tests read its nodes.
    QStandardItemModel* TreeModel();
private:
    // Set by a load: the next synchronisation restores the saved selection.
    bool RestoreSelectionPending = false;

    // --- Templates (frmMainTemplate.cpp) ---------------------------------------
    // "Open Template...": a template file, chosen by the user, in the template
    // window for the active inverter.
    void acOpenTemplateExecute();
    // "Open Project As Template...": a project file, chosen by the user, whose
    // inverter becomes a template in the template window.
    void mnuOpenProjectAsTemplateClick();
public:
    // The template file in the template window for the active inverter, as
    // "Open Template..." opens it once the user has chosen it (no dialog).
    bool OpenTemplateFile(const QString& path);
private:
    // "New Template" (Ctrl+W): the template window with a new, empty
    // template for the active inverter.
    void acNewtemplateExecute();
public:
    // The template window, made on first use.
    TfrmTemplate* TemplateWindow() override;

    // --- Inverter commands and action states (frmMainInverters.cpp) -----------
private:
    // The active inverter is the project workflow's (TProjectWorkflow::ActiveInverter): the
    // project tree selects it (SelectInverter), the commands act on it.
    TInverter* ActiveInverter() const;
    // The line of the tree's selection (the selected line, or the line of
    // the selected inverter); nullptr when none.
    TProductionLine* m_activeLine = nullptr;
public:
    // Read by tests of the tree's selection.
    TProductionLine* ActiveLine() const { return m_activeLine; }
    // Enables the actions by the project's and the active objects' state.
    void UpdateMainActions() override;
private:
    // Creates an inverter of the definition file into the current line;
    // nullptr when the file does not load (nothing is added then).
    TInverter* AddInverterFromIdf(const QString& path);
    void ApplyDefaultFilter(TInverter* inverter);
    // The active line, else the project's first, else nullptr.
    TProductionLine* CurrentLine() const;
    // Takes the inverters (none: all) off-line and calls `done` with the
    // result when they are, from the event loop.
    void WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                         std::function<void(EOffLineWait)> done);
public:
    void PushBusyCursor() override;
    void PopBusyCursor() override;
    void acAddInverterExecute() override;
private:
    // After the add-inverter dialog: the project tree makes the nodes of the
    // inverters added since there were `before` and selects the one marked
    // (the last added), showing its view.
    void AddInverterDialogClosed(qsizetype before);
    void acDeleteInverterExecute();
    void acAddProductionLineExecute();
    void acDeleteProductionLineExecute();
public:
    // An action of the window by its object name; nullptr when none.
    QAction* MainAction(const QString& name) const override;
    // A menu of the menu bar by object name ("mnuFile", "mnuEdit",
    // "mnuView", "mnuProject", "mnuCommunication", "mnuOperate",
    // "mnuWizards", "mnuHelp"). One that is not there yet is made and put
    // in its place in that order, so each title appears once whichever part
    // of the window asks first. nullptr for any other name.
    QMenu* MainMenu(const QString& name) override;

    // --- The selected inverter, its control bar and the inverter operations
    // of the menus (frmMainControlBar.cpp) -----------------------------------
private:
    // Makes the inverter (nullptr: none) the session's active one: the
    // commands, the F-keys and the floating control bar act on it. Until the
    // project tree selects it, it is the inverter whose view the view holder
    // shows. The window follows the project workflow's activeInverterChanged.
    void SelectInverter(TInverter* inverter);
    // Takes every inverter of the project off-line and then calls `next`
    // from the event loop, unless the user cancelled going off-line. For the
    // commands that replace or close the project.
    void TakeProjectOffLine(std::function<void()> next);
    void acMoveDefaultUserSettingExecute();
    // The sequence program: read and written after identifying the drive
    // (a sender: the user's command; none: the identification's callback).
    void acVexoReadExecute(QObject* sender);
    void StartVexoRead(TInverter* inverter);
    void acVexoWriteExecute(QObject* sender);

    // --- The view holder (frmMainViews.cpp) --------------------------------------
public:
    // The view shown in the view holder; nullptr when none.
    TVisualGroup* ActiveGroup() const override;
    // Shows the view in the view holder in place of the one shown (nullptr:
    // none); its grid is made on its first show. Tests show views that no
    // tree node leads to with it.
    void SelectGroup(TVisualGroup* view);
    // The grid that shows the view in the holder; nullptr when none. Tests
    // type into it as the user does.
    TParamGrid* GridOf(const TVisualGroup* view) const;

private:
    // --- What the parameter views ask of the window (TViewHost), reached
    // through that interface
    void ShowInHolder(TVisualGroup* view, bool show) override { ShowGroupInHolder(view, show); }
    // The parameter help of the help windows (none before they are installed).
    bool HasParamHelp(const TInvParam* param) const override;
    void ShowParamHelp(TInvParam* param) override;
    // Triggers the main action while it is enabled; "UpdateMainActions"
    // recomputes the action states.
    void RunMainAction(const char* action) override;
    // Stores the view's column layout (setting 242) and applies it to every
    // parameter view.
    void StoreColumnLayout(TVisualGroup* view);

    // --- Window positions -----------------------------------------------------
    void RestoreWindowPosition();
    void SaveWindowPositions();
    // Saves what must outlive an end without the closing steps (session end,
    // end of the event loop); nothing when the closing steps have saved it.
    void SaveStateAtSessionEnd();
    // Gives the window its opening place (the stored one or the first
    // start's) once, and tells whether it was the stored one.
    bool PlaceWindow();

public:
    // The first show places the window before it is made (PlaceWindow).
    void setVisible(bool visible) override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    struct TMessageRoute;
    static const TMessageRoute* FindRoute(int type);

    void FormCreate();
    void FormShow();
    void StartUp();
    bool FormCloseQuery();
    // The window's share of the session's closing steps.
    void FollowClosingStep(TQvSession::EClosingStep step);
    // The language file the session loaded: the windows that exist take its
    // texts.
    void ApplyLanguageToWindows();
    void FormDestroy();
    void Step(const QString& name);
    void InstallServiceCallbacks();
    void InstallSharedWindows();
    void ReleaseSharedWindows();
    void AppendTraceLine(const QString& line);
    // The window's share of the session's rounds.
    void WindowHousekeeping(qint32 interval);
    void CreateInverterActions();
    void CreateProjectActions();
    // Enables the project and file commands by the project's state.
    void UpdateProjectActions();
    // Forgets the active objects and the shown view before the project's
    // objects are freed.
    void ForgetProjectObjects();
    TInverter* InverterOfView(const TVisualGroup* view) const;
    void SyncViewNodes(QStandardItem* item, TInverter* inverter);
    void SyncInverterNode(QStandardItem* item, TInverter* inverter, qint32 elapsedMs);
    void FollowSessionInTree();
    void RefreshInverterNode(TInverter* inverter);
    // Removes the node in `row` of `parent`; a selection inside it goes to
    // `parent`, followed once by FollowLostTreeSelection.
    void RemoveTreeNode(QStandardItem* parent, int row);
    void FollowLostTreeSelection();
    bool m_treeSelectionLost = false;
    bool m_treeSyncQueued = false;
    bool m_treeProjectGone = false; // the project shown is being freed
    void WatchTreeScroll();
    void InstallTreeHooks();
    QStandardItemModel* m_treeModel = nullptr;
    bool m_firstNodeExpanded = false;
    bool m_treeSyncing = false;
    std::map<const TInverter*, QPointer<QWidget>> m_nodeButtons;
    // The inverter nodes showing the receiving picture, with the time (ms)
    // each has left; the window's own animation, counted down by its tick.
    std::map<const TInverter*, qint32> m_rxImageLeft;
    QMenu* m_availableFilters = nullptr;
    int m_alignRequests = 0;
    // The strip again when the active inverter went on-line or off-line.
    void FollowOnLineMonitor();
    QWidget* m_onLineMonitor = nullptr;
    const TInverter* m_onLineMonitorOf = nullptr; // whose monitor line the strip shows
    QMetaObject::Connection m_onLineMonitorMode;  // the strip follows the active inverter's mode
    // The strip's height: the stored one (MonitorHeight) at the start, then
    // what the user gave it while it was shown; stored when the window closes.
    int m_onLineMonitorHeight = 0;
    // The strip's height as shown, kept while it is visible.
    void KeepOnLineMonitorHeight();
    int m_treeScroll[4] = {-1, -1, -1, -1}; // width, height, scroll positions
    // The control bar's part of the main window: the operation hooks, the
    // F-key states, the Tx/Rx lamps, the floating window's place (first show).
    void InstallControlBar();
    // Shows the control-bar window when it is wanted and a project is open,
    // else hides it, keeping what the user wants.
    void ApplyControlBarShown();
    // "&Toolbar", "&Statusbar" and "&Project Tree" of the View menu, set
    // from the stored choices.
    void CreateViewToggles();
    void ShowToggle(const QString& item, TOptionKey setting, bool shown);
    void RemoveControlBar();
    // The off-line waits use the control bars' buttons and store question.
    bool OffLineButtonDown(TInverter* inverter) const override;
    void GoOffLine(TInverter* inverter) override;
    bool StoreQuestionVisible() const override;
    void CreateOperationActions();
    void RestoreControlBarPlacement();
    void SaveControlBarPlacement();
    // The session's active inverter changed: the conversion command's
    // caption and the control bar follow.
    void FollowActiveInverter(TInverter* inverter);
    // What the other parts of the window answer for the action states.
    bool TemplateShown() const;
    bool ControlBarShownForCommands() const;
    // The add-inverter dialog, modal (through ModalRunner when set).
    void ShowAddInverterDialog();
    bool m_addInverterDialogReady = false;
    // The close query's part: false (refuse for now) while inverters are
    // on-line; they are taken off-line and the window closes again after.
    bool OffLineBeforeClose();
    // What was shown when a load began, shown again when the load failed
    // (the session keeps the active inverter).
    TVisualGroup* m_shownBeforeLoad = nullptr;
    TProductionLine* m_lineBeforeLoad = nullptr;
    bool m_closeWaitRunning = false;
    bool m_closeAfterOffLine = false;
    // The window follows the session: the shown objects are forgotten
    // before the project's objects go, the tree and the actions follow.
    void ConnectSession();
    TfrmSelectInverter* m_selectInverter = nullptr;
    int m_busyCursors = 0;
    bool SwallowsActivation() const;
    void Post(QEvent::Type type);
    void RememberGeometry();
    void InstallViewHost();
    void RemoveViewHost();
    void InstallTemplateCommands();
    QPointer<TfrmTemplate> m_templateWindow;
    void ShowGroupInHolder(TVisualGroup* view, bool show);
    // "Go to Parmeters ->" below an inverter's property view: shows the
    // inverter's view shown last that has a tree node, else its first such
    // view; nothing when none has one.
    void GoToParamsClick();
    // The view of each inverter shown last (compared, never followed: the
    // view may be gone).
    std::map<const TInverter*, const TVisualGroup*> m_lastViewOf;
    // The layout options of the settings: bars, tree and message log.
    void ApplyLayoutSettings();
    // Gives the tree its width and the views the rest of the splitter; again
    // whenever the tree or the views appear (a hidden side has no size, so
    // the splitter would hand the whole width to the other).
    void LayOutTreeSplitter();
    // The width the tree is laid out with: the stored one (TreeWidth) at the
    // start, else a quarter of the window; then what the user drags it to.
    // It is stored when the window closes, not at every move of the
    // splitter, so it is kept here meanwhile.
    int m_treeWidth = 0;

    // Message handlers of the route table.
    void OnMinimizeToTray(QEvent* e);
    void OnMultiInstancesAllowed(QEvent* e);
    void OnRestoreFromTray(QEvent* e);
    void OnInstanceEnableShow(QEvent* e);
    void OnMaximize(QEvent* e);
    void OnOpenLastProject(QEvent* e);
    void OnStartupFinished(QEvent* e);
    void OnShowTroubleReport(QEvent* e);
    void OnNewProject(QEvent* e);

    std::unique_ptr<Ui::frmMain> ui;
    TMainServices& m_services;
    TClock& m_clock;
    TTroubleReport& m_troubleReportModel;
    std::unique_ptr<TfrmTroubleReport> m_troubleReport;
    std::unique_ptr<TfrmProgress> m_progressWindow;
    std::unique_ptr<TfrmPStore> m_pstore;
    QAction* m_acPStore = nullptr;
    std::unique_ptr<TfrmMsgParamNotwriteAble> m_paramNotWriteable;
    std::unique_ptr<TOperationPrompt> m_prompt;
    std::unique_ptr<TLogMemo> m_logMemo;
    QLabel* m_statusLabel = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QSystemTrayIcon* m_trayIcon = nullptr;
    QString m_convertCaption;
    QList<TExtWizardMenuEntry> m_wizardEntries;
    TfrmAbout* m_about = nullptr;
    bool m_applyingControlBar = false;
    QSize m_lastSeenSize;
    QPoint m_lastSeenPos;
    std::optional<bool> m_placeStored; // set once the window has its opening place
    bool m_closeStepsDone = false;
    std::unique_ptr<TWizardWindows> m_wizardWindows;
    // Holds the window's need of the housekeeping tick; declared last, so
    // the need ends before any member it reads.
    QObject m_housekeepingNeed;
};
