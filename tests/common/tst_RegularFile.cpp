// Whole-file reading that refuses what another program could use against the
// reader: anything but a regular file (a FIFO would block for good), a file
// over the size limit, a file that changes while it is read. And the readers
// built on it: ReadFileAsUTF16 and ReadFileBytes.

#include "common/Common.h"
#include "common/QvError.h"
#include "common/RegularFile.h"

#include "support/QvTest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

class tst_RegularFile : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Each path is refused with the reason the user reads.
    void refused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << qint64(100) << "No such file or directory";
        QTest::newRow("folder") << "folder" << qint64(100) << "not a regular file (a folder)";
        QTest::newRow("FIFO") << "fifo" << qint64(100) << "not a regular file (a FIFO)";
        QTest::newRow("socket") << "socket" << qint64(100) << "not a regular file (a socket)";
        QTest::newRow("device") << "device" << qint64(100) << "not a regular file (a device)";
        QTest::newRow("over the limit") << "file" << qint64(4)
                                        << "the file is larger than 4 bytes";
        // The kernel's files answer size 0 and then hold text: the size read
        // differs from the size the file had when it was opened.
        QTest::newRow("changes while read") << "proc" << qint64(100000)
                                            << "the file changed while it was read";
    }
    void refused() {
        QFETCH(QString, kind);
        QFETCH(qint64, limit);
        QFETCH(QString, reason);
        const QString path = MakePath(kind);
        QVERIFY(!path.isEmpty());
        QByteArray bytes("old");
        QString error;
        QVERIFY(!ReadRegularFile(path, limit, bytes, error));
        QCOMPARE(error, reason);
        QVERIFY(bytes.isEmpty());
    }

    void readsWholeFile() {
        const QString path = MakePath(QStringLiteral("file"));
        QByteArray bytes;
        QString error;
        QVERIFY(ReadRegularFile(path, 5, bytes, error)); // the limit itself is allowed
        QCOMPARE(bytes, QByteArray("12345"));
        QVERIFY(error.isEmpty());
        const QString empty = qvtest::WriteFile(m_dir, QStringLiteral("empty"), QByteArray());
        QVERIFY(ReadRegularFile(empty, 5, bytes, error));
        QVERIFY(bytes.isEmpty());
    }

    // The readers on top: a FIFO is refused at once, with its reason.
    void readersRefuseNonRegularFiles() {
        const QString fifo = MakePath(QStringLiteral("fifo"));
        QString text, error;
        QVERIFY(!ReadFileAsUTF16(fifo, text, &error));
        QCOMPARE(error, QStringLiteral("not a regular file (a FIFO)"));
        QVERIFY_THROWS_EXCEPTION(EQvError, ReadFileBytes(fifo));
    }

    // Script files: lines without their line ends, CR LF or LF.
    void textFileLines() {
        const QString path =
            qvtest::WriteFile(m_dir, QStringLiteral("lines.txt"), "one\r\ntwo\nthree");
        QStringList lines;
        QString error;
        QVERIFY(ReadTextFileLines(path, 100, lines, error));
        QCOMPARE(lines, (QStringList{"one", "two", "three"}));
        QVERIFY(!ReadTextFileLines(MakePath(QStringLiteral("fifo")), 100, lines, error));
        QVERIFY(lines.isEmpty());
    }

    // A failed save names a full disk as such, never as a read-only file.
    void diskFullText_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("full");
        QTest::newRow("no space left") << ENOSPC << true;
        QTest::newRow("quota exceeded") << EDQUOT << true;
        QTest::newRow("file too large") << EFBIG << false;
        QTest::newRow("no rights") << EACCES << false;
    }
    void diskFullText() {
        QFETCH(int, code);
        QFETCH(bool, full);
        const QString system = QString::fromLocal8Bit(std::strerror(code));
        const QString text = DiskFullText(QStringLiteral("/data/plant.qvp"), system);
        if (!full) {
            QVERIFY(text.isEmpty());
            return;
        }
        QCOMPARE(text, QStringLiteral("The disk is full: /data/plant.qvp could not be written (") +
                           system + QLatin1Char(')'));
    }

    // The copies a killed save left beside its file go; the user's own
    // files and those of other files stay.
    void saveLeftovers_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("removed");
        QTest::newRow("generated name") << "P.qvp.AbCdEf" << true;
        QTest::newRow("capital letters") << "P.qvp.QWERTZ" << true;
        QTest::newRow("a word of small letters") << "P.qvp.backup" << false;
        QTest::newRow("a shorter suffix") << "P.qvp.AbCdE" << false;
        QTest::newRow("a longer suffix") << "P.qvp.AbCdEfG" << false;
        QTest::newRow("digits") << "P.qvp.Ab1dEf" << false;
        QTest::newRow("another file's") << "Q.qvp.AbCdEf" << false;
        QTest::newRow("the name's case differs") << "p.qvp.AbCdEf" << false;
        QTest::newRow("a folder") << "P.qvp.FoLder" << false;
    }
    void saveLeftovers() {
        QFETCH(QString, name);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString file = qvtest::WriteFile(dir, QStringLiteral("P.qvp"), "[General]\r\n");
        const QString other = dir.filePath(name);
        if (name.endsWith(QLatin1String("FoLder")))
            QVERIFY(QDir(dir.path()).mkdir(name));
        else
            qvtest::WriteFile(dir, name, "[General]\r\n");
        QCOMPARE(RemoveSaveLeftovers(file), removed ? 1 : 0);
        QCOMPARE(QFileInfo::exists(other), !removed);
        QVERIFY(QFileInfo::exists(file));
    }

private:
    QString MakePath(const QString& kind) {
        if (kind == QLatin1String("missing"))
            return m_dir.filePath(QStringLiteral("missing"));
        if (kind == QLatin1String("folder"))
            return m_dir.path();
        if (kind == QLatin1String("device"))
            return QStringLiteral("/dev/null");
        if (kind == QLatin1String("proc"))
            return QStringLiteral("/proc/self/status");
        if (kind == QLatin1String("file"))
            return qvtest::WriteFile(m_dir, QStringLiteral("five"), "12345");
        if (kind == QLatin1String("fifo")) {
            const QString path = m_dir.filePath(QStringLiteral("fifo"));
            if (!QFileInfo::exists(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) != 0)
                return QString();
            return path;
        }
        if (kind == QLatin1String("socket")) {
            const QString path = m_dir.filePath(QStringLiteral("sock"));
            if (QFileInfo::exists(path))
                return path;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            if (fd < 0 || size_t(name.size()) >= sizeof(address.sun_path))
                return QString();
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
            ::close(fd); // the socket file stays
            return bound ? path : QString();
        }
        return QString();
    }

    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(tst_RegularFile)
#include "tst_RegularFile.moc"
