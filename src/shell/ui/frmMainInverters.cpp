// The main window's commands on inverters and production lines (the session
// adds and removes them), and the enabled state of its actions.

#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"
#include "ui_frmMain.h"

#include "common/DataFolders.h"
#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "comm/InvCommDriver.h"
#include "shell/CommServices.h"
#include "shell/MainActionStates.h"
#include "shell/ui/MainActionWatch.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/ViewCommands.h"
#include "project/ParamFilters.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <algorithm>


// Turns the user's commands on inverters and production lines into calls on the session, and sets
// which actions of the main window can be used. A command checks the project and the selection,
// asks the user where needed and hands the work over; then UpdateMainActions gathers the present
// state into one context and applies a rule to each action that has one. Actions and menus are
// found by object name, so a name must be set before it is looked up. Removals report through a
// callback, and the actions are refreshed only if something was removed.
void TfrmMain::CreateInverterActions() {
    QMenu* menu = MainMenu(QStringLiteral("mnuProject"));
    struct RCommand {
        const char* Name;
        const char* Caption;
        void (TfrmMain::*Execute)();
    };
    constexpr RCommand Commands[] = {
        {"acAddInverter", "&Add Inverter...", &TfrmMain::acAddInverterExecute},
        {"acDeleteInverter", "Delete Inverter", &TfrmMain::acDeleteInverterExecute},
        {"acAddProductionLine", "Add Production Line", &TfrmMain::acAddProductionLineExecute},
        {"acDeleteProductionLine", "Delete Production Line", &TfrmMain::acDeleteProductionLineExecute},
    };
    for (const RCommand& command : Commands) {
        auto* action = new QAction(QString::fromLatin1(command.Caption), this);
        action->setObjectName(QString::fromLatin1(command.Name));
        menu->addAction(action);
        // The member pointer is captured by value, since the command table is local and gone when
        // the action fires. EQvError ends here as a status message, because an exception must not
        // pass through Qt's event loop.
        connect(action, &QAction::triggered, this, [this, execute = command.Execute] {
            try {
                (this->*execute)();
            } catch (const EQvError& e) {
                m_services.ShowStatusMsg(e.message(), 1, 0);
            }
        });
    }
    // Works only after the loop above, which gives the action its object name and makes it a child
    // of this window.
    MainAction(QStringLiteral("acAddInverter"))->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    // The same commands on the project tree's pop-up menu, acting on the
    // selected node.
    ui->tvView->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The tree gets the same QAction objects as the menu, so one setEnabled in UpdateMainActions
    // counts for both places.
    for (const RCommand& command : Commands)
        ui->tvView->addAction(MainAction(QString::fromLatin1(command.Name)));
}

// Searches the window's children at all depths and returns null when no action has this name.
// Callers with a name that may be absent must test the result.
QAction* TfrmMain::MainAction(const QString& name) const { return findChild<QAction*>(name); }

namespace {

// The menus of the menu bar, in their order on it.
struct RMainMenu {
    const char* Name;
    const char* Title;
};
constexpr RMainMenu MainMenus[] = {
    {"mnuFile", "&File"},
    {"mnuEdit", "&Edit"},
    {"mnuView", "&View"},
    {"mnuProject", "&Project"},
    {"mnuCommunication", "&Communication"},
    {"mnuOperate", "&Operate"},
    {"mnuWizards", "&Wizards"},
    {"mnuHelp", "&Help"},
};

// Looks only at menus already on the bar. Entries without a menu are passed over, and null means
// the menu has not been made yet.
QMenu* BarMenu(const QMenuBar* bar, QLatin1StringView name) {
    for (QAction* action : bar->actions())
        if (QMenu* menu = action->menu(); menu && menu->objectName() == name)
            return menu;
    return nullptr;
}

} // namespace

// Returns the menu of this name, making it on first request, so the order in which callers ask
// does not change the order on the bar. A name missing from MainMenus gives null. With only File
// and Help present, a request for mnuView finds no Project to Wizards menu, reaches Help and
// inserts View before it.
QMenu* TfrmMain::MainMenu(const QString& name) {
    QMenuBar* bar = menuBar();
    const auto* it = std::find_if(std::begin(MainMenus), std::end(MainMenus),
                                  [&name](const RMainMenu& m) { return name == QLatin1StringView(m.Name); });
    if (it == std::end(MainMenus))
        return nullptr;
    if (QMenu* menu = BarMenu(bar, QLatin1StringView(it->Name)))
        return menu;
    auto* menu = new QMenu(QString::fromLatin1(it->Title), bar);
    menu->setObjectName(name);
    // Before the first menu that comes later and is there already.
    QAction* before = nullptr;
    for (const auto* next = it + 1; next != std::end(MainMenus) && !before; ++next)
        if (QMenu* later = BarMenu(bar, QLatin1StringView(next->Name)))
            before = later->menuAction();
    // With no later menu on the bar, before is still null and Qt appends the new menu at the end.
    bar->insertMenu(before, menu);
    return menu;
}

