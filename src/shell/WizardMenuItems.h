#pragma once

// The Wizards menu's rules: its built-in items in menu order, each shown for
// the classes of the active inverter it serves, and the external wizards of
// "Wizards.mnu", shown for the classes their line names. "No related Wizard
// for this Inverter" stands alone when nothing else applies (or no inverter
// is active). Constant data and pure functions; the menu itself is
// shell/ui/WizardMenu.h.

#include <QLatin1StringView>
#include <QList>

#include <span>

struct TExtWizardMenuEntry;

// What the visibility depends on.
struct TWizardMenuState {
    bool Inverter = false;       // an inverter is active
    int InvClass = 0;            // its class
    bool ControlBarBusy = false; // the shown control bar has an operation pending
};

// One built-in item.
struct RWizardMenuItem {
    QLatin1StringView Name; // the action's object name
    const char* Caption;
    std::span<const int> Classes; // shown for these classes of the active inverter
    bool NeedsIdleBar;            // ... and only while the control bar is idle (or none is shown)
};

// The built-in items after "No related Wizard for this Inverter", in menu order.
std::span<const RWizardMenuItem> WizardMenuItems();
// The item of that object name; nullptr when the table has none.
const RWizardMenuItem* FindWizardMenuItem(QLatin1StringView name);

bool WizardMenuItemShown(const RWizardMenuItem& item, const TWizardMenuState& state);
bool ExternalWizardShown(const TExtWizardMenuEntry& entry, const TWizardMenuState& state);

// Which items show: one flag per built-in item (table order) and per entry
// (list order); the "no wizard" line when none of them does.
struct TWizardMenuVisibility {
    QList<bool> BuiltIn;
    QList<bool> External;
    bool NoWizard = true;
};
TWizardMenuVisibility WizardMenuVisibility(const TWizardMenuState& state,
                                           const QList<TExtWizardMenuEntry>& entries);
