/*
 * Builds the filter entries of both menus and carries out their clicks on the active inverter.
 * When either menu is about to show, the old entries of both are deleted and new ones made from
 * the filter folder, so check marks and "*" follow the inverter's current ParamFilter. Clicks from
 * both menus meet in one slot, which asks before unsaved groups are dropped, loads or clears the
 * filter, then selects a tree node and refreshes the main actions. Adding a group and saving also
 * act on the active inverter.
 */
#include "shell/ui/ParamFilterMenus.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "project/ParamFilters.h"
#include "project/ui/frmSaveParamFilter.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/TreeNode.h"
#include "views/VisualGroup.h"

#include <QDir>
#include <QMainWindow>
#include <QMenu>

namespace {

// Object name by which Of() finds the installed object again; without it Install would add the
// commands a second time.
const QString MenuName = QStringLiteral("ParamFilterMenus");

} // namespace

// Keeps its own copy of the header, so the entry outlives the list it was built from. The hint
// joins name and path: "Pump" with file "p1" in folder "C:/f" reads "Pump (C:/f/p1)".
TParamFilterAction::TParamFilterAction(const TPFilterData& filter, const QString& folder, QObject* parent)
    : QAction(filter.Name, parent), m_filter(filter) {
    setCheckable(true);
    const QString hint = filter.Name + QStringLiteral(" (") + QDir(folder).filePath(filter.FilterFile) +
                         QLatin1Char(')');
    setToolTip(hint);
    setStatusTip(hint);
}

TParamFilterMenus::TParamFilterMenus(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(MenuName);
    QMenu* project = host.MainMenu(QStringLiteral("mnuProject"));
    m_menu = project->addMenu(QStringLiteral("Parameter Filter"));
    m_menu->setObjectName(QStringLiteral("mnuGParamFilter"));
    m_menu->menuAction()->setObjectName(QStringLiteral("mnuGParamFilterItem"));
    m_mainNone = m_menu->addAction(GetMLText(mlPFilterSettNone));
    m_mainNone->setObjectName(QStringLiteral("mnuMainPFilterNone"));
    // Anchor for the filter entries: each is inserted before this separator, which keeps them in
    // the listed order after the "none" entry.
    m_mainListEnd = m_menu->addSeparator();
    m_mainListEnd->setObjectName(QStringLiteral("mnuMainPFilterListEnd"));

    m_addGroup = new QAction(QStringLiteral("Add Group"), host.HostWindow());
    m_addGroup->setObjectName(QStringLiteral("mnuCreateNewParameterGrop"));
    project->addAction(m_addGroup);
    m_save = new QAction(QStringLiteral("Save Parameter Filter"), host.HostWindow());
    m_save->setObjectName(QStringLiteral("mnuSaveParameterFilter"));
    project->addAction(m_save);

    m_popup = host.AvailableFiltersMenu();
    m_popupNone = m_popup->addAction(GetMLText(mlPFilterSettNone));
    m_popupNone->setObjectName(QStringLiteral("mnuPFilterNone"));
    for (QAction* none : {m_mainNone, m_popupNone}) {
        none->setCheckable(true);
        // Hidden from the first show on; they are checked when no filter
        // of the list is active.
        none->setVisible(false);
    }

    // A filter entry's hint (its name and file) shows as the pointer rests on it.
    m_menu->setToolTipsVisible(true);
    m_popup->setToolTipsVisible(true);
    // Filled at every opening, because the active inverter or its filter may have changed since
    // the last one.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { FillParamFilterMenus(active()); });
    connect(m_popup, &QMenu::aboutToShow, this, [this] { FillParamFilterMenus(active()); });
    connect(m_menu, &QMenu::triggered, this, &TParamFilterMenus::entryClicked);
    connect(m_popup, &QMenu::triggered, this, &TParamFilterMenus::entryClicked);
    connect(m_addGroup, &QAction::triggered, this, &TParamFilterMenus::AddGroup);
    connect(m_save, &QAction::triggered, this, [this] { SaveParameterFilter(false); });

    AskName = [this](const QString& preset) -> std::optional<QString> {
        TfrmSaveParamFilter dialog(m_host.HostWindow());
        dialog.SetName(preset);
        const int answer = m_host.RunModal(&dialog);
        if (answer != QDialog::Accepted)
            return std::nullopt;
        return dialog.Name();
    };
}

TParamFilterMenus::~TParamFilterMenus() = default;

TParamFilterMenus* TParamFilterMenus::Install(TQvSession& session, TMainHost& host) {
    if (TParamFilterMenus* existing = Of(host))
        return existing;
    return new TParamFilterMenus(session, host);
}

TParamFilterMenus* TParamFilterMenus::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TParamFilterMenus*>(MenuName, Qt::FindDirectChildrenOnly);
}

TInverter* TParamFilterMenus::active() const {
    return m_session.Projects().ActiveInverter();
}

void TParamFilterMenus::updateActions() {
    m_host.UpdateMainActions();
}

// Deletes only TParamFilterAction entries; the "none" entries and the separator stay. actions()
// returns a copy of the list, so entries can be removed during the loop.
void TParamFilterMenus::ClearParamFilterMenus() {
    for (QMenu* menu : {m_menu, m_popup})
        for (QAction* action : menu->actions())
            if (qobject_cast<TParamFilterAction*>(action)) {
                menu->removeAction(action);
                delete action;
            }
}

