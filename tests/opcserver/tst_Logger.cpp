// The call-trace log: nothing without the switch, the nesting rules of its
// lines, and the result names of the trace.

#include "common/Clock.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCDefs.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

// Writes call traces through a logger into temporary files and compares the whole text line by
// line, then checks the texts for result codes. The tests with a log file create the logger on a
// path in their own temporary folder, make the calls in the order a server would, and read the
// file back with lines(). The expected time stamps come from stamp(), which reads the same clock
// as the logger.
class tst_Logger : public QObject {
    Q_OBJECT
private slots:
    void disabledWritesNoFile();
    void callWithoutInnerLines();
    void nestedCallsAndSession();
    void unwritableFileIsIgnored();
    void resultNames_data();
    void resultNames();

private:
    QStringList lines(const QString& fileName) const;
    QString stamp() const;
    // No test advances this clock, so a stamp taken after the logging equals the one in the file.
    TTestClock clock{0, QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
};

// Opened without text translation, so CR characters stay visible in the result. A file that ends
// with a line feed gives an empty last entry, and one that cannot be opened gives an empty list.
QStringList tst_Logger::lines(const QString& fileName) const {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

// Built from the system locale as the log is, so the expected text fits whatever locale the
// machine uses.
QString tst_Logger::stamp() const {
    const QLocale locale = QLocale::system();
    return locale.toString(clock.WallTime().date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(clock.WallTime().time(), QLocale::LongFormat);
}

// Enabled keeps its initial value here. The file must not even be created, not merely stay empty.
void tst_Logger::disabledWritesNoFile() {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("QuorvelDebug.Log"));
    TLogger logger(name, clock);
    logger.StartSession();
    logger.EnterCall(TLogger::lcCallStart, QStringLiteral("IOPCServer::AddGroup"), true);
    logger.Log(TLogger::lcCall, QStringLiteral("x"), false);
    logger.LeaveCall(TLogger::lcCallEnd, QStringLiteral("IOPCServer::AddGroup=S_OK"), true);
    logger.EndSession();
    QVERIFY(!QFile::exists(name));
}

// With nothing logged in between, start and end follow each other without a spacer line. The first
// empty entry is the spacer before a call, which has no bars outside a session.
void tst_Logger::callWithoutInnerLines() {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("QuorvelDebug.Log"));
    TLogger logger(name, clock);
    logger.Enabled = true;
    logger.EnterCall(TLogger::lcCallStart, QStringLiteral("IOPCServer::GetStatus"), true);
    logger.LeaveCall(TLogger::lcCallEnd, QStringLiteral("IOPCServer::GetStatus=S_OK"), true);
    const QString t = stamp();
    QCOMPARE(lines(name), (QStringList{
                              QString(),
                              QStringLiteral("|%1| Call start | IOPCServer::GetStatus").arg(t),
                              QStringLiteral("|%1| Call end   | IOPCServer::GetStatus=S_OK").arg(t),
                              QString()}));
}

// A session and a call each indent what follows by one more bar, and a spacer line marks each
// change of depth. The last argument decides about the time stamp, and lcNone writes no label.
void tst_Logger::nestedCallsAndSession() {
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("QuorvelDebug.Log"));
    TLogger logger(name, clock);
    logger.Enabled = true;
    logger.StartSession();
    logger.EnterCall(TLogger::lcCallStart, QStringLiteral("IOPCItemMgt::AddItems"), true);
    logger.Log(TLogger::lcNone, QStringLiteral("inner"), false);
    logger.Log(TLogger::lcCall, QStringLiteral("second"), false);
    logger.LeaveCall(TLogger::lcCallEnd, QStringLiteral("IOPCItemMgt::AddItems=S_FALSE"), false);
    logger.EndSession();
    const QString t = stamp();
    // After the closing session line come its own LF, the three LF CR pairs and one more LF. Split
    // at LF, this gives an empty entry, three entries with a lone CR and an empty last one.
    QCOMPARE(lines(name), (QStringList{
                              QStringLiteral("|%1| Session | OPC server session started").arg(t),
                              QStringLiteral("|  "),
                              QStringLiteral("|  |%1| Call start | IOPCItemMgt::AddItems").arg(t),
                              QStringLiteral("|  |  "),
                              QStringLiteral("|  |  | inner"),
                              QStringLiteral("|  |  | Call | second"),
                              QStringLiteral("|  |"),
                              QStringLiteral("|  | Call end   | IOPCItemMgt::AddItems=S_FALSE"),
                              QStringLiteral("|"),
                              QStringLiteral("|%1| Session | OPC server session ended").arg(t),
                              // the separator of sessions: three LF CR pairs
                              QString(), QStringLiteral("\r"), QStringLiteral("\r"),
                              QStringLiteral("\r"), QString()}));
}

// The folder does not exist, so the file cannot be created. Logging is switched on to make the
// logger really try, and the calls have to return normally all the same.
void tst_Logger::unwritableFileIsIgnored() {
    TLogger logger(QStringLiteral("/nonexistent-folder/QuorvelDebug.Log"), clock);
    logger.Enabled = true;
    logger.StartSession();
    logger.Log(TLogger::lcException, QStringLiteral("Unhandled exception: x"), true);
    logger.EndSession();
    QVERIFY(!QFile::exists(logger.FileName));
}

void tst_Logger::resultNames_data() {
    QTest::addColumn<HRESULT>("code");
    QTest::addColumn<QString>("name");
    // The same bits as 0x80070057, written as a signed 32-bit number.
    QTest::newRow("invalid argument") << HRESULT(-2147024809) << "E_INVALIDARG";
    // A code without a name falls back to its signed decimal value, so the sign of a failure is
    // kept.
    QTest::newRow("unnamed positive") << HRESULT(5) << "code: 5";
    QTest::newRow("unnamed negative") << HRESULT(-5) << "code: -5";
    QTest::newRow("in use") << OPC_S_INUSE << "OPC_S_INUSE";
    QTest::newRow("unsupported rate") << OPC_S_UNSUPPORTEDRATE << "OPC_S_UNSUPPORTEDRATE";
    QTest::newRow("invalid property") << OPC_E_INVALID_PID << "OPC_E_INVALID_PID";
}

void tst_Logger::resultNames() {
    QFETCH(HRESULT, code);
    QFETCH(QString, name);
    QCOMPARE(OPCResultName(code), name);
}

// Needs no GUI application, so the test also runs without a display.
QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
