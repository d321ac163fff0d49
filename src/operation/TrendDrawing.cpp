/*
 * Turns a buffer of samples into line segments for one band of trend and paints them, along with
 * the texts of the scale. BandTrendRange settles the range, CollectTrendBand walks the samples and
 * sorts their segments by colour into a TTrendSegments, and PaintTrendSegments draws those. The
 * collector changes the buffer as it goes, while the painter needs only what was collected. Time
 * runs in redraws, one pixel for each.
 */
#include "operation/TrendDrawing.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

// The integer division rounds up: 1000 gives 1079 / 80 = 13 steps, so 1040 ms. Zero or less still
// gives one step.
int EffectiveTrendPeriodMs(int periodMs) {
    const int steps = std::max(1, (periodMs + TrendSleepStepMs - 1) / TrendSleepStepMs);
    return steps * TrendSleepStepMs;
}

int TrendY(int bandTop, int h, qint32 low, qint32 high, qint32 v) {
    const int c = h - 4;
    float d = float(qint64(high) - qint64(low));
    if (d <= 0)
        d = 65535.0f;
    // The scale first, as a single-precision float, then the offset.
    const float scale = float(c) / d;
    // With h 104 and a range of 0..1000, v 250 scales to 25 and lands at 100 - 25 + 2 = 77 below
    // bandTop; low lands at 102 and high at 2.
    const qint64 scaled = qint64(std::trunc(scale * float(qint64(v) - qint64(low))));
    // Values far outside the range are held one pixel beyond its ends. The inner max keeps the
    // upper bound from falling below 1 in a very low band, which std::clamp does not allow.
    const qint64 y = std::clamp<qint64>(qint64(c) - scaled + 2, 1, std::max(1, c + 3));
    return bandTop + int(y);
}

bool TrendValueNormal(const RTrendRange& range, qint32 v) {
    return (range.Low <= v && v <= range.High) || (range.AddOnValid && range.AddOn == v);
}

RTrendRange TrendRangeOf(const TInvParam& param) { return param.TrendRange(); }

RTrendRange BandTrendRange(const TParamGraphData& b) {
    RTrendRange r = b.Range;
    if (r.Limits || !b.Seen)
        return r;
    r.Low = b.SeenLow;
    r.High = b.SeenHigh;
    if (r.Low == r.High) {
        // One value so far: it stands in the middle of the band.
        r.Low = r.Low > std::numeric_limits<qint32>::min() ? r.Low - 1 : r.Low;
        // At either end of qint32 only the other bound moves, which avoids an overflow and still
        // leaves Low below High.
        r.High = r.High < std::numeric_limits<qint32>::max() ? r.High + 1 : r.High;
    }
    return r;
}

QString TrendScaleText(qint32 value, int decimalPlaces) {
    const int places = std::clamp(decimalPlaces, 0, 9);
    if (places == 0)
        return QString::number(value);
    qint64 magnifier = 1;
    for (int i = 0; i < places; ++i)
        magnifier *= 10;
    const qint64 v = value;
    const qint64 whole = (v < 0 ? -v : v) / magnifier;
    const qint64 fraction = (v < 0 ? -v : v) % magnifier;
    // The sign is written apart because the whole part can be 0: -5 with 2 places gives "-0.05".
    return (v < 0 ? QStringLiteral("-") : QString()) + QString::number(whole) + QLatin1Char('.') +
           QStringLiteral("%1").arg(fraction, places, 10, QLatin1Char('0'));
}

void PaintTrendScale(QPainter& painter, const RTrendRange& range, int bandTop, int h,
                     const QColor& colour) {
    // Rows are a grid row high: the two texts share the band, each in a
    // font of half its height (none below 6 pixels).
    const int pixels = std::min(11, (h - 2) / 2);
    if (range.Locked || pixels < 6)
        return;
    QFont font = painter.font();
    font.setPixelSize(pixels);
    painter.setFont(font);
    const QFontMetrics metrics = painter.fontMetrics();
    painter.setPen(colour);
    painter.drawText(QPoint(3, bandTop + 1 + metrics.ascent()), TrendScaleText(range.High, range.DecimalPlaces));
    painter.drawText(QPoint(3, bandTop + h - 2 - metrics.descent()),
                     TrendScaleText(range.Low, range.DecimalPlaces));
}

RTrendColours WindowTrendColours() {
    return {Qt::gray, QColor(0, 255, 0), Qt::black, Qt::white};
}

RTrendColours LineTrendColours(bool selected) {
    if (selected)
        return {Qt::gray, Qt::white, QColor(), QColor(192, 192, 192)};
    return {Qt::gray, Qt::black, QColor(), Qt::blue};
}

void CollectTrendBand(TParamGraphData& b, const RTrendRange& range, int width, int bandTop, int h,
                      TTrendSegments& out) {
    // Counted even when there is nothing to draw, since this count places the newest sample.
    ++b.Marker;
    if (b.Count < 2)
        return;
    // Offsets count from the right edge: the newest sample stands where the
    // redraws since it put it, each older one its successor's spacing further.
    qint64 newerOffset = qint64(b.Marker) - 1;
    for (int n = b.Count - 1; n >= 1; --n) {
        const TParamSample& newer = b.Samples[n];
        const TParamSample& older = b.Samples[n - 1];
        if (newerOffset > width - 2) {
            // Samples n-1 and older have left the pane: keep n..newest.
            const int keep = b.Count - n;
            // Sample n is outside already but stays as the far end of the segment that crosses the
            // edge: with Count 10 and n 7, samples 7, 8 and 9 are kept. A single sample forms no
            // segment, so the buffer is emptied.
            if (keep < 2) {
                b.Count = 0;
            } else {
                std::move(b.Samples.begin() + n, b.Samples.begin() + b.Count, b.Samples.begin());
                b.Count = keep;
            }
            return;
        }
        const qint64 olderOffset = newerOffset + newer.Marker;
        // A locked range draws nothing, but the walk goes on so that old samples are still
        // dropped.
        if (!range.Locked) {
            const int yNewer = TrendY(bandTop, h, range.Low, range.High, newer.Value);
            const int yOlder = TrendY(bandTop, h, range.Low, range.High, older.Value);
            // With width 100, offsets 0 and 5 give x 98 to 94; the next segment starts at 93, so
            // neighbours share no pixel column. The newer value decides the colour.
            const QLine segment(int(width - newerOffset - 2), yNewer, int(width - olderOffset - 1), yOlder);
            (TrendValueNormal(range, newer.Value) ? out.Normal : out.Red).append(segment);
            const int x = int(width - newerOffset - 1);
            out.Markers.append(QLine(x, yNewer - 1, x, yNewer + 2));
        }
        newerOffset = olderOffset;
    }
}

void PaintTrendSegments(QPainter& painter, const TTrendSegments& s, const RTrendColours& colours) {
    if (!s.Normal.isEmpty()) {
        painter.setPen(colours.Trend);
        painter.drawLines(s.Normal);
    }
    if (!s.Red.isEmpty()) {
        painter.setPen(Qt::red);
        painter.drawLines(s.Red);
    }
    if (!s.Markers.isEmpty()) {
        painter.setPen(colours.Marker);
        painter.drawLines(s.Markers);
    }
}
