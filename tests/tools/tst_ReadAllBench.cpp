// qv-test: bench (the program it checks is built with the benchmarks)
// The read-all benchmark's own check of the values read: a definition with a
// label property and a signed parameter, read from the pty drive (serial) and
// from the driver-service simulator (USB), ends without a mismatch and with
// the read values copied to the user settings.

#include "support/QvTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

QStringList Param(const QString& ident, int address, const QStringList& keys = {}) {
    return QStringList{QString(),
                       QStringLiteral("[parameter]"),
                       QStringLiteral("identifier=") + ident,
                       QStringLiteral("name=en \"%1\"").arg(ident),
                       QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0')),
                       QStringLiteral("size=2")} +
           keys;
}

// A label property, a signed parameter and an unsigned one at `first`,
// first + step and first + 2 * step.
QStringList Definition(const char* invClass, int first, int step) {
    QStringList lines{QStringLiteral("Definition for the read-all bench test"), QStringLiteral("CRC=$00000000"),
                      QString(), QStringLiteral("[inverter]"), QStringLiteral("class=") + QLatin1String(invClass),
                      QStringLiteral("region=eu")};
    lines << Param(QStringLiteral("IDENT_Label"), first,
                   {QStringLiteral("displaykind=MenuOnly"), QStringLiteral("valuestrings=1:\"Small\",2:\"Large\""),
                    QStringLiteral("inverterproperty=1")});
    lines << Param(QStringLiteral("S001"), first + step,
                   {QStringLiteral("signedint=1"), QStringLiteral("rangelow=-100"), QStringLiteral("rangehigh=100")});
    lines << Param(QStringLiteral("U001"), first + 2 * step,
                   {QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=65535")});
    return lines;
}

} // namespace

class tst_ReadAllBench : public QObject {
    Q_OBJECT

private slots:
    void signedValuesAndTheLabelPass_data() {
        QTest::addColumn<bool>("usb");
        QTest::newRow("serial") << false;
        QTest::newRow("usb") << true;
    }
    void signedValuesAndTheLabelPass() {
        QFETCH(bool, usb);
        QTemporaryDir dir;
        QString idf;
        QString dump;
        if (usb) {
            // Registers of the frame are the parameters' addresses - 1.
            idf = qvtest::WriteStampedIdf(dir, QStringLiteral("bench.idf"), Definition("MQ52", 0x1001, 1));
            dump = qvtest::WriteFile(dir, QStringLiteral("bench.txt"),
                                     "slave 1\nreg 1000 0002\nreg 1001 ffdd\nreg 1002 ffdd\n");
        } else {
            // Two bytes each, low byte first: the label 2, FFDD twice.
            idf = qvtest::WriteStampedIdf(dir, QStringLiteral("bench.idf"), Definition("KT52", 0x100, 2));
            dump = qvtest::WriteFile(dir, QStringLiteral("bench.txt"), "; bench test\r\nAdr: $0100\r\n0200DDFFDDFF\r\n");
        }
        QProcess bench;
        bench.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{idf, dump};
        args << (usb ? QStringLiteral("--usb") : QStringLiteral("--no-pace"));
        bench.start(qvtest::ToolPath(QStringLiteral("qv-readall-bench")), args);
        QVERIFY(bench.waitForStarted());
        QVERIFY(bench.waitForFinished(120000));
        const QString output = QString::fromUtf8(bench.readAll());
        QVERIFY2(output.contains(QStringLiteral("mismatches: 0")), qPrintable(output));
        QVERIFY2(output.contains(QStringLiteral("parameters read: 2")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("column is empty")), qPrintable(output));
        QVERIFY2(!output.contains(QStringLiteral("Values cannot be copied")), qPrintable(output));
        QCOMPARE(bench.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(tst_ReadAllBench)
#include "tst_ReadAllBench.moc"
