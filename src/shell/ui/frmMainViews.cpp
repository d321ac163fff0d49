// TfrmMain: the view holder, where the parameter view selected in the
// project tree is shown, one at a time, the main window's part of the
// views' context (the view host, the column layout), and the View menu's
// toggles of the tool bar, status bar and project tree.

#include "shell/ui/frmMain.h"
#include "shell/ui/MainPrompt.h"
#include "ui_frmMain.h"

#include "common/MLConst.h"
#include "common/Settings.h"
#include "common/ui/DialogParent.h"
#include "drivemodel/HeaderID.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/QVProject.h"
#include "shell/ui/ViewCommands.h"
#include "views/HeaderColumn.h"
#include "shell/ui/HelpWindows.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

void TfrmMain::InstallViewHost() {
    TViewContext& views = m_session->ViewContext();
    // The column layout and widths are options of the table, read by key.
    views.SetHost(this);
    ui->btGoToParams->setText(GetMLText(MLGoToParams) + QStringLiteral(" ->"));
    connect(ui->btGoToParams, &QPushButton::clicked, this, &TfrmMain::GoToParamsClick);
    connect(&views, &TViewContext::ViewDestroyed, this, [this](TVisualGroup* view) {
        if (TParamGrid* grid = GridOf(view)) {
            ui->pnVisualGroupHolder->removeWidget(grid);
            delete grid;
        }
        // A grid elsewhere never outlives the view it shows.
        delete dynamic_cast<TParamGrid*>(view->Grid);
    });
    // While the view commands are there they keep the layout (without the
    // compared copies) of the shown view.
    connect(&views, &TViewContext::ColumnsMoved, this, [this](TVisualGroup* view) {
        if (TViewCommands* commands = TViewCommands::Of(*this))
            commands->SaveColumnLayout();
        else
            StoreColumnLayout(view);
    });
}

void TfrmMain::RemoveViewHost() {
    // The grids go while their views still live: the inverters (and with
    // them their views) are freed after the services are gone.
    QStackedWidget* holder = ui->pnVisualGroupHolder;
    for (TParamGrid* grid : holder->findChildren<TParamGrid*>()) {
        holder->removeWidget(grid);
        delete grid;
    }
    // The views left (those of the inverters, freed after the window's
    // part is gone) no longer reach the window.
    TViewContext& views = m_session->ViewContext();
    views.disconnect(this);
    if (TViewCommands* commands = TViewCommands::Of(*this))
        views.disconnect(commands);
    if (views.Host() == this)
        views.SetHost(nullptr);
    views.SetActiveGroup(nullptr);
    views.SetCompareGroup(nullptr);
    views.SetCompareMode(false);
}

bool TfrmMain::HasParamHelp(const TInvParam* param) const {
    const THelpWindows* help = THelpWindows::Of(*this);
    return help && help->HasParamHelp(param);
}

void TfrmMain::ShowParamHelp(TInvParam* param) {
    if (THelpWindows* help = THelpWindows::Of(*this))
        help->ShowParamHelp(param);
}

void TfrmMain::RunMainAction(const char* name) {
    if (QAction* action = MainAction(QString::fromLatin1(name)); action && action->isEnabled())
        action->trigger();
    else if (QByteArray(name) == "UpdateMainActions")
        UpdateMainActions();
}

void TfrmMain::PromptPassword(TInverter* inverter) {
    // A read found the protection without its password: the prompt asks
    // for it while the inverter is still the project's and still waits.
    if (!inverter || !m_session->Project() || !m_session->Inverters() ||
        !m_session->Inverters()->Contains(inverter) || !inverter->PasswordNeeded())
        return;
    if (m_prompt)
        m_prompt->InverterPassword(inverter);
}

void TfrmMain::RefreshCompare(TInverter*) {
    if (TViewCommands* commands = TViewCommands::Of(*this))
        commands->RefreshCompare();
}

TVisualGroup* TfrmMain::ActiveGroup() const {
    return m_session->ViewContext().ActiveGroup();
}

TParamGrid* TfrmMain::GridOf(const TVisualGroup* view) const {
    QStackedWidget* holder = ui->pnVisualGroupHolder;
    for (int i = 0; i < holder->count(); ++i)
        if (auto* grid = qobject_cast<TParamGrid*>(holder->widget(i)); grid && grid->ShownView() == view)
            return grid;
    return nullptr;
}

void TfrmMain::SelectGroup(TVisualGroup* view) {
    TVisualGroup* previous = ActiveGroup();
    if (previous && previous != view) {
        previous->SaveColumnWidths();
        previous->Show(false);
    }
    if (view)
        view->Show(true);
}

