/*
 * Reads a text file line by line from a copy in memory, and writes one by collecting bytes that go
 * out through a QSaveFile. Opening in either direction first closes what was open, so an object
 * works in one direction at a time. The target file keeps its old content until Close commits the
 * new one.
 */
#include "gswizard/WizIniLikeFileEngine.h"

#include "common/MainServices.h"

#include <QFile>
#include <QSaveFile>

namespace {

// U+FEFF does not count as a space in QChar::isSpace, so it is tested separately. An empty line is
// blank too.
bool isBlank(const QString& line) {
    for (const QChar c : line)
        if (!c.isSpace() && c != QChar(0xFEFF))
            return false;
    return true;
}

} // namespace

TWizIniLikeFileEngine::TWizIniLikeFileEngine(TMainServices& services) : m_services(services) {}

void TWizIniLikeFileEngine::PlainMessage(const QString& text) {
    m_services.MsgBox(text, QString(), MB_OK);
}

TWizIniLikeFileEngine::~TWizIniLikeFileEngine() {
    // A write that was not closed leaves the file as it was.
    if (m_write)
        m_write->cancelWriting();
}

bool TWizIniLikeFileEngine::OpenForRead(const QString& fileName) {
    // Comes before the new name is stored, since a failing Close names the old file in its
    // message.
    Close();
    m_fileName = fileName;
    m_read = std::make_unique<QFile>(fileName);
    if (!m_read->open(QIODevice::ReadOnly)) {
        m_read.reset();
        PlainMessage(QStringLiteral("Could not open file ") + fileName);
        return false;
    }
    m_text = m_read->readAll();
    m_pos = 0;
    return true;
}

bool TWizIniLikeFileEngine::ReadLine(QString& line) {
    line.clear();
    if (!m_read)
        return false;
    while (m_pos < m_text.size()) {
        // The LF byte never occurs inside a multi-byte UTF-8 character, so the text can be split
        // before it is decoded.
        qsizetype end = m_text.indexOf('\n', m_pos);
        if (end < 0)
            end = m_text.size();
        QByteArray raw = m_text.mid(m_pos, end - m_pos);
        m_pos = end + 1;
        if (raw.endsWith('\r'))
            raw.chop(1);
        QString text = QString::fromUtf8(raw);
        if (isBlank(text))
            continue;
        while (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
        line = text;
        return true;
    }
    return false;
}

bool TWizIniLikeFileEngine::OpenForWrite(const QString& fileName) {
    Close();
    m_fileName = fileName;
    m_write = std::make_unique<QSaveFile>(fileName);
    if (!m_write->open(QIODevice::WriteOnly)) {
        m_write.reset();
        PlainMessage(QStringLiteral("Could not save to file ") + fileName);
        return false;
    }
    m_written.clear();
    return true;
}

void TWizIniLikeFileEngine::Write(const QString& text) {
    if (m_write)
        m_written += text.toUtf8();
}

void TWizIniLikeFileEngine::WriteLines(const QStringList& lines) {
    for (const QString& line : lines)
        Write(line + QStringLiteral("\r\n"));
}

// Never lengthens the content: five bytes at position 0 of three collected ones replace just those
// three.
void TWizIniLikeFileEngine::Overwrite(qsizetype position, const QByteArray& bytes) {
    if (!m_write || position < 0)
        return;
    const qsizetype n = qMin(bytes.size(), m_written.size() - position);
    if (n > 0)
        m_written.replace(position, n, bytes.left(n));
}

bool TWizIniLikeFileEngine::Close() {
    m_read.reset();
    m_text.clear();
    m_pos = 0;
    if (!m_write)
        return true;
    // Moved out first, so the object is no longer writing whatever the result. Without a commit
    // the QSaveFile leaves the target as it was.
    std::unique_ptr<QSaveFile> file = std::move(m_write);
    const bool ok = file->write(m_written) == m_written.size() && file->commit();
    m_written.clear();
    if (!ok)
        PlainMessage(QStringLiteral("Could not save to file ") + m_fileName);
    return ok;
}
