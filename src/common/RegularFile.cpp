/*
 * Reads regular files whole under a size limit, appends lines that are either complete or taken
 * back, and looks after copies left by interrupted saves. A read runs through Open, Read until it
 * answers 0, and Finish, which accepts the bytes only if the file is still as Open found it;
 * ReadRegularFile keeps that order, and ReadTextFileLines builds on it. Appending goes through
 * WriteAll, whose write call can be replaced. Reading and writing report failure by the return
 * value and a readable error text, not by exceptions.
 */
#include "common/RegularFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a path names when it is no regular file, for the refusal.
QString NonRegularKind(mode_t mode) {
    // Symbolic links need no case here: the modes come from stat and fstat, which describe the
    // target.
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
    // The code is passed in because errno must be fetched before a following ::close, which may
    // overwrite it.
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace

TRegularFileReader::~TRegularFileReader() { Close(); }

void TRegularFileReader::Close() {
    if (m_fd >= 0)
        ::close(m_fd);
    // With -1 a second Close does nothing, so Open, Finish and the destructor may each call it.
    m_fd = -1;
}

bool TRegularFileReader::Open(const QString& fileName, qint64 maxSize, QString& error) {
    Close();
    error.clear();
    m_got = 0;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat before {};
    // The kind is checked before opening, because merely opening a device or FIFO can have effects
    // of its own.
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
    // The path may name another file by now, so every check is repeated on the descriptor, which
    // stays with the file that is really read.
    if (::fstat(fd, &opened) != 0)
        error = ErrnoText(errno);
    else if (!S_ISREG(opened.st_mode))
        error = QStringLiteral("not a regular file (%1)").arg(NonRegularKind(opened.st_mode));
    else if (opened.st_size > maxSize)
        error = QStringLiteral("the file is larger than %1 bytes").arg(maxSize);
    if (!error.isEmpty()) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    // Size, device, inode and modification time are the state that Finish compares with.
    m_size = qint64(opened.st_size);
    m_dev = quint64(opened.st_dev);
    m_ino = quint64(opened.st_ino);
    m_mtimeSec = qint64(opened.st_mtim.tv_sec);
    m_mtimeNsec = qint64(opened.st_mtim.tv_nsec);
    return true;
}

qsizetype TRegularFileReader::Read(char* out, qsizetype max, QString& error) {
    if (m_fd < 0) {
        error = QStringLiteral("the file is not open");
        return -1;
    }
    for (;;) {
        const ssize_t n = ::read(m_fd, out, size_t(max));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = ErrnoText(errno);
            return -1;
        }
        // The count covers all reads since Open. A file of 100 bytes that delivers a 101st has
        // grown, and reading stops there. A file that shrank shows only in Finish, where the count
        // is too small.
        m_got += n;
        if (m_got > m_size) {
            error = QStringLiteral("the file changed while it was read");
            return -1;
        }
        return qsizetype(n);
    }
}

bool TRegularFileReader::Finish(QString& error) {
    struct stat after {};
    // The fstat needs the open descriptor, so it must come before Close. The modification time
    // also catches a file rewritten in place with the same size.
    const bool same = m_fd >= 0 && m_got == m_size && ::fstat(m_fd, &after) == 0 &&
                      quint64(after.st_dev) == m_dev && quint64(after.st_ino) == m_ino &&
                      qint64(after.st_size) == m_size &&
                      qint64(after.st_mtim.tv_sec) == m_mtimeSec &&
                      qint64(after.st_mtim.tv_nsec) == m_mtimeNsec;
    // The reader is closed whatever the result; another read needs a new Open.
    Close();
    if (!same)
        error = QStringLiteral("the file changed while it was read");
    return same;
}

