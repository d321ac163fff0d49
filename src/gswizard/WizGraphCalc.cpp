#include "gswizard/WizGraphCalc.h"

#include <cmath>
#include <limits>

namespace {

struct TVFScaleRow {
    qint32 UpTo; // maximum frequency up to this (whole hertz)
    TVFScale Scale;
};

// The last row takes every frequency above 300 Hz.
constexpr std::array<TVFScaleRow, 4> VFScales{{
    {100, {110, 20}},
    {200, {210, 25}},
    {300, {310, 50}},
    {std::numeric_limits<qint32>::max(), {410, 50}},
}};

} // namespace

TVFScale VFScaleOf(qint32 maxFrequencyHz) {
    for (const TVFScaleRow& row : VFScales)
        if (maxFrequencyHz <= row.UpTo)
            return row.Scale;
    return VFScales.back().Scale;
}

qint32 RoundHalfEven(double value) {
    if (std::isnan(value))
        return 0;
    // nearbyint rounds in the current mode, which the program never
    // changes from to-nearest (halves to even).
    const double r = std::nearbyint(value);
    if (r >= double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    if (r <= double(std::numeric_limits<qint32>::min()))
        return std::numeric_limits<qint32>::min();
    return qint32(r);
}

TRampGraph TRampGraph::Of(const TInput& in) {
    TRampGraph g;
    const qint32 top = RoundHalfEven(in.A004 * 10);
    if (in.A094 != 0) {
        // Each ramp time is the time of a full change between 0 and the
        // maximum frequency: a part of the ramp takes its share of it. The
        // shares divide by the maximum frequency, so without one there is
        // no curve.
        if (top <= 0)
            return g;
        const double f = in.A004;
        g.Points[1] = QPoint(RoundHalfEven(in.A095 * (in.F002 / f) * 10), RoundHalfEven(in.A095 * 10));
        g.Points[2] = QPoint(g.Points[1].x() + RoundHalfEven((f - in.A095) * (in.A092 / f) * 10), top);
        g.Points[3] =
            QPoint(g.Points[2].x() + RoundHalfEven((f - in.A096) * (in.A093 / f) * 10), RoundHalfEven(in.A096 * 10));
        g.Points[4] = QPoint(g.Points[3].x() + RoundHalfEven(in.A096 * (in.F003 / f) * 10), 0);
    } else {
        g.Points[2] = QPoint(RoundHalfEven(in.F002 * 10), top);
        g.Points[1] = g.Points[2];
        g.Points[4] = QPoint(RoundHalfEven((in.F002 + in.F003) * 10), 0);
        g.Points[3] = g.Points[4];
    }
    g.XMax = g.Points[4].x();
    g.YMax = g.Points[2].y();
    g.YStep = (g.Points[2].y() / 50) * 10;
    g.XStep = (g.Points[4].x() / 100) * 10;
    g.Drawable = g.XMax > 0 && g.YMax > 0;
    return g;
}
