#pragma once

// Small services shared by every subsystem.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <initializer_list>
#include <utility>

#include "common/InverterValue.h"
#include "common/ValString.h"

class QFont;

// PosTextEx, TextInArray and ExtractExtLower are in common/CommonUtils.h.

// ASCII character classes used by the parsers of numbers, codes and scripts.
inline bool IsAsciiDigit(QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }
inline bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}
// The value of a hexadecimal digit, -1 for any other character.
inline int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

// Reads a whole text file as UTF-16. A file that begins with FF FE is UTF-16
// little-endian after those two bytes (a trailing odd byte is dropped); any
// other file is UTF-8 after an optional EF BB BF, and an 8-bit file that is not
// valid UTF-8 is read as Windows-1252. Answers false for a missing, unreadable
// or empty file and for one that holds nothing after its byte-order mark;
// `error` then says why (empty for a missing or empty file).
bool ReadFileAsUTF16(const QString& fileName, QString& text, QString* error = nullptr);

// The whole content of a file; throws EQvError naming the file when it cannot
// be opened or read.
QByteArray ReadFileBytes(const QString& fileName);

// Replaces a file's content in one step (a temporary file renamed over it), so
// an interrupted write leaves the old file. On failure answers false and puts
// the reason in `error`.
bool SaveFileAtomically(const QString& fileName, const QByteArray& bytes, QString& error);

// Adds a line to a caller's report text; does nothing without a report.
void AppendReportLine(QString* report, const QString& text);

// Decodes bytes as ReadFileAsUTF16 decodes a file's content.
QString DecodeTextBytes(const QByteArray& bytes);

// Windows-1252 to UTF-16.
QString DecodeWindows1252(const QByteArray& bytes);
// UTF-16 to Windows-1252; a character the code page lacks becomes "?".
QByteArray EncodeWindows1252(const QString& text);

// ---- Numbers with implied decimals ----------------------------------------
// A parameter value with d decimals is stored as an integer times its
// magnifier 10^d (1, 10, ... 1000000): 12.34 with magnifier 100 is 1234.

// Parses a decimal text into magnified units. The integer part ends at the
// first "." or ","; fraction digits below the magnifier's resolution are cut
// (1.234 with magnifier 10 gives 12). A "-" is allowed only as the first
// character. ok is false (and the result 0) for any other character, for a
// text without any digit ("", "-", "." ...) and for a value outside the
// 32-bit range. A magnifier that is not a power of ten from 1 to 1000000
// raises EQvError.
qint32 MagnifiedStrToInt(QStringView text, qint32 magnifier, bool& ok);

// Formats a magnified value with the locale's decimal separator and as many
// fraction digits as the magnifier has zeros: -5 with magnifier 10 is "-0.5",
// 1250 with magnifier 100 is "12.50". Magnifier 0 (or below) gives "", a
// magnifier above 1000000 the integer part alone.
QString MagnifiedIntToStr(qint32 value, qint32 magnifier);

// ---- Dates and times as the user reads them -------------------------------

// The locale's short date text.
QString LocalDateText(const QDate& date);
// The time of day as HH:mm:ss (24 hours).
QString LocalTimeText(const QTime& time);

// ---- Serial protocol and bytes ---------------------------------------------

// XOR of the first n bytes; for n <= 1 the first byte (0 for none).
quint8 XorBcc(const quint8* bytes, int n);
constexpr quint8 HiByteOf(quint32 v) { return quint8((v >> 8) & 0xFF); }
constexpr quint8 LoByteOf(quint32 v) { return quint8(v & 0xFF); }
// The byte without bit 7 equals pattern (a seven-segment digit, bit 7 is the dot).
constexpr bool LedSegmentsEqual(quint8 byte, quint8 pattern) { return (byte & 0x7F) == pattern; }
constexpr bool HasAllBits(quint32 value, quint32 mask) { return (value & mask) == mask; }
// Milliseconds from start to now of two wrapping 32-bit tick counts: right
// across the wrap (0xFFFFFFF0 to 5 is 21). Every difference of ticks goes
// through here; a 64-bit or signed subtraction breaks at the wrap.
quint32 ElapsedTicks(quint32 now, quint32 start);

// One row of the baud-rate table; code is the serial-port component's rate code.
struct TSerialSpeed {
    const char* Text;
    qint32 Rate;
    qint32 Code;
};
constexpr std::array<TSerialSpeed, 4> SerialSpeeds{{
    {"4800", 4800, 6},
    {"9600", 9600, 7},
    {"19200", 19200, 9},
    {"38400", 38400, 10},
}};
// The rate of the row with code; 4800 (the first row) for any other code.
qint32 BaudCodeToRate(qint32 code);

// ---- More numbers ----------------------------------------------------------

