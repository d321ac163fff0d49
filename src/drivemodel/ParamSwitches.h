#pragma once

// The switches of the program that a parameter consults for its texts and
// range checks. The parameter's owner answers them (TParamOwner::Switches);
// the session keeps its copy in step with the settings store, and every
// inverter of the session reads that copy through its context. A parameter
// without an owner, and an owner that keeps none, sees the defaults.
struct TParamSwitches {
    bool ShowUnits = true;          // value texts carry their unit
    bool RangeTolerance150 = false; // b012 on class 26 may reach 1.5 x high
    bool RangeTolerance120 = false; // ... or 1.2 x high
    bool operator==(const TParamSwitches&) const = default;

    // The switches of a program that set none: units shown, no tolerance.
    static const TParamSwitches& Defaults() {
        static const TParamSwitches defaults;
        return defaults;
    }
};
