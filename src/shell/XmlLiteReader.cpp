/*
 * Reads simple XML line by line and reports it to a callback as events, without building a tree.
 * Parse and ParseText both call Begin and then feed Line, which appends to m_pending and lets
 * Tokens consume whatever is complete. An unfinished token stays at the front of m_pending, and
 * m_searched notes how far it was scanned, so a token spread over many lines is not searched from
 * its start each time. m_path holds the open elements, each name followed by "/", and is what
 * closing tags are checked against.
 */
#include "shell/XmlLiteReader.h"

#include <QFile>
#include <QStringConverter>
#include <QTextStream>

#include <algorithm>

namespace {

// A line feed is not listed, because both entry points split the input at line feeds beforehand.
bool IsBlank(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r'); }

// The size check keeps a lone quote character from counting as both the opening and the closing
// one.
QString Unquoted(const QString& text) {
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        return text.mid(1, text.size() - 2);
    return text;
}

QString LastName(const QString& path) {
    if (path.isEmpty())
        return {};
    // The search starts before the final "/": in "a/b/" it begins at index 2, finds the slash at 1
    // and yields "b". For "a/" it finds none, and -1 + 1 starts the name at 0.
    const qsizetype start = path.lastIndexOf(QLatin1Char('/'), path.size() - 2) + 1;
    return path.mid(start, path.size() - 1 - start);
}

} // namespace

bool TXmlLiteReader::Parse(const QString& fileName, const TEventCallback& callback) {
    QFile file(fileName);
    // A file that cannot be opened produces no event at all, not even evStart. A true result says
    // that the file was read, not that its tags matched.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QTextStream in(&file);
    in.setEncoding(QStringConverter::Utf8);
    Begin(callback);
    QString line;
    while (in.readLineInto(&line))
        Line(line, callback);
    return true;
}

void TXmlLiteReader::ParseText(const QByteArray& utf8, const TEventCallback& callback) {
    Begin(callback);
    const QString text = QString::fromUtf8(utf8);
    qsizetype start = 0;
    // Empty lines are passed on too, which keeps the line numbers and the breaks inside CDATA
    // right. A final line feed adds no extra line.
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        QString line = text.mid(start, end - start);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        Line(line, callback);
        start = end + 1;
    }
}

// Drops whatever an earlier text left unfinished, so one reader can be used again.
void TXmlLiteReader::Begin(const TEventCallback& callback) {
    m_pending.clear();
    m_path.clear();
    m_inStartTag = false;
    m_startTagPushed = false;
    m_attributes = 0;
    m_inCData = false;
    m_searched = 0;
    m_searchedQuoted = false;
    m_lineNo = 0;
    callback({}, {}, *this, evStart);
}

void TXmlLiteReader::Line(const QString& line, const TEventCallback& callback) {
    ++m_lineNo;
    // A CDATA section keeps its line breaks; anything else that was cut at
    // the end of a line goes on directly with the next line.
    if (m_inCData)
        m_pending += QStringLiteral("\r\n");
    m_pending += line;
    Tokens(callback);
}

void TXmlLiteReader::PopPath() {
    if (m_path.isEmpty())
        return;
    // The extra 1 is the slash after the name: "a/b/" becomes "a/".
    m_path.chop(LastName(m_path).size() + 1);
}

