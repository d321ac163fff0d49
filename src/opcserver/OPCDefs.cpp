/*
 * Names and describes result codes by table search, and converts item values from one value type
 * to another. OPCChangeType sorts a value by the type it holds and reduces it to a whole 64-bit
 * number or a double. fromNumber then picks the target type, and integerTarget checks the range
 * when that target is an integer. The code keeps no state between calls, and a conversion writes
 * its output only once it has succeeded.
 */
#include "opcserver/OPCDefs.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

struct CodeText {
    HRESULT code;
    const char* text;
};

// The names of the call trace.
constexpr std::array<CodeText, 32> kResultNames = {{
    {S_OK, "S_OK"},
    {S_FALSE, "S_FALSE"},
    {E_FAIL, "E_FAIL"},
    {E_NOTIMPL, "E_NOTIMPL"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_INVALIDARG, "E_INVALIDARG"},
    {E_NOINTERFACE, "E_NOINTERFACE"},
    {OPC_E_DUPLICATENAME, "OPC_E_DUPLICATENAME"},
    {OPC_S_INUSE, "OPC_S_INUSE"},
    {OPC_E_INVALIDHANDLE, "OPC_E_INVALIDHANDLE"},
    {OPC_E_BADTYPE, "OPC_E_BADTYPE"},
    {OPC_E_PUBLIC, "OPC_E_PUBLIC"},
    {OPC_E_BADRIGHTS, "OPC_E_BADRIGHTS"},
    {OPC_E_UNKNOWNITEMID, "OPC_E_UNKNOWNITEMID"},
    {OPC_E_INVALIDITEMID, "OPC_E_INVALIDITEMID"},
    {OPC_E_INVALIDFILTER, "OPC_E_INVALIDFILTER"},
    {OPC_E_UNKNOWNPATH, "OPC_E_UNKNOWNPATH"},
    {OPC_E_RANGE, "OPC_E_RANGE"},
    {OPC_S_UNSUPPORTEDRATE, "OPC_S_UNSUPPORTEDRATE"},
    {OPC_S_CLAMP, "OPC_S_CLAMP"},
    {OPC_E_INVALIDCONFIGFILE, "OPC_E_INVALIDCONFIGFILE"},
    {OPC_E_NOTFOUND, "OPC_E_NOTFOUND"},
    {OPC_E_INVALID_PID, "OPC_E_INVALID_PID"},
    {OPC_S_ALREADYACKED, "OPC_S_ALREADYACKED"},
    {OPC_S_INVALIDBUFFERTIME, "OPC_S_INVALIDBUFFERTIME"},
    {OPC_S_INVALIDMAXSIZE, "OPC_S_INVALIDMAXSIZE"},
    {OPC_E_INVALIDTIME, "OPC_E_INVALIDTIME"},
    {OPC_E_BUSY, "OPC_E_BUSY"},
    {OPC_E_NOINFO, "OPC_E_NOINFO"},
    {CONNECT_E_NOCONNECTION, "CONNECT_E_NOCONNECTION"},
    {CONNECT_E_ADVISELIMIT, "CONNECT_E_ADVISELIMIT"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
}};

// The standard descriptions of the server's own codes.
constexpr std::array<CodeText, 22> kOPCTexts = {{
    {OPC_S_UNSUPPORTEDRATE,
     "The server does not support the requested data rate but will use the closest available "
     "rate."},
    {OPC_S_CLAMP, "A value passed to write was accepted but the output was clamped."},
    {OPC_S_INUSE, "The operation cannot be performed because the object is being referenced."},
    {OPC_S_ALREADYACKED, "The condition has already been acknowledged."},
    {OPC_S_INVALIDBUFFERTIME, "The buffer time parameter was invalid."},
    {OPC_S_INVALIDMAXSIZE, "The max size parameter was invalid."},
    {OPC_E_INVALIDHANDLE, "The value of the handle is invalid."},
    {OPC_E_BADTYPE,
     "The server cannot convert the data between the specified format and/or requested data "
     "type and the canonical data type."},
    {OPC_E_PUBLIC, "The requested operation cannot be done on a public group."},
    {OPC_E_BADRIGHTS, "The item's access rights do not allow the operation."},
    {OPC_E_UNKNOWNITEMID,
     "The item ID is not defined in the server address space or no longer exists in the server "
     "address space."},
    {OPC_E_INVALIDITEMID, "The item ID doesn't conform to the server's syntax."},
    {OPC_E_INVALIDFILTER, "The filter string was not valid."},
    {OPC_E_UNKNOWNPATH, "The item's access path is not known to the server."},
    {OPC_E_RANGE, "The value was out of range."},
    {OPC_E_DUPLICATENAME, "Duplicate name not allowed."},
    {OPC_E_INVALIDCONFIGFILE, "The server's configuration file is an invalid format."},
    {OPC_E_NOTFOUND, "Requested object (e.g. a public group) was not found."},
    {OPC_E_INVALID_PID, "The specified property ID is not valid for the item."},
    {OPC_E_INVALIDTIME, "The time does not match the latest active time."},
    {OPC_E_BUSY, "A refresh is currently in progress."},
    {OPC_E_NOINFO, "Information is not available."},
}};

// The system's texts of the common system codes, as the system gives them
// (trailing period and line break included; they are taken off below).
constexpr std::array<CodeText, 11> kSystemTexts = {{
    {S_OK, "The operation completed successfully.\r\n"},
    {S_FALSE, "Incorrect function.\r\n"},
    {E_NOTIMPL, "Not implemented\r\n"},
    {E_NOINTERFACE, "No such interface supported\r\n"},
    {E_FAIL, "Unspecified error\r\n"},
    {E_UNEXPECTED, "Catastrophic failure\r\n"},
    {E_OUTOFMEMORY, "Not enough memory resources are available to complete this operation.\r\n"},
    {E_INVALIDARG, "The parameter is incorrect.\r\n"},
    {E_ACCESSDENIED, "Access is denied.\r\n"},
    {CONNECT_E_NOCONNECTION, "The connection point has no connection.\r\n"},
    {CONNECT_E_ADVISELIMIT, "The connection point has reached its limit of connections.\r\n"},
}};

// Searches from the front and returns the first match, or nullptr for a code the table lacks.
// Callers test for that before they build a QString.
template <std::size_t N>
const char* lookup(const std::array<CodeText, N>& table, HRESULT code) {
    for (const CodeText& entry : table)
        if (entry.code == code)
            return entry.text;
    return nullptr;
}

// A system text without trailing characters below "!" and trailing periods,
// at most 256 characters.
QString trimSystemText(const char* text) {
    // The cut to 256 comes before the trimming, so the result can be shorter still. "Access is
    // denied.\r\n" loses the line break first and then the period, giving "Access is denied".
    QString out = QString::fromLatin1(text).left(256);
    while (!out.isEmpty() && (out.back() < QLatin1Char('!') || out.back() == QLatin1Char('.')))
        out.chop(1);
    return out;
}

// Must name the same types as the cases of integerTarget: a type listed here but missing there
// would fail for every number.
bool isInteger(quint16 vt) {
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
        return true;
    default:
        return false;
    }
}

