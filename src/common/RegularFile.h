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

// A regular file read piece by piece, with the checks of ReadRegularFile: a
// reader of a large file keeps one block in memory instead of the file.
class TRegularFileReader {
public:
    TRegularFileReader() = default;
    ~TRegularFileReader();
    TRegularFileReader(const TRegularFileReader&) = delete;
    TRegularFileReader& operator=(const TRegularFileReader&) = delete;

    // Opens a regular file of at most maxSize bytes; false with the reason
    // in `error` (as ReadRegularFile refuses it).
    bool Open(const QString& fileName, qint64 maxSize, QString& error);
    // The file's size when it was opened.
    qint64 Size() const { return m_size; }
    // Reads up to `max` bytes into `out`: the count read, 0 at the end of the
    // file, -1 with the reason in `error` on a read error or when the file
    // has grown past its size at the open.
    qsizetype Read(char* out, qsizetype max, QString& error);
    // At the end of the file: false with the reason in `error` when the file
    // changed while it was read (cut, grown or rewritten). Closes the file.
    bool Finish(QString& error);
    void Close();

private:
    int m_fd = -1;
    qint64 m_size = 0;
    qint64 m_got = 0;
    // The opened file's identity and modification time.
    quint64 m_dev = 0;
    quint64 m_ino = 0;
    qint64 m_mtimeSec = 0;
    qint64 m_mtimeNsec = 0;
};

// The lines of a UTF-8 text file read by ReadRegularFile (lines end with LF or
// CR LF); false with the reason in `error`.
bool ReadTextFileLines(const QString& fileName, qint64 maxSize, QStringList& lines, QString& error);

// The system call that writes to a file descriptor: ::write, unless a caller
// passes another (a test stands in a full disk with it).
using TWriteCall = qint64 (*)(int fd, const void* data, qint64 size);

// Writes all `size` bytes to the file descriptor through `writeCall` (the
// system's write when null), again after a write that wrote part of them, so
// that a write the disk stops partway ends with the kernel's reason (a
// partial write gives none). False with that reason in `error`; `written`
// gets the count written.
bool WriteAll(int fd, const char* data, qint64 size, TWriteCall writeCall, QString& error,
              qint64* written = nullptr);

// Appends one line (its line end included) to a regular file, creating the
// file when it is missing, so that the line is in the file whole or not at
// all: a write that stops partway (a full disk) is cut back off. A file whose
// last line has no line end (torn by a crash or a program that was killed)
// first gets CR LF, so the new line is never glued onto the torn one. On
// failure answers false with the system's error text in `error`, which
// DiskFullText recognises.
bool AppendWholeLine(const QString& fileName, const QByteArray& line, QString& error,
                     TWriteCall writeCall = nullptr);

// When a write failed because the disk (or the user's quota) is full, the
// text that says so for the file; empty for any other failure. `systemError`
// is the failed write's error text.
QString DiskFullText(const QString& fileName, const QString& systemError);

// Removes what saves of the file left behind when the program was killed
// between writing the new copy and putting it in place: files beside it
// named after it with "." and six letters (the temporary names the atomic
// save gives, "P.qvp.AbCdEf"), regular files of this user. A suffix of
// small letters only is left alone: it is more likely a name the user chose
// (".backup", ".before") than a temporary one. Answers how many were
// removed. A save calls it before it writes, and a start for the files it
// keeps.
int RemoveSaveLeftovers(const QString& fileName);
// Whether RemoveSaveLeftovers would find any (the folder is only read).
bool HasSaveLeftovers(const QString& fileName);
