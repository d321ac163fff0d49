#pragma once

// The value cell that holds every number of a drive parameter, the scale rules
// of magnified values and the comparisons of values kept at different scales.

#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>
#include <QtGlobal>

#include <array>

// One value of a parameter (default, limit, user setting, actual setting, raw
// drive value). A cell starts cleared: no value, all flags off, text empty.
//
// A parameter has many cells and an inverter thousands of parameters, while
// few cells ever hold a text or a float: those two live in a small block of
// their own, shared between copies, so that a cell takes 16 bytes.
struct RInverterValue {
    // The value in the parameter's magnified units (12.34 with two decimal
    // places is 1234).
    qint32 Value = 0;
    // A value is present; a cell without it is shown as empty or "?".
    bool Valid = false;
    // In a user setting: changed by the user; in the value to write: a write is
    // pending. Set together with Valid when a cell is parsed from text.
    bool Changed = false;
    // In an actual-setting slot: the read script already ran for the value last
    // read. In the saved previous default: a previous default was saved.
    bool Evaluated = false;
    // In the user-setting cell: result code of the last ChangeUS / WriteUS run.
    quint8 ScriptResult = 0;

    // The value of text parameters.
    const QString& Text() const;
    void SetText(const QString& text);
    // An unscaled float a script assigned (used by the default cell only).
    double FloatValue() const { return m_extra ? m_extra->FloatValue : 0.0; }
    bool HasFloat() const { return m_extra && m_extra->HasFloat; }
    void SetFloatValue(double value);
    void SetHasFloat(bool has);

    void Clear() { *this = RInverterValue(); }
    static RInverterValue Of(qint32 value) {
        RInverterValue v;
        v.Valid = true;
        v.Value = value;
        return v;
    }
    // Every field equal.
    bool SameAs(const RInverterValue& other) const;

private:
    struct TExtra : QSharedData {
        QString Text;
        double FloatValue = 0.0;
        bool HasFloat = false;
    };
    TExtra& EditExtra();

    QExplicitlySharedDataPointer<TExtra> m_extra;
};

// 10^d for 1 <= d <= 6, else 1.
qint32 DecimalsToMagnification(int decimalPlaces);

// The three scale figures of a parameter: its magnification, the
// magnification of what is shown and the divisor between the two.
struct RMagnification {
    qint32 Magnification = 1;
    qint32 DisplayMagnification = 1;
    qint32 DisplayDivisor = 1;
};
// displayedDecimalPlaces -1 means "as decimalPlaces"; values outside 0..5 are
// ignored the same way.
RMagnification CalcMagnification(int decimalPlaces, int displayedDecimalPlaces);

// Whether v lies above / below the limit once the limit is brought to v's
// scale; false unless both cells hold values.
bool InvValueAbove(const RInverterValue& v, const RInverterValue& limit, qint32 magnV,
                   qint32 magnLimit);
bool InvValueBelow(const RInverterValue& v, const RInverterValue& limit, qint32 magnV,
                   qint32 magnLimit);

// "a.b.c.d" in decimal.
QString FormatIpv4Addr(int a, int b, int c, int d);
// Eight groups of four upper-case hexadecimal digits joined by ":".
QString FormatIpv6Addr(const std::array<quint16, 8>& words);
