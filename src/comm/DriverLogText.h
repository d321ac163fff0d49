#pragma once

// Texts of the communication driver's trace, log and status lines, shared by
// its method files.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace drvlog {

// value in upper-case hexadecimal, at least `digits` digits.
inline QString Hex(int value, int digits) {
    return QStringLiteral("%1").arg(uint(value) & 0xFFFFFFFFu, digits, 16, QLatin1Char('0')).toUpper();
}

// The bytes in hexadecimal pairs separated by blanks.
inline QString HexBytes(const QByteArray& bytes) {
    QStringList parts;
    for (char c : bytes)
        parts << Hex(quint8(c), 2);
    return parts.join(QLatin1Char(' '));
}

} // namespace drvlog
