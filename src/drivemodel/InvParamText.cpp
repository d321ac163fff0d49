// The texts of a parameter: its values as the views, reports and status
// lines show them (scaled, as menu entries, hexadecimal, masked for secrets),
// column by column.

#include "drivemodel/InvParam.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "drivemodel/ParamOwner.h"

namespace {

// Column kinds the texts are built for.
constexpr int ColDefault = ehiDefault;
constexpr int ColUser = ehiOFFLineEdit;
constexpr int ColActual = ehiActualValue;

bool identIs(const QString& ident, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (ident.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Goes through quint32, so a negative value prints as its two's complement: -1 gives FFFFFFFF. The
// width is only a minimum, as rightJustified pads but does not cut: 10 with width 4 gives 000A,
// while -1 with width 2 keeps all eight digits.
QString hexDigits(qint32 value, int width) {
    return QString::number(quint32(value), 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

} // namespace

const QString& SecretMaskText() {
    static const QString mask = QStringLiteral(" *** ");
    return mask;
}

// --- Texts -------------------------------------------------------------------

QString TInvParam::FormatScaledValue(qint32 value, bool plain, int column) const {
    QString text = MagnifiedIntToStr(value / DisplayDivisor, DisplayMagnification);
    // The unit follows the column: UnitAS for the actual value, UnitDefault for the default,
    // UnitText for every other column. A plain text carries no unit, whatever ShowUnits says.
    if (!plain && switches().ShowUnits) {
        if (column == ColActual)
            text += UnitAS;
        else if (column == ColDefault)
            text += UnitDefault;
        else
            text += UnitText;
    }
    return text;
}

namespace {

// The display kind is an argument rather than read from p, so that GetShortASText can ask for the
// entry text alone of a parameter whose own kind is edkMenu.
QString menuValueText(const TInvParam& p, int kind, qint32 value, bool plain, int column,
                      const AR_ValStringArray& menu) {
    const int i = ValStringIndexOf(menu, value);
    if (i >= 0) {
        const RValString& e = menu[i];
        if (kind == edkMenuOnly || kind == edkHexdecToOPCode || e.ValueHidden || e.TextOnly)
            return e.Text;
        // Value 10 with the entry text Run becomes "0Ah-Run".
        if (kind == edkMenuHexdec)
            return hexDigits(value, 2) + QStringLiteral("h-") + e.Text;
        // Formatted as plain so that no unit lands between the number and the entry text, as in
        // "5-Run".
        return p.FormatScaledValue(value, true, column) + QLatin1Char('-') + e.Text;
    }
    if (kind == edkHexdecToOPCode) {
        // Must come before the split below, which would otherwise turn 65535 into group 15 with
        // the digits FFF.
        if (value == 65535)
            return QStringLiteral("__no");
        // The value splits into a group (value / 4096) and a three-digit hexadecimal number: 8197
        // is 2 * 4096 + 5, so it shows the letter of group 2 followed by "005 (*)".
        return QChar::fromLatin1(ParamGroupLetter(value / 4096)) + hexDigits(value & 0xFFF, 3)
               + QStringLiteral(" (*)");
    }
    // For this kind a value without an entry is an ordinary number and keeps its unit; the kinds
    // that get past here show it in parentheses after the unknown-value text.
    if (kind == edkValueWithMenu)
        return p.FormatScaledValue(value, plain, column);
    return GetMLText(MLValueUnknown) + QStringLiteral(" (") + p.FormatScaledValue(value, true, column)
           + QLatin1Char(')');
}

} // namespace

QString TInvParam::FormatMenuValue(qint32 value, bool plain, int column,
                                   const AR_ValStringArray& menu) const {
    return menuValueText(*this, Desc().DisplayKind, value, plain, column, menu);
}

QString TInvParam::FormatRangeBound(const RInverterValue& bound) const {
    if (!bound.Valid)
        return QStringLiteral("?");
    // Two digits per byte of the parameter: a bound of 255 with Size 2 gives "00FFh".
    if (Desc().DisplayKind == edkMenuHexdec || Desc().DisplayKind == edkHexdecimal)
        return hexDigits(bound.Value, 2 * Desc().Size) + QLatin1Char('h');
    if (Desc().DisplayKind == edkMenuOnly)
        return ValStringText(*MenuItems, bound.Value);
    // Plain, because GetColumnText appends the unit once, after both bounds.
    return FormatScaledValue(bound.Value, true, ColUser);
}

// A null menu means the parameter's own MenuItems. Nothing is masked here: a caller has to deal
// with secrets before it calls.
QString TInvParam::ValueToText(bool plain, const RInverterValue& cell, int column,
                               const AR_ValStringArray* menu) const {
    const AR_ValStringArray& items = menu ? *menu : *MenuItems;
    const int kind = Desc().DisplayKind;
    // Kinds 11 and 12 are the network-address pseudo parameters.
    if (kind == edkString || kind == 11 || kind == 12)
        return cell.Text();
    // The kinds handled above return first, so for them an invalid cell is still left to
    // cell.Text(); for all others it gives an empty text.
    if (!cell.Valid)
        return {};
    const qint32 value = cell.Value;
    switch (kind) {
    case edkHardCodedCustom:
        if (Inverter && Inverter->IsVersionDisplayParam(this)) {
            QString hex = QString::number(quint32(value), 16).toUpper();
            if (hex.size() < 3)
                return QStringLiteral("0.") + hex;
            // At least three digits are left here, so there is always one before the point: 0x123
            // gives "1.23".
            hex.insert(hex.size() - 2, QLatin1Char('.'));
            return hex;
        }
        return FormatScaledValue(value, plain, column);
    case edkBinary: {
        if (plain)
            return QString::number(value);
        // The high limit gives the number of digits; a limit of 0 or below
        // (or none) means eight digits.
        qint32 high = Desc().IdfRangeHigh.Value;
        if (high <= 0)
            high = 255;
        // Finds the highest set bit of the limit. A limit of 10 gives topBit 3, hence four digits,
        // and value 5 shows as "0101b". Stopping at 31 keeps the shift below the width of quint32.
        int topBit = 0;
        while (topBit < 31 && (quint32(high) >> (topBit + 1)) != 0)
            ++topBit;
        QString bits;
        for (int i = topBit; i >= 0; --i)
            bits += (quint32(value) >> i) & 1u ? QLatin1Char('1') : QLatin1Char('0');
        return bits + QLatin1Char('b');
    }
    case edkBinarySet: {
        if (plain)
            return QString::number(value);
        QStringList texts;
        // The cap of 32 keeps the shift of 1u defined for any Size.
        const int bitCount = qMin(8 * Desc().Size, 32);
        for (int i = 0; i < bitCount; ++i) {
            const quint32 bit = 1u << i;
            if (!(quint32(value) & bit))
                continue;
            // An entry matches only if its value is exactly this one bit; a set bit without an
            // entry adds nothing. With entries 1 = A and 4 = C, value 5 gives "{A|C}" and value 0
            // gives "{}".
            for (const RValString& e : items)
                if (quint32(e.Value) == bit)
                    texts << e.Text;
        }
        return QLatin1Char('{') + texts.join(QLatin1Char('|')) + QLatin1Char('}');
    }
    case edkMenuOnly:
    case edkMenu:
    case edkMenuHexdec:
    case edkValueWithMenu:
    case edkHexdecToOPCode:
        return FormatMenuValue(value, plain, column, items);
    case edkHexdecimal: {
        const QString hex = hexDigits(value, 2 * Desc().Size);
        return plain ? hex : hex + QStringLiteral("hex");
    }
    default:
        return FormatScaledValue(value, plain, column);
    }
}

QString TInvParam::GetColumnText(int column) const {
    const bool passwordNeeded = Inverter && Inverter->PasswordNeeded();
    // Masks a secret only if the cell holds a valid value; an invalid cell goes on to ValueToText.
    auto valueText = [this](const RInverterValue& cell, int col) {
        if (IsSecret() && cell.Valid)
            return SecretMaskText();
        return ValueToText(false, cell, col);
    };
    switch (column) {
    case ehiIdentifier:
        return Desc().Ident;
    case ehiDescription:
        return Desc().Description;
    case ehiRange:
    case ehiRange2: {
        // The second range column takes the AS limits only for an inverter whose class has
        // CheckScripts set; otherwise it shows the same limits as the first.
        const bool asUnits = column == ehiRange2 && Inverter
                             && InvClassRowOf(Inverter->InvClass()).CheckScripts;
        const RInverterValue& low = asUnits ? RangeLowAS : RangeLow;
        const RInverterValue& high = asUnits ? RangeHighAS : RangeHigh;
        // Empty only if both limits are missing. With one missing, FormatRangeBound puts a
        // question mark in its place, as in "?...50".
        if (!low.Valid && !high.Valid)
            return {};
        if (Desc().DisplayKind == edkMenuOnly)
            return QStringLiteral("...");
        QString text = FormatRangeBound(low) + QStringLiteral("...") + FormatRangeBound(high);
        if (switches().ShowUnits)
            text += UnitText;
        return text;
    }
    case ehiDefault:
        return valueText(DefaultValue, ehiDefault);
    case ehiOFFLineEdit:
    case ehiOFFLineEdit2:
        // Tested before the password, so a read-only parameter stays blank here even while a
        // password is needed.
        if (CurAccessType == eatReadonly)
            return {};
        // Replaces the whole cell, for parameters that are not secret and for invalid values too,
        // unlike the mask in valueText.
        if (passwordNeeded)
            return SecretMaskText();
        return valueText(UserSetting, column);
    case ehiActualValue:
        if (passwordNeeded)
            return SecretMaskText();
        return valueText(ActualSetting[0], column);
    case ehiIOAREA:
        return Desc().IoArea ? QStringLiteral("True") : QStringLiteral("False");
    case ehiRTE:
        return Desc().Rte ? QStringLiteral("True") : QStringLiteral("False");
    case ehiActionProcess:
        return Desc().ActionProcess ? QStringLiteral("True") : QStringLiteral("False");
    case ehiUnit:
        return UnitDefault;
    case ehiFunction:
        return Desc().Function;
    case ehiKPXDescriptor:
        return Desc().KpxDescriptor;
    case ehiName:
    case ehiGenProperty:
        return Desc().Name;
    case ehiAddress: {
        // -1 stands for no address. A replaced address also shows the original one, as in "1234h
        // (org $0100)".
        if (Address == -1)
            return {};
        QString text = hexDigits(Address, 4) + QLatin1Char('h');
        if (OrgAddressReplaced)
            text += QStringLiteral(" (org $") + hexDigits(OrgAddress, 4) + QLatin1Char(')');
        return text;
    }
    case ehiKMXAddress:
        // Only addresses that fit in one byte are shown; others leave the column blank.
        return (Desc().KmxAddress >= 0 && Desc().KmxAddress <= 255)
                   ? hexDigits(Desc().KmxAddress, 2) + QLatin1Char('h')
                   : QString();
    case ehiGenValue: {
        if (identIs(Desc().Ident, {"IDENT_Password"}))
            return {};
        // Passes its own column, so a scaled value gets UnitText here and not the UnitAS of the
        // actual value column.
        QString text = valueText(ActualSetting[0], column);
        if (Inverter && Inverter->IsConnectionParam(this)) {
            const QString station = Inverter->DistantStationName();
            if (!station.isEmpty())
                text += QStringLiteral(" (") + GetMLText(mlCommIndDistantStation)
                        + QStringLiteral(" \"") + station + QStringLiteral("\")");
            else
                text += QStringLiteral(" (") + GetMLText(mlCommIndLocal) + QLatin1Char(')');
        }
        return text;
    }
    case ehiIdentifier2:
        return (Inverter ? Inverter->Name() : QString()) + QLatin1Char('.') + Desc().Ident;
    case ehiPreviewSetting:
        // Passed as the default column so that the preview carries UnitDefault.
        return valueText(PreviewSetting, ehiDefault);
    // The compared copies hold another parameter's values: the view that
    // shows them knows its compare source and asks that parameter.
    case ehiComparedDefault:
    case ehiComparedOFFLineEdit:
    case ehiComparedActualValue:
    case ehiStatus:
    case ehiDrawHistory:
    case 12:
    case ehiSeparator:
        return {};
    default:
        return QStringLiteral("-");
    }
}

QString TInvParam::GetASText() const {
    if (IsSecret() && ActualSetting[0].Valid)
        return SecretMaskText();
    return ValueToText(false, ActualSetting[0], ColActual);
}

// Formats a number the caller supplies as if it were the actual value, without touching the stored
// cells. There is no invalid case, so a secret is masked every time.
QString TInvParam::ValueAsText(qint32 value) const {
    if (IsSecret())
        return SecretMaskText();
    return ValueToText(false, RInverterValue::Of(value), ColActual);
}

// The counterpart of GetASText for the second element of ActualSetting.
QString TInvParam::GetSlot1Text() const {
    if (IsSecret() && ActualSetting[1].Valid)
        return SecretMaskText();
    return ValueToText(false, ActualSetting[1], ColActual);
}

QString TInvParam::GetValueText() const { return GetColumnText(ehiGenValue); }

QString TInvParam::GetShortASText() const {
    if (Desc().DisplayKind != edkMenu)
        return GetColumnText(ehiActualValue);
    if (!ActualSetting[0].Valid)
        return {};
    // Passing edkMenuOnly drops the number in front: where the actual value column shows "5-Run",
    // this gives "Run". A value without an entry still gets the unknown-value text with its
    // number.
    return menuValueText(*this, edkMenuOnly, ActualSetting[0].Value, false, ColActual, *MenuItems);
}