bool ReadRegularFile(const QString& fileName, qint64 maxSize, QByteArray& bytes, QString& error) {
    bytes.clear();
    TRegularFileReader file;
    if (!file.Open(fileName, maxSize, error))
        return false;
    // One byte more than the file holds: a file that grows is seen.
    const qsizetype expected = qsizetype(file.Size());
    bytes.resize(expected + 1);
    qsizetype got = 0;
    for (;;) {
        // Read fails once more than `expected` bytes have come, so at least the spare byte is free
        // here. The request is thus never for 0 bytes, and an answer of 0 means the end of the
        // file. For 10 bytes the buffer has 11: one read may bring 10, the next asks for 1 and
        // gets 0.
        const qsizetype n = file.Read(bytes.data() + got, bytes.size() - got, error);
        if (n < 0) {
            bytes.clear();
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (!file.Finish(error)) {
        bytes.clear();
        return false;
    }
    // Finish has made sure that exactly `expected` bytes came, so only the spare byte is cut off.
    bytes.resize(expected);
    return true;
}

bool ReadTextFileLines(const QString& fileName, qint64 maxSize, QStringList& lines, QString& error) {
    lines.clear();
    QByteArray bytes;
    if (!ReadRegularFile(fileName, maxSize, bytes, error))
        return false;
    // A final line end leaves an empty last entry: "a\r\nb\n" gives "a", "b" and "". An empty file
    // gives one empty line.
    lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    for (QString& line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return true;
}

namespace {
qint64 SystemWrite(int fd, const void* data, qint64 size) {
    return ::write(fd, data, size_t(size));
}
} // namespace

bool WriteAll(int fd, const char* data, qint64 size, TWriteCall writeCall, QString& error,
              qint64* written) {
    // Without a write call of the caller's, the system's is used. A replacement must keep the same
    // contract: the number of bytes taken, or a negative value with errno set.
    if (!writeCall)
        writeCall = SystemWrite;
    qint64 done = 0;
    bool ok = true;
    while (done < size) {
        const qint64 n = writeCall(fd, data + done, size - done);
        if (n > 0) {
            // A write may take only part of the data, and the next one continues behind it: of 10
            // bytes, 4 and then 6.
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // An answer of 0 counts as failure, since repeating it could loop forever. It sets no
        // errno, hence the text of its own.
        error = n < 0 ? ErrnoText(errno) : QStringLiteral("The data could not be written completely");
        ok = false;
        break;
    }
    // Set on failure too, so that the caller knows whether there is something to undo.
    if (written)
        *written = done;
    return ok;
}

bool AppendWholeLine(const QString& fileName, const QByteArray& line, QString& error,
                     TWriteCall writeCall) {
    error.clear();
    const QByteArray path = QFile::encodeName(fileName);
    // Reading is needed for the look at the last byte below, and O_APPEND puts each write at the
    // end of the file. A missing file is created.
    const int fd = ::open(path.constData(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        error = ErrnoText(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = ErrnoText(errno);
        ::close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = QStringLiteral("%1 is %2").arg(fileName, NonRegularKind(st.st_mode));
        ::close(fd);
        return false;
    }
    // This size is also the length the file is cut back to when the write fails.
    const qint64 before = st.st_size;
    QByteArray bytes;
    if (before > 0) {
        char last = 0;
        if (::pread(fd, &last, 1, before - 1) != 1) {
            error = ErrnoText(errno);
            ::close(fd);
            return false;
        }
        // An unfinished last line is ended first, so the new one does not run into it: "a" plus
        // "b\r\n" becomes "a\r\nb\r\n". The line's own end must come from the caller.
        if (last != '\n')
            bytes = "\r\n";
    }
    bytes += line;
    qint64 done = 0;
    // The added line end and the line are written as one block, so both are undone together: with
    // 100 bytes before and 7 written, the file is cut from 107 back to 100.
    if (!WriteAll(fd, bytes.constData(), bytes.size(), writeCall, error, &done)) {
        // What was written of the line is cut off again.
        if (done > 0 && ::ftruncate(fd, before) != 0)
            error += QStringLiteral("; the file keeps a torn line");
        ::close(fd);
        return false;
    }
    // Some file systems report a failed write only at close, so its answer counts as well.
    if (::close(fd) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    return true;
}

QString DiskFullText(const QString& fileName, const QString& systemError) {
    // The reason is recognised by its text, so systemError must contain the system's own wording
    // in the current locale. An exceeded quota counts as a full disk; any other reason gives an
    // empty string.
    const bool full = systemError.contains(ErrnoText(ENOSPC), Qt::CaseInsensitive) ||
                      systemError.contains(ErrnoText(EDQUOT), Qt::CaseInsensitive);
    if (!full)
        return QString();
    return QStringLiteral("The disk is full: %1 could not be written (%2)").arg(fileName, systemError);
}

namespace {

// The copies an atomic save of the file left: with `remove`, removes them.
// Answers how many there were (were removed).
int ScanSaveLeftovers(const QString& fileName, bool remove) {
    const QFileInfo info(fileName);
    if (info.fileName().isEmpty())
        return 0;
    // Names are compared as encoded bytes, the form in which readdir delivers them.
    const QByteArray prefix = QFile::encodeName(info.fileName()) + '.';
    constexpr size_t SuffixSize = 6;
    auto isLeftoverName = [&prefix](const char* name) {
        const size_t size = std::strlen(name);
        // The length is compared first, so memcmp cannot read past the end of a shorter name.
        if (size != size_t(prefix.size()) + SuffixSize || std::memcmp(name, prefix.constData(), prefix.size()) != 0)
            return false;
        bool lowerOnly = true;
        for (const char* c = name + prefix.size(); *c; ++c) {
            const bool lower = *c >= 'a' && *c <= 'z';
            if (!lower && !(*c >= 'A' && *c <= 'Z'))
                return false;
            lowerOnly = lowerOnly && lower;
        }
        // Six ASCII letters with at least one capital are required. For "setup.ini",
        // "setup.ini.aBcDeF" matches, while "setup.ini.backup", which a user may have made, does
        // not.
        return !lowerOnly;
    };
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    DIR* dir = ::opendir(folder.constData());
    // A folder that cannot be opened counts as having no leftovers.
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!isLeftoverName(entry->d_name))
            continue;
        const QByteArray path = folder + '/' + entry->d_name;
        struct stat st {};
        // lstat does not follow links, so a symbolic link with a matching name is left alone, as
        // are files of other users.
        if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // When removing, a copy that could not be unlinked is not counted.
        if (!remove || ::unlink(path.constData()) == 0)
            ++removed;
    }
    ::closedir(dir);
    return removed;
}

} // namespace

int RemoveSaveLeftovers(const QString& fileName) { return ScanSaveLeftovers(fileName, true); }

bool HasSaveLeftovers(const QString& fileName) { return ScanSaveLeftovers(fileName, false) > 0; }