void TfrmMain::ShowGroupInHolder(TVisualGroup* view, bool show) {
    TViewContext& views = m_session->ViewContext();
    QStackedWidget* holder = ui->pnVisualGroupHolder;
    TParamGrid* grid = GridOf(view);
    if (!show) {
        if (grid)
            grid->hide();
        if (views.ActiveGroup() == view) {
            ui->btGoToParams->hide();
            views.SetActiveGroup(nullptr);
            ui->lbViewCaption->clear();
        }
        return;
    }
    if (!grid) {
        grid = new TParamGrid(*view, holder);
        grid->InHolder = true;
        holder->addWidget(grid);
        if (TViewCommands* commands = TViewCommands::Of(*this);
            commands && (view->Kind == evgParamGroup || view->Kind == evgMaster)) {
            grid->setContextMenuPolicy(Qt::ActionsContextMenu);
            grid->addActions(commands->ViewPopupActions());
            commands->WatchGrid(grid);
        }
    }
    grid->ApplyColumnWidths();
    grid->show();
    holder->setCurrentWidget(grid);
    views.SetActiveGroup(view);
    // An inverter's property view has the way to its parameters below it;
    // its other views are remembered as the way's goal.
    auto* inverter = dynamic_cast<TInverter*>(view->Inverter);
    ui->btGoToParams->setVisible(inverter && view == inverter->PropertyGroup.get());
    if (inverter && view != inverter->PropertyGroup.get())
        m_lastViewOf[inverter] = view;
    QString caption;
    if (view->Kind == evgParamGroup || view->Kind == evgMaster)
        caption = QLatin1Char(' ') + view->Name;
    else if (view->Inverter)
        caption = QLatin1Char(' ') + view->Inverter->Name();
    else if (const QModelIndex node = ui->tvView->currentIndex(); node.isValid())
        caption = QLatin1Char(' ') + node.data().toString().trimmed(); // the project's or a line's properties
    ui->lbViewCaption->setText(caption);
    // Until the project tree selects inverters, the shown view's inverter is
    // the selected one.
    SelectInverter(dynamic_cast<TInverter*>(view->Inverter));
    // Every master view and parameter group shown follows the compare action.
    if (view->Kind == evgParamGroup || view->Kind == evgMaster)
        if (TViewCommands* commands = TViewCommands::Of(*this))
            commands->SetCompareMode(commands->CompareChecked(), view);
}

void TfrmMain::GoToParamsClick() {
    auto* inverter = ActiveGroup() ? dynamic_cast<TInverter*>(ActiveGroup()->Inverter) : nullptr;
    if (!inverter)
        return;
    const auto last = m_lastViewOf.find(inverter);
    TVisualGroup* first = nullptr;
    for (const auto& view : inverter->Groups) {
        if (!NodeOf(view.get()).isValid())
            continue;
        if (last != m_lastViewOf.end() && last->second == view.get()) {
            SelectTreeObject(view.get());
            return;
        }
        if (!first)
            first = view.get();
    }
    if (first)
        SelectTreeObject(first);
}

void TfrmMain::StoreColumnLayout(TVisualGroup* view) {
    if (TViewCommands* commands = TViewCommands::Of(*this); commands && view == ActiveGroup()) {
        commands->SaveColumnLayout();
        return;
    }
    if (!m_session->Settings() || !view)
        return;
    const QVariantList layout = view->GetColumnLayout().toList();
    TSettingArray stored;
    for (const QVariant& v : layout)
        stored.append(v.toInt());
    m_session->Settings()->SetOption(TOptionKey::ViewColumns, QVariant::fromValue(stored));
    const QList<int> ids = StoredColumnOrder(m_session->Settings(), false, &m_session->TroubleReportModel());
    ForEachParamGroup(
        m_session->ViewContext(), [&ids](void*, TVisualGroup* group) { group->SetColumns(ids); }, nullptr);
}

// --- The View menu's toggles ---------------------------------------------------------------

void TfrmMain::CreateViewToggles() {
    QMenu* view = MainMenu(QStringLiteral("mnuView"));
    struct RToggle {
        const char* Name;
        const char* Caption;
        TOptionKey Setting;
        void (TfrmMain::*Set)(bool);
    };
    const RToggle toggles[] = {
        {"mnuVSToolbar", "&Toolbar", TOptionKey::ToolBarShown, &TfrmMain::SetToolbarVisible},
        {"mnuVSStatusbar", "&Statusbar", TOptionKey::StatusBarShown, &TfrmMain::SetStatusbarVisible},
        {"mnuVSProjectTree", "&Project Tree", TOptionKey::TreeShown, &TfrmMain::SetProjectTreeVisible},
    };
    QAction* before = view->actions().value(0);
    for (const RToggle& toggle : toggles) {
        auto* item = new QAction(QString::fromLatin1(toggle.Caption), this);
        item->setObjectName(QString::fromLatin1(toggle.Name));
        item->setCheckable(true);
        view->insertAction(before, item);
        // A click has checked or unchecked the item already: that is the
        // state asked for.
        connect(item, &QAction::triggered, this, [this, set = toggle.Set](bool shown) { (this->*set)(shown); });
        (this->*toggle.Set)(m_session->Settings() ? m_session->Settings()->Flag(toggle.Setting) : true);
    }
    if (before)
        view->insertSeparator(before);
}

void TfrmMain::SetToolbarVisible(bool visible) {
    ui->tbMain->setVisible(visible);
    ShowToggle(QStringLiteral("mnuVSToolbar"), TOptionKey::ToolBarShown, visible);
}

void TfrmMain::SetStatusbarVisible(bool visible) {
    statusBar()->setVisible(visible);
    ShowToggle(QStringLiteral("mnuVSStatusbar"), TOptionKey::StatusBarShown, visible);
}

void TfrmMain::SetProjectTreeVisible(bool visible) {
    // The tree shows only with a project (the action update keeps it so);
    // the option (TreeShown) keeps what the user wants.
    ui->tvView->setVisible(visible && m_session->Project());
    ShowToggle(QStringLiteral("mnuVSProjectTree"), TOptionKey::TreeShown, visible);
}

bool TfrmMain::ProjectTreeWanted() const {
    return !m_session->Settings() || m_session->Settings()->Flag(TOptionKey::TreeShown);
}

void TfrmMain::ShowToggle(const QString& item, TOptionKey setting, bool shown) {
    if (QAction* action = MainAction(item))
        action->setChecked(shown);
    if (m_session->Settings())
        m_session->Settings()->SetOption(setting, shown);
}
