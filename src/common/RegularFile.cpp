#include "common/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a path names when it is no regular file, for the refusal.
QString NonRegularKind(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    return QStringLiteral("no regular file");
}

QString ErrnoText(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

bool SameFileState(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

} // namespace

bool ReadRegularFile(const QString& fileName, qint64 maxSize, QByteArray& bytes, QString& error) {
    bytes.clear();
    error.clear();
    const QByteArray path = QFile::encodeName(fileName);
    struct stat before {};
    if (::stat(path.constData(), &before) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    if (!S_ISREG(before.st_mode)) {
        error = QStringLiteral("not a regular file (%1)").arg(NonRegularKind(before.st_mode));
        return false;
    }
    if (before.st_size > maxSize) {
        error = QStringLiteral("the file is larger than %1 bytes").arg(maxSize);
        return false;
    }
    // Non-blocking: should the path have been replaced by a FIFO since the
    // check, the open does not wait for a writer; the check below refuses it.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    struct stat opened {};
    bool ok = ::fstat(fd, &opened) == 0;
    if (!ok) {
        error = ErrnoText(errno);
    } else if (!S_ISREG(opened.st_mode)) {
        error = QStringLiteral("not a regular file (%1)").arg(NonRegularKind(opened.st_mode));
        ok = false;
    } else if (opened.st_size > maxSize) {
        error = QStringLiteral("the file is larger than %1 bytes").arg(maxSize);
        ok = false;
    }
    if (ok) {
        // One byte more than the file holds: a file that grows is seen.
        const qsizetype expected = qsizetype(opened.st_size);
        bytes.resize(expected + 1);
        qsizetype got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, size_t(bytes.size() - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                error = ErrnoText(errno);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            got += n;
        }
        struct stat after {};
        if (ok && (got != expected || ::fstat(fd, &after) != 0 || !SameFileState(opened, after))) {
            error = QStringLiteral("the file changed while it was read");
            ok = false;
        }
        bytes.resize(ok ? expected : 0);
    }
    ::close(fd);
    if (!ok)
        bytes.clear();
    return ok;
}

bool ReadTextFileLines(const QString& fileName, qint64 maxSize, QStringList& lines, QString& error) {
    lines.clear();
    QByteArray bytes;
    if (!ReadRegularFile(fileName, maxSize, bytes, error))
        return false;
    lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return true;
}


QString DiskFullText(const QString& fileName, const QString& systemError) {
    const bool full = systemError.contains(ErrnoText(ENOSPC), Qt::CaseInsensitive) ||
                      systemError.contains(ErrnoText(EDQUOT), Qt::CaseInsensitive);
    if (!full)
        return QString();
    return QStringLiteral("The disk is full: %1 could not be written (%2)").arg(fileName, systemError);
}
