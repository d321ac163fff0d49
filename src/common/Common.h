#pragma once

// Small services shared by every subsystem.

#include <QByteArray>
#include <QString>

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
