#pragma once

// The one reader and writer of the program's line-oriented text files:
// definition files, their translations, language files, projects, templates,
// filter files, clipboard snapshots, help indexes and configuration files.
//
// A caller creates one engine per file, opens one source, reads or writes,
// calls Close and frees the engine. Reading splits the text into lines and
// classifies each as a section header, a key and value entry or, with XmlMode
// on, a line of an XML-like element block. A line "qvencsig" in a file loaded
// with LoadFromFile switches the rest of the file to its enciphered part,
// which TCRFileStream deciphers. Writing produces UTF-8 without byte-order
// mark and CR LF line ends.

#include "common/RegularFile.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QBuffer;
class QIODevice;
class QSaveFile;
class TCRFileStream;
class TRegularFileReader;
class QStringDecoder;

class TIniLikeFileEngine {
public:
    TIniLikeFileEngine();
    // Releases everything. A file opened with OpenForWrite and not closed is
    // left as it was: only Close replaces it.
    ~TIniLikeFileEngine();
    TIniLikeFileEngine(const TIniLikeFileEngine&) = delete;
    TIniLikeFileEngine& operator=(const TIniLikeFileEngine&) = delete;

    // ---- state the callers read (and XmlMode, which they set) ----

    // Read position at the start of the last line read; RewindLine returns to it.
    qint64 LineMark = 0;
    // Lower-cased name of the last section line's section, and the one before.
    QString Section;
    QString PrevSection;
    // Element lines are recognised only while this is on.
    bool XmlMode = false;
    // "xml/" and one lower-cased tag name and "/" per open element.
    QString XmlPath;
    // XmlPath right after the last element was opened.
    QString XmlOpenPath;
    // The path the last line closed; empty when it closed nothing.
    QString XmlClosedPath;
    // XmlPath of the last element whose opening line carried a value.
    QString XmlValuePath;
    // Lower-cased tag name the last line closed.
    QString XmlClosedTag;
    // The last line opened an element and carried its value.
    bool XmlHasValue = false;
    // Number of open elements.
    int XmlDepth = 0;
    // The value carried by the last opening line.
    QString XmlValue;
    // Reading has switched to the enciphered part of the file.
    bool Enciphered = false;
    // The number of the last line read (its line ends counted as LF
    // characters, from 1), for reports; for text from LoadFromFile,
    // LoadFromBytes and OpenFile.
    qint64 LineNumber() const { return m_lineNumber; }
    // The text read so far ends without a line end (after the last line has
    // been read: the file's last line is cut off).
    bool EndsInsideLine() const;
    // Nothing read so far can hold a NUL character: a file read a block at a
    // time whose blocks up to the current one held no NUL byte. False for
    // other sources, which the caller then checks itself.
    bool NulFree() const { return m_nulFree; }
    // The call that writes a file opened with OpenForWrite: the system's
    // write unless set (a test stands in a full disk with it).
    TWriteCall WriteCall = nullptr;
    // Bytes OpenFile reads and decodes at a time.
    qsizetype FileBlockSize = 256 * 1024;
    // The file loaded by LoadFromFile.
    QString FileName;
    // While set, every line read from now on (blank ones too) is appended to
    // it as it stands, without its line end; RewindLine takes the last one
    // back, since it is read again. The caller owns the list. A reader keeps
    // a part of a file it cannot take apart with it, to write it back as it
    // was read.
    QStringList* RawLines = nullptr;
    // The last line read as it stands, without its line end; valid until
    // the next line is read or the position is set.
    QStringView LastRawLine() const { return m_lastRaw; }

    // ---- sources ----

    // Loads the whole file as text (UTF-16 with FF FE, else UTF-8 with or
    // without byte-order mark, else Windows-1252). False for a missing or empty
    // file; false with LastError() "Could not open file " + name when the file
    // exists but cannot be read: the caller adds that line to its trouble
    // report as an error.
    bool LoadFromFile(const QString& fileName);
    // As LoadFromFile, with the file's bytes already read by the caller (a
    // caller that checks the bytes first reads the file once, and reads what
    // it checked).
    bool LoadFromBytes(const QByteArray& bytes, const QString& fileName);
    // As LoadFromFile for a regular file of at most maxSize bytes, which is
    // read and decoded a block at a time rather than whole, so that a large
    // file costs one block of memory. A file that changes while it is read
    // ends the reading, with the reason in LastError(). A file in UTF-16
    // (FF FE) is loaded whole. A UTF-8 file whose bytes stop being UTF-8 is
    // read as Windows-1252 from the block where they stop. False, with
    // LastError() "Could not open file " + name and the reason, when the file
    // cannot be read or holds nothing.
    bool OpenFile(const QString& fileName, qint64 maxSize);
    // Reads the caller's device (which the caller keeps and frees) as text: a
    // byte-order mark at its start selects UTF-8, UTF-16 LE or UTF-16 BE,
    // otherwise UTF-8. False for a missing or unreadable device.
    bool OpenStream(QIODevice* stream);
    // Creates the file for writing; it replaces an existing file only at Close.
    // False with the reason in LastError() when it cannot be created; the caller
    // shows its "Can't write to file" message with the file name.
    bool OpenForWrite(const QString& fileName);
    // Writes into a new memory buffer, which the caller owns and reads after Close.
    std::unique_ptr<QBuffer> OpenMemoryForWrite();
    // Releases the text and the reader of the enciphered part and finishes
    // writing: a file opened with OpenForWrite is replaced by what was written.
    // False when that could not be done (reason in LastError()). The section
    // names and the XML state stay.
    bool Close();