// --- Action states ----------------------------------------------------------------------

void TfrmMain::UpdateMainActions() {
    TActionContext c;
    c.Project = m_session->Project() != nullptr;
    // An inverter freed meanwhile (not through the session) is forgotten,
    // and the window told.
    m_session->Projects().SetActiveInverter(ActiveInverter());
    TInverter* active = ActiveInverter();
    c.Inverter = active != nullptr;
    c.TemplateShown = TemplateShown();
    c.ControlBar = ControlBarShownForCommands();
    const TViewCommands* viewCommands = TViewCommands::Of(*this);
    c.CanPaste = viewCommands && viewCommands->CanPaste();
    c.ActiveLine = m_activeLine != nullptr;
    c.ShowLines = ShowProductionLines();
    // Without an active inverter the fields below keep the values the context was made with.
    if (active) {
        c.InvClass = int(active->InvClass());
        c.OnLineBar = active->HasControlBar() && active->OnLineModeValue() != eolmOffLine;
        c.SequenceProgram = active->Roles.VexoProxy != nullptr;
        c.DirectMode = active->OnLineModeValue() == eolmDirect;
        // The run state is asked for only in direct mode; in other modes this is false whatever
        // the drive does.
        c.DirectNotStopped = c.DirectMode && active->GetRunState() != TRunState::Stopped;
        c.FilterUserDefined = active->ParamFilter.FilterFile.compare(QLatin1String("UserDefined.ppf"),
                                                                     Qt::CaseInsensitive) == 0;
    }
    // The shown view and the monitor line: a row selected in either
    // updates the actions again.
    if (TMainActionWatch* watch = TMainActionWatch::Of(*this))
        watch->FillAndFollow(c, ActiveGroup(), active);
    else
        TMainActionWatch::Fill(c, ActiveGroup(), active);
    // The first case that fits decides: the qvNotBuilt property outranks every rule, then comes
    // the rule's own test. A rule without a test leaves the choice to the control bar, so such an
    // action is disabled while no bar is shown, and OperationPart is not asked.
    for (QAction* action : findChildren<QAction*>()) {
        const RMainActionRule* rule = FindMainActionRule(QLatin1StringView(action->objectName().toLatin1()));
        // An action without a rule keeps the state it has.
        if (!rule)
            continue;
        if (action->property("qvNotBuilt").toBool())
            action->setEnabled(false); // its window or procedure is not in this build
        else if (rule->Enabled)
            action->setEnabled(rule->Enabled(c));
        else if (!c.ControlBar)
            action->setEnabled(false);
        else
            // The shown control bar gives its commands their states.
            action->setEnabled(OperationPart->CommandEnabled(OperationPart->CommandOf(action)));
    }
    // Without a project there is no control bar to show.
    if (OperationPart)
        OperationPart->ShowControlBarAction()->setEnabled(c.Project);
    // These come after the loop, so for the actions that UpdateProjectActions sets by name its
    // answer replaces one given by a rule.
    UpdateWizardMenu();
    UpdateProjectActions();
}

// --- Adding -------------------------------------------------------------------------------

TProductionLine* TfrmMain::CurrentLine() const {
    // The selected line goes first, then the project's first line. The result is null without a
    // project or when it has no lines, and AddInverterFromIdf passes that null on.
    if (m_activeLine)
        return m_activeLine;
    return m_session->Project() && !m_session->Project()->Lines.isEmpty() ? m_session->Project()->Lines.first() : nullptr;
}

void TfrmMain::acAddInverterExecute() {
    if (!m_session->Project() || !m_session->Inverters())
        return;
    // Tested before anything is asked, so the user does not choose a definition that would then be
    // refused.
    if (m_session->Projects().SingleInverterRefusesAnother()) {
        m_services.ShowInfoBox(GetMLText(mlOnlyOneInverter));
        return;
    }
    // The count tells AddInverterDialogClosed whether anything was added: 2 before and 3 after
    // updates the tree, while a cancelled choice leaves 2 and skips that step.
    const qsizetype before = m_session->Inverters()->UserInverters().size();
    if (m_addInverterDialogReady) {
        ShowAddInverterDialog();
    } else {
        // Until the add-inverter dialog exists, the definition file is asked for.
        const QString path = m_services.AskOpenFileName(QStringLiteral("&Add Inverter..."), SharedDataFolder(m_session->Config().DataFolders()),
                                                        QStringLiteral("Inverter definition (*.idf)"));
        // The mark must be set before AddInverterDialogClosed runs, because the tree update there
        // makes the node and selects it.
        if (!path.isEmpty())
            if (TInverter* added = AddInverterFromIdf(path))
                added->SelectNodeOnCreate = true;
    }
    AddInverterDialogClosed(before);
}

