// The pty drive's auto-tuning of the older families: H01 (F-05) written
// through the remote panel's display walk, RUN pressed by command 09h starts
// the tuning ("Tuning..." on the display), and the display then shows the
// end text ("Tuning END      ", or "Tuning NG       " when the drive is
// started with --tuning-ng, or when STOP aborts the tuning); without H01
// set, and when the run command does not come from the operator, RUN leaves
// the display alone.

#include "comm/InvCommDriver.h"
#include "common/Settings.h"
#include "comm/PrivInv.h"
#include "comm/SerialProtocol.h"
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

constexpr int ComNumber = 18;

class TTuningInverter : public TCommTestInverter {
public:
    Enum_InvClass CommClass() const override { return eicKT41; }
    void CommFailed(quint8 detail, qint32, qint32) override { Failures << detail; }
    void CommWritesFailed(const QList<TInvParam*>&) override {}
    quint16 KeyCodeOf(const TInvParam* param) const override {
        return param == RunKey ? SerialKey::Run : param == StopKey ? SerialKey::Stop : 0;
    }
    QList<int> Failures;
    TInvParam* RunKey = nullptr;
    TInvParam* StopKey = nullptr;
};

// The display reads arrive here.
class TDisplayClient : public TAltCommClient {
public:
    int Slot() const override { return 5; }
    void AltCommReceived(const QByteArray& data) override { Replies << data; }
    QList<QByteArray> Replies;
};

struct TTuningRig : qvtest::TDriveRig {
    explicit TTuningRig(const QStringList& toolArgs) {
        dump = qvtest::Fixture(QStringLiteral("dumps/DriveA_Serial.txt"));
        started = StartDrive(ComNumber, QStringList{QStringLiteral("--panel")} + toolArgs);
        driver = std::make_unique<TInvCommDriver>(ecdkSerial, ComNumber, DumpEnv(rigServices));
        driver->SetCurrentInverter(&inverter);
        prompt.Always(qvtest::EAsk::MsgDefault, 0);
    }
    ~TTuningRig() { driver.reset(); }

    // Runs one task of the parameter with the action; whether it completed.
    bool Task(TInvParam* p, Enum_CommAction action) {
        inverter.LastTaskCompleted = false;
        p->PendingActions = CommActionMask(action);
        inverter.CommAction = action;
        driver->ClearBatch();
        if (!driver->AddParamToBatch(&inverter, p))
            return false;
        driver->StartTask(&inverter);
        return QTest::qWaitFor([this] { return inverter.LastTaskCompleted || !inverter.Failures.isEmpty(); },
                               60000) &&
               inverter.LastTaskCompleted;
    }
    QString Display() {
        TDisplayClient client;
        driver->AltClient = &client;
        driver->ReadPanelDisplay();
        const bool got = QTest::qWaitFor([&client] { return !client.Replies.isEmpty(); }, 10000);
        driver->AltClient = nullptr;
        return got ? QString::fromLatin1(client.Replies.first().left(16)) : QStringLiteral("(no reply)");
    }

    bool started = false;
    TTuningInverter inverter;
    qvtest::TScriptedPrompt prompt{rigServices};
    std::unique_ptr<TInvCommDriver> driver;
};

} // namespace

class TestPanelTuning : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void runWithH01ShowsTheEnd_data();
    void runWithH01ShowsTheEnd();

private:
    QTemporaryDir m_config;
};

void TestPanelTuning::initTestCase() {
    QVERIFY(m_config.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    SetPrivInvDumpFolder(DumpSettings(), qvtest::Fixture(QStringLiteral("dumps")));
}

void TestPanelTuning::runWithH01ShowsTheEnd_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stopEarly");
    QTest::addColumn<QString>("display");
    QTest::newRow("tuning ends") << QStringList{"--tuning-ms", "300"} << 2 << false << "Tuning END      ";
    QTest::newRow("tuning fails") << QStringList{"--tuning-ms", "300", "--tuning-ng"} << 1 << false
                                  << "Tuning NG       ";
    QTest::newRow("STOP aborts the tuning") << QStringList{"--tuning-ms", "600000"} << 2 << true
                                            << "Tuning NG       ";
    QTest::newRow("H01 not set") << QStringList{} << 0 << false << "";
    // The word at 7000h reads 0: the run command comes from the terminals.
    QTest::newRow("run command not from the operator") << QStringList{"--run-source", "0x7000"} << 2 << false
                                                       << "";
}

void TestPanelTuning::runWithH01ShowsTheEnd() {
    QFETCH(QStringList, args);
    QFETCH(int, mode);
    QFETCH(bool, stopEarly);
    QFETCH(QString, display);
    TTuningRig rig(args);
    QVERIFY(rig.started);
    TInvParam* h01 = rig.inverter.Add(QStringLiteral("ATWIZ_H01"), -1, 2);
    h01->EditDesc().KpxFunction = QStringLiteral("F05");
    h01->EditDesc().KpxDescriptor = QStringLiteral("\"AUX [AUTO]     [$$$]\"0:'NOR',1:'AUT',2:'NRT'");
    h01->EditDesc().HasKpx = true;
    rig.inverter.RunKey = rig.inverter.Add(QStringLiteral("KEY_RUN"), -1, 2);
    rig.inverter.StopKey = rig.inverter.Add(QStringLiteral("KEY_STOP"), -1, 2);
    if (mode != 0) {
        h01->EEForWrite = RInverterValue::Of(mode);
        QVERIFY(rig.Task(h01, ecaKPXWrite));
    }
    const QString before = rig.Display();
    QVERIFY(rig.Task(rig.inverter.RunKey, ecaSendKey));
    QString after = rig.Display();
    if (display.isEmpty()) {
        QCOMPARE(after, before);
        return;
    }
    QCOMPARE(after, QStringLiteral("Tuning...       "));
    if (stopEarly)
        QVERIFY(rig.Task(rig.inverter.StopKey, ecaSendKey));
    // The display is read until the tuning is over, as the wizard reads it.
    for (int reads = 0; reads < 600 && after == QLatin1String("Tuning...       "); ++reads) {
        QTest::qWait(50);
        after = rig.Display();
    }
    QCOMPARE(after, display);
}

QTEST_MAIN(TestPanelTuning)
#include "tst_PanelTuning.moc"
