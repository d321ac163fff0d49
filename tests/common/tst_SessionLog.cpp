/*
 * Checks the session log, which stamps each line and passes it to a memo, a file or both. Fake
 * memos record what a window would show, and a test clock that moves only when told makes the
 * stamps exact, so whole lines and file contents can be compared. The log writes its first lines
 * when it is constructed and a last one when it is destroyed, so a memo has to outlive its log. A
 * normal instance starts its file through SetCreateLogFile and InitFile, while a service instance
 * has it open from the start. The memo is emptied when it grows too large, but the file is not.
 */
#include "common/SessionLog.h"
#include "support/QvTest.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

namespace {

class TFakeMemo : public TLogMemo {
public:
    QStringList lines;
    // Counts towards CharCount() without any lines being there, so a test can set the memo exactly
    // to a limit or one past it.
    qsizetype extraChars = 0; // pretend text already in the memo
    int clears = 0;
    qsizetype CharCount() const override {
        qsizetype n = extraChars;
        for (const QString& l : lines)
            n += l.size();
        return n;
    }
    void Clear() override {
        lines.clear();
        extraChars = 0;
        ++clears;
    }
    void AppendLine(const QString& line) override { lines << line; }
};

// The memo's size as a window would count it, kept as lines come and go;
// remembers the largest size it reached.
class TCountingMemo : public TLogMemo {
public:
    // A running total instead of a sum over stored lines: memoStaysUnderItsLimit adds tens of
    // thousands of lines, and summing them again for each one would be very slow.
    qsizetype chars = 0;
    qsizetype largest = 0;
    int clears = 0;
    qsizetype CharCount() const override { return chars; }
    void Clear() override {
        chars = 0;
        ++clears;
    }
    void AppendLine(const QString& line) override {
        // The extra 1 stands for the line end, which a window counts as well.
        chars += line.size() + 1;
        largest = qMax(largest, chars);
    }
};

const QDateTime kStart(QDate(2026, 1, 1), QTime(12, 0));

} // namespace

class tst_SessionLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void memoOnlyWhileFileIsOff();
    void timeStampFollowsTheClock();
    void switchingFileOnWritesGapAndLines();
    void fileIsPrivateToTheUser();
    void unwritableFileIsReportedOnceAndMemoGoesOn();
    void serviceInstanceClearsLargeMemo_data();
    void serviceInstanceClearsLargeMemo();
    void normalInstanceClearsHugeMemo_data();
    void normalInstanceClearsHugeMemo();
    void memoStaysUnderItsLimit_data();
    void memoStaysUnderItsLimit();
    void noMemoStillWritesTheFile_data();
    void noMemoStillWritesTheFile();
    void fileNames();

private:
    QString m_appPath;
};

void tst_SessionLog::initTestCase() {
    // The expected stamps use the short US date form, such as 1/1/26. Fixing the default locale
    // keeps them independent of the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    m_appPath = QCoreApplication::applicationFilePath();
}

void tst_SessionLog::memoOnlyWhileFileIsOff() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quorvel.log"));
    // The first argument is an offset in milliseconds from the start time: 12:00:00 with 250 gives
    // 12:00:00.250, and after Advance(1000) the stamp shows 12:00:01.250.
    TTestClock clock(250, kStart);
    TFakeMemo memo;
    {
        TSessionLog log(file, &memo, QStringLiteral("1.2.3"), clock);
        QVERIFY(!log.LogToFile());
        clock.Advance(1000);
        log.Add(QStringLiteral("Port opened"));
        QCOMPARE(log.GetTimeStamp(), QStringLiteral("1/1/26 12:00:01.250 "));
    }
    // Compared after the block has ended, because the shut-down line is written when the log is
    // destroyed.
    QCOMPARE(memo.lines,
             (QStringList{
                 "1/1/26 12:00:00.250 Quorvel OPC Data Access Server 1.2.3",
                 "1/1/26 12:00:00.250 Quorvel started at 12:00:00  1/1/26 (" + m_appPath + ")",
                 "1/1/26 12:00:01.250 Port opened",
                 "1/1/26 12:00:01.250 Server shut down at 12:00:01  1/1/26",
             }));
    QVERIFY(!QFile::exists(file));
}

