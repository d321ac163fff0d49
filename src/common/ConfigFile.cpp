/*
 * Turns the text of an INI-like file into a map of sections, each a map of keys to values, and
 * answers lookups from it. Read loads the bytes and hands them to Parse, which goes line by line
 * and gives up at the first bad one. Section and key names are lower-cased both when stored and
 * when looked up, which is what makes lookups ignore case. An error line of 0 stands for success
 * throughout.
 */
#include "common/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

std::optional<bool> TConfigFile::BooleanText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

TConfigFile TConfigFile::Read(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists()) {
        TConfigFile missing;
        missing.m_fileName = fileName;
        return missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TConfigFile unreadable;
        unreadable.m_fileName = fileName;
        unreadable.m_exists = true;
        // No line was read, but the number must not be 0, or Parsed() would answer true for an
        // unreadable file.
        unreadable.m_errorLine = 1;
        unreadable.m_errorReason = file.errorString();
        return unreadable;
    }
    return Parse(file.readAll(), fileName);
}

TConfigFile TConfigFile::Parse(const QByteArray& bytes, const QString& fileName) {
    TConfigFile config;
    config.m_fileName = fileName;
    config.m_exists = true;
    // Drops the sections gathered so far, so a failure halfway through leaves no partial values.
    auto fail = [&config](int line, const QString& reason) {
        config.m_errorLine = line;
        config.m_errorReason = reason;
        config.m_sections.clear();
        return config;
    };

    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    QString section;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i) + 1;
        // UTF-8; a line of another 8-bit code page is taken byte by byte.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(lines[i]);
        if (decoder.hasError())
            decoded = QString::fromLatin1(lines[i]);
        // Trimming also removes the "\r" that splitting at "\n" leaves on CRLF lines.
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3)
                return fail(lineNumber, QStringLiteral("a section line must be \"[name]\""));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            // Creates the section even if no key follows; a repeated header keeps the keys it
            // already has.
            config.m_sections[section];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // -1 means no "=", 0 means nothing stands before it.
        if (eq <= 0)
            return fail(lineNumber, QStringLiteral("a line must be \"[section]\" or \"key=value\""));
        // Splits at the first "=": "Path = a=b" stores "a=b" under "path". A repeated key
        // overwrites the earlier value, and keys ahead of any header go under the empty section
        // name.
        config.m_sections[section][line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
    }
    return config;
}

QString TConfigFile::ErrorText() const {
    if (m_errorLine == 0)
        return {};
    return QStringLiteral("Configuration file \"%1\" does not parse at line %2: %3")
        .arg(QDir::toNativeSeparators(m_fileName))
        .arg(m_errorLine)
        .arg(m_errorReason);
}

bool TConfigFile::Contains(const QString& section, const QString& key) const {
    const auto s = m_sections.constFind(section.toLower());
    return s != m_sections.constEnd() && s->contains(key.toLower());
}

QString TConfigFile::Value(const QString& section, const QString& key, const QString& fallback) const {
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return fallback;
    // A key written as "key=" gives its empty text, not the fallback.
    return s->value(key.toLower(), fallback);
}

std::optional<bool> TConfigFile::Boolean(const QString& section, const QString& key) const {
    if (!Contains(section, key))
        return std::nullopt;
    return BooleanText(Value(section, key));
}

