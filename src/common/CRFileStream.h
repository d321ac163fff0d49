#pragma once

// Buffered line reader for data files whose content after the marker line
// "qvencsig" is enciphered, and the routine that enciphers a plain file.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QFile;

// The cipher of the enciphered part: a bijection on 16-bit units with a
// running state of two counters, reset at the marker line.
class TCRCipher {
public:
    TCRCipher() { Reset(); }
    void Reset();
    // Puts the state where it stands before the unit with the given index
    // after the marker (0 = the first enciphered unit).
    void SeekToUnit(qint64 index);
    quint16 Scramble(quint16 plain);
    quint16 Descramble(quint16 cipher);

private:
    void advance();
    quint16 m_a = 0;
    quint16 m_b = 0;
};

enum class TScrambleResult {
    Enciphered,           // the file now holds its enciphered form
    AlreadyEnciphered,    // it held a marker line among its first 22 lines; unchanged
    NotUtf8WithBom,       // it does not start with a UTF-8 byte-order mark; unchanged
    NoCheckLineParagraph, // no check line followed by a short line among its first 22 lines;
                          // unchanged
    WriteFailed,          // the enciphered form could not be saved; unchanged
};

class TCRFileStream {
public:
    // The longest line returned; a longer one comes in pieces.
    static constexpr int kMaxLineLength = 64001;

    TCRFileStream();
    ~TCRFileStream();
    TCRFileStream(const TCRFileStream&) = delete;
    TCRFileStream& operator=(const TCRFileStream&) = delete;

    // Open the file (after closing a previous one and resetting the state).
    // Throw EQvError with the file name when it cannot be opened; else true.
    bool OpenRead(const QString& fileName);
    bool OpenReadWrite(const QString& fileName);
    void CloseFile();

    // The read position in the file (0 without file) and the file's size.
    qint64 GetPosition() const;
    qint64 GetSize() const;

    // The next line: the characters up to a CR (an LF right after a CR is
    // skipped, other LFs stay in the line), or kMaxLineLength characters. The
    // last line of the file is returned even without a line end. Bytes are
    // read as 8-bit text (UTF-8, else Windows-1252) until a character followed
    // by a zero byte switches to UTF-16 little-endian; after a line that reads
    // "qvencsig" (trimmed, any case) and its line end, every 16-bit unit is
    // deciphered. False at the end of the file or on a read error.
    bool ReadLine(QString& line);

    // Back to the 8-bit, plain state at the start of the text.
    void ResetState();

    // Reads on from the byte offset where the enciphered part of the open file
    // begins (right after the marker line's line end), deciphering from there.
    void SkipToEncipheredPart(qint64 offset);

    // Moves the read position; inside the enciphered part the cipher state
    // follows. For returning to the start of a line read before.
    void SetPosition(qint64 position);

    // Converts a plain UTF-8 data file with byte-order mark into its
    // enciphered form: a marker line is inserted after the paragraph of its
    // check line, the file is saved as UTF-16 little-endian with byte-order
    // mark and CR LF line ends, and every unit after the marker line is
    // enciphered. The file is replaced in one step (temporary file and
    // rename), so a failure leaves the old file. `report` receives the text
    // for the user when the file is not UTF-8 with byte-order mark or cannot
    // be written. Throws EQvError when the file cannot be read.
    static TScrambleResult ScrambleFile(const QString& fileName, QString* report = nullptr);

    // ScrambleFile on a file's bytes: `out` receives the enciphered form when
    // the result is Enciphered.
    static TScrambleResult ScrambleBytes(const QByteArray& in, QByteArray& out);

private:
    bool open(const QString& fileName, bool write);
    bool ensure(qsizetype count);
    bool readChar(char16_t& ch, bool& isByte);
    void flushBytes(QString& line);

    std::unique_ptr<QFile> m_file;
    QByteArray m_buf;        // read ahead from the file
    qsizetype m_bufPos = 0;  // next byte in m_buf
    qint64 m_bufFilePos = 0; // file offset of m_buf[0]
    bool m_eof = false;
    bool m_wide = false;       // UTF-16 text
    bool m_enciphered = false; // past the marker line
    qint64 m_encStart = 0;     // file offset of the first enciphered unit
    TCRCipher m_cipher;
    QByteArray m_pendingBytes; // 8-bit characters of the current line, not yet decoded
};
