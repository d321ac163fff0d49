#pragma once

// When the main window's actions and menu items are enabled: one table of
// rules over the state of the project, the active objects and the control
// bar. The main window fills a TActionContext and applies the rules to the
// actions it has (found by object name).

#include <QLatin1StringView>

#include <span>

// What the enabled states depend on.
struct TActionContext {
    bool Project = false;          // a project is open
    bool Inverter = false;         // an inverter is active
    bool TemplateShown = false;    // the template editor is visible
    bool View = false;             // a parameter view is active
    int ViewKind = -1;             // its Enum_VGroupKind
    bool ViewSelection = false;    // the view has a selected row
    bool OnLineBar = false;        // the inverter has a control bar and is not off-line
    bool MonitorSelection = false; // ... and its monitor line view has a selected row
    bool ControlBar = false;       // a control bar is shown (active)
    bool ActiveLine = false;       // a production line is active
    bool ShowLines = false;        // production lines are shown
    bool CanPaste = false;         // the clipboard holds one of the program's formats
    int InvClass = 0;              // the active inverter's class
    bool SequenceProgram = false;  // the active inverter has a sequence-program parameter
    bool DirectNotStopped = false; // the active inverter is in Direct mode and not known stopped
    bool DirectMode = false;       // the active inverter is in Direct mode
    bool FilterUserDefined = false; // the active inverter's filter is the user-defined one
};

// One action and its rule. A rule of nullptr marks a control-bar command:
// the shown control bar sets its state, and without one it is disabled.
struct RMainActionRule {
    QLatin1StringView Action;
    bool (*Enabled)(const TActionContext&);
};

std::span<const RMainActionRule> MainActionRules();

// The rule of an action; nullptr when the table has none.
const RMainActionRule* FindMainActionRule(QLatin1StringView action);
