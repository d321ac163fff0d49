#pragma once

// The arithmetic of the getting-started wizard's two graphs, apart from
// the drawing: the x scale of the V/f graph from the maximum frequency,
// and the five points and ranges of the ramp graph (an acceleration to the
// maximum frequency and a deceleration to standstill) from the ramp times
// and transition frequencies. Values are the parameters' shown values
// (seconds, hertz); rounding is to the nearest integer, halves to the even
// neighbour.

#include <QPoint>

#include <array>

// The x axis of the V/f graph for a maximum frequency in whole hertz.
struct TVFScale {
    qint32 XMax = 0;
    qint32 XStep = 0;
};
TVFScale VFScaleOf(qint32 maxFrequencyHz);

// Rounds to the nearest integer, halves to the even neighbour; values
// beyond the 32-bit range end at its limits, NaN gives 0.
qint32 RoundHalfEven(double value);

// The ramp graph: time in tenths of a second, frequency in tenths of a
// hertz.
struct TRampGraph {
    // The ramp times and transition frequencies, shown values.
    struct TInput {
        double F002 = 0; // acceleration time
        double F003 = 0; // deceleration time
        double A092 = 0; // second acceleration time
        double A093 = 0; // second deceleration time
        double A095 = 0; // acceleration transition frequency
        double A096 = 0; // deceleration transition frequency
        double A004 = 0; // maximum frequency
        qint32 A094 = 0; // 0: single ramps; any other value: two ramps
    };

    // P0 to P4.
    std::array<QPoint, 5> Points{};
    qint32 XMax = 0;
    qint32 YMax = 0;
    qint32 XStep = 0;
    qint32 YStep = 0;
    // False when a range would be empty (the ramps round to 0 tenths, or
    // the maximum frequency does): there is no curve to draw, and the
    // points and ranges above are not meant to be shown.
    bool Drawable = false;

    static TRampGraph Of(const TInput& in);
};
