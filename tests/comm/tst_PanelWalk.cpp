// The operator-panel walks end to end: the driver writes a value through the
// remote operator panel (display walk) and through the LED panel (set-value
// walk) of the pty drive, whose panels follow the keys. A panel that shows
// something else than the walk expects, or does not take the value, ends
// the write with an error naming the parameter; a run key is never pressed.

#include "comm/InvCommDriver.h"
#include "common/Settings.h"
#include "comm/KPLPMaster.h"
#include "comm/KPXMaster.h"
#include "comm/PrivInv.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"

#include "support/CommTestInverter.h"
#include "support/DriveRig.h"
#include "support/ScriptedPrompt.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using qvtest::DumpEnv;
using qvtest::DumpSettings;

namespace {

constexpr int ComNumber = 17;

class TPanelInverter : public TCommTestInverter {
public:
    explicit TPanelInverter(Enum_InvClass cls) : m_class(cls) {}
    Enum_InvClass CommClass() const override { return m_class; }
    void CommFailed(quint8 detail, qint32, qint32) override { Failures << detail; }
    void CommWritesFailed(const QList<TInvParam*>&) override {}
    QList<int> Failures;

private:
    Enum_InvClass m_class;
};

// The client whose turn the LED-panel walk runs in.
class TPanelClient : public TAltCommClient {
public:
    int Slot() const override { return 5; }
    void AltCommReceived(const QByteArray&) override { ++Replies; }
    int Replies = 0;
};

// The pty drive with its panels, and a driver on its port.
struct TPanelRig : qvtest::TDriveRig {
    TPanelRig(Enum_InvClass cls, const QStringList& toolArgs) : inverter(cls) {
        dump = qvtest::Fixture(QStringLiteral("dumps/DriveA_Serial.txt"));
        started = StartDrive(ComNumber, QStringList{QStringLiteral("--panel")} + toolArgs);
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, ComNumber, DumpEnv(rigServices));
        driver->SetCurrentInverter(&inverter);
        QObject::connect(&rigServices, &TMainServices::statusLine, &recorder,
                         [this](const QString& text) { status << text; });
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            windows << q.Text;
            return 0;
        });
    }
    ~TPanelRig() {
        QObject::disconnect(&rigServices, nullptr, &recorder, nullptr);
        driver.reset();
    }
    // What the panels logged: keys pressed and values stored.
    QStringList PanelLog() {
        toolLog += QString::fromUtf8(drives.front()->readAllStandardError());
        return toolLog.split(QLatin1Char('\n'), Qt::SkipEmptyParts).filter(QStringLiteral("panel:"));
    }
    bool Said(const QString& text) const {
        for (const QString& s : status + windows)
            if (s.contains(text))
                return true;
        return false;
    }

    bool started = false;
    TPanelInverter inverter;
    qvtest::TScriptedPrompt prompt{rigServices};
    std::unique_ptr<TInvCommDriver> driver;
    QStringList status, windows;
    QString toolLog;
    QObject recorder; // records the status line until the rig lets go
};

} // namespace

class TestPanelWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void remotePanelWrite_data();
    void remotePanelWrite();
    void ledPanelWrite_data();
    void ledPanelWrite();

private:
    QTemporaryDir m_config;
};

void TestPanelWalk::initTestCase() {
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    SetPrivInvDumpFolder(DumpSettings(), qvtest::Fixture(QStringLiteral("dumps")));
}

void TestPanelWalk::remotePanelWrite_data() {
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("descriptor");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("stored"); // the panel's log line; empty: none expected

    const QString acc = QStringLiteral("\"ACC TIME [3][2][1].[0] \"");
    const QString aux = QStringLiteral("\"AUX [AUTO]     [$$$]\"0:'NOR',1:'AUT',2:'NRT'");
    QTest::newRow("digits") << "F07" << acc << 1 << 455 << "" << "panel: stored F-07 = 455";
    QTest::newRow("menu entry") << "F05" << aux << 0 << 2 << "" << "panel: stored F-05 = 2";
    // The entered function shows a text the pattern does not fit: the walk
    // never finds it and gives up.
    QTest::newRow("display of something else") << "F07" << acc << 1 << 455 << "garbled" << "";
    // The digits do not move: what is stored is read back as the old value.
    QTest::newRow("value not taken") << "F07" << acc << 1 << 455 << "locked"
                                     << "panel: stored F-07 = 300";
}

