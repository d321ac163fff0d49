#include "common/SessionLog.h"

#include "common/Common.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString SessionLogFileName(const TDataFolders& folders, bool serviceInstance) {
    return folders.Common + (serviceInstance ? QStringLiteral("Quorvel_DCtrl.log")
                                                   : QStringLiteral("Quorvel.log"));
}

TSessionLog::TSessionLog(const QString& fileName, TLogMemo* memo, const QString& versionText,
                         const TClock& clock, bool serviceInstance)
    : m_fileName(fileName), m_memo(memo), m_clock(clock), m_serviceInstance(serviceInstance) {
    InitFile();
    Add(QStringLiteral("Quorvel OPC Data Access Server %1").arg(versionText));
    // One pass over both arguments: a "%" in the program's path stays as it is.
    Add(QStringLiteral("Quorvel started at %1 (%2)")
            .arg(TimeDateToStr(m_clock.WallTime()), QCoreApplication::applicationFilePath()));
}

TSessionLog::~TSessionLog() { AddWithTime(QStringLiteral("Server shut down at %1")); }

bool TSessionLog::LogToFile() const { return m_createLogFile || m_serviceInstance; }

QString TSessionLog::GetTimeStamp() const {
    const QDateTime now = m_clock.WallTime();
    // The date's text is made once a day: the locale's date format is not
    // cheap to apply, and every line asks for it.
    if (now.date() != m_stampDate || m_stampDateText.isEmpty()) {
        m_stampDate = now.date();
        m_stampDateText = LocalDateText(m_stampDate) + u' ';
    }
    const QTime t = now.time();
    const auto two = [](int n) { return QString::number(n).rightJustified(2, u'0'); };
    return m_stampDateText + two(t.hour()) + u':' + two(t.minute()) + u':' + two(t.second()) + u'.' +
           QString::number(t.msec()).rightJustified(3, u'0') + u' ';
}

bool TSessionLog::appendToFile(const QByteArray& bytes) const {
    if (m_fileName.isEmpty())
        return false;
    // Created for the user alone: the log may name files and drives.
    const int fd = ::open(QFile::encodeName(m_fileName).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0077))
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    qsizetype done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += n;
    }
    return ::close(fd) == 0 && ok;
}

void TSessionLog::Add(const QString& message) noexcept {
    try {
        const QString line = GetTimeStamp() + message;
        // The memo only shows the log: without one (a session without a
        // window, or before the window is made) the file still gets the line.
        if (m_memo) {
            if (m_memo->CharCount() >
                (m_serviceInstance ? SessionLogMemoLimit : SessionLogMemoNormalLimit))
                m_memo->Clear();
            m_memo->AppendLine(line);
        }
        if (LogToFile())
            appendToFile(line.toUtf8() + "\r\n");
    } catch (...) {
        // logging never interrupts its caller
    }
}

void TSessionLog::AddWithTime(const QString& format) noexcept {
    try {
        Add(format.arg(TimeDateToStr(m_clock.WallTime())));
    } catch (...) {
    }
}

void TSessionLog::InitFile() noexcept {
    try {
        if (!LogToFile())
            return;
        if (appendToFile("\r\n"))
            Add(QStringLiteral("Log file saved as %1").arg(m_fileName));
        else
            Add(QStringLiteral("Unable to create log file %1").arg(m_fileName));
    } catch (...) {
    }
}
