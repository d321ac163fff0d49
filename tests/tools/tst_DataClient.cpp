// qv-dataclient says on stderr why it cannot reach the data server: no
// session bus at the address it was given, or no server on that bus.

#include "support/PrivateBus.h"
#include "support/QvTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class tst_DataClient : public QObject {
    Q_OBJECT

private slots:
    // The two rows fail at different stages: the first cannot connect at all, the second connects
    // and then finds no server.
    void unreachableServerIsExplained_data() {
        QTest::addColumn<bool>("withBus");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no bus at the address") << false << QStringLiteral("qv-dataclient: no session bus");
        QTest::newRow("no server on the bus")
            << true << QStringLiteral("qv-dataclient: no data server Quorvel.DA2 on the session bus");
    }
    void unreachableServerIsExplained() {
        QFETCH(bool, withBus);
        QFETCH(QString, reason);
        TPrivateBus bus;
        QTemporaryDir dir;
        // The client keeps the rest of the environment, but both branches replace the bus address,
        // so it never reaches the session bus of the user running the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (withBus) {
            QVERIFY(bus.Start());
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
        } else {
            // A path in the new temporary folder, where nothing has created a socket, so
            // connecting has to fail.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + dir.filePath(QStringLiteral("no-bus")));
        }
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(qvtest::ToolPath(QStringLiteral("qv-dataclient")), {QStringLiteral("browse")});
        // Also false when the client could not be started; the exit code means something only
        // after this.
        QVERIFY(client.waitForFinished(60000));
        const QString err = QString::fromLocal8Bit(client.readAllStandardError());
        QCOMPARE(client.exitCode(), 1);
        // Looks for the reason anywhere in the output, so further lines on stderr do no harm.
        QVERIFY2(err.contains(reason), qPrintable(err));
        QVERIFY(client.readAllStandardOutput().isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_DataClient)
#include "tst_DataClient.moc"
