/*
 * Fills a menu with built-in and external wizard items and shows those that suit the active
 * inverter. StateOf gathers the inverter's class and whether its control bar is busy, and Update
 * turns that state into the visibility of each item. Items and visibility flags are matched by
 * index, so the action lists must keep the order of the tables they were made from.
 */
#include "shell/ui/WizardMenu.h"

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/WizardWindows.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

TWizardMenu::TWizardMenu(QMenu& menu, QObject* parent) : QObject(parent), m_menu(menu) {
    setObjectName(QStringLiteral("WizardMenu"));
    m_noWizard = new QAction(QStringLiteral("No related Wizard for this Inverter"), &menu);
    m_noWizard->setObjectName(QStringLiteral("mnuNoWizard"));
    m_noWizard->setEnabled(false);
    menu.addAction(m_noWizard);
    for (const RWizardMenuItem& row : WizardMenuItems()) {
        auto* item = new QAction(QString::fromLatin1(row.Caption), &menu);
        item->setObjectName(QString(row.Name));
        menu.addAction(item);
        m_builtIn << item;
    }
    // An empty state stands for no active inverter until the first real update.
    Update({});
}

TWizardMenu* TWizardMenu::Install(TQvSession& session, TMainHost& host) {
    if (TWizardMenu* existing = Of(host))
        return existing;
    QMenu* menu = host.MainMenu(QStringLiteral("mnuWizards"));
    auto* wizardMenu = new TWizardMenu(*menu, host.HostWindow());
    // The session and host are captured by reference and must outlive this object. The folders are
    // read at each click, so changed settings take effect without reinstalling.
    wizardMenu->StartExternal = [&session, &host](const TExtWizardMenuEntry& entry) {
        const QString developerFolder =
            session.Settings() ? session.Settings()->Text(TOptionKey::WizardDeveloperFolder)
                               : QString();
        host.WizardWindows().StartFromMenu(entry, HelperProgramFolder(session.Config().DataFolders()), developerFolder);
    };
    return wizardMenu;
}

TWizardMenu* TWizardMenu::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TWizardMenu*>(QStringLiteral("WizardMenu"),
                                                      Qt::FindDirectChildrenOnly);
}

TWizardMenuState TWizardMenu::StateOf(const TQvSession& session, const TMainHost& host) {
    TWizardMenuState state;
    if (!session.Projects().ActiveInverter())
        return state;
    state.Inverter = true;
    state.InvClass = int(session.Projects().ActiveInverter()->InvClass());
    const TfrmFloatingStatusWindow* floating =
        host.MainOperation() ? host.MainOperation()->FloatingWindow() : nullptr;
    const TInvControlBar* bar = floating && floating->Panel() ? floating->Panel()->Bar() : nullptr;
    // Without a floating window, panel or bar there is nothing to be busy, so the flag stays
    // false.
    state.ControlBarBusy = bar && !bar->Idle;
    return state;
}

QAction* TWizardMenu::Item(const QString& name) const {
    for (QAction* item : m_builtIn)
        if (item->objectName() == name)
            return item;
    return nullptr;
}

// Replaces the external items; deleting the old actions also takes them out of the menu and drops
// their connections. New actions start visible, so Update has to run afterwards to apply the
// current state.
void TWizardMenu::LoadExternal(const QList<TExtWizardMenuEntry>& entries) {
    qDeleteAll(m_external);
    m_external.clear();
    m_entries = entries;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        auto* item = new QAction(m_entries[i].Caption, &m_menu);
        m_menu.addAction(item);
        m_external << item;
        // The index is captured rather than the entry, and is looked up in m_entries when the item
        // is clicked.
        connect(item, &QAction::triggered, this, [this, i] {
            if (i < m_entries.size() && StartExternal)
                StartExternal(m_entries[i]);
        });
    }
}

void TWizardMenu::Update(const TWizardMenuState& state) {
    const TWizardMenuVisibility shown = WizardMenuVisibility(state, m_entries);
    // value(i) yields false past the end of the list, so an item without a flag is hidden.
    for (qsizetype i = 0; i < m_builtIn.size(); ++i)
        m_builtIn[i]->setVisible(shown.BuiltIn.value(i));
    for (qsizetype i = 0; i < m_external.size(); ++i)
        m_external[i]->setVisible(shown.External.value(i));
    m_noWizard->setVisible(shown.NoWizard);
}
