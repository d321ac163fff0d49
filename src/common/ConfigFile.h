#pragma once

// An INI-like configuration file of the program, read strictly. A file that
// does not parse is reported with its name and line and holds no values.

#include <QMap>
#include <QString>

#include <optional>

// A configuration file read strictly: "[section]" lines, "key=value" lines,
// blank lines and comment lines (";" or "#"). Section and key names are
// compared without case.
class TConfigFile {
public:
    // Missing: Exists() false and no error. A file that does not parse holds
    // no values and says where it failed.
    static TConfigFile Read(const QString& fileName);
    static TConfigFile Parse(const QByteArray& bytes, const QString& fileName);

    bool Exists() const { return m_exists; }
    bool Parsed() const { return m_errorLine == 0; }
    int ErrorLine() const { return m_errorLine; }
    // "Configuration file <name> does not parse at line <n>: <reason>";
    // empty when it parsed.
    QString ErrorText() const;
    const QString& FileName() const { return m_fileName; }

    bool Contains(const QString& section, const QString& key) const;
    QString Value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // "true"/"false"/"1"/"0" in any case; nullopt for anything else or a
    // missing key.
    std::optional<bool> Boolean(const QString& section, const QString& key) const;
    // A Boolean as the program writes it in text: "true"/"false"/"1"/"0"
    // in any case, blanks around it ignored.
    static std::optional<bool> BooleanText(const QString& text);

private:
    QString m_fileName;
    bool m_exists = false;
    int m_errorLine = 0;
    QString m_errorReason;
    QMap<QString, QMap<QString, QString>> m_sections;
};
