// TfrmMain: the selected inverter and its control bar. The main window tells
// the drive operations which inverters there are and which one is selected,
// binds the floating control bar to the selected one (its F2..F11 actions
// act through that bar), flashes the bar's Tx and Rx lamps for the
// inverter's traffic, keeps the floating window's place with the layout,
// takes the inverters off-line before the program closes, and offers the
// inverter operations of the Communication and Operate menus.

#include "shell/ui/frmMain.h"
#include "shell/ui/MonitorWindows.h"

#include "comm/CommInverter.h"
#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/WindowPlacement.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/ui/OperationWindows.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "common/Settings.h"
#include "shell/ui/MainOperation.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>

namespace {

// The dock panels' names as the layout stores them.
const QString TopDockName = QStringLiteral("dpTop");
const QString BottomDockName = QStringLiteral("dpBottom");

// Marks an action whose window or procedure this build does not have: the
// action update leaves it disabled.
const char* const NotBuiltProperty = "qvNotBuilt";

bool RequestsOffLine(const TInverter* inv) {
    return inv->ReqOnLineMode() == eolmOffLine || inv->ReqOnLineMode() == eolmOffLineAgain;
}

bool IsOffLine(const TInverter* inv) { return inv->OnLineModeValue() == eolmOffLine && RequestsOffLine(inv); }

} // namespace

void TfrmMain::InstallControlBar() {
    if (OperationPart)
        connect(OperationPart.get(), &TMainOperation::CommandsChanged, this, [this] {
            if (!Closing())
                UpdateMainActions();
        });

    // The off-line waits use the control bar's buttons and store question.
    m_session->OnLine().SetOffLineControls(this);
    if (m_session->Comm())
        connect(&m_session->Comm()->DriverEnv(), &TCommDriverEnv::Traffic, this,
                [this](const TCommInverter* inv, bool received) {
                    const auto* inverter = dynamic_cast<const TInverter*>(inv);
                    if (OperationPart)
                        OperationPart->Traffic(inverter, received);
                    if (received && inverter && m_session->Inverters() && m_session->Inverters()->Contains(inverter))
                        ActivateRxLed(const_cast<TInverter*>(inverter));
                });
    CreateOperationActions();
    if (OperationPart) {
        // The user's wish: the View item, or the window's own close button.
        QAction* toggle = OperationPart->FloatingWindow()->toggleViewAction();
        connect(toggle, &QAction::toggled, this, [this](bool shown) {
            // Closing the main window closes the bar too, and its first show
            // shows it with the window until the stored wish is applied:
            // neither is a wish.
            if (m_applyingControlBar || Closing() || !isVisible() || !m_startupFinished)
                return;
            m_session->Settings()->SetOption(TOptionKey::ControlBarShown, shown);
            ApplyControlBarShown();
        });
        connect(OperationPart->ShowControlBarAction(), &QAction::triggered, this, [this](bool shown) {
            m_session->Settings()->SetOption(TOptionKey::ControlBarShown, shown);
            ApplyControlBarShown();
        });
    }
    RestoreControlBarPlacement();
    FollowActiveInverter(ActiveInverter());
}

bool TfrmMain::OffLineButtonDown(TInverter* inv) const {
    const TInvControlBar* bar = m_session->Operation().ControlBar(inv);
    return bar && bar->PressedMode == eolmOffLine && RequestsOffLine(inv);
}

void TfrmMain::GoOffLine(TInverter* inv) {
    if (TInvControlBar* bar = m_session->Operation().ControlBar(inv))
        bar->GoOffLine(true);
    else
        inv->RequestOnLineMode(eolmOffLine);
}

bool TfrmMain::StoreQuestionVisible() const {
    return OperationPart && OperationPart->Windows()->StoreNeededVisible();
}

bool TfrmMain::ControlBarShown() const {
    return !m_session->Settings() || m_session->Settings()->Flag(TOptionKey::ControlBarShown);
}

