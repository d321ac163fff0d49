#pragma once

// How the monitor draws one band of trend: the vertical mapping of a value,
// the colour rule, the redraw period of the drawing thread and the walk over
// a sample buffer that draws its segments and drops the samples that have
// left the pane. Pure functions over a sample buffer and a painter, so that
// the drawing thread and the tests share them.

#include <QColor>
#include <QLine>
#include <QRect>
#include <QString>
#include <QVector>

#include <array>

#include "drivemodel/InvParam.h"

class QPainter;
class TInvParam;
struct TParamGraphData;


// The redraw periods of the rate control's positions 0..5 in milliseconds.
inline constexpr std::array<int, 6> TrendRatePeriodsMs = {50, 250, 1000, 10000, 60000, 600000};
// The thread sleeps in steps of this length.
inline constexpr int TrendSleepStepMs = 80;
// Height of the off-screen band image of a monitor line view.
inline constexpr int TrendLineImageHeight = 400;

// The redraw period the thread keeps: the period rounded up to a multiple of
// the sleep step (50 gives 80, 250 gives 320); at least one step.
int EffectiveTrendPeriodMs(int periodMs);

// The y of value v in a band of height h starting at `bandTop`, scaled over
// low..high (an empty or inverted range is scaled over 0..65535 by the
// caller: see TrendRangeOf).
int TrendY(int bandTop, int h, qint32 low, qint32 high, qint32 v);

// Whether v is drawn in the trend colour (inside the range, or the range's
// add-on value); otherwise it is drawn red.
bool TrendValueNormal(const RTrendRange& range, qint32 v);

// The range a parameter's trend is scaled over, read on the main thread:
// its limits (the second pair where its class uses them), 0..65535 when
// they are not valid or low is not below high; its add-on value and
// whether its drive's parameters are locked by password.
RTrendRange TrendRangeOf(const TInvParam& param);

// The range a buffer's band is drawn over: the parameter's limits, or
// without usable limits the lowest to the highest value sampled so far (a
// single value in the middle of the band), so that a step of a value
// without a range uses the whole band.
RTrendRange BandTrendRange(const TParamGraphData& buffer);

// The text of a value at the end of a band's scale, with its decimals.
QString TrendScaleText(qint32 value, int decimalPlaces);

// The texts of the band's scale ends at its left, the high one at its top
// and the low one at its bottom, each in a font half the band high (none
// for a band too low to read them).
void PaintTrendScale(QPainter& painter, const RTrendRange& range, int bandTop, int h,
                     const QColor& colour);

struct RTrendColours {
    QColor Grid;
    QColor Trend;
    QColor Background;
    QColor Marker;
};

// The colours of the window's pane and of an unselected line-view band, and
// of a selected line-view band.
RTrendColours WindowTrendColours();
RTrendColours LineTrendColours(bool selected);

// The segments of one band, collected so that each colour is drawn with one
// call.
struct TTrendSegments {
    QVector<QLine> Normal;
    QVector<QLine> Red;
    QVector<QLine> Markers;
    void clear() {
        Normal.clear();
        Red.clear();
        Markers.clear();
    }
};

// Walks the buffer from its newest sample back, collecting the segments of
// a pane `width` wide in the band (top, height h), and drops the samples
// that have left the pane (see the buffer's fields). Counts the redraw.
// Call under the sample lock.
void CollectTrendBand(TParamGraphData& buffer, const RTrendRange& range, int width, int bandTop,
                      int h, TTrendSegments& out);

// Draws collected segments with the colours.
void PaintTrendSegments(QPainter& painter, const TTrendSegments& segments,
                        const RTrendColours& colours);
