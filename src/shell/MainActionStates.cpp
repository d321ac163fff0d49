/*
 * Holds a constant table that pairs action names with predicates over TActionContext, and gives
 * access to it as a whole or by name. The predicates read nothing but the context passed in and
 * keep no state, so a rule's result is as current as the context its caller filled. Rules without
 * a predicate leave the decision to the caller.
 */
#include "shell/MainActionStates.h"

#include "operation/KT63Operator.h"

#include <array>

namespace {

using C = TActionContext;

// Most rules about an inverter build on this test. It has the signature of
// RMainActionRule::Enabled, so the table can name it directly as well as call it inside a lambda.
constexpr bool PandI(const C& c) { return c.Project && c.Inverter; }

// Shuts out commands while the template editor is visible. With a project, an inverter and the
// editor shown, PandI is true and this is false: acFindParameter stays enabled and acPStore does
// not.
constexpr bool PIandNotT(const C& c) { return PandI(c) && !c.TemplateShown; }

// The size has to follow the number of rows: too many rows do not compile, but too few leave rows
// with an empty name and a null rule, which reads like a control-bar command. The names are keys
// matched letter by letter, so the spelling of mnuTogleCompare or mnuCreateNewParameterGrop can
// change only together with the object names. The lambdas capture nothing, as they must to convert
// to plain function pointers. In the class-dependent rule the inverter test comes first, so
// ServesClass is not asked without an active inverter.
constexpr std::array<RMainActionRule, 44> Rules{{
    // Commands of the project's inverters and lines.
    {QLatin1StringView("acAddInverter"), [](const C& c) { return c.Project && !c.TemplateShown; }},
    {QLatin1StringView("acAddProductionLine"),
     [](const C& c) { return c.ShowLines && c.Project && !c.TemplateShown; }},
    {QLatin1StringView("acDeleteInverter"), [](const C& c) { return PandI(c) && !c.TemplateShown; }},
    // Printing and the text report.
    {QLatin1StringView("mnuPrintParameters"), [](const C& c) { return c.Project; }},
    {QLatin1StringView("acDataExport"), [](const C& c) { return c.Project; }},
    {QLatin1StringView("acDeleteProductionLine"),
     [](const C& c) { return c.ActiveLine && c.ShowLines && c.Project && !c.TemplateShown; }},
    // Views, templates, comparison.
    {QLatin1StringView("acPaste"), [](const C& c) { return c.CanPaste && !c.TemplateShown; }},
    {QLatin1StringView("acDataImport"), [](const C& c) { return PandI(c) && !c.TemplateShown; }},
    {QLatin1StringView("acDirectInvConv"), [](const C& c) { return c.Inverter; }},
    {QLatin1StringView("acDoCompare"), PandI},
    {QLatin1StringView("mnuTogleCompare"), PandI},
    {QLatin1StringView("mnuCompareToOtherInverter"), PandI},
    {QLatin1StringView("acMonitor"), [](const C& c) { return PandI(c) && c.OnLineBar; }},
    // The trip history window's "Read from inverter".
    {QLatin1StringView("acTripReadNew"), [](const C& c) { return c.OnLineBar; }},
    {QLatin1StringView("acOpenTemplate"), [](const C& c) { return PandI(c) && !c.TemplateShown; }},
    {QLatin1StringView("acNewtemplate"), [](const C& c) { return PandI(c) && !c.TemplateShown; }},
    {QLatin1StringView("mnuOpenProjectAsTemplate"), [](const C& c) { return PandI(c) && !c.TemplateShown; }},
    {QLatin1StringView("acAddParamToViewFilter"),
     [](const C& c) { return c.View && c.ViewKind == 0 && c.Project && !c.TemplateShown; }},
    {QLatin1StringView("acFindParameter"), PandI},
    {QLatin1StringView("acCompareWithInverter"), PandI},
    {QLatin1StringView("acOLMAddParam"), [](const C& c) { return c.OnLineBar; }},
    {QLatin1StringView("acOLMDeleteParam"), [](const C& c) { return c.OnLineBar && c.MonitorSelection; }},
    {QLatin1StringView("acSetFocusedParamToDefault"),
     [](const C& c) { return c.Project && c.ViewSelection && !c.TemplateShown; }},
    {QLatin1StringView("acDelParamFromGroup"),
     [](const C& c) { return c.View && c.ViewKind == 0 && c.ViewSelection; }},
    {QLatin1StringView("acRenameParameterGroup"), [](const C& c) { return c.View && !c.TemplateShown; }},
    {QLatin1StringView("mnuDeleteParameterGroup"), [](const C& c) { return c.View && !c.TemplateShown; }},
    // Parameter filters.
    {QLatin1StringView("mnuGParamFilterItem"), [](const C& c) { return !c.TemplateShown; }},
    {QLatin1StringView("mnuCreateNewParameterGrop"), [](const C& c) { return c.Inverter && !c.TemplateShown; }},
    {QLatin1StringView("mnuSaveParameterFilter"), [](const C& c) { return c.Inverter && c.FilterUserDefined; }},
    // Commands on the active inverter.
    {QLatin1StringView("acPStore"), PIandNotT},
    {QLatin1StringView("acVexoRead"), PIandNotT},
    {QLatin1StringView("acVexoWrite"), [](const C& c) { return PIandNotT(c) && c.SequenceProgram; }},
    {QLatin1StringView("acMoveDefaultUserSetting"), [](const C& c) { return PIandNotT(c) && !c.DirectNotStopped; }},
    {QLatin1StringView("acInitializeInverter"), [](const C& c) { return PIandNotT(c) && !c.DirectMode; }},
    {QLatin1StringView("mnuClassicKplPanel"),
     [](const C& c) { return c.Inverter && TKT63Operator::ServesClass(c.InvClass); }},
    // The control bar's commands (F2 to F11): Off-line needs only a bar;
    // the others take the bar's own state.
    {QLatin1StringView("acCBOffLine"), [](const C& c) { return c.Project && c.ControlBar; }},
    {QLatin1StringView("acCBStore"), nullptr},
    {QLatin1StringView("acCBReadActual"), nullptr},
    {QLatin1StringView("acCBWriteUser"), nullptr},
    {QLatin1StringView("acCBDirectOnLine"), nullptr},
    {QLatin1StringView("acCBSimpleOnLine"), nullptr},
    {QLatin1StringView("acCBStop"), nullptr},
    {QLatin1StringView("acCBRunFw"), nullptr},
    {QLatin1StringView("acCBRunRev"), nullptr},
}};

} // namespace

// The span refers to the constant table itself, which lives as long as the program, so callers may
// keep it.
std::span<const RMainActionRule> MainActionRules() { return Rules; }

// Two kinds of null have to be told apart here: a null result means the table has no such action,
// while a result whose Enabled is null is a control-bar command. Callers must test both before
// calling the predicate. The comparison is case-sensitive, and the returned pointer stays valid
// because it points into the table.
const RMainActionRule* FindMainActionRule(QLatin1StringView action) {
    for (const RMainActionRule& rule : Rules)
        if (rule.Action == action)
            return &rule;
    return nullptr;
}