void TXmlLiteReader::Tokens(const TEventCallback& callback) {
    // This refers to m_pending itself, so the consumed part is cut off after the loop and
    // positions stay valid until then.
    const QString& s = m_pending;
    const qsizetype n = s.size();
    qsizetype pos = 0;
    auto at = [&](qsizetype i, const char* text) {
        return QStringView(s).mid(i).startsWith(QLatin1String(text));
    };
    // Where the search for the end of a token that starts at `start` begins:
    // an unfinished token at the front of the pending text was searched up
    // to m_searched before, less the end mark's length but one (the mark may
    // have been cut in two).
    const qsizetype searched = m_searched;
    // The notes are taken over and cleared here, so they apply to the token at the front and not
    // to a later one.
    const bool searchedQuoted = m_searchedQuoted;
    m_searched = 0;
    m_searchedQuoted = false;
    auto from = [&](qsizetype start, qsizetype from, qsizetype markLength) {
        // If "<!-- a-" was searched up to 7, the next search for "-->" starts at 5, and with "->
        // b" appended the mark is found at 6. The max keeps the search from starting inside the
        // opening mark.
        return start == 0 ? std::max(from, searched - (markLength - 1)) : from;
    };
    // Notes how far the unfinished token at `start` was searched, for the
    // next line.
    auto unfinished = [&](qsizetype start, qsizetype upTo, bool quoted = false) {
        m_searched = upTo - start;
        m_searchedQuoted = quoted;
    };
    while (pos < n) {
        if (m_inStartTag) {
            while (pos < n && IsBlank(s[pos]))
                ++pos;
            if (pos >= n)
                break;
            if (at(pos, "/>")) {
                m_inStartTag = false;
                pos += 2;
                // The element's own name is still on the path during evEmptyEnd and is removed
                // afterwards. An XML declaration was not pushed and gets no such event.
                if (m_startTagPushed) {
                    callback(LastName(m_path), {}, *this, evEmptyEnd);
                    PopPath();
                }
                continue;
            }
            if (s[pos] == QLatin1Char('>')) {
                m_inStartTag = false;
                ++pos;
                // A tag without attributes gets no evStartTagEnd; evElementStart is its last event
                // before the content.
                if (m_attributes > 0)
                    callback({}, {}, *this, evStartTagEnd);
                continue;
            }
            // One attribute: up to a blank, ">" or "/>" outside double quotes.
            qsizetype j = pos;
            bool quoted = false;
            // Resumes with the remembered quote state, since a quoted value may have been cut at
            // the end of the line.
            if (pos == 0 && searched > 0) {
                j = searched;
                quoted = searchedQuoted;
            }
            // In a="x>y"/> the first ">" lies within quotes and is passed over; the scan stops at
            // "/>".
            for (; j < n; ++j) {
                const QChar c = s[j];
                if (c == QLatin1Char('"'))
                    quoted = !quoted;
                else if (!quoted && (IsBlank(c) || c == QLatin1Char('>') || at(j, "/>")))
                    break;
            }
            if (j >= n) {
                // Not complete yet. A "/" at the end may begin "/>" (it
                // changes no quoting): it is looked at again.
                unfinished(pos, s[n - 1] == QLatin1Char('/') ? n - 1 : n, quoted);
                break;
            }
            const QString item = s.mid(pos, j - pos);
            // Split at the first "=", so further ones belong to the value. Without any, the whole
            // item is the name and the value is empty. Attribute names are lowered, while element
            // names are passed on as written.
            const qsizetype eq = item.indexOf(QLatin1Char('='));
            const QString name = (eq < 0 ? item : item.left(eq)).toLower();
            const QString value = eq < 0 ? QString() : Unquoted(item.mid(eq + 1));
            ++m_attributes;
            callback(name, value, *this, evAttribute);
            pos = j;
            continue;
        }
        if (s[pos] == QLatin1Char('<')) {
            // The longer marks are tested first, because a comment and a CDATA section also begin
            // with "<!".
            if (at(pos, "<!--")) {
                const qsizetype k = s.indexOf(QLatin1String("-->"), from(pos, pos + 4, 3));
                if (k < 0) {
                    unfinished(pos, n);
                    break;
                }
                pos = k + 3;
                continue;
            }
            if (at(pos, "<![CDATA[")) {
                const qsizetype k = s.indexOf(QLatin1String("]]>"), from(pos, pos + 9, 3));
                if (k < 0) {
                    // Tells Line to put a line break before the next line: "<![CDATA[a" followed
                    // by "b]]>" gives the single text "a", CR LF, "b".
                    m_inCData = true;
                    unfinished(pos, n);
                    break;
                }
                m_inCData = false;
                callback(s.mid(pos + 9, k - pos - 9), {}, *this, evText);
                pos = k + 3;
                continue;
            }
            if (at(pos, "<!")) {
                const qsizetype k = s.indexOf(QLatin1Char('>'), from(pos, pos + 2, 1));
                if (k < 0) {
                    unfinished(pos, n);
                    break;
                }
                // Other declarations, such as a DOCTYPE, are handed over as text without their
                // marks.
                callback(s.mid(pos + 2, k - pos - 2), {}, *this, evText);
                pos = k + 1;
                continue;
            }
            if (at(pos, "</")) {
                const qsizetype k = s.indexOf(QLatin1Char('>'), from(pos, pos + 2, 1));
                if (k < 0) {
                    unfinished(pos, n);
                    break;
                }
                const QString name = s.mid(pos + 2, k - pos - 2).trimmed();
                // Names are compared without regard to case. On a mismatch the path is left as it
                // is, so the element stays open and can still be closed later.
                if (name.compare(LastName(m_path), Qt::CaseInsensitive) != 0) {
                    if (m_onError)
                        m_onError(QStringLiteral("Error on closing section \"%1\", attempting to close: \"%2\"; Line: %3;")
                                      .arg(m_path, name)
                                      .arg(m_lineNo));
                    pos = n; // the rest of the line is skipped
                    break;
                }
                // The callback runs before PopPath, so m_path still includes the element that
                // ends.
                callback(name, {}, *this, evElementEnd);
                PopPath();
                pos = k + 1;
                continue;
            }
            // The name stops at "/" as well, so <a/> gives "a" and leaves "/>" to the start tag
            // branch. It also means that no name on the path contains a slash.
            qsizetype j = from(pos, pos + 1, 1);
            while (j < n && !IsBlank(s[j]) && s[j] != QLatin1Char('>') && s[j] != QLatin1Char('/'))
                ++j;
            if (j >= n) {
                unfinished(pos, n);
                break;
            }
            const QString name = s.mid(pos + 1, j - pos - 1);
            if (name.isEmpty()) {
                ++pos; // a lone "<" is no tag
                continue;
            }
            // The XML declaration has no closing tag; on the path it would make the later closing
            // tags mismatch.
            m_startTagPushed = name.compare(QLatin1String("?xml"), Qt::CaseInsensitive) != 0;
            if (m_startTagPushed)
                m_path += name + QLatin1Char('/');
            m_inStartTag = true;
            m_attributes = 0;
            callback(name, {}, *this, evElementStart);
            pos = j;
            continue;
        }
        // Text, from its first non-blank character to the next "<".
        while (pos < n && IsBlank(s[pos]))
            ++pos;
        if (pos >= n)
            break;
        // Text is reported once the next "<" is found, so it can run over several lines. Leading
        // blanks are dropped and trailing ones kept: "  ab <b>" gives "ab ".
        const qsizetype k = s.indexOf(QLatin1Char('<'), from(pos, pos, 1));
        if (k < 0) {
            unfinished(pos, n);
            break;
        }
        callback(s.mid(pos, k - pos), {}, *this, evText);
        pos = k;
    }
    // Moves an unfinished token to index 0, the position that m_searched and the resume checks
    // above count from.
    m_pending = m_pending.mid(pos);
}
