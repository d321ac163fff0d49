#pragma once

// What one drive family's PID set-up wizard is made of: the classes it
// serves, its texts, the parameters it adds to its wizard template (in the
// order they are added) and its digital terminals. The window
// (wizards/ui/frmWizPID_z52.h) is built from a profile; a family that needs
// no more than another profile adds one here.

#include <array>
#include <span>

struct TPIDWizardInputRule {
    int InvClass;   // a class with fewer intelligent inputs
    int InputCount; // inputs C001 ... C00n listed for it
};

struct TPIDWizardProfile {
    const char* WindowName;                // object name and language-file section of the window
    std::span<const int> Classes;          // classes the wizard serves
    const char* SupportedText;             // argument of the rejection message
    const char* Heading;                   // heading of the caption panel
    std::span<const char* const> RowCodes; // parameters of the wizard template, in adding order
    int InputCount;                        // intelligent inputs C001 ... C00n listed
    std::span<const TPIDWizardInputRule> FewerInputs; // classes that list fewer
    std::span<const char* const> Outputs;             // the outputs of the FBV and OD choices

    bool Serves(int invClass) const {
        for (int c : Classes)
            if (c == invClass)
                return true;
        return false;
    }
    int InputsOf(int invClass) const {
        for (const TPIDWizardInputRule& rule : FewerInputs)
            if (rule.InvClass == invClass)
                return rule.InputCount;
        return InputCount;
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

// The wizard of the classes 3 (R52) and 4 (KT52).
inline constexpr TPIDWizardProfile PIDWizardProfile_z52{
    .WindowName = "frmWizPID_z52",
    .Classes = pidwizard_z52::Classes,
    .SupportedText = "KT52; R52;",
    .Heading = "PID WIZARD R52/KT52",
    .RowCodes = pidwizard_z52::RowCodes,
    .InputCount = 6,
    .FewerInputs = pidwizard_z52::FewerInputs,
    .Outputs = pidwizard_z52::Outputs,
};
