#pragma once

// A small streaming reader of XML-like text, enough for the update list: it
// walks the text token by token and tells a callback about element starts
// and ends, attributes and text, together with the path of the open
// elements ("root/child/"). It checks nothing beyond matching end tags and
// never fails: what it cannot make sense of is skipped.

#include <QByteArray>
#include <QString>

#include <functional>

class TXmlLiteReader {
public:
    enum TEvent {
        evStart = 1,        // before the first token; no name, no value
        evElementStart = 2, // name
        evElementEnd = 3,   // name
        evEmptyEnd = 4,     // "/>": end of an empty element
        evText = 5,         // text, CDATA content or a "<!...>" declaration
        evAttribute = 6,    // lower-cased name, value
        evStartTagEnd = 7,  // the ">" of a start tag that had attributes
    };
    using TErrorCallback = std::function<void(const QString& text)>;
    using TEventCallback =
        std::function<void(const QString& name, const QString& value, const TXmlLiteReader& reader, TEvent event)>;

    explicit TXmlLiteReader(TErrorCallback onError = {}) : m_onError(std::move(onError)) {}

    // Reads the file as UTF-8 text; false when it cannot be opened.
    bool Parse(const QString& fileName, const TEventCallback& callback);
    // The same over text held in memory.
    void ParseText(const QByteArray& utf8, const TEventCallback& callback);

    // The names of the open elements, each followed by "/".
    const QString& Path() const { return m_path; }
    bool PathIs(const QString& path) const { return m_path.compare(path, Qt::CaseInsensitive) == 0; }

private:
    void Begin(const TEventCallback& callback);
    void Line(const QString& line, const TEventCallback& callback);
    // Takes complete tokens from the front of the pending text.
    void Tokens(const TEventCallback& callback);
    void PopPath();

    TErrorCallback m_onError;
    QString m_pending;      // characters not yet used by a complete token
    QString m_path;
    bool m_inStartTag = false;
    bool m_startTagPushed = false; // the open start tag added its name to the path
    int m_attributes = 0;   // attributes of the open start tag
    bool m_inCData = false; // the pending text ends inside a CDATA section
    // The pending text begins with a token that was not complete: how much
    // of it was searched for its end already (so a long unfinished comment,
    // CDATA section or quoted value is not searched again from its start at
    // every line), and, for an attribute, whether that much ends inside
    // double quotes.
    qsizetype m_searched = 0;
    bool m_searchedQuoted = false;
    int m_lineNo = 0;
};