// Every stamp tells the clock's date and time, with the hours, minutes and
// seconds in two digits and the milliseconds in three, also across midnight.
void tst_SessionLog::timeStampFollowsTheClock() {
    TTestClock clock(0, QDateTime(QDate(2026, 3, 9), QTime(9, 5, 7, 4)));
    // Neither a file name nor a memo is needed to ask for a stamp.
    TSessionLog log(QString(), nullptr, QStringLiteral("1.2.3"), clock);
    const struct {
        qint64 advanceMs;
        const char* stamp;
    } steps[] = {
        {0, "3/9/26 09:05:07.004 "},
        {53692995, "3/9/26 23:59:59.999 "},
        {1, "3/10/26 00:00:00.000 "},
        {36000050, "3/10/26 10:00:00.050 "},
        {86400000 * qint64(30), "4/9/26 10:00:00.050 "},
    };
    // The advances add up. From 09:05:07.004, 53692995 ms is 14 h 54 min 52.995 s, which ends at
    // 23:59:59.999, and 1 ms more crosses midnight. The 30 days are multiplied in qint64 because
    // 2592000000 ms does not fit an int.
    for (const auto& step : steps) {
        clock.Advance(step.advanceMs);
        QCOMPARE(log.GetTimeStamp(), QString::fromLatin1(step.stamp));
    }
}

void tst_SessionLog::switchingFileOnWritesGapAndLines() {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quorvel.log"));
    // An existing file must be continued, not replaced; a blank line separates the sessions.
    qvtest::WriteFile(dir, QStringLiteral("Quorvel.log"), "earlier session\r\n");
    TTestClock clock(7, kStart);
    TFakeMemo memo;
    TSessionLog log(file, &memo, QStringLiteral("1.0"), clock);
    log.Add(QStringLiteral("before"));
    log.SetCreateLogFile(true);
    // The file starts here. The two opening lines and the line "before" were logged earlier, so
    // they stay in the memo and are missing from the file.
    log.InitFile();
    clock.Advance(5);
    // The literal is split because a hex escape takes in all the hex digits that follow it, and
    // the b and e of "ber" as well as the C are such digits. The bytes are UTF-8, which the file
    // has to keep unchanged.
    log.Add(QString::fromUtf8("Motor \xC3\xBC" "ber 50 \xC2\xB0" "C"));
    // Two opening lines, "before", the line naming the file and the motor line make five, so the
    // file's line has index 3.
    QCOMPARE(memo.lines.size(), 5);
    QCOMPARE(memo.lines[3], "1/1/26 12:00:00.007 Log file saved as " + file);
    QCOMPARE(qvtest::ReadBytes(file),
             QByteArray("earlier session\r\n"
                        "\r\n"
                        "1/1/26 12:00:00.007 Log file saved as ") +
                 file.toUtf8() +
                 "\r\n"
                 "1/1/26 12:00:00.012 Motor \xC3\xBC" "ber 50 \xC2\xB0" "C\r\n");
}

