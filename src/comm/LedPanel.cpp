/*
 * Turns the panel's segment bytes into text and numbers, judges whether the display blinks, and
 * paints the digits. One table serves both directions between pattern and character. Decoding
 * first builds the text and the digit counts, then takes parameter and value from the text alone,
 * while the blink evaluation needs only the two counts. The picture is drawn from the raw bytes,
 * so it also shows patterns the table lacks.
 */
#include "comm/LedPanel.h"

#include <QImage>
#include <QPainter>
#include <QPen>

#include "common/Common.h"

#include <array>

namespace {

struct TSegmentChar {
    quint8 Pattern;
    char Char;
};

// The characters the panel shows.
constexpr std::array<TSegmentChar, 22> SegmentChars{{
    {0x40, '-'}, {0x77, 'A'}, {0x7C, 'B'}, {0x39, 'C'}, {0x5E, 'D'}, {0x71, 'F'},
    {0x76, 'H'}, {0x73, 'P'}, {0x3E, 'U'}, {0x08, '_'}, {0x54, 'n'}, {0x5C, 'o'},
    {0x3F, '0'}, {0x06, '1'}, {0x5B, '2'}, {0x4F, '3'}, {0x66, '4'}, {0x6D, '5'},
    {0x7D, '6'}, {0x27, '7'}, {0x7F, '8'}, {0x6F, '9'},
}};

// The letters that lead a parameter ("A001", "F---").
constexpr QLatin1String ParamLetters("ABCDFHPU");

} // namespace

QString LedSegmentChar(quint8 pattern) {
    for (const TSegmentChar& s : SegmentChars)
        if (LedSegmentsEqual(pattern, s.Pattern))
            return QString(QLatin1Char(s.Char));
    return {};
}

// The match is exact and case-sensitive: 'n' has a pattern, 'N' gives 0.
quint8 LedSegmentPattern(QChar c) {
    for (const TSegmentChar& s : SegmentChars)
        if (c == QLatin1Char(s.Char))
            return s.Pattern;
    return 0;
}

TLedPanelReading DecodeLedPanel(const QByteArray& reply) {
    TLedPanelReading r;
    if (reply.size() < 7)
        return r;
    r.Complete = true;
    r.Hex = QString::fromLatin1(reply.toHex()).toUpper();
    r.LedBit = (quint8(reply[6]) & 0x10) != 0;
    std::array<quint8, 4> digits{};
    for (int i = 0; i < 4; ++i) {
        const quint8 d = quint8(reply[1 + i]);
        digits[size_t(i)] = d;
        // A blank digit adds no character, so the text closes up: the patterns 00 00 06 5B read
        // "12" without leading blanks.
        if (d == 0) {
            ++r.BlankDigits;
            continue;
        }
        ++r.LitDigits;
        // A pattern without a character adds nothing to the text but has already been counted as
        // lit.
        r.Text += LedSegmentChar(d);
        if (d & 0x80)
            r.Text += QLatin1Char('.');
    }
    auto digitsAre = [&digits](quint8 a, quint8 b, quint8 c, quint8 d) {
        return digits == std::array<quint8, 4>{a, b, c, d};
    };
    // These messages are recognised by the whole display, because single digits do not tell them
    // apart: 08 08 08 5C would otherwise read "___o".
    if (digitsAre(0x08, 0x08, 0x08, 0x0C))
        r.Text = QStringLiteral("____AutotuningError____");
    else if (digitsAre(0x08, 0x08, 0x08, 0x5C))
        r.Text = QStringLiteral("____AutotuningOK____");

    // A lit point takes a character of its own, so "A0.01" has five and is not a parameter, while
    // "A001" gives letter A and number 1.
    if (r.Text.size() == 4 && ParamLetters.contains(r.Text[0])) {
        const QString rest = r.Text.mid(1);
        bool digitsOnly = true;
        for (QChar c : rest)
            digitsOnly = digitsOnly && c >= u'0' && c <= u'9';
        if (digitsOnly) {
            r.Letter = r.Text[0];
            r.Number = rest.toInt();
        } else if (rest == QLatin1String("---")) {
            r.Letter = r.Text[0];
            r.Number = TLedPanelReading::DashesNumber;
        }
    }
    if (r.Text == QLatin1String("__no")) {
        r.Value = RInverterValue::Of(255);
    } else {
        bool ok = false;
        const qint32 value = MagnifiedStrToInt(r.Text, 1, ok);
        if (ok)
            r.Value = RInverterValue::Of(value);
    }
    return r;
}

