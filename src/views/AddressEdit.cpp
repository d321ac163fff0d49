/*
 * Splits an IP address text into parts, checks them and stores the address in a drive parameter,
 * for IPv4 and IPv6 alike. SplitAddress only cuts the text and judges nothing. Apply does the
 * rest: ReadParts turns the strings into checked numbers, Format joins these into one text, and
 * both the text and the single numbers are then set as user settings. The constant IPv6 flag
 * decides part count, separator, number base and range throughout.
 */
#include "views/AddressEdit.h"

#include "common/ExecFlow.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "common/InverterValue.h"

#include <array>

QStringList TAddressEdit::SplitAddress(const QString& text) const {
    QStringList parts;
    QString rest = text.trimmed();
    for (int i = 0; i < PartCount(); ++i) {
        // The last part takes what is left, separators included: "1.2.3.4.5" gives "1", "2", "3"
        // and "4.5", and ReadParts then refuses "4.5".
        if (i == PartCount() - 1) {
            parts << rest.trimmed();
            break;
        }
        const qsizetype sep = rest.indexOf(Separator());
        if (sep < 0) {
            parts << rest.trimmed();
            rest.clear();
            while (parts.size() < PartCount())
                parts << QString();
            break;
        }
        parts << rest.left(sep).trimmed();
        rest = rest.mid(sep + 1);
    }
    return parts;
}

QList<int> TAddressEdit::ReadParts(const QStringList& parts) const {
    QList<int> values;
    for (int i = 0; i < PartCount(); ++i) {
        // A missing string counts as empty text, which is no number, so a list that is too short
        // raises; strings beyond PartCount() are ignored.
        const QString text = i < parts.size() ? parts[i].trimmed() : QString();
        bool ok = false;
        const qlonglong v = text.toLongLong(&ok, IPv6 ? 16 : 10);
        if (!ok)
            throw EQvError(QStringLiteral("\"%1\" is not a valid integer value").arg(text));
        // A negative number parses well and is caught here, so "-1" gets the range message and not
        // the one for invalid integers.
        if (v < 0 || v > (IPv6 ? 0xFFFF : 255))
            throw EQvError(
                IPv6 ? QStringLiteral("Individual parts of IPv6 address must be within range "
                                      "0..FFFF, value \"%1\" is not allowed")
                           .arg(text)
                     : QStringLiteral("Individual parts of IPv4 address must be within range "
                                      "0..255, value \"%1\" is not allowed")
                           .arg(text));
        values << int(v);
    }
    return values;
}

QString TAddressEdit::Format(const QList<int>& parts) const {
    if (IPv6) {
        // Words without a part stay 0. The narrowing to 16 bits loses nothing for values that went
        // through ReadParts.
        std::array<quint16, 8> words{};
        for (int i = 0; i < 8 && i < parts.size(); ++i)
            words[size_t(i)] = quint16(parts[i]);
        return FormatIpv6Addr(words);
    }
    return FormatIpv4Addr(parts.value(0), parts.value(1), parts.value(2), parts.value(3));
}

void TAddressEdit::Apply(TInvParam* param, const QStringList& parts) const {
    // Has to come before the first SetColumnValue, since a bad part raises here.
    const QList<int> values = ReadParts(parts);
    TExecFlow* flow = NewFlow(eecUserClickOrPressChangesValue);
    param->SetColumnValue(ehiOFFLineEdit, 0, flow, false, Format(values), true);
    // The drive keeps the parts in a run of registers from the parameter's
    // first one on: each takes its part as its user setting, to be written.
    const qint32 base = param->Desc().PartBase;
    if (base < 0 || !param->Inverter)
        return;
    // With base 8 an IPv4 address goes to oL-08, oL-09, oL-10 and oL-11; a name the inverter does
    // not have is skipped.
    for (int i = 0; i < values.size(); ++i)
        if (TInvParam* part = param->Inverter->FindParam(QStringLiteral("oL-%1").arg(base + i, 2, 10, QLatin1Char('0'))))
            part->SetColumnValue(ehiOFFLineEdit, values[i], flow, false, QString(), true);
}
