#pragma once

// The check line of data files: "CRC=$" and hexadecimal digits on a line of its
// own near the top of a definition or language file.

#include <QByteArrayView>
#include <QString>
#include <cstdint>

// Adds one byte to a 16-bit checksum at the given position.
void Crc16Step(quint8 byte, quint16& sum, quint32 position);

// The 16-bit checksum of a buffer, starting at `seed`.
quint16 Crc16Buffer(QByteArrayView bytes, quint16 seed);

// Verifies the 32-bit check line of a definition file, or with `write` writes
// it (after enciphering the file when it is a UTF-8 file with byte-order
// mark). Falls back to the 16-bit line when the 32-bit check fails.
// `report`, when given, receives the text the caller may show the user about
// what write mode did or why it could not. Throws EQvError when the file cannot
// be opened.
bool CheckIdfCrc(const QString& fileName, bool write, QString* report = nullptr);

// The read-mode check of CheckIdfCrc on the bytes of a file already read.
bool CheckIdfCrcBytes(QByteArrayView bytes);

// Verifies a 16-bit check line. Throws EQvError when the file cannot be opened.
bool CheckIdfCrc16(const QString& fileName);

// Writes the 32-bit check line of a definition file, enciphering the file
// first only when `scramble` is set (CheckIdfCrc with `write` does both). The
// file is replaced in one step (temporary file and rename): when the check
// line is missing or the file cannot be written, it is left as it was. True
// when the file now holds a valid check line; `report` as for CheckIdfCrc.
// Throws EQvError when the file cannot be opened.
bool StampIdfCrc(const QString& fileName, bool scramble, QString* report = nullptr);