void TParamFilterMenus::FillParamFilterMenus(TInverter* inverter) {
    ClearParamFilterMenus();
    if (!inverter)
        return;
    m_host.PushBusyCursor();
    EnsureUserDefinedFilter();
    m_mainNone->setEnabled(true);
    m_popupNone->setEnabled(true);
    const QString folder = m_session.Config().ParamFilterDir();
    const TPFilterData& active = inverter->ParamFilter;
    bool matched = false;
    for (const TPFilterData& filter : OfferedParamFilters(folder, *inverter)) {
        auto* inMenu = new TParamFilterAction(filter, folder, m_menu);
        auto* inPopup = new TParamFilterAction(filter, folder, m_popup);
        m_menu->insertAction(m_mainListEnd, inMenu);
        m_popup->addAction(inPopup);
        // File names are compared without case: "Pump" matches "pump". The empty check keeps an
        // inverter without a filter file from matching an entry whose file name is empty too.
        if (filter.FilterFile.compare(active.FilterFile, Qt::CaseInsensitive) == 0 && !active.FilterFile.isEmpty()) {
            matched = true;
            for (QAction* entry : {static_cast<QAction*>(inMenu), static_cast<QAction*>(inPopup)}) {
                entry->setChecked(true);
                // "Pump" becomes "*Pump"; a name that already begins with "*" gets no second one.
                if (active.Modified && !entry->text().startsWith(u'*'))
                    entry->setText(QLatin1Char('*') + entry->text());
            }
        }
    }
    // "None" is also checked when the inverter has a filter file that the offered list lacks,
    // since only a match in the list counts.
    m_mainNone->setChecked(!matched);
    m_popupNone->setChecked(!matched);
    m_host.PopBusyCursor();
}

bool TParamFilterMenus::MayReplaceGroups(TInverter* inverter) {
    if (!inverter->ParamFilter.Modified)
        return true;
    // Groups made or changed by hand exist nowhere else until the filter
    // is saved: another filter (or none) would drop them unasked.
    const QString text =
        QStringLiteral("The parameter groups of inverter \"%1\" were changed by hand and are not saved.\n\r"
                       "Replace them with the chosen filter?")
            .arg(inverter->GetDisplayName());
    return m_session.Services().MsgBox(text, QStringLiteral("Parameter Filter"), MB_YESNO | MB_ICONQUESTION) ==
           IDYES;
}

void TParamFilterMenus::entryClicked(QAction* entry) {
    TInverter* inv = active();
    if (!inv)
        return;
    // Other entries of the popup pass without the question and leave by the last branch below,
    // with nothing selected or refreshed.
    const bool filterEntry = qobject_cast<TParamFilterAction*>(entry) || entry == m_mainNone || entry == m_popupNone;
    if (filterEntry && !MayReplaceGroups(inv)) {
        // The check marks follow the filter that stays.
        FillParamFilterMenus(inv);
        return;
    }
    try {
        if (auto* filter = qobject_cast<TParamFilterAction*>(entry)) {
            LoadParamFilter(QDir(m_session.Config().ParamFilterDir()).filePath(filter->Filter().FilterFile),
                            inv, m_session.Services());
        } else if (entry == m_mainNone || entry == m_popupNone) {
            // No filter: only the master view stays.
            const QString org = inv->ParamFilter.OrgFile;
            ActivateParamFilter(m_session.Config().ParamFilterDir(), inv, QString(), m_session.Services());
            // Resetting the header would lose OrgFile, so it was copied before and is put back
            // after. An EQvError from the call above skips the reset.
            inv->ParamFilter = TPFilterData();
            inv->ParamFilter.OrgFile = org;
        } else {
            return;
        }
    } catch (const EQvError& e) {
        // A failed change is reported and the method goes on, so the tree selection and the main
        // actions are still brought up to date.
        m_session.Services().ShowStatusMsg(e.message(), 1, 2);
    }
    // Read after the filter change, which may have touched the views. With no master view, or a
    // hidden one, the inverter's own node is selected.
    if (inv->MasterGroup && !inv->MasterGroup->Hidden)
        m_host.SelectTreeObject(TTreeNode(inv->MasterGroup));
    else
        m_host.SelectTreeObject(TTreeNode(inv));
    updateActions();
}

void TParamFilterMenus::AddGroup() {
    TInverter* inv = active();
    if (!inv)
        return;
    TVisualGroup* view = AddNewParamGroup(inv);
    m_host.SelectTreeObject(view);
    updateActions();
}

void TParamFilterMenus::SaveParameterFilter(bool askName) {
    TInverter* inv = active();
    if (!inv)
        return;
    TPFilterData& filter = inv->ParamFilter;
    if (askName || filter.Name.isEmpty()) {
        // An unset AskName counts as a cancelled question. Cancelling or an empty name returns
        // before the filter is touched.
        const std::optional<QString> name = AskName ? AskName(filter.Name) : std::nullopt;
        if (!name || name->isEmpty())
            return;
        // filter refers into the inverter, so the name is in place there before the save, which is
        // handed only the inverter.
        filter.Name = *name;
        SaveInverterParamFilter(m_session.Config().ParamFilterDir(), inv, true, m_session.Services());
    } else {
        SaveInverterParamFilter(m_session.Config().ParamFilterDir(), inv, false, m_session.Services());
    }
    updateActions();
}
