#pragma once

// The wizard's own small line reader and writer of UTF-8 text files
// (language files). Reading hands out the lines that are not blank; a
// byte-order mark at the start of a line counts as a blank. Writing collects
// UTF-8 without byte-order mark and replaces the file in one step at Close.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

class QFile;
class QSaveFile;
class TMainServices;

class TWizIniLikeFileEngine {
public:
    // `services`: where the messages of a failed open or save show.
    explicit TWizIniLikeFileEngine(TMainServices& services);
    ~TWizIniLikeFileEngine();
    TWizIniLikeFileEngine(const TWizIniLikeFileEngine&) = delete;
    TWizIniLikeFileEngine& operator=(const TWizIniLikeFileEngine&) = delete;

    // Opens the file for reading; false after the message "Could not open
    // file " and the name.
    bool OpenForRead(const QString& fileName);
    // The next line that is not blank after trimming (a leading U+FEFF is a
    // blank), without its line end; false at the end of the file or on a
    // read error.
    bool ReadLine(QString& line);

    // Starts a new content for the file (created, or emptied, at Close);
    // false after the message "Could not save to file " and the name.
    bool OpenForWrite(const QString& fileName);
    // Appends text in UTF-8 (a U+FEFF becomes EF BB BF).
    void Write(const QString& text);
    // Appends the lines, each ended by CR LF.
    void WriteLines(const QStringList& lines);
    // Replaces bytes of what was written so far from `position` on (never
    // beyond its end).
    void Overwrite(qsizetype position, const QByteArray& bytes);

    // Ends reading, or writing: the file gets what was written. False when
    // the written file could not be replaced (after the message "Could not
    // save to file " and the name).
    bool Close();

    const QString& FileName() const { return m_fileName; }

private:
    void PlainMessage(const QString& text);

    TMainServices& m_services;
    QString m_fileName;
    std::unique_ptr<QFile> m_read;
    QByteArray m_text;
    qsizetype m_pos = 0;
    std::unique_ptr<QSaveFile> m_write;
    QByteArray m_written;
};
