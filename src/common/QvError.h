#pragma once

#include <QString>
#include <stdexcept>

// The one exception class of the program. Errors the user causes (a bad file,
// a bad value, a drive that refused) are raised as EQvError with a readable
// message, and caught close to the user action that caused them.
class EQvError : public std::runtime_error {
public:
    explicit EQvError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    // A problem found in a file: the message names the file and, when known, the line.
    EQvError(const QString& message, const QString& fileName, int line = 0)
        : EQvError(withLocation(message, fileName, line)) {
        m_fileName = fileName;
        m_line = line;
    }

    const QString& message() const noexcept { return m_message; }
    const QString& fileName() const noexcept { return m_fileName; }
    int line() const noexcept { return m_line; }

private:
    static QString withLocation(const QString& message, const QString& fileName, int line) {
        if (fileName.isEmpty())
            return message;
        return line > 0 ? QStringLiteral("%1 (%2, line %3)").arg(message, fileName).arg(line)
                        : QStringLiteral("%1 (%2)").arg(message, fileName);
    }

    QString m_message;
    QString m_fileName;
    int m_line = 0;
};
