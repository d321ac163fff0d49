/*
 * Decides from the active inverter's class and the control bar's state which wizard entries a menu
 * shows. The built-in items sit in one constant table; WizardMenuVisibility runs the two rule
 * functions over that table and over the given external entries, and collects their answers in the
 * same order. Nothing is kept between calls.
 */
#include "shell/WizardMenuItems.h"

#include "drivemodel/InvClasses.h"
#include "shell/ExtWizardMenuEntry.h"
#include "wizards/PIDWizardProfile.h"

#include <algorithm>
#include <array>

namespace {

// The spans in kItems point into these arrays, so they need static storage.
constexpr std::array KT41Classes{int(eicKT41), int(eicPN3)};
constexpr std::array MV52Classes{int(eicMV52)};
constexpr std::array KT85DClasses{int(eicKT85D)};

// The order matters: the flags in TWizardMenuVisibility::BuiltIn match this table by index.
constexpr std::array<RWizardMenuItem, 6> kItems{{
    {QLatin1StringView("mnuWizPID_z52_2"), "PID - R52-2/KT52-2 Wizard", pidwizard_z52_2::Classes, false},
    {QLatin1StringView("mnuWizPID_z52"), "PID - R52/KT52 Wizard", pidwizard_z52::Classes, false},
    {QLatin1StringView("mnuWizPID_z63"), "PID - R63P/KT63 Wizard", pidwizard_z63::MenuClasses, false},
    {QLatin1StringView("mnuWizAT_KT41"), "Autotuning - KT41 Wizard", KT41Classes, true},
    {QLatin1StringView("mnuAsisAutotuningMV52"), "Autotuning - MV52", MV52Classes, false},
    {QLatin1StringView("mnuAsisAutotuningKT85D"), "Autotuning - KT85D", KT85DClasses, false},
}};

} // namespace

std::span<const RWizardMenuItem> WizardMenuItems() { return kItems; }

const RWizardMenuItem* FindWizardMenuItem(QLatin1StringView name) {
    // The result points into the static table, so it stays valid and must not be freed.
    for (const RWizardMenuItem& item : kItems)
        if (item.Name == name)
            return &item;
    return nullptr;
}

bool WizardMenuItemShown(const RWizardMenuItem& item, const TWizardMenuState& state) {
    // Without an active inverter InvClass means nothing, so it is not compared.
    if (!state.Inverter)
        return false;
    if (std::find(item.Classes.begin(), item.Classes.end(), state.InvClass) == item.Classes.end())
        return false;
    // A busy control bar hides just the items that ask for an idle one: the KT41 item goes, the
    // MV52 item stays.
    return !item.NeedsIdleBar || !state.ControlBarBusy;
}

bool ExternalWizardShown(const TExtWizardMenuEntry& entry, const TWizardMenuState& state) {
    // A line without model names has an empty set: never shown.
    return state.Inverter && entry.Classes.contains(state.InvClass);
}

TWizardMenuVisibility WizardMenuVisibility(const TWizardMenuState& state,
                                           const QList<TExtWizardMenuEntry>& entries) {
    TWizardMenuVisibility v;
    bool any = false;
    for (const RWizardMenuItem& item : kItems) {
        v.BuiltIn << WizardMenuItemShown(item, state);
        any = any || v.BuiltIn.last();
    }
    for (const TExtWizardMenuEntry& entry : entries) {
        v.External << ExternalWizardShown(entry, state);
        any = any || v.External.last();
    }
    // With no external entries and no matching class, no flag is set and the "no wizard" line
    // shows.
    v.NoWizard = !any;
    return v;
}