void TfrmMain::ApplyControlBarShown() {
    if (!OperationPart)
        return;
    TfrmFloatingStatusWindow* window = OperationPart->FloatingWindow();
    const bool show = ControlBarShown() && m_session->Project();
    if (window->isHidden() == show) {
        // A floating window comes back where it was.
        if (!show && window->isFloating() && window->isVisible())
            window->FloatingPos = window->pos();
        m_applyingControlBar = true;
        window->setVisible(show);
        m_applyingControlBar = false;
        if (show && window->isFloating() && !window->FloatingPos.isNull())
            window->move(window->FloatingPos);
    }
    OperationPart->ShowControlBarAction()->setChecked(show);
}

void TfrmMain::RemoveControlBar() {
    disconnect(&m_session->Operation(), nullptr, this, nullptr);
    m_session->OnLine().SetOffLineControls(nullptr);
    if (m_session->Comm())
        disconnect(&m_session->Comm()->DriverEnv(), &TCommDriverEnv::Traffic, this, nullptr);
    // The floating window may outlive this window's parts (it goes with the
    // widgets): its actions no longer reach here.
    if (OperationPart) {
        disconnect(OperationPart->FloatingWindow()->toggleViewAction(), nullptr, this, nullptr);
        disconnect(OperationPart->ShowControlBarAction(), nullptr, this, nullptr);
    }
}

// --- The selected inverter ---------------------------------------------------------

TInverter* TfrmMain::ActiveInverter() const { return m_session->Projects().ActiveInverter(); }

void TfrmMain::SelectInverter(TInverter* inverter) {
    m_session->Projects().SetActiveInverter(inverter);
    UpdateMainActions();
}

void TfrmMain::FollowActiveInverter(TInverter* inverter) {
    // The conversion command names the model of the active inverter.
    SetConvertCaption(inverter && inverter->Roles.Label ? inverter->Roles.Label->GetASText() : QString());
    if (OperationPart)
        OperationPart->SelectionChanged(inverter);
    // The on-line monitor strip follows the active inverter and its on-line
    // mode, from the next turn of the event loop.
    disconnect(m_onLineMonitorMode);
    if (inverter)
        m_onLineMonitorMode = connect(inverter->Notifier(), &TInverterNotifier::OnLineModeChanged, this,
                                      &TfrmMain::FollowOnLineMonitor, Qt::QueuedConnection);
    QMetaObject::invokeMethod(this, &TfrmMain::FollowOnLineMonitor, Qt::QueuedConnection);
    // The commands' states follow at once, whoever chose the inverter.
    UpdateMainActions();
}

bool TfrmMain::ControlBarShownForCommands() const {
    return OperationPart && OperationPart->FloatingWindow()->Panel()->Bar();
}

// --- Off-line before the project goes -------------------------------------------------

void TfrmMain::TakeProjectOffLine(std::function<void()> next) {
    const QList<TInverter*> inverters = m_session->Inverters() ? m_session->Inverters()->UserInverters() : QList<TInverter*>();
    WaitUntilAllInvertersAreOffLine(inverters, [next = std::move(next)](EOffLineWait result) {
        if (result != EOffLineWait::Cancelled && next)
            next();
    });
}

bool TfrmMain::OffLineBeforeClose() {
    if (m_closeAfterOffLine) {
        // The wait is over (or ran out): this close goes on.
        m_closeAfterOffLine = false;
        return true;
    }
    if (m_closeWaitRunning)
        return false;
    bool onLine = false;
    if (m_session->Project() && m_session->Inverters() && !m_services.TraceLimitClosing)
        for (const TInverter* inv : m_session->Inverters()->UserInverters())
            onLine = onLine || !IsOffLine(inv);
    if (!onLine) {
        m_session->OnLine().SetOffLineCancelled(false);
        return true;
    }
    Step(QStringLiteral("CloseQuery:off-line wait"));
    m_closeWaitRunning = true;
    WaitUntilAllInvertersAreOffLine(m_session->Inverters()->UserInverters(), [this](EOffLineWait result) {
        m_closeWaitRunning = false;
        if (result == EOffLineWait::Cancelled) {
            Step(QStringLiteral("CloseQuery:off-line cancelled"));
            return; // the window stays open
        }
        // Closed again from the event loop, not from inside the wait.
        m_closeAfterOffLine = true;
        m_services.QueueProc(nullptr, [this](QObject*) {
            if (!close())
                m_closeAfterOffLine = false;
        }, TCallGuard(this));
    });
    return false;
}