    // The reason of the last failure of a source or a write; empty when none.
    const QString& LastError() const { return m_lastError; }

    // ---- reading ----

    // The next entry; a line that closes a top-level element is passed over.
    // False at the end of the text or on a read error.
    bool ReadEntry(QString& key, QString& value, bool& isSection);
    // The next non-empty line, classified.
    bool ParseEntry(QString& key, QString& value, bool& isSection);
    // The next non-empty line, trimmed, unclassified.
    bool ReadLine(QString& line);
    // The next non-empty line split at its first blank or tab: keyword
    // lower-cased, rest after the blanks and tabs. Not in the enciphered part.
    bool ReadKeywordLine(QString& keyword, QString& rest);
    // The lines up to one that contains endMark (any case), each followed by
    // separator; the line with the mark is consumed and not added.
    void ReadUntil(const QString& endMark, const QString& separator, QString& text);
    void Rewind();
    void RewindLine();
    void SetPosition(qint64 position);
    // Byte position and size of what is being read (file position of the
    // enciphered part, byte offset in the loaded text, device position);
    // -1 when nothing is open. For a file read in blocks they count as in
    // the loaded text; its size is an estimate until its last block.
    qint64 GetPosition() const;
    qint64 GetSize() const;
    // Exact comparison of text with the start or end of XmlValuePath; false
    // for an empty text or one longer than the path.
    bool PathStartsWith(const QString& text) const;
    bool PathEndsWith(const QString& text) const;

    // ---- writing ----

    // Writes the text and CR LF. False when nothing is open for writing or the
    // write failed.
    bool WriteLine(const QString& text);
    // Writes name=value and CR LF. An int is written in decimal, any other
    // value as its text; false, and nothing written, when the value has no text
    // form (LastError() "Conversion to string failed").
    bool WriteValue(const QString& name, const QVariant& value);

private:
    enum class TSource { None, Text, Blocks, Stream, Enciphered };

    void releaseReading();
    void resetForSource();
    bool nextRawLine(QStringView& line);
    bool nextTextLine(QStringView& line);
    bool nextBlock();
    bool readMore(QString& why);
    bool restartBlocks();
    qint64 newlinesBefore(qsizetype pos) const;
    bool nextStreamLine(QStringView& line);
    bool streamFill();
    void streamDetectCoding();
    void streamSeek(qint64 position);
    void switchToEnciphered();
    bool write(const QByteArray& bytes);

    TSource m_source = TSource::None;
    QString m_lastError;

    // Loaded text, position of its next unit and the end of the last line's content.
    QString m_text;
    qsizetype m_pos = 0;
    qsizetype m_lastLineEnd = 0;
    // LF characters before m_pos, and the number of the last line read.
    qint64 m_newlines = 0;
    qint64 m_lineNumber = 0;

    // A file read in blocks: m_text holds one block of whole lines, which
    // begins at m_blockUnit in the decoded text and at m_blockByte in the
    // file and came from m_blockBytes bytes. m_bytes holds what was read
    // after the block.
    std::unique_ptr<TRegularFileReader> m_file;
    qint64 m_fileSize = 0;
    QByteArray m_bytes;
    qint64 m_blockUnit = 0;
    qint64 m_blockByte = 0;
    qint64 m_blockBytes = 0;
    qint64 m_blockNewlines = 0; // LF characters before the block
    qint64 m_firstByte = 0;     // after a byte-order mark
    bool m_fileEof = false;
    bool m_cp1252 = false;      // the bytes stopped being UTF-8
    bool m_blockEndsInsideLine = false;
    bool m_nulFree = false;     // see NulFree()
    qint64 m_maxFileSize = 0;
    std::unique_ptr<QStringDecoder> m_decoder;
    // Where the last raw line's first "=" stands: -1 none, kEqUnknown when not looked for.
    static constexpr qsizetype kEqUnknown = -2;
    qsizetype m_lineEq = kEqUnknown;
    QStringView m_lastRaw;
    // A line read: kept as the last one, and in RawLines while it is set.
    void tookLine(QStringView raw) {
        m_lastRaw = raw;
        if (RawLines)
            RawLines->append(raw.toString());
    }

    // Device being read: bytes read ahead and their position.
    enum class TStreamCoding { Utf8, Utf16Le, Utf16Be };
    QIODevice* m_stream = nullptr;
    TStreamCoding m_coding = TStreamCoding::Utf8;
    QByteArray m_streamBuf;
    qsizetype m_streamBufPos = 0;
    qint64 m_streamBufDevicePos = 0;
    bool m_streamEof = false;
    bool m_streamAtStart = false; // a byte-order mark may come next

    // The text has ended at a marker line of a source that cannot switch.
    bool m_ended = false;

    std::unique_ptr<TCRFileStream> m_reader;
    QString m_line;       // the last line, for sources that cannot lend one
    QString m_markerLine; // the marker line, kept across the switch

    // Writing.
    std::unique_ptr<QSaveFile> m_saveFile;
    QIODevice* m_out = nullptr;
    // A file is written unbuffered from this buffer, in large pieces, so that
    // every failed write is seen (the device's own buffer loses a failure at
    // its last flush, and the half-written file would replace the old one).
    QByteArray m_pending;
    bool m_writeFailed = false;
    bool flushPending();
};