void TfrmMain::AddInverterDialogClosed(qsizetype before) {
    // Tested again here, since a dialog has run since the caller's own test.
    if (!m_session->Inverters())
        return;
    // The tree makes the new inverters' nodes now (as a selection of an
    // object just made does) and selects the one marked; its view is shown.
    if (m_session->Inverters()->UserInverters().size() > before)
        SyncProjectTree(HousekeepingInterval);
    // Done also when nothing was added, so the view and the actions match the tree after a
    // cancelled dialog too.
    tvViewChange(ui->tvView->currentIndex());
    UpdateMainActions();
}

TInverter* TfrmMain::AddInverterFromIdf(const QString& path) {
    if (!m_session->Project() || !m_session->Inverters())
        return nullptr;
    return m_session->Projects().AddInverterFromIdf(path, CurrentLine());
}

void TfrmMain::ApplyDefaultFilter(TInverter* inverter) { m_session->Projects().ApplyDefaultFilter(inverter); }

void TfrmMain::acAddProductionLineExecute() {
    if (!m_session->Project())
        return;
    m_session->Projects().AddProductionLine();
    UpdateMainActions();
}

// --- Deleting -----------------------------------------------------------------------------

void TfrmMain::acDeleteInverterExecute() {
    TInverter* inv = ActiveInverter();
    // The inverter must still belong to the session's collection, and one whose removal is under
    // way is not asked about or removed a second time.
    if (!inv || !m_session->Inverters() || !m_session->Inverters()->Contains(inv) ||
        m_session->Projects().IsBeingRemoved(inv))
        return;
    const int answer = m_services.MsgBox(FormatMLText(mlDeleteInverter, {inv->GetDisplayName()}),
                                         GetMLText(mlDlgInformation), MB_OKCANCEL | MB_ICONINFORMATION);
    if (answer != IDOK)
        return;
    // The outcome is known only in the callback, so nothing after this call may assume that the
    // inverter is gone.
    m_session->Projects().RemoveInverters({inv}, nullptr, [this](bool removed) {
        if (removed)
            UpdateMainActions();
    });
}

void TfrmMain::acDeleteProductionLineExecute() {
    // The line is held in a local, so the question and the removal concern the same line even if
    // the selection changes meanwhile. It must still be in the project's list.
    TProductionLine* line = m_activeLine;
    if (!line || !m_session->Project() || !m_session->Project()->Lines.contains(line) || !m_session->Inverters())
        return;
    QStringList onLine;
    // Collects the inverters of this line that have not settled off-line. If two of three have
    // not, the question names those two; if all have, the line is removed without a question.
    for (TInverter* inv : m_session->Inverters()->Items())
        if (inv->ProductionLine == line && !TOffLineWait::IsSettledOffLine(inv))
            onLine << inv->GetDisplayName();
    // Inverters that talk to their drives are not taken away unasked: the
    // same question as for one inverter, naming those on-line.
    if (!onLine.isEmpty() &&
        m_services.MsgBox(FormatMLText(mlDeleteInverter, {onLine.join(QStringLiteral(", "))}),
                          GetMLText(mlDlgInformation), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return;
    m_session->Projects().RemoveProductionLine(line, [this](bool removed) {
        if (removed)
            UpdateMainActions();
    });
}

// --- Off-line wait --------------------------------------------------------------------------

void TfrmMain::WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                               std::function<void(EOffLineWait)> done) {
    // The callback may run before this call returns or later, as the wait needs, so callers put
    // what depends on the result inside it.
    m_session->OnLine().WaitUntilAllInvertersAreOffLine(inverters, std::move(done));
}

void TfrmMain::PushBusyCursor() {
    // Qt stacks override cursors, so each push needs its own pop: after two pushes the first pop
    // still leaves the wait cursor showing.
    ++m_busyCursors;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TfrmMain::PopBusyCursor() {
    // A pop without a matching push does nothing; otherwise it would take away an override cursor
    // that other code had set.
    if (m_busyCursors <= 0)
        return;
    --m_busyCursors;
    QApplication::restoreOverrideCursor();
}
