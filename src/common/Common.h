#pragma once

// Small services shared by every subsystem.

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

// Reads a whole text file as UTF-16. A file that begins with FF FE is UTF-16
// little-endian after those two bytes (a trailing odd byte is dropped); any
// other file is UTF-8 after an optional EF BB BF, and an 8-bit file that is not
// valid UTF-8 is read as Windows-1252. Answers false for a missing, unreadable
// or empty file and for one that holds nothing after its byte-order mark;
// `error` then says why (empty for a missing or empty file).
bool ReadFileAsUTF16(const QString& fileName, QString& text, QString* error = nullptr);

// Decodes bytes as ReadFileAsUTF16 decodes a file's content.
QString DecodeTextBytes(const QByteArray& bytes);

// Windows-1252 to UTF-16.
QString DecodeWindows1252(const QByteArray& bytes);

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
qint32 MagnifiedStrToInt(const QString& text, qint32 magnifier, bool& ok);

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