void tst_SessionLog::fileIsPrivateToTheUser() {
    QTemporaryDir dir;
    for (const QString& name : {QStringLiteral("new.log"), QStringLiteral("old.log")}) {
        const QString file = dir.filePath(name);
        if (name == QLatin1String("old.log")) {
            qvtest::WriteFile(dir, name, "x\r\n");
            // The old file starts out readable by group and others, so the log has to narrow the
            // rights of an existing file too, not just create new ones privately.
            QVERIFY(QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
        }
        TFakeMemo memo;
        TTestClock clock;
        TSessionLog log(file, &memo, QStringLiteral("1.0"), clock);
        log.SetCreateLogFile(true);
        log.InitFile();
        // Qt also reports the rights of the current user, which say nothing about the file's
        // sharing; they are masked out so that only owner, group and others are compared.
        QCOMPARE(QFile::permissions(file) & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }
}

void tst_SessionLog::unwritableFileIsReportedOnceAndMemoGoesOn() {
    QTemporaryDir dir;
    // The folder "missing" does not exist and is not created by the log, so the file cannot be
    // opened.
    const QString file = dir.filePath(QStringLiteral("missing/Quorvel.log"));
    TFakeMemo memo;
    TTestClock clock;
    TSessionLog log(file, &memo, QStringLiteral("1.0"), clock);
    log.SetCreateLogFile(true);
    log.InitFile();
    log.Add(QStringLiteral("still shown"));
    QCOMPARE(memo.lines.filter(QStringLiteral("Unable to create log file")).size(), 1);
    QVERIFY(memo.lines.last().endsWith(QStringLiteral(" still shown")));
    // Index 2 comes straight after the two opening lines: the failure is reported by InitFile, and
    // the later Add does not repeat it.
    QVERIFY(memo.lines[2].endsWith("Unable to create log file " + file));
}

void tst_SessionLog::serviceInstanceClearsLargeMemo_data() {
    QTest::addColumn<int>("charsBefore");
    QTest::addColumn<bool>("cleared");
    // The memo is cleared only when it holds more than the limit, so exactly 61000 characters are
    // still kept.
    QTest::newRow("at the limit") << 61000 << false;
    QTest::newRow("one past") << 61001 << true;
}

void tst_SessionLog::serviceInstanceClearsLargeMemo() {
    QFETCH(int, charsBefore);
    QFETCH(bool, cleared);
    QTemporaryDir dir;
    TDataFolders folders;
    // The file name is appended to the folder as it stands, so the folder has to end with a slash.
    folders.Common = dir.path() + u'/';
    TFakeMemo memo;
    TTestClock clock;
    TSessionLog log(SessionLogFileName(folders, true), &memo, QStringLiteral("1.0"), clock, true);
    // The last constructor argument turns the file on by itself; neither SetCreateLogFile nor
    // InitFile is called here.
    QVERIFY(log.LogToFile());
    // Empties the list directly instead of calling Clear(), so that clears stays 0 and the size is
    // exactly charsBefore.
    memo.lines.clear();
    memo.extraChars = charsBefore;
    log.Add(QStringLiteral("next"));
    QCOMPARE(memo.clears, cleared ? 1 : 0);
    QCOMPARE(memo.lines.size(), 1);
    // Unlike the memo, the file keeps every line.
    const QByteArray bytes = qvtest::ReadBytes(dir.filePath(QStringLiteral("Quorvel_DCtrl.log")));
    // The file is read while the log is still open, so a line must have reached it by the time Add
    // returns.
    QVERIFY(bytes.startsWith("\r\n"));
    QVERIFY(bytes.contains("Quorvel OPC Data Access Server 1.0\r\n"));
    QVERIFY(bytes.endsWith(" next\r\n"));
}

void tst_SessionLog::normalInstanceClearsHugeMemo_data() {
    QTest::addColumn<int>("charsBefore");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("past the service limit") << 61001 << false;
    QTest::newRow("at the limit") << 4000000 << false;
    // A normal instance keeps far more text than a service instance: 61001 characters are left
    // alone here, and clearing starts at 4000001.
    QTest::newRow("one past") << 4000001 << true;
}

void tst_SessionLog::normalInstanceClearsHugeMemo() {
    QFETCH(int, charsBefore);
    QFETCH(bool, cleared);
    QTemporaryDir dir;
    TFakeMemo memo;
    TTestClock clock;
    TSessionLog log(dir.filePath(QStringLiteral("Quorvel.log")), &memo, QStringLiteral("1.0"), clock, false);
    memo.lines.clear();
    memo.extraChars = charsBefore;
    log.Add(QStringLiteral("next"));
    QCOMPARE(memo.clears, cleared ? 1 : 0);
    QCOMPARE(memo.lines.size(), 1);
}

// A session that logs far more than the limit (a data-server client that
// loops): the memo never holds much more than its limit, in either mode.
void tst_SessionLog::memoStaysUnderItsLimit_data() {
    QTest::addColumn<bool>("service");
    QTest::addColumn<qsizetype>("limit");
    QTest::newRow("service instance") << true << SessionLogMemoLimit;
    QTest::newRow("normal instance") << false << SessionLogMemoNormalLimit;
}

void tst_SessionLog::memoStaysUnderItsLimit() {
    QFETCH(bool, service);
    QFETCH(qsizetype, limit);
    QTemporaryDir dir;
    TCountingMemo memo;
    TTestClock clock;
    TSessionLog log(dir.filePath(QStringLiteral("Quorvel.log")), &memo, QStringLiteral("1.0"), clock, service);
    const QString message = QStringLiteral("Client Probe created group G at 01.01.2026 12:00:00 ") +
                            QString(120, QLatin1Char('x'));
    qsizetype added = 0;
    // Adds three times the limit so that the memo has to be cleared more than once. The message
    // has 172 characters, so a limit of 61000 takes 1064 rounds to reach 183000.
    while (added < 3 * limit) {
        log.Add(message);
        added += message.size();
    }
    QVERIFY(memo.clears >= 2);
    // The size is checked before a line is added, so the memo can pass its limit by one full line
    // with stamp and line end. Twice the message length, 344 characters, leaves room for that.
    QVERIFY2(memo.largest <= limit + 2 * message.size(), qPrintable(QString::number(memo.largest)));
}

// The memo only shows the log: a log without one (a session without a
// window) writes its file all the same, and a memo set later shows the lines
// from then on.
void tst_SessionLog::noMemoStillWritesTheFile_data() {
    QTest::addColumn<bool>("service");
    QTest::newRow("create log file") << false;
    QTest::newRow("service instance") << true;
}

void tst_SessionLog::noMemoStillWritesTheFile() {
    QFETCH(bool, service);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Quorvel.log"));
    TTestClock clock(40, kStart);
    TFakeMemo memo; // outlives the log, which writes a last line when it ends
    {
        TSessionLog log(file, nullptr, QStringLiteral("1.0"), clock, service);
        if (!service) {
            log.SetCreateLogFile(true);
            log.InitFile();
        }
        clock.Advance(10);
        log.Add(QStringLiteral("without a window"));
        // Lines logged before this call are not handed on to the new memo, so it shows only "kept"
        // and the shut-down line.
        log.SetMemo(&memo);
        clock.Advance(10);
        log.Add(QStringLiteral("kept"));
    }
    QCOMPARE(memo.lines, (QStringList{"1/1/26 12:00:00.060 kept",
                                      "1/1/26 12:00:00.060 Server shut down at 12:00:00  1/1/26"}));
    const QByteArray started = "1/1/26 12:00:00.040 Quorvel OPC Data Access Server 1.0\r\n"
                               "1/1/26 12:00:00.040 Quorvel started at 12:00:00  1/1/26 (" +
                               m_appPath.toUtf8() + ")\r\n";
    // In the service instance this line comes before the two opening lines. In the normal one
    // those were written while there was neither file nor memo, so they appear nowhere.
    const QByteArray saved = "1/1/26 12:00:00.040 Log file saved as " + file.toUtf8() + "\r\n";
    // The service instance's file starts before the first line, the user's
    // option once the log runs.
    QCOMPARE(qvtest::ReadBytes(file),
             "\r\n" + (service ? saved + started : saved) +
                 "1/1/26 12:00:00.050 without a window\r\n"
                 "1/1/26 12:00:00.060 kept\r\n"
                 "1/1/26 12:00:00.060 Server shut down at 12:00:00  1/1/26\r\n");
}

void tst_SessionLog::fileNames() {
    TDataFolders folders;
    folders.Common = QStringLiteral("/var/shared/quorvel/");
    // Both kinds of instance use the same folder, so the differing names keep them from writing
    // into one file.
    QCOMPARE(SessionLogFileName(folders, false), QStringLiteral("/var/shared/quorvel/Quorvel.log"));
    QCOMPARE(SessionLogFileName(folders, true), QStringLiteral("/var/shared/quorvel/Quorvel_DCtrl.log"));
}

QTEST_GUILESS_MAIN(tst_SessionLog)
#include "tst_SessionLog.moc"