// Integer targets: the range and the QVariant that holds the value.
bool integerTarget(qint64 value, quint16 vt, QVariant& out) {
    // Both bounds are inclusive, and out is written after the check, so a refused value leaves it
    // untouched. For VT_UI1, 255 passes and 256 fails.
    auto fits = [value](qint64 lo, qint64 hi) { return value >= lo && value <= hi; };
    switch (vt) {
    case VT_I1:
        if (!fits(-128, 127)) return false;
        out = QVariant::fromValue(static_cast<qint8>(value));
        return true;
    case VT_UI1:
        if (!fits(0, 255)) return false;
        out = QVariant::fromValue(static_cast<quint8>(value));
        return true;
    case VT_I2:
        if (!fits(-32768, 32767)) return false;
        out = QVariant::fromValue(static_cast<qint16>(value));
        return true;
    case VT_UI2:
        if (!fits(0, 65535)) return false;
        out = QVariant::fromValue(static_cast<quint16>(value));
        return true;
    case VT_I4:
        if (!fits(std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()))
            return false;
        out = QVariant::fromValue(static_cast<qint32>(value));
        return true;
    case VT_UI4:
        if (!fits(0, std::numeric_limits<quint32>::max())) return false;
        out = QVariant::fromValue(static_cast<quint32>(value));
        return true;
    case VT_I8:
        out = QVariant::fromValue(value);
        return true;
    default:
        return false;
    }
}

// A number (integer or not) to any numeric, truth or text target.
bool fromNumber(double number, bool integral, qint64 whole, quint16 vt, QVariant& out) {
    // The integral flag tells which argument counts: whole when it is set, number when it is not.
    // Keeping whole numbers out of double preserves the last digits of large 64-bit values on
    // their way to integer and text targets.
    if (isInteger(vt)) {
        if (!integral) {
            // Casting a double outside the qint64 range is undefined, so NaN, infinities and large
            // magnitudes are refused first. The limit of 9.2e18 lies just under 2^63, about
            // 9.223e18.
            if (!std::isfinite(number) || std::fabs(number) > 9.2e18)
                return false;
            // Rounding comes before the range check: 2.5 becomes 2 and 3.5 becomes 4, while 255.4
            // still fits VT_UI1 as 255 and 255.5 becomes 256 and fails.
            whole = static_cast<qint64>(std::nearbyint(number)); // halves to even
        }
        return integerTarget(whole, vt, out);
    }
    switch (vt) {
    case VT_R4:
        out = QVariant::fromValue(static_cast<float>(integral ? double(whole) : number));
        return true;
    // These four types share a plain double, the same storage OPCVariantMetaType reports for them.
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_DECIMAL:
        out = QVariant::fromValue(integral ? double(whole) : number);
        return true;
    case VT_BOOL:
        out = QVariant::fromValue((integral ? whole != 0 : number != 0.0));
        return true;
    // Whole numbers are written with all their digits, others with up to 15 significant ones, so
    // 0.1 gives "0.1" and not the binary tail of the double.
    case VT_BSTR:
        out = integral ? QString::number(whole) : QString::number(number, 'g', 15);
        return true;
    default:
        return false;
    }
}

} // namespace

