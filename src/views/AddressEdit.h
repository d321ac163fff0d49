#pragma once

// The IP address editor of an address parameter, as far as it is not a
// window: the address text split into its parts, the parts read back with
// their range checks, and the address set as the parameter's user setting.

#include <QList>
#include <QString>
#include <QStringList>

class TInvParam;

class TAddressEdit {
public:
    // IPv4: 4 decimal parts 0..255 joined by "."; IPv6: 8 hexadecimal parts
    // 0..FFFF joined by ":".
    explicit TAddressEdit(bool ipv6) : IPv6(ipv6) {}

    int PartCount() const { return IPv6 ? 8 : 4; }
    QChar Separator() const { return IPv6 ? QLatin1Char(':') : QLatin1Char('.'); }

    // The trimmed text split at the separators: the text after the last
    // expected separator goes whole into the last part; missing parts are
    // empty.
    QStringList SplitAddress(const QString& text) const;
    // The parts as numbers; raises EQvError with the message the user sees
    // when a part is no number or out of range.
    QList<int> ReadParts(const QStringList& parts) const;
    // The address text of the parts.
    QString Format(const QList<int>& parts) const;
    // Reads the parts and sets the address as the parameter's user setting
    // (no change scripts); raises like ReadParts and then changes nothing.
    void Apply(TInvParam* param, const QStringList& parts) const;

    const bool IPv6;
};
