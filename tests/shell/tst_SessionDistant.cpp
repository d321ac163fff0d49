// The session's distant control: the relay account, the relay client on the
// fast tick, the station name that decides which inverters are on another
// station, and the forwarding buffers of the service instance.

#include "comm/DistantControl.h"
#include "comm/InvCommDriver.h"
#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/SessionDistant.h"

#include <QTest>

#include <memory>

class TestSessionDistant : public QObject {
    Q_OBJECT

    // The services of the sessions that do not make their own; the status
    // line they show is recorded in m_status.
    TMainServices m_services;
    TTroubleReport m_trouble;
    QStringList m_status;

private slots:
    void init() {
        m_status.clear();
        connect(&m_services, &TMainServices::statusLine, this, [this](const QString& t) { m_status << t; });
    }
    void cleanup() {
        disconnect(&m_services, nullptr, this, nullptr);
    }

    void userStationWithoutRelayHost() {
        TQvSession session(m_services, TClock::System(), m_trouble);
        session.StartHeadless();
        session.DistantControl().SetDistantAccount(QStringLiteral("alice"), QString(), QStringLiteral("ST_A"));
        session.DistantControl().Start();
        QVERIFY(session.DistantControl().Client());
        QCOMPARE(session.Comm()->DriverEnv().Distant, session.DistantControl().Client());
        // No forwarding buffers on a user station.
        for (TInverter* inv : session.Inverters()->Items())
            QVERIFY(!inv->IsForwarder);
        // Without a relay host the client says so once and stays quiet.
        for (int k = 0; k < 3; ++k)
            session.DistantControl().Tick();
        QCOMPARE(m_status.count(QStringLiteral("DCtrlMngr: Option not configured")), 1);
        // The station name decides which of the session's inverters are on
        // another station.
        TInverter inv(QStringLiteral("Pump"), false, nullptr, session.InverterContext());
        inv.RemoteNodeName = QStringLiteral("st_a");
        QVERIFY(!inv.IsOnRemoteNode());
        inv.RemoteNodeName = QStringLiteral("ST_B");
        QVERIFY(inv.UsesDistantControl());
        QCOMPARE(inv.Comm().CommRemoteNode(), QStringLiteral("ST_B"));
    }

    // The client goes before the drivers that forward through it: once it
    // is stopped the drivers no longer name it, and a new start makes
    // another.
    void stopReleasesTheClientFromTheDrivers() {
        TQvSession session(m_services, TClock::System(), m_trouble);
        session.StartHeadless();
        TSessionDistant& distant = session.DistantControl();
        distant.Start();
        QVERIFY(distant.Client());
        distant.Stop();
        QVERIFY(!distant.Client());
        QVERIFY(!distant.WantsTicks());
        QVERIFY(!session.Comm()->DriverEnv().Distant);
        distant.Tick(); // nothing to tick
        distant.Start();
        QVERIFY(distant.Client());
        QCOMPARE(session.Comm()->DriverEnv().Distant, distant.Client());
    }

    void serviceInstanceHasForwardingBuffers() {
        TMainServices services;
        TQvSession session(services, TClock::System(), m_trouble);
        TCommandLine commandLine;
        commandLine.ServiceInstance = true;
        commandLine.DCtrlAltHost = QStringLiteral("127.0.0.1:1");
        session.SetCommandLine(commandLine);
        session.StartHeadless();
        session.DistantControl().Start();
        int usb = 0, serial = 0;
        for (TInverter* inv : session.Inverters()->Items()) {
            if (!inv->IsForwarder)
                continue;
            QVERIFY(inv->Auxiliary);
            QVERIFY(!inv->UsesDistantControl());
            QVERIFY(inv->AltClients().FindAltCommData(eacDistantControl));
            if (inv->UniqueName.startsWith(QStringLiteral("InvForFwdUsbBufs_"))) {
                ++usb;
                // The USB buffer is bound to the USB driver at once.
                QVERIFY(inv->BoundCommDriver && inv->BoundCommDriver->IsUsb());
            } else {
                QVERIFY(inv->UniqueName.startsWith(QStringLiteral("InvForFwdSerBufs")));
                ++serial;
            }
        }
        QCOMPARE(usb, 1);
        QCOMPARE(serial, TSessionDistant::SerialForwarderCount);
        QCOMPARE(session.DistantControl().Client()->Conn().Host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(int(session.DistantControl().Client()->Conn().Port()), 1);
    }
};

QTEST_GUILESS_MAIN(TestSessionDistant)
#include "tst_SessionDistant.moc"
