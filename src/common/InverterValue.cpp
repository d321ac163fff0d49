/*
 * Implements the parameter cell, whose rarely used text and float sit in a shared block, and the
 * arithmetic of decimal scales. The setters go through EditExtra, which gives the cell a block of
 * its own before a write, while the readers treat a missing block as empty text and zero float.
 * The comparison functions first bring the limit to the value's scale. Two formatters for IP
 * addresses complete it.
 */
#include "common/InverterValue.h"

#include <QStringList>

const QString& RInverterValue::Text() const {
    // Text returns a reference, so a cell without a block needs an empty string that outlives the
    // call.
    static const QString none;
    return m_extra ? m_extra->Text : none;
}

RInverterValue::TExtra& RInverterValue::EditExtra() {
    if (!m_extra)
        m_extra = new TExtra;
    else
        m_extra.detach();
    return *m_extra;
}

void RInverterValue::SetText(const QString& text) {
    if (!text.isEmpty())
        EditExtra().Text = text;
    else if (m_extra && !m_extra->HasFloat && m_extra->FloatValue == 0.0)
        m_extra.reset(); // nothing left in the block
    else if (m_extra)
        EditExtra().Text.clear();
}

void RInverterValue::SetFloatValue(double value) {
    // Setting 0.0 on a cell without a block allocates nothing, because FloatValue already answers
    // 0.0 there.
    if (m_extra || value != 0.0)
        EditExtra().FloatValue = value;
}

void RInverterValue::SetHasFloat(bool has) {
    if (m_extra || has)
        EditExtra().HasFloat = has;
}

bool RInverterValue::SameAs(const RInverterValue& other) const {
    // The last three go through the readers, so a cell without a block equals one whose block
    // holds only default values.
    return Value == other.Value && Valid == other.Valid && Changed == other.Changed &&
           Evaluated == other.Evaluated && ScriptResult == other.ScriptResult &&
           HasFloat() == other.HasFloat() && FloatValue() == other.FloatValue() &&
           Text() == other.Text();
}

qint32 DecimalsToMagnification(int decimalPlaces) {
    qint32 m = 1;
    if (decimalPlaces >= 1 && decimalPlaces <= 6)
        for (int i = 0; i < decimalPlaces; ++i)
            m *= 10;
    return m;
}

// With 3 and 1 decimal places the figures are 1000, 10 and 100; with 1 and 3 they are 10, 1000 and
// 1, as the divisor never drops below 1.
RMagnification CalcMagnification(int decimalPlaces, int displayedDecimalPlaces) {
    RMagnification r;
    r.Magnification = DecimalsToMagnification(decimalPlaces);
    if (displayedDecimalPlaces >= 0 && displayedDecimalPlaces <= 5) {
        qint32 m = 1;
        for (int i = 0; i < displayedDecimalPlaces; ++i)
            m *= 10;
        r.DisplayMagnification = m;
    } else {
        r.DisplayMagnification = r.Magnification;
    }
    r.DisplayDivisor = r.DisplayMagnification < r.Magnification
                           ? r.Magnification / r.DisplayMagnification
                           : 1;
    return r;
}

namespace {

// The limit's integer at v's scale. Wide arithmetic: a limit brought up to a
// finer scale may leave the 32-bit range.
qint64 limitAtScale(const RInverterValue& limit, qint32 magnV, qint32 magnLimit) {
    // Scales of zero or less leave the limit unscaled, which also keeps the divisions below from
    // dividing by zero.
    if (magnV == magnLimit || magnV <= 0 || magnLimit <= 0)
        return limit.Value;
    if (magnLimit < magnV)
        return qint64(limit.Value) * (magnV / magnLimit);
    // The division truncates toward zero: 1239 at scale 100 becomes 123 at scale 10, so a value of
    // 123 is neither above nor below that limit.
    return limit.Value / (magnLimit / magnV);
}

} // namespace

bool InvValueAbove(const RInverterValue& v, const RInverterValue& limit, qint32 magnV,
                   qint32 magnLimit) {
    return v.Valid && limit.Valid && qint64(v.Value) > limitAtScale(limit, magnV, magnLimit);
}

bool InvValueBelow(const RInverterValue& v, const RInverterValue& limit, qint32 magnV,
                   qint32 magnLimit) {
    return v.Valid && limit.Valid && qint64(v.Value) < limitAtScale(limit, magnV, magnLimit);
}

QString FormatIpv4Addr(int a, int b, int c, int d) {
    return QStringLiteral("%1.%2.%3.%4").arg(a).arg(b).arg(c).arg(d);
}

QString FormatIpv6Addr(const std::array<quint16, 8>& words) {
    QStringList parts;
    // Each group is padded to four digits and zero groups are not shortened: 0xdb8 gives "0DB8".
    for (quint16 w : words)
        parts << QStringLiteral("%1").arg(w, 4, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(':'));
}