TLedBlinkEvaluation::TResult TLedBlinkEvaluation::Feed(const TLedPanelReading& reading,
                                                       quint32 tick) {
    m_trace.clear();
    const auto counts = [&reading] {
        return QStringLiteral("blank %1, lit %2").arg(reading.BlankDigits).arg(reading.LitDigits);
    };
    // The first reading after Start() only sets the baseline; later ones are compared with it, not
    // with their predecessor.
    if (m_state == StartRequested) {
        m_blank = reading.BlankDigits;
        m_lit = reading.LitDigits;
        m_startTick = tick;
        m_state = Running;
        m_result = StillRunning;
        m_trace = QStringLiteral("EvalBlink started; ") + counts();
        return m_result;
    }
    if (m_state != Running)
        return m_result;
    const quint32 elapsed = ElapsedTicks(tick, m_startTick);
    // Only the counts matter, so a digit going from 1 to 2 is no change. This test precedes the
    // timeout, so a change first seen after 2000 ms still counts as one.
    if (reading.BlankDigits != m_blank || reading.LitDigits != m_lit) {
        const int before = m_lit, now = reading.LitDigits;
        // Has to come before the difference-of-one test, which 1 to 0 would also meet. From 4 lit
        // digits, 3 gives OneDigitBlinks, 0 AllDigitsBlink and 2 OtherChange.
        if ((before == 1 && now == 0) || (before == 0 && now == 1))
            m_result = OneDigitToggles;
        else if (qAbs(now - before) == 1)
            m_result = OneDigitBlinks;
        else if ((before > 1 && now == 0) || (before == 0 && now > 1))
            m_result = AllDigitsBlink;
        else
            m_result = OtherChange;
        m_trace = QStringLiteral("EvalBlink end with result: %1; %2 ms; ").arg(int(m_result)).arg(elapsed) +
                  counts();
        m_state = Idle;
        return m_result;
    }
    if (elapsed >= NoBlinkAfterMs) {
        m_result = NoBlink;
        m_trace = QStringLiteral("EvalBlink end - no blink detected; %1").arg(elapsed);
        m_state = Idle;
    }
    return m_result;
}

// --- The display picture --------------------------------------------------------------

void ClearLedPanelImage(QImage& image) {
    if (image.isNull())
        return;
    QPainter painter(&image);
    image.fill(Qt::black);
    painter.setPen(QPen(Qt::white, 1));
    // With a 1-pixel pen drawRect covers one pixel more than the given width and height, hence the
    // minus 1.
    painter.drawRect(0, 0, image.width() - 1, image.height() - 1);
}

bool DrawLedPanelImage(QImage& image, const QByteArray& frame) {
    if (frame.size() < 7 || image.isNull())
        return false;
    // The clearing painter has ended when this returns; an image takes only one active painter at
    // a time.
    ClearLedPanelImage(image);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::red, 4));
    for (int i = 0; i < 4; ++i) {
        const quint8 bits = quint8(frame.at(1 + i));
        // Left and right column of the digit: for i = 2 they are 70 and 90, with the point at
        // columns 94 to 97.
        const int c = 30 * i + 10;
        const int d = 30 * i + 30;
        struct TSegment {
            quint8 Bit;
            QLine Line;
        };
        const TSegment segments[] = {
            {0x01, QLine(c, 10, d, 10)}, {0x02, QLine(d, 10, d, 30)}, {0x04, QLine(d, 30, d, 50)},
            {0x08, QLine(c, 50, d, 50)}, {0x10, QLine(c, 30, c, 50)}, {0x20, QLine(c, 10, c, 30)},
            {0x40, QLine(c, 30, d, 30)},
        };
        for (const TSegment& s : segments)
            if (bits & s.Bit)
                painter.drawLine(s.Line);
        if (bits & 0x80)
            painter.drawEllipse(QRect(QPoint(30 * i + 34, 50), QPoint(30 * i + 37, 53)));
    }
    return true;
}