// A decimal text to an integer with six implied decimals ("1.5" is 1500000).
// "-" only first; "." or "," after a digit or the "-" starts the fraction;
// digits past the sixth add nothing. "" gives 0. Anything else raises
// EQvError 'String "<text>" is not a number!'.
qint64 StrToFixed6(const QString& text);
// The first number inside a text ("Temp -12,5 C" gives -12.5); 0 without a
// digit, or when the separator after the digits is followed by no digit.
// Raises EQvError when other characters stand inside the number.
float ParseFirstNumber(const QString& text);
// The first "," (or "." where the locale's separator is not ".") becomes the
// locale's separator, then converted; raises EQvError when it does not convert.
double StrToFloatDecSep(const QString& text);
// The text as a number in the locale's notation (no group separators);
// raises EQvError when it is not one.
double LocaleToDouble(const QString& text);
// "$" and hexadecimal digits to a 32-bit integer (at most 32 bits, wrapping
// to negative); false, with `value` untouched, for anything else.
bool ParseDollarHex(QStringView text, qint32& value);
// Hexadecimal text, with or without a leading "$", to a 32-bit integer
// ("$FFFFFFFF" is -1); ok tells whether it converted.
qint32 TryHexStrToInt(const QString& text, bool& ok);
// Decimal text padded with "0" in front up to width (-5 in width 4 is "00-5").
QString ZeroPadInt(qint32 n, int width);
// 10 to the power n for n from 0 to 9; 0 for a negative n, the largest
// 32-bit value above 9.
qint32 Pow10Int(int n);
qint32 MulTrunc(qint32 a, double x);
double IntRatio(qint32 a, qint32 b);
// x with n implied decimals (n from 0 to 7, else 0): the first n decimals are
// kept and the next two round up from 90 (single precision) or from 50
// (double precision); negative values are scaled by their magnitude.
qint32 ScaleSingleToInt(int n, float x);
qint32 ScaleDoubleToInt(int n, double x);
// True when both are 0, or both are non-zero and b / a lies in 0.98 .. 1.02.
bool SameWithin2Percent(double a, double b);

// ---- Value cells -----------------------------------------------------------

bool InvValueIsZero(const RInverterValue& v);
void ClearInverterValue(RInverterValue& v);
// The integer in decimal; a single blank for a cell without value.
QString InvValueToStr(const RInverterValue& v);
// MagnifiedIntToStr of the integer; empty for a cell without value.
QString InvValueToMagnifiedStr(const RInverterValue& v, qint32 magnifier);
// Clears v, then parses text as an integer (decimal, or hexadecimal after
// "$"); with cutComment a "//" comment is cut off and the rest trimmed. A
// value sets Valid and Changed; a text that does not convert leaves v cleared.
RInverterValue& StrToInvValue(QStringView text, bool cutComment, RInverterValue& v);
// result := v with its integer brought from magnifier 10^decimals (1 for
// negative decimals) to targetMagnifier in whole steps; answers the integer.
qint32 RescaleInvValue(qint32 targetMagnifier, const RInverterValue& v, int decimals,
                       RInverterValue& result);
// A menu of (text, value) pairs, in order.
AR_ValStringArray MakeValStringArray(std::initializer_list<std::pair<QString, qint32>> entries);

// ---- Texts ------------------------------------------------------------------

// "true"/"false" in any case, or a number (0 is false); def otherwise.
bool SafeStrToBool(const QString& text, bool def);
QString BoolToYesNo(bool b);
// The time text, two blanks and the date text; the time text alone for no time.
QString TimeDateToStr(const QDateTime& time);
// n copies of c; a negative n raises EQvError.
QString RepeatChar(QChar c, int n);
QString CopyLeft(const QString& text, int n);
// Appends ", " (unless list is empty) and item.
void AddToCommaList(QString& list, const QString& item);
// Case-sensitive equality with one of the texts.
bool StrInArray(const QString& text, const QStringList& array);
// The token from position (1-based, at least 1) to the next delimiter or the
// end; position then stands behind the delimiter. False, token untouched,
// when position lies beyond the text.
bool NextDelimited(const QString& text, int& position, QChar delimiter, QString& token);
// Blanks, "-", digits and ASCII letters kept, everything else "_", trimmed.
QString MakeValidFileName(const QString& name);
// The file name without folder and without its last extension.
QString ExtractFileBaseName(const QString& path);
// The last folder and the file name ("C:\a\b\c.txt" gives "b\c.txt");
// the whole text when it has fewer parts.
QString LastTwoPathParts(const QString& path);
// The font's style as bits (bold 1, italic 2, underline 4, strike-out 8) and back.
int FontStylesToInt(const QFont& font);
void IntToFontStyles(int styles, QFont& font);
// A local date and time as a UTC file time: 100 ns steps since 1601-01-01.
quint64 DateTimeToUtcFileTime(const QDateTime& time);

// ---- Folders and files ------------------------------------------------------

// The user's documents folder ending with "/"; empty when there is none.
QString GetPersonalFolder();
// The path of name inside folder, each element of name ("/" or "\"
// separated) matched without case when no exact match exists; empty when
// not found. Data files are named as on case-blind systems.
QString FindFileIgnoringCase(const QString& folder, const QString& name);

// ---- Serial port choices ----------------------------------------------------

// The entries of a port choice: "Com 1" to "Com 32", with withDefault first
// the text "Default serial port".
QStringList ComPortComboItems(bool withDefault);
