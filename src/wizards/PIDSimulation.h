#pragma once

// One tick of the PID wizard's result simulations, as a pure function of an
// explicit state: the points the series hold, the setpoint slider, the rows
// the simulation reads (in display units) and the two lamps of the outputs
// simulation. The window appends the values to its chart series every 20 ms
// and shows the lamps; this code knows nothing about charts or timers.
//
// Limits simulations (step 3): the PID setpoint, the upper and lower output
// limits, the deviation limits around the setpoint and a virtual output
// swinging on a sine, cut by the output limits.
// Outputs simulation (step 4): the setpoint, the switch-on and switch-off
// levels, the warning band around the setpoint and a virtual PID output,
// with the second-stage lamp switching with hysteresis between the two
// levels and the deviation-warning lamp lit outside the warning band.

#include <QtGlobal>

#include <array>

enum class EPIDSimKind : quint8 {
    Limits,       // output limits A061, A062 and deviation A078, in percent
    LimitsOfA004, // the same with A061 and A062 in Hz, taken as percent of A004
    Limits63,     // output limits only, four series
    Outputs,      // switching levels C052, C053 and warning level C044
};

struct TPIDSimState {
    EPIDSimKind Kind = EPIDSimKind::Limits;
    int Points = 0;   // points each series holds before the tick
    int Setpoint = 0; // the slider's position
    // The rows, in display units.
    float A004 = 0, A061 = 0, A062 = 0, A078 = 0;
    float C044 = 0, C052 = 0, C053 = 0;
    // The lamps of the outputs simulation, as they are.
    bool SecondStage = false;
    bool DeviationWarning = false;
};

struct TPIDSimStep {
    bool Empty = false;   // all series are emptied before the values are appended
    int SeriesCount = 0;  // values used, in series order
    std::array<float, 6> Values{};
    // The lamps after the tick (the outputs simulation; else as they were).
    bool SecondStage = false;
    bool DeviationWarning = false;
};

class TPIDSimulation {
public:
    // A series never holds more points; the tick that finds it full empties
    // all series, so the trace starts again at the left.
    static constexpr int MaxPoints = 1000;

    static TPIDSimStep Tick(const TPIDSimState& state);

    // The setpoint slider's range on entering a limits simulation: 0 to 100,
    // for the R63P/KT63 family trunc(A062) to trunc(A061); a maximum of 0 or
    // below becomes 100.
    static std::array<int, 2> SliderRange(const TPIDSimState& state);
};
