#pragma once

// The three builds of the getting-started wizard, one per drive family:
// GSKT52_2, GSKT52 and GS63. They share every unit; a build's profile
// names what differs: its window's form name, the header caption, the base
// classes of the inverters it accepts (compared exactly) and the argument of
// its refusal, the text of the not-ready box, the parameters it registers
// and the menus it fills, whether it has the calculation page, its form
// texts with the summary texts of A001 and A002, and the file name its
// language extraction proposes. Constant data.

#include "gswizard/WizFormTexts.h"

#include <QtGlobal>

#include <span>

// A menu value's summary text: a form text by index ("?" for other values).
struct RWizValueText {
    qint32 Value;
    int Text;
};

struct TWizBuildProfile {
    const char* BuildName;     // "GSKT52_2"
    const char* FormName;      // the window's object name, its language-file section
    const char* HeaderCaption; // TntLabel1
    std::span<const char* const> AcceptedBaseClasses;
    const char* SupportedText;     // argument of "This Wizard works only with %s"
    const char* FixedNotReadyText; // the not-ready box's text; nullptr: the form text mlQVNotReady
    std::span<const char* const> ParamCodes; // registered in this order at every show
    std::span<const char* const> MenuCodes;  // filled from the program's menus at every show
    bool CalcPage;                           // the page "CALC function" (A141, A142, A143)
    std::span<const TWizFormTextDef> FormTexts;
    std::span<const RWizValueText> A001Texts;
    std::span<const RWizValueText> A002Texts;
    const char* ExtractFileName; // proposed by the language extraction
};

// Every build's version block (gswizard/WizVersionBlock.h puts it into
// each program's executable).
#define QV_GSWIZARD_VERSION "1.0.0.0"
#define QV_GSWIZARD_INTERNAL_NAME "Quorvel Getting started wizard"
inline constexpr auto GsWizardVersion = QV_GSWIZARD_VERSION;
inline constexpr auto GsWizardInternalName = QV_GSWIZARD_INTERNAL_NAME;

const TWizBuildProfile& WizProfileGSKT52_2();
const TWizBuildProfile& WizProfileGSKT52();
const TWizBuildProfile& WizProfileGS63();
