#pragma once

// Whole-file reading that another program cannot turn against the reader: only
// regular files, up to a size, read into memory and checked for changes.

#include <QByteArray>
#include <QString>
#include <QStringList>

// The largest file the whole-file readers take (ReadFileAsUTF16,
// ReadFileBytes, the project reader): far above any file of the program, far
// below what would exhaust the memory.
constexpr qint64 MaxReadFileSize = qint64(256) << 20;

// Reads a whole regular file of at most maxSize bytes into `bytes`. Nothing
// else is read: a folder, a FIFO, a socket or a device is refused before it
// is opened for reading (a FIFO would block the program), and so is a larger
// file. A file that changes while it is read (cut or grown by another
// program) is refused too, never half-read. On failure answers false and
// puts the reason in `error`.
bool ReadRegularFile(const QString& fileName, qint64 maxSize, QByteArray& bytes, QString& error);

// The lines of a UTF-8 text file read by ReadRegularFile (lines end with LF or
// CR LF); false with the reason in `error`.
bool ReadTextFileLines(const QString& fileName, qint64 maxSize, QStringList& lines, QString& error);

// When a write failed because the disk (or the user's quota) is full, the
// text that says so for the file; empty for any other failure. `systemError`
// is the failed write's error text.
QString DiskFullText(const QString& fileName, const QString& systemError);
