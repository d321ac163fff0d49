#pragma once

// What one drive family's PID set-up wizard is made of: the classes it
// serves, its texts, the parameters it adds to its wizard template (in the
// order they are added), its digital terminals, its pages and how it shows
// and simulates its limits. The window (wizards/ui/frmWizPID_z52.h) is built
// from a profile; the three families' windows differ only in their profile.

#include "wizards/PIDSimulation.h"

#include <array>
#include <span>

struct TPIDWizardInputRule {
    int InvClass;   // a class with fewer intelligent inputs
    int InputCount; // inputs C001 ... C00n listed for it
};

// How the edits take their limits from their rows.
enum class EPIDEditConfig : quint8 {
    LimitsWithZero, // A061 and A062 also accept 0 below their low limit when the row says so
    AllWithZero,    // every edit does, and step 3 configures A061 and A062 afresh
    NoZero,         // no edit does
};

// What the results of step 3 say about A061 and A062.
enum class EPIDLimitTexts : quint8 {
    Hz,           // A004 x value / 100, in Hz
    PercentOfMax, // value x 100 / A004, in percent of the maximum frequency
    Plain,        // the value itself
};

struct TPIDWizardProfile {
    const char* WindowName;                // object name and language-file section of the window
    std::span<const int> Classes;          // classes the wizard serves
    std::span<const int> MenuClasses;      // classes for which the Wizards menu shows it
    const char* SupportedText;             // argument of the rejection message
    const char* Heading;                   // heading of the caption panel
    std::span<const char* const> RowCodes; // parameters of the wizard template, in adding order
    int InputCount;                        // intelligent inputs C001 ... C00n listed
    std::span<const TPIDWizardInputRule> FewerInputs; // classes that list fewer
    std::span<const char* const> Outputs;             // the outputs of the FBV and OD choices
    std::span<const char* const> FewerOutputs;        // outputs of the classes in FewerOutputClasses
    std::span<const int> FewerOutputClasses;
    // Pages
    bool InverseSystem;  // step 1 offers "Inverse system"
    bool CalcFunction;   // step 2 has the calculating function (A001 or A076 = 10)
    bool PotiGraph;      // step 2 has the potentiometer calibration (A151 ... A155)
    bool OutputsStep;    // step 4 has FBV, C052, C053 and the outputs simulation
    bool Deviation;      // step 3 has A078
    int GraphIXMin;      // the [OI] input's range starts here (mA)
    EPIDEditConfig EditConfig;
    EPIDLimitTexts LimitTexts;
    EPIDSimKind LimitsSimulation;

    static bool Contains(std::span<const int> classes, int invClass) {
        for (int c : classes)
            if (c == invClass)
                return true;
        return false;
    }
    bool Serves(int invClass) const { return Contains(Classes, invClass); }
    int InputsOf(int invClass) const {
        for (const TPIDWizardInputRule& rule : FewerInputs)
            if (rule.InvClass == invClass)
                return rule.InputCount;
        return InputCount;
    }
    std::span<const char* const> OutputsOf(int invClass) const {
        return Contains(FewerOutputClasses, invClass) ? FewerOutputs : Outputs;
    }
};

namespace pidwizard_z52 {
inline constexpr std::array Classes{3, 4};
inline constexpr std::array<const char*, 37> RowCodes{
    "A001", "A004", "A011", "A012", "A013", "A014", "A015", "A061", "A062", "A071",
    "A072", "A073", "A074", "A075", "A076", "A077", "A078", "A101", "A102", "A103",
    "A104", "A105", "A141", "A142", "A143", "C001", "C002", "C003", "C004", "C005",
    "C006", "C021", "C022", "C026", "C044", "C052", "C053"};
inline constexpr std::array FewerInputs{TPIDWizardInputRule{3, 4}};
inline constexpr std::array<const char*, 3> Outputs{"C021", "C022", "C026"};
} // namespace pidwizard_z52

namespace pidwizard_z52_2 {
inline constexpr std::array Classes{10, 11, 18, 19};
inline constexpr std::array<const char*, 42> RowCodes{
    "A001", "A004", "A011", "A012", "A013", "A014", "A015", "A061", "A062", "A071", "A072",
    "A073", "A074", "A075", "A076", "A077", "A078", "A101", "A102", "A103", "A104", "A105",
    "A141", "A142", "A143", "A151", "A152", "A153", "A154", "A155", "C001", "C002", "C003",
    "C004", "C005", "C006", "C021", "C022", "C026", "C044", "C052", "C053"};
inline constexpr std::array FewerInputs{TPIDWizardInputRule{11, 5}, TPIDWizardInputRule{18, 5}};
} // namespace pidwizard_z52_2

