// The monitor's CSV log as the file it writes: a header per activation after
// an empty line, one line per sampling with the date, the time, the
// milliseconds since activation and the values, "***" for a drive whose
// parameters its password locks; every line appended in UTF-8 with CR LF.

#include "operation/MonitorLog.h"

#include "common/Clock.h"
#include "support/GridTestInverter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class tst_MonitorLog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void cleanupTestCase() { QLocale::setDefault(QLocale::c()); }
    void golden();
    void unwritable();
};

void tst_MonitorLog::golden() {
    QTemporaryDir dir;
    TTestClock clock(5000, QDateTime(QDate(2026, 3, 9), QTime(14, 30, 0)));
    qvtest::TGridTestInverter inv;
    inv.InvName = QStringLiteral("Pump");
    TInvParam* freq = inv.Add({QStringLiteral("d001"), edkSimpleValue, 0, 4000, 0, 0, 0, 0,
                               {}, QStringLiteral("Hz")});
    TInvParam* state = inv.Add({QStringLiteral("d003")});
    freq->Magnification = 100;
    freq->SetPrimaryAS(1234);
    state->SetPrimaryAS(-7);
    const QList<TInvParam*> rows{freq, state};

    TMonitorLog log(&clock);
    log.FileName = dir.filePath(QStringLiteral("Überwachung.csv"));
    QVERIFY(log.Activate(rows));
    clock.Advance(1320);
    QVERIFY(log.WriteLine(rows));
    inv.Locked = true;
    clock.Advance(330);
    QVERIFY(log.WriteLine(rows));
    QCOMPARE(log.TotalMs(), 1650);
    // Activating again on the same file: another empty line and header,
    // and the count starts over.
    inv.Locked = false;
    QVERIFY(log.Activate(rows));
    clock.Advance(80);
    QVERIFY(log.WriteLine(rows));

    const QString start = QStringLiteral("09.03.26;14:30:0");
    const QString header = QStringLiteral("Date;Time;Milliseconds;Pump.d001 (Hz);Pump.d003 ()\r\n");
    const QString expected = QStringLiteral("\r\n") + header
                             + start + QStringLiteral("6;1320;12,34;-7\r\n")
                             + start + QStringLiteral("6;1650;***;***\r\n")
                             + QStringLiteral("\r\n") + header
                             + start + QStringLiteral("6;80;12,34;-7\r\n");
    QFile file(log.FileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), expected);
}

void tst_MonitorLog::unwritable() {
    QTemporaryDir dir;
    qvtest::TGridTestInverter inv;
    TInvParam* p = inv.Add({QStringLiteral("A001")});
    TMonitorLog log;
    log.FileName = dir.filePath(QStringLiteral("missing/folder/log.csv"));
    QVERIFY(!log.Activate({p}));
    QVERIFY(!log.WriteLine({p}));
    log.FileName.clear();
    QVERIFY(!log.WriteLine({p}));
}

QTEST_MAIN(tst_MonitorLog)
#include "tst_MonitorLog.moc"