void TestPanelWalk::remotePanelWrite() {
    QFETCH(QString, function);
    QFETCH(QString, descriptor);
    QFETCH(int, decimals);
    QFETCH(int, value);
    QFETCH(QString, fault);
    QFETCH(QString, stored);

    QStringList args;
    if (!fault.isEmpty())
        args << QStringLiteral("--panel-fault") << fault;
    TPanelRig rig(eicKT41, args);
    QVERIFY(rig.started);
    TInvParam* p = rig.inverter.Add(QStringLiteral("ACC1"), -1, 2);
    p->EditDesc().KpxFunction = function;
    p->EditDesc().KpxDescriptor = descriptor;
    p->EditDesc().HasKpx = true;
    p->EditDesc().DecimalPlaces = decimals;
    p->EEForWrite = RInverterValue::Of(value);
    p->PendingActions = CommActionMask(ecaKPXWrite);
    rig.inverter.CommAction = ecaKPXWrite;
    rig.driver->ClearBatch();
    QVERIFY(rig.driver->AddParamToBatch(&rig.inverter, p));
    rig.driver->StartTask(&rig.inverter);

    QTRY_VERIFY_WITH_TIMEOUT(rig.inverter.LastTaskCompleted || !rig.inverter.Failures.isEmpty(),
                             60000);
    const bool ok = fault.isEmpty();
    QCOMPARE(rig.inverter.LastTaskCompleted, ok);
    QCOMPARE(rig.inverter.Failures, ok ? QList<int>{} : QList<int>{eCerLegacyKPXError});
    QCOMPARE(rig.Said(QStringLiteral("ACC1 KPX write successful")), ok);
    if (!ok)
        QVERIFY2(rig.Said(QStringLiteral("parameter ACC1")), qPrintable(rig.status.join('\n')));
    QTRY_COMPARE(rig.PanelLog().filter(QStringLiteral("stored")).join(';'), stored);
    QVERIFY(!rig.PanelLog().join(';').contains(QLatin1String("RUN")));
    QVERIFY(rig.driver->KpxMaster().Steps() <= TKPXMaster::MaxWalkSteps + 1);
}

void TestPanelWalk::ledPanelWrite_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("failure"); // part of the failure's message; empty: success

    QTest::newRow("value set") << "" << "panel: stored B084 = 2" << "";
    QTest::newRow("value not taken")
        << "locked" << "" << "Setting val given up";
    QTest::newRow("display of something else") << "garbled" << "" << "Error in step 25";
}

void TestPanelWalk::ledPanelWrite() {
    QFETCH(QString, fault);
    QFETCH(QString, stored);
    QFETCH(QString, failure);

    // The walk judges the display's blinking over two seconds within its
    // 200 steps, as on a real line: the drive answers at the line's rate, not
    // as fast as the pty goes.
    QStringList args{QStringLiteral("--pace")};
    if (!fault.isEmpty())
        args << QStringLiteral("--panel-fault") << fault;
    TPanelRig rig(eicKT85D, args);
    QVERIFY(rig.started);
    rig.inverter.Add(QStringLiteral("b084"), 0x1200, 1);
    TPanelClient client;
    rig.driver->AltClient = &client;
    rig.driver->KplpMaster().StartSetValue(2, QLatin1Char('b'), 0, 2, 84, QStringLiteral("b084"));

    QTRY_VERIFY_WITH_TIMEOUT(client.Replies > 0 || !rig.inverter.Failures.isEmpty(), 60000);
    QVERIFY(!rig.driver->KplpMaster().Running());
    if (failure.isEmpty()) {
        QCOMPARE(client.Replies, 1);
        QVERIFY(rig.inverter.Failures.isEmpty());
        QVERIFY(rig.driver->KplpMaster().Done());
    } else {
        QCOMPARE(rig.inverter.Failures, QList<int>{eCerKplpMasterError});
        QVERIFY2(rig.Said(failure), qPrintable(rig.status.join('\n')));
        QTRY_VERIFY(!rig.windows.isEmpty());
        QVERIFY2(rig.windows.first().contains(QLatin1String("Param: b084")),
                 qPrintable(rig.windows.first()));
    }
    QTRY_COMPARE(rig.PanelLog().filter(QStringLiteral("stored")).join(';'), stored);
    QVERIFY(!rig.PanelLog().join(';').contains(QLatin1String("RUN")));
}

QTEST_GUILESS_MAIN(TestPanelWalk)
#include "tst_PanelWalk.moc"
