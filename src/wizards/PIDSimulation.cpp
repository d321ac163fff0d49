#include "wizards/PIDSimulation.h"

#include <cmath>

namespace {

// Lowered to the upper limit when above it, then raised to the lower limit
// when below it: with the lower limit above the upper one the result is the
// lower limit.
float Limit(float value, float upper, float lower) {
    if (value > upper)
        value = upper;
    if (value < lower)
        value = lower;
    return value;
}

float Swing(int n, float period) {
    return float(std::sin(double(n) / double(period)));
}

} // namespace

TPIDSimStep TPIDSimulation::Tick(const TPIDSimState& s) {
    TPIDSimStep step;
    step.Empty = s.Points >= MaxPoints;
    step.SecondStage = s.SecondStage;
    step.DeviationWarning = s.DeviationWarning;
    const int n = s.Points; // as read before emptying
    const float sp = float(s.Setpoint);
    auto& v = step.Values;

    if (s.Kind == EPIDSimKind::Outputs) {
        const float s1 = s.C052, s0 = s.C053, w = s.C044;
        const bool noWarning = w == 0 || w >= 100;
        const float out = 50 + 50 * Swing(n, 70);
        v = {sp, s1, s0, noWarning ? 100 : sp + w, noWarning ? 0 : sp - w, out};
        step.SeriesCount = 6;
        step.DeviationWarning = out > sp + w || out < sp - w;
        if (out < s0)
            step.SecondStage = false;
        else if (out > s1)
            step.SecondStage = true;
        return step;
    }

    float upper = s.A061, lower = s.A062;
    if (s.Kind == EPIDSimKind::LimitsOfA004) {
        // Frequencies in percent of the maximum frequency; without a usable
        // maximum the limits are the whole scale.
        if (s.A004 > 0) {
            upper = s.A061 * 100 / s.A004;
            lower = s.A062 * 100 / s.A004;
        } else {
            upper = 100;
            lower = 0;
        }
    }
    if (upper <= 0)
        upper = 100;

    if (s.Kind == EPIDSimKind::Limits63) {
        v = {sp, upper, lower, Limit(50 + 50 * Swing(n, 50), upper, lower), 0, 0};
        step.SeriesCount = 4;
        return step;
    }

    float d = s.A078;
    if (d <= 0)
        d = 100;
    const bool noDeviation = d >= 100;
    const float out = noDeviation ? 50 + 50 * Swing(n, 50) : sp + d * Swing(n, 50);
    v = {Limit(sp, upper, lower),
         upper,
         lower,
         noDeviation ? 100 : sp + d,
         noDeviation ? 0 : sp - d,
         Limit(out, upper, lower)};
    step.SeriesCount = 6;
    return step;
}

std::array<int, 2> TPIDSimulation::SliderRange(const TPIDSimState& s) {
    int low = 0, high = 100;
    if (s.Kind == EPIDSimKind::Limits63) {
        low = int(std::trunc(s.A062));
        high = int(std::trunc(s.A061));
    }
    if (high <= 0)
        high = 100;
    return {low, high};
}