// Compares with S_OK and not by sign, so a success code such as OPC_S_CLAMP also yields S_FALSE.
// An empty list yields S_OK.
HRESULT OPCAnyFailed(const QList<HRESULT>& errors) {
    for (HRESULT e : errors)
        if (e != S_OK)
            return S_FALSE;
    return S_OK;
}

QString OPCResultName(HRESULT code) {
    if (const char* name = lookup(kResultNames, code))
        return QString::fromLatin1(name);
    // The number is signed because HRESULT is: E_ACCESSDENIED, which has no entry in the name
    // table, appears as "code: -2147024891".
    return QStringLiteral("code: %1").arg(code);
}

QString OPCErrorText(HRESULT code) {
    if (const char* text = lookup(kOPCTexts, code))
        return QString::fromLatin1(text);
    // The two tables have no code in common, so their order does not affect the result. Texts from
    // the first keep their final period, while these are trimmed.
    if (const char* text = lookup(kSystemTexts, code))
        return trimSystemText(text);
    return {};
}

// Has to agree with the C++ types that integerTarget and fromNumber store, for example qint8 for
// VT_I1 as SChar. Change both sides together.
QMetaType::Type OPCVariantMetaType(quint16 vt) {
    switch (vt) {
    case VT_I1: return QMetaType::SChar;
    case VT_UI1: return QMetaType::UChar;
    case VT_I2: return QMetaType::Short;
    case VT_UI2: return QMetaType::UShort;
    case VT_I4: return QMetaType::Int;
    case VT_UI4: return QMetaType::UInt;
    case VT_I8: return QMetaType::LongLong;
    case VT_R4: return QMetaType::Float;
    case VT_R8: case VT_CY: case VT_DATE: case VT_DECIMAL: return QMetaType::Double;
    case VT_BOOL: return QMetaType::Bool;
    case VT_BSTR: return QMetaType::QString;
    default: return QMetaType::UnknownType;
    }
}

bool OPCChangeType(const QVariant& value, quint16 vt, QVariant& out) {
    // Clearing out first is what leaves it empty on failure. It also means value and out must be
    // different objects, or the input would be lost before it is read.
    out = QVariant();
    const int type = value.metaType().id();
    switch (type) {
    case QMetaType::Bool:
        // A truth value is -1 or 0 as a number, "True" or "False" as text.
        if (vt == VT_BSTR) {
            out = value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
            return true;
        }
        // Since true counts as -1, it converts to VT_I2 as -1 but fails for unsigned targets such
        // as VT_UI1; false becomes 0 and fits them all.
        return fromNumber(0, true, value.toBool() ? -1 : 0, vt, out);
    case QMetaType::SChar: case QMetaType::Char: case QMetaType::Short: case QMetaType::Int:
    case QMetaType::Long: case QMetaType::LongLong:
        return fromNumber(0, true, value.toLongLong(), vt, out);
    case QMetaType::UChar: case QMetaType::UShort: case QMetaType::UInt: case QMetaType::ULong:
        return fromNumber(0, true, static_cast<qint64>(value.toULongLong()), vt, out);
    case QMetaType::ULongLong: {
        const quint64 v = value.toULongLong();
        // Values above 9223372036854775807 do not fit qint64 and go on as a double. Integer
        // targets then refuse them through the 9.2e18 limit, while text gets 15 digits:
        // 18446744073709551615 becomes "1.84467440737096e+19".
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return fromNumber(double(v), false, 0, vt, out);
        return fromNumber(0, true, qint64(v), vt, out);
    }
    // A float is widened first, so the text of 0.1f shows its stored value, "0.100000001490116".
    case QMetaType::Float: case QMetaType::Double:
        return fromNumber(value.toDouble(), false, 0, vt, out);
    case QMetaType::QString: {
        const QString text = value.toString();
        if (vt == VT_BSTR) {
            out = text;
            return true;
        }
        const QString trimmed = text.trimmed();
        // Texts other than these two words fall through to the number parsing below: "1" becomes
        // true, "0" false, and "yes" fails.
        if (vt == VT_BOOL) {
            if (trimmed.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                out = true;
                return true;
            }
            if (trimmed.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                out = false;
                return true;
            }
        }
        bool ok = false;
        // Whole numbers are tried first so that long ones stay exact: "9007199254740993" reaches
        // VT_I8 unchanged, though a double cannot hold it. Once this parse succeeds its outcome is
        // final, so "300" for VT_UI1 fails without a second try.
        const qint64 whole = trimmed.toLongLong(&ok);
        if (ok)
            return fromNumber(0, true, whole, vt, out);
        const double number = trimmed.toDouble(&ok);
        if (ok && vt != VT_DATE)
            return fromNumber(number, false, 0, vt, out);
        return false;
    }
    default:
        return false;
    }
}
