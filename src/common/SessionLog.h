#pragma once

// The program's running log. Every line is shown in the main window's
// message-log window, when there is one, and, while logging to a file is on
// ("Create log file", always in the service instance), appended to the log
// file in the common data folder. Lines start with the date, the time with milliseconds and a
// blank. Main thread only; nothing here ever raises.

#include "common/Clock.h"
#include "common/DataFolders.h"

#include <QDate>
#include <QString>

// The message-log window the lines are shown in; the main window provides it.
class TLogMemo {
public:
    virtual ~TLogMemo() = default;
    virtual qsizetype CharCount() const = 0;
    virtual void Clear() = 0;
    virtual void AppendLine(const QString& line) = 0;
};

// Largest memo size of the service instance; a larger memo is cleared before
// the next line.
constexpr qsizetype SessionLogMemoLimit = 61000;
// The same for a normal instance: its window keeps far more of the session,
// but not without end (a session that runs for weeks, a client of the data
// server that loops).
constexpr qsizetype SessionLogMemoNormalLimit = 4000000;

// "Quorvel.log" in the common data folder of `folders`, in the service
// instance "Quorvel_DCtrl.log".
QString SessionLogFileName(const TDataFolders& folders, bool serviceInstance);

class TSessionLog {
public:
    // Prepares the file (InitFile), then logs the version line and the start
    // line. memo may be null and set later: the log writes its file all the
    // same, and a memo shows the lines added while it is set. The service
    // instance's log always goes to the file and keeps a smaller memo.
    TSessionLog(const QString& fileName, TLogMemo* memo, const QString& versionText,
                const TClock& clock = TClock::System(), bool serviceInstance = false);
    // Logs the shut-down line.
    ~TSessionLog();
    TSessionLog(const TSessionLog&) = delete;
    TSessionLog& operator=(const TSessionLog&) = delete;

    void SetMemo(TLogMemo* memo) { m_memo = memo; }

    // The user's "Create log file" option; the service instance logs to the
    // file whatever it says.
    void SetCreateLogFile(bool on) { m_createLogFile = on; }
    bool LogToFile() const;
    const QString& FileName() const { return m_fileName; }

    // The current date, a blank, the time as HH:mm:ss.zzz and a blank.
    QString GetTimeStamp() const;
    // Adds one line: to the memo and, while logging to file, to the file,
    // which is opened for this line only. A file that cannot be written
    // skips the file line.
    void Add(const QString& message) noexcept;
    // Adds format with %1 replaced by the current time and date.
    void AddWithTime(const QString& format) noexcept;
    // While logging to file: creates the file (readable and writable by the
    // user only) and appends an empty line between sessions, then logs where
    // the file is, or that it cannot be created.
    void InitFile() noexcept;

private:
    bool appendToFile(const QByteArray& bytes) const;

    QString m_fileName;
    TLogMemo* m_memo;
    const TClock& m_clock;
    bool m_serviceInstance;
    bool m_createLogFile = false;
    // The date of the last time stamp and its text.
    mutable QDate m_stampDate;
    mutable QString m_stampDateText;
};
