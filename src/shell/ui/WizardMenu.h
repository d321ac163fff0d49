#pragma once

// The main window's "&Wizards" menu: "No related Wizard for this
// Inverter", the built-in items in their order (shell/WizardMenuItems.h),
// then one item per line of "Wizards.mnu". It shows the items that suit the
// active inverter (Update, run with every action update). The built-in
// items are made here, so their place and rules are one table; the windows
// they open are connected by their own installers, which find their item by
// object name (Item). The older drives' auto-tuning item opens its wizard;
// an external item asks StartExternal to start its program.

#include "shell/ExtWizardMenuEntry.h"
#include "shell/WizardMenuItems.h"

#include <QList>
#include <QObject>

#include <functional>

class QAction;
class QMenu;
class TMainHost;
class TQvSession;

class TWizardMenu : public QObject {
    Q_OBJECT
public:
    // Fills `menu` with "No related Wizard" and the built-in items.
    TWizardMenu(QMenu& menu, QObject* parent);

    // The main window's menu (once), with the older drives' item's message
    // and the external wizards started by the wizard windows.
    static TWizardMenu* Install(TQvSession& session, TMainHost& host);
    // The main window's instance; nullptr before Install.
    static TWizardMenu* Of(const TMainHost& host);
    // What the main window's state gives the rules.
    static TWizardMenuState StateOf(const TQvSession& session, const TMainHost& host);

    // "No related Wizard for this Inverter".
    QAction* NoWizardItem() const { return m_noWizard; }
    // The built-in item of that object name; nullptr for a name not in the table.
    QAction* Item(const QString& name) const;
    // An item per entry, appended after the built-in ones (replacing those
    // of an earlier call).
    void LoadExternal(const QList<TExtWizardMenuEntry>& entries);
    const QList<TExtWizardMenuEntry>& Entries() const { return m_entries; }
    QList<QAction*> ExternalItems() const { return m_external; }
    // Shows the items the state calls for.
    void Update(const TWizardMenuState& state);

    // An external item was clicked.
    std::function<void(const TExtWizardMenuEntry&)> StartExternal;

private:
    QMenu& m_menu;
    QAction* m_noWizard = nullptr;
    QList<QAction*> m_builtIn; // in table order
    QList<TExtWizardMenuEntry> m_entries;
    QList<QAction*> m_external;
};
