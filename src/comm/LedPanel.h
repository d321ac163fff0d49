#pragma once

// The LED operator panel of the older serial drives: four 7-segment digits
// and lamps, read with serial command 34h. A reading is decoded into its
// text, the parameter letter and number it shows, and its value; the blink
// evaluation watches successive readings for digits that blink.

#include "common/InverterValue.h"

#include <QByteArray>
#include <QChar>
#include <QString>

class QImage;
#include <QtGlobal>

// One decoded reading (the reply to 34h: byte 0, four digit patterns, the
// unit LEDs, further LEDs).
struct TLedPanelReading {
    // Number of a letter followed by three dashes ("A---").
    static constexpr qint32 DashesNumber = -10441;

    QString Text;               // the digits as characters, "." for a lit point
    QChar Letter;               // A, B, C, D, F, H, P or U leading a parameter; null when none
    qint32 Number = -1;         // the three digits after the letter
    RInverterValue Value;       // the text as a number (magnifier 1), when it is one
    QString Hex;                // the reply bytes in hexadecimal
    bool LedBit = false;        // bit 4 of byte 6
    int BlankDigits = 0;        // digits of pattern 0
    int LitDigits = 0;          // the other digits
    bool Complete = false;      // the reply had the 7 bytes of a reading
};

// The character of a 7-segment pattern (bit 0 top, 1 upper right, 2 lower
// right, 3 bottom, 4 lower left, 5 upper left, 6 middle; bit 7, the decimal
// point, ignored); empty for a blank digit or a pattern no character has.
QString LedSegmentChar(quint8 pattern);
// The 7-segment pattern of a character the panel shows; 0 (blank) for any
// other character.
quint8 LedSegmentPattern(QChar c);

// Decodes a reply of command 34h; fewer than 7 bytes give an empty reading
// (Complete false).
TLedPanelReading DecodeLedPanel(const QByteArray& reply);

// The LED panel's lamps in a reading: byte 5 the units, byte 6 the status.
namespace LedLamp {
constexpr quint8 Percent = 0x01, Ampere = 0x02, Volt = 0x04, Hertz = 0x08; // byte 5
constexpr quint8 VR = 0x01, RunKey = 0x02, PRG = 0x10, Run = 0x40, Alarm = 0x80; // byte 6
} // namespace LedLamp

// The size of the display picture.
inline constexpr int PanelImageWidth = 185;
inline constexpr int PanelImageHeight = 65;

// The picture of the panel's display: black, a white 1-pixel frame, and the
// red pen 4 pixels wide that the digits are drawn with.
void ClearLedPanelImage(QImage& image);
// Draws the four digits of a reading (bytes 1 to 4, left to right) into the
// picture after clearing it: digit i spans columns 30i+10 to 30i+30 and rows
// 10, 30 and 50; bit 7 is the decimal point after the digit. A frame of
// fewer than 7 bytes draws nothing and leaves the picture as it was;
// answers whether it drew.
bool DrawLedPanelImage(QImage& image, const QByteArray& frame);

// Watches readings for a blinking display: started with Start(), fed every
// decoded reading with the tick it arrived at.
class TLedBlinkEvaluation {
public:
    enum TState { Idle = 0, StartRequested = 1, Running = 2 };
    enum TResult {
        NoResult = 0,
        StillRunning = 1,
        NoBlink = 2,         // no change for 2 s
        OneDigitToggles = 3, // one lit digit appears and disappears
        OneDigitBlinks = 4,  // one digit more or fewer lit, with others lit
        AllDigitsBlink = 5,  // several lit digits appear and disappear
        OtherChange = 6,
    };
    static constexpr quint32 NoBlinkAfterMs = 2000;

    void Start() {
        m_state = StartRequested;
        m_result = StillRunning;
    }
    // The reading at the tick; answers the result (StillRunning while it runs).
    TResult Feed(const TLedPanelReading& reading, quint32 tick);
    TState State() const { return m_state; }
    TResult Result() const { return m_result; }
    // The developer trace of the last step; empty when it wrote none.
    const QString& Trace() const { return m_trace; }

private:
    TState m_state = Idle;
    TResult m_result = NoResult;
    int m_blank = 0;
    int m_lit = 0;
    quint32 m_startTick = 0;
    QString m_trace;
};
