#pragma once

// What the wizard channel needs of the program around it: the active
// inverter, where the wizard programs and their language files are, the
// preview window that shows a wizard's result, and the countdown that ends a
// wizard told to exit. The wizard bridge of the running program implements
// it; tests implement it with a small fixture.

#include <QString>

class TInverter;
class TMainServices;
class TWizardOPCInterface;

class TWizardHost {
public:
    virtual ~TWizardHost() = default;

    // The inverter the main window's commands act on; nullptr when none.
    virtual TInverter* ActiveInverter() const = 0;
    // The program's data folder (the shared data folder) with its trailing
    // "/"; the wizards' language files lie in its Wizards/.
    virtual QString ProgramFolder() const = 0;
    // The language code of the loaded language file; empty when none.
    virtual QString LanguageCode() const = 0;
    // The path of the wizard program started last; empty when none.
    virtual QString WizardProgramPath() const = 0;
    // Status line, session log and (deferred) boxes.
    virtual TMainServices& Services() const = 0;

    // The wizard made a new result template (init): the preview takes its
    // view into its panel.
    virtual void ResultMade(TWizardOPCInterface& wizard) = 0;
    // The wizard's result template is about to be freed: whatever shows it
    // lets go first.
    virtual void ResultGoing(TWizardOPCInterface& wizard) = 0;
    // The wizard asks for its result to be shown (showpreview).
    virtual void ShowPreview(TWizardOPCInterface& wizard) = 0;
    // The wizard was told to exit: it is ended if it still runs after the
    // termination countdown.
    virtual void ExitSignalled(TWizardOPCInterface& wizard) = 0;
};
