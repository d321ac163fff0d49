// End to end: qv-dataclient writes parameters of an inverter on the pty drive
// through the session bus; the drive holds what was accepted and nothing of
// what was refused.

#include "support/DriveRig.h"
#include "support/PrivateBus.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
// The inverter's header, in the folder of the inverter layer once that exists.
#if __has_include("inverter/Inverter.h")
#include "inverter/Inverter.h"
#else
#include "inverter/Inverter.h"
#endif
#include "opcserver/OPCBus.h"
#include "opcserver/OPCServerCollection.h"
#include "shell/CommServices.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int FirstAddress = 0x100;
constexpr int ComNumber = 12;

// Each entry holds an identifier, a starting value and a flag; the entry with the flag set, D001,
// is the one whose write the test expects to be refused for lack of rights. The starting values
// differ from everything the client writes, so a refused write that got through would show up in
// the read back.
const QList<qvtest::RTestDriveParam> DriveParams = {{"D001", 7, true}, {"A061", 10, false}, {"A062", 5, false}};

// The one drive's items: "Drive.<identifier>", the name without regard to
// case.
class TDriveItems : public TOPCServerOwner {
public:
    explicit TDriveItems(TInverter* inv) : m_inv(inv) {}
    // Splits at the last dot: "drive.a061" gives the name "drive" and the identifier "a061". An id
    // without a dot has an empty name, so it fails the comparison and yields null.
    TInvParam* FindItem(const QString& id, TDA2*, bool) override {
        const QString name = id.section(QLatin1Char('.'), 0, -2).trimmed();
        if (name.compare(QLatin1String("Drive"), Qt::CaseInsensitive) != 0)
            return nullptr;
        return m_inv->Params.FindByIdentifier(id.section(QLatin1Char('.'), -1).trimmed());
    }

private:
    TInverter* m_inv;
};

} // namespace

// The client runs as a process of its own, so the writes take the whole way over the bus to the
// drive and are judged by exit code, printed result and a fresh read.
class tst_OPCDriveWrite : public QObject {
    Q_OBJECT

private slots:
    void clientWritesReachTheDrive() {
        qvtest::TDriveRig rig;
        rig.WriteTestDrive(QStringLiteral("opc.idf"), QStringLiteral("drive.txt"), DriveParams, FirstAddress);
        QVERIFY(rig.StartDrive(ComNumber));
        TPrivateBus bus;
        QVERIFY(bus.Start());

        rig.StartComm();
        TInverter* inv = rig.AddInverter(QStringLiteral("Drive"), ComNumber);
        QVERIFY(inv && inv->BoundCommDriver);

        TDriveItems items(inv);
        TOPCServerCollection servers(&items);
        QDBusConnection serverSide = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("server"));
        {
            // The inner block destroys the bus object before the named connection it was built on
            // is disconnected.
            TOPCBus opc(servers, serverSide);
            QVERIFY(opc.Start());

            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Points the client process at the private bus, so it talks to this server and not to
            // one in the user's own session.
            env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
            auto run = [&env](const QStringList& args, QString& out) {
                return qvtest::RunTool(QStringLiteral("qv-dataclient"), args, out, env);
            };
            QString out;
            QCOMPARE(run({QStringLiteral("write"), QStringLiteral("drive.a061"), QStringLiteral("50")}, out), 0);
            QVERIFY2(out.contains(QLatin1String("drive.a061: S_OK")), qPrintable(out));
            // Two write commands in one call, parted by "--". Both are refused, for different
            // reasons, and the exit code is 2.
            QCOMPARE(run({QStringLiteral("write"), QStringLiteral("Drive.D001"), QStringLiteral("5"), QStringLiteral("--"),
                          QStringLiteral("write"), QStringLiteral("Drive.A062"), QStringLiteral("1001")},
                         out),
                     2);
            QVERIFY2(out.contains(QLatin1String("Drive.D001: OPC_E_BADRIGHTS")), qPrintable(out));
            QVERIFY2(out.contains(QLatin1String("Drive.A062: OPC_E_RANGE")), qPrintable(out));
            // The queue must run empty before the bus side is torn down and the values are read
            // back.
            QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 20000);
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));

        // What the drive holds, read back.
        auto param = [inv](const char* ident) { return inv->Params.FindByIdentifier(QLatin1String(ident)); };
        // Fresh reads make the comparisons below show the drive's values: 50 as written, and the
        // starting values 5 and 7 where the write was refused.
        for (const char* ident : {"A061", "A062", "D001"})
            param(ident)->QueueRead(nullptr, 0);
        QTRY_VERIFY_WITH_TIMEOUT(inv->Recepts.empty(), 20000);
        QCOMPARE(param("A061")->EELastRead.Value, 50);
        QCOMPARE(param("A062")->EELastRead.Value, 5);
        QCOMPARE(param("D001")->EELastRead.Value, 7);
    }
};

QTEST_GUILESS_MAIN(tst_OPCDriveWrite)
#include "tst_OPCDriveWrite.moc"