namespace pidwizard_z63 {
inline constexpr std::array Classes{5, 6, 9, 13, 14, 20, 21};
inline constexpr std::array MenuClasses{5, 6, 13, 14};
inline constexpr std::array<const char*, 35> RowCodes{
    "A001", "A004", "A011", "A012", "A013", "A014", "A015", "A061", "A062",
    "A071", "A072", "A073", "A074", "A075", "A076", "A101", "A102", "A103",
    "A104", "A105", "C001", "C002", "C003", "C004", "C005", "C006", "C007",
    "C008", "C021", "C022", "C023", "C024", "C025", "C026", "C044"};
inline constexpr std::array FewerInputs{TPIDWizardInputRule{5, 5}, TPIDWizardInputRule{9, 5},
                                        TPIDWizardInputRule{13, 5}};
inline constexpr std::array<const char*, 6> Outputs{"C021", "C022", "C023",
                                                    "C024", "C025", "C026"};
inline constexpr std::array FewerOutputClasses{5, 9, 13};
} // namespace pidwizard_z63

// The wizard of the classes 3 (R52) and 4 (KT52).
inline constexpr TPIDWizardProfile PIDWizardProfile_z52{
    .WindowName = "frmWizPID_z52",
    .Classes = pidwizard_z52::Classes,
    .MenuClasses = pidwizard_z52::Classes,
    .SupportedText = "KT52; R52;",
    .Heading = "PID WIZARD R52/KT52",
    .RowCodes = pidwizard_z52::RowCodes,
    .InputCount = 6,
    .FewerInputs = pidwizard_z52::FewerInputs,
    .Outputs = pidwizard_z52::Outputs,
    .FewerOutputs = {},
    .FewerOutputClasses = {},
    .InverseSystem = true,
    .CalcFunction = true,
    .PotiGraph = false,
    .OutputsStep = true,
    .Deviation = true,
    .GraphIXMin = 4,
    .EditConfig = EPIDEditConfig::LimitsWithZero,
    .LimitTexts = EPIDLimitTexts::Hz,
    .LimitsSimulation = EPIDSimKind::Limits,
};

// The wizard of the classes 10, 11, 18 (R52-2) and 19 (KT52-2): a third
// calibration for the potentiometer, output limits in percent of A004.
inline constexpr TPIDWizardProfile PIDWizardProfile_z52_2{
    .WindowName = "frmWizPID_z52_2",
    .Classes = pidwizard_z52_2::Classes,
    .MenuClasses = pidwizard_z52_2::Classes,
    .SupportedText = "KT52-2; R52-2;",
    .Heading = "PID WIZARD R52-2/KT52-2",
    .RowCodes = pidwizard_z52_2::RowCodes,
    .InputCount = 6,
    .FewerInputs = pidwizard_z52_2::FewerInputs,
    .Outputs = pidwizard_z52::Outputs,
    .FewerOutputs = {},
    .FewerOutputClasses = {},
    .InverseSystem = true,
    .CalcFunction = true,
    .PotiGraph = true,
    .OutputsStep = true,
    .Deviation = true,
    .GraphIXMin = 4,
    .EditConfig = EPIDEditConfig::AllWithZero,
    .LimitTexts = EPIDLimitTexts::PercentOfMax,
    .LimitsSimulation = EPIDSimKind::LimitsOfA004,
};

// The wizard of the R63P / KT63 family: standard direction only, no
// calculating function, no deviation limit, OD and the warning level only
// on step 4, up to eight inputs and six outputs.
inline constexpr TPIDWizardProfile PIDWizardProfile_z63{
    .WindowName = "frmWizPID_z63",
    .Classes = pidwizard_z63::Classes,
    .MenuClasses = pidwizard_z63::MenuClasses,
    .SupportedText = "KT63; R63P;",
    .Heading = "PID WIZARD R63P/KT63",
    .RowCodes = pidwizard_z63::RowCodes,
    .InputCount = 8,
    .FewerInputs = pidwizard_z63::FewerInputs,
    .Outputs = pidwizard_z63::Outputs,
    .FewerOutputs = pidwizard_z52::Outputs,
    .FewerOutputClasses = pidwizard_z63::FewerOutputClasses,
    .InverseSystem = false,
    .CalcFunction = false,
    .PotiGraph = false,
    .OutputsStep = false,
    .Deviation = false,
    .GraphIXMin = 0,
    .EditConfig = EPIDEditConfig::NoZero,
    .LimitTexts = EPIDLimitTexts::Plain,
    .LimitsSimulation = EPIDSimKind::Limits63,
};