// --- The floating window's place ---------------------------------------------------------

void TfrmMain::RestoreControlBarPlacement() {
    if (!OperationPart || !m_session->Settings())
        return;
    TfrmFloatingStatusWindow* window = OperationPart->FloatingWindow();
    try {
        window->LastDockArea = m_session->Settings()->Option(TOptionKey::ControlBarDock).toString() == TopDockName
                                   ? Qt::TopDockWidgetArea
                                   : Qt::BottomDockWidgetArea;
        const bool docked = m_session->Settings()->Option(TOptionKey::FloatingDocked).toBool();
        QPoint pos(m_session->Settings()->Option(TOptionKey::FloatingLeft).toInt(), m_session->Settings()->Option(TOptionKey::FloatingTop).toInt());
        if (docked) {
            addDockWidget(window->LastDockArea, window);
            window->setFloating(false);
        } else {
            window->setFloating(true);
            // A screen may have gone since: the window comes back onto one.
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                const QRect area = screen->availableGeometry();
                if (const QScreen* at = QGuiApplication::screenAt(pos))
                    pos = FitToWorkArea(QRect(pos, window->size()), at->availableGeometry()).topLeft();
                else
                    pos = FitToWorkArea(QRect(pos, window->size()), area).topLeft();
            }
            window->move(pos);
            window->FloatingPos = pos;
        }
        ApplyControlBarShown();
    } catch (const EQvError& e) {
        m_services.DebugTrace(e.message());
    }
}

void TfrmMain::SaveControlBarPlacement() {
    if (!OperationPart || !m_session->Settings())
        return;
    TfrmFloatingStatusWindow* window = OperationPart->FloatingWindow();
    m_session->Settings()->SetOption(TOptionKey::ControlBarDock,
                       window->LastDockArea == Qt::TopDockWidgetArea ? TopDockName : BottomDockName);
    m_session->Settings()->SetOption(TOptionKey::FloatingDocked, window->Docked());
    QPoint pos = window->FloatingPos;
    if (!window->Docked() && window->isVisible())
        pos = window->pos();
    if (!window->Docked() || !pos.isNull()) {
        m_session->Settings()->SetOption(TOptionKey::FloatingLeft, pos.x());
        m_session->Settings()->SetOption(TOptionKey::FloatingTop, pos.y());
    }
}

// --- Inverter operations of the menus ---------------------------------------------------------

