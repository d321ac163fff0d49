#pragma once

// What an inverter asks of the program part that shows it or works for it:
// bring its views forward, select one of its parameters in the project
// tree, rebuild its tree nodes, open its auto-tuning assistant, ask for the
// drive's password, refresh the compare display after a read, hand a user
// message to the distant station it works for.
//
// The owner of the inverter collection hands its host to the collection,
// which gives it to every inverter added without one (the main window for
// the project's inverters, the session for its forwarding buffers). An
// inverter without a host asks nobody: a program without windows still
// reads, writes and stores.
//
// Every call comes from the main thread, most of them from the deferred-call
// queue after the step that asked; the host may show modal windows.

#include <QString>

class TInverter;
class TInvParam;

class TInverterHost {
public:
    virtual ~TInverterHost() = default;

    // A read the user asked for ended: the inverter's views come forward.
    virtual void FocusInverter(TInverter* /*inverter*/) {}
    // The project tree selects the parameter of the inverter (nullptr: the
    // inverter itself), e.g. a parameter the user must fill in first.
    virtual void SelectInTree(TInverter* /*inverter*/, TInvParam* /*param*/) {}
    // The inverter's views or templates changed: its tree nodes are rebuilt.
    virtual void RefreshTreeNodes(TInverter* /*inverter*/) {}
    // The user chose a parameter's auto-tuning entry.
    virtual void OpenAutotuningAssistant(TInverter* /*inverter*/) {}
    // A read found the drive's parameter protection active without its
    // password: the password prompt opens for the inverter.
    virtual void PromptPassword(TInverter* /*inverter*/) {}
    // A read moved the drive's values to the user settings: the compare
    // display of the shown view is computed again.
    virtual void RefreshCompare(TInverter* /*inverter*/) {}
    // A user message for the distant station a forwarding buffer works for:
    // the text, its kind and the extra code the station's client hands on.
    virtual void ShowStationMessage(TInverter* /*inverter*/, const QString& /*text*/, int /*kind*/,
                                    int /*extra*/) {}
};