void TfrmMain::CreateOperationActions() {
    QMenu* communication = MainMenu(QStringLiteral("mnuCommunication"));
    QMenu* operate = MainMenu(QStringLiteral("mnuOperate"));
    QMenu* view = MainMenu(QStringLiteral("mnuView"));
    if (OperationPart) {
        for (Enum_CBCommand c : {ecbDirect, ecbOnLine, ecbOffLine, ecbRead, ecbWrite, ecbStore})
            communication->addAction(OperationPart->Action(c));
        for (Enum_CBCommand c : {ecbRunFw, ecbRunRev, ecbStop})
            operate->addAction(OperationPart->Action(c));
        view->addAction(OperationPart->ShowControlBarAction());
    }
    struct RCommand {
        const char* Name;
        const char* Caption;
        QMenu* Menu;
        std::function<void(QAction*)> Execute; // empty: not in this build
    };
    const RCommand commands[] = {
        {"acVexoRead", "Read Vexo", communication, [this](QAction* a) { acVexoReadExecute(a); }},
        {"acVexoWrite", "Write Vexo", communication, [this](QAction* a) { acVexoWriteExecute(a); }},
        {"acMonitor", "&Monitor...", communication, [this](QAction*) { TMonitorWindows::ShowMonitor(*this); }},
        {"acFindParameter", "&Find Parameter...", view,
         [this](QAction*) { TMonitorWindows::ShowFind(*this); }},
        {"acMoveDefaultUserSetting", "Set all User settings to default", operate,
         [this](QAction*) { acMoveDefaultUserSettingExecute(); }},
        {"acInitializeInverter", "Initialize Inverter...", operate, nullptr},
        {"acDirectInvConv", "", MainMenu(QStringLiteral("mnuProject")),
         [this](QAction*) { acDirectInvConvExecute(); }},
    };
    for (const RCommand& command : commands) {
        if (MainAction(QString::fromLatin1(command.Name)))
            continue; // made by the window it belongs to
        auto* action = new QAction(QString::fromLatin1(command.Caption), this);
        action->setObjectName(QString::fromLatin1(command.Name));
        if (QString::fromLatin1(command.Name) == QLatin1String("acDirectInvConv"))
            action->setText(ConvertCaption());
        if (command.Menu)
            command.Menu->addAction(action);
        else
            addAction(action);
        if (!command.Execute) {
            action->setProperty(NotBuiltProperty, true);
            action->setEnabled(false);
            continue;
        }
        connect(action, &QAction::triggered, this, [this, action, execute = command.Execute] {
            try {
                execute(action);
            } catch (const EQvError& e) {
                m_services.ShowStatusMsg(e.message(), 1, 0);
            }
        });
    }
}

void TfrmMain::acMoveDefaultUserSettingExecute() {
    TInverter* inv = m_session->Operation().ActiveInverter();
    if (!inv)
        return;
    if (m_services.MsgBox(GetMLText(mlConfirmSetDefault), GetMLText(mlDlgInformation),
                          MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    inv->SetAllToDefault(NewFlow(eecUserSetsDefaults));
}

namespace {

// The active inverter when its class has a sequence program; otherwise the
// supported models are named (message 266) and nullptr.
TInverter* SequenceProgramInverter(TMainServices& services, const TOperationContext& operation) {
    TInverter* inv = operation.ActiveInverter();
    if (!inv)
        return nullptr;
    if (!inv->Caps().SequenceProgramFlag || !inv->Roles.VexoProxy) {
        services.ShowStatusMsg(GetMLText(mlInitInvNotSupp) + QStringLiteral(" MV52, MQ52"), 1, 2);
        return nullptr;
    }
    return inv;
}

} // namespace

void TfrmMain::acVexoReadExecute(QObject* sender) {
    TInverter* inv = SequenceProgramInverter(m_services, m_session->Operation());
    if (!inv)
        return;
    if (sender) {
        m_session->OnLine().ResetCommErrMsgs(inv);
        inv->Reader().StartCheckLabelFirst(1, [this] { acVexoReadExecute(nullptr); });
        return;
    }
    m_services.QueueProc(nullptr, [this, inv, guard = inv->CallGuard()](QObject*) {
        if (guard.Alive())
            StartVexoRead(inv);
    }, TCallGuard(this));
}

void TfrmMain::StartVexoRead(TInverter* inverter) {
    if (!m_session->Project() || !inverter || !m_session->Inverters() || !m_session->Inverters()->Contains(inverter) || !inverter->Roles.VexoProxy)
        return;
    m_services.ShowStatusMsg(GetMLText(MLVexoReadStart), 1, 0);
    inverter->CreateReceptOf(erkReadVexo, {inverter->Roles.VexoProxy});
}

void TfrmMain::acVexoWriteExecute(QObject* sender) {
    // The action reads the drive's label first; the session writes.
    m_session->OnLine().WriteVexo(m_session->Operation().ActiveInverter(), sender != nullptr);
}
