// The inverter's direct exchanges for its alternative clients: which way a
// direct write goes (LED-panel key simulation, serial write, Modbus write or
// none), the direct read's captured value, and the script procedure's direct
// write through slot 8.

#include "comm/InvCommDriver.h"
#include "comm/KPLPMaster.h"
#include "comm/ModbusRtu.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"

#include "support/DriveStandIn.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QtTest>

namespace {

// Records serial and USB requests as short texts.
class TRecorder : public TSerialCommandSender, public TUsbRequestSender {
public:
    // Texts are kept in the order of sending. A case compares the first one, or the whole list
    // when an extra request would be a failure.
    QStringList Sent;
    // The address is printed as four hex digits and the value as its raw bytes, so value 2 for
    // A001 reads "01 a=2020 v=0002", high byte first.
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray& value) override {
        Record(d, QStringLiteral("01 a=%1 v=%2").arg(address, 4, 16, QLatin1Char('0'))
                      .arg(QString::fromLatin1(value.toHex())));
    }
    void Cmd05ReadBin(TInvCommDriver& d, int address, int count) override {
        Record(d, QStringLiteral("05 a=%1 n=%2").arg(address, 4, 16, QLatin1Char('0')).arg(count));
    }
    // The key commands drop the key code they are given; a case can tell which command went out,
    // but not which key.
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, QStringLiteral("09")); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, QStringLiteral("23")); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, QStringLiteral("0F")); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, QStringLiteral("0A")); }
    void Cmd33SendKey(TInvCommDriver& d, quint16) override { Record(d, QStringLiteral("33")); }
    // Takes the tag from the driver at the moment of sending, so LedPanelTag has to be set before
    // the request for "34 tag=1" to appear.
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override {
        Record(d, QStringLiteral("34 tag=%1").arg(d.LedPanelTag));
    }
    void UsbSend(TInvCommDriver& d, const TModbusRequest& request) override {
        Record(d, QStringLiteral("usb ") + QString::fromLatin1(request.Frame.toHex(' ')));
    }

private:
    // Besides noting the text, this puts the driver into eccStarted, as the recorder stands where
    // a sender would start the exchange. Replies are then handed in by the cases themselves.
    void Record(TInvCommDriver& d, const QString& text) {
        Sent << text;
        d.SetCycleState(eccStarted, 800, QStringLiteral("Started"));
    }
};

// Extra definition lines for LoadTestInverter; an empty string opens the next section. b049, H001
// and A001 are not among them and have to come from LoadTestInverter. The range of b180 ends at 1,
// yet directWriteWay writes 2 to it and expects the request to go out: a direct write is not held
// to the range.
const QStringList ModeParams{
    "", "[parameter]", "identifier=b084", "name=en \"b084 test\"", "address=$2084", "size=1",
    "rangelow=0", "rangehigh=3",
    "", "[parameter]", "identifier=b180", "name=en \"b180 test\"", "address=$2180", "size=1",
    "rangelow=0", "rangehigh=1", "writedelayms=2000"};

} // namespace

class TestInverterDirectWrite : public QObject {
    Q_OBJECT
private slots:
    // Builds a new prompt for each test function and data row. Both kinds of question are answered
    // at once and their texts kept in m_boxes, which starts empty, so counts and searches see just
    // the current row's boxes.
    void init() {
        m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_own.services);
        m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked& q) {
            m_boxes << q.Text;
            return IDOK;
        });
        m_prompt->Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            m_boxes << q.Text;
            return 0;
        });
        m_boxes.clear();
    }
    void cleanup() { m_prompt.reset(); }
    void directWriteWay_data();
    void directWriteWay();
    void directReadCapturesTheReply();
    void scriptDirectWriteThroughSlot8();
    void refusedReadNamesWhatWasRead();

private:
    // An inverter of the class on a recording driver whose current client is
    // the initialisation assistant's registration.
    struct TScene {
        // If the load fails, the constructor returns early with inv and driver both null. A case
        // therefore has to check scene.inv before it touches the driver.
        TScene(const QTemporaryDir& dir, const QString& cls, TMainServices& services)
            : env(std::make_shared<TCommDriverEnv>(services)), context(services) {
            // The environment keeps plain pointers to the scene's own recorder and clock. Both are
            // declared before env, inv and driver and so outlive them.
            env->Serial = &recorder;
            env->Usb = &recorder;
            env->Clock = &clock;
            inv = qvtest::LoadTestInverter(dir, cls, context, clock, ModeParams, {});
            if (!inv)
                return;
            // The class row decides the transport: MV52 gets a USB driver and sends Modbus frames,
            // KT85D a serial one.
            const bool usb = InvClassRowOf(inv->InvClass()).ModbusUsb != 0;
            driver = std::make_unique<TInvCommDriver>(usb ? ecdkUsb : ecdkSerial, 1, env);
            driver->SetCurrentInverter(inv.get());
            inv->BoundCommDriver = driver.get();
            // A direct write goes out on behalf of the driver's current client; with AltClient
            // null it would send nothing, as the end of directWriteWay shows.
            driver->AltClient = inv->AltClients().AcquireAltCommData(eacAsisInitInv, false);
        }
        // The driver is declared last and so destroyed first. Clearing the pointer here keeps the
        // inverter from holding a dead driver during its own destruction.
        ~TScene() {
            if (inv)
                inv->BoundCommDriver = nullptr;
        }
        TTestClock clock{1000};
        TRecorder recorder;
        std::shared_ptr<TCommDriverEnv> env;
        // What the inverter asks: the test's services answer its boxes.
        TInverterContext context;
        std::unique_ptr<qvtest::TStandInInverter> inv;
        std::unique_ptr<TInvCommDriver> driver;
    };

    // Declared first, so the services outlive the prompt that is built on them.
    qvtest::TOwnServices m_own;
    QTemporaryDir m_dir;
    QStringList m_boxes;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

void TestInverterDirectWrite::directWriteWay_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("sent"); // the first request; empty: none
    QTest::addColumn<bool>("box");

    // This text also serves as a marker: directWriteWay expects a running key simulation exactly
    // in the rows that carry it.
    const QString panel = QStringLiteral("34 tag=1");
    QTest::newRow("class 29, mode setting") << "KT85D" << "b049" << panel << false;
    QTest::newRow("class 29, auto-tuning") << "KT85D" << "H001" << panel << false;
    QTest::newRow("class 29, initialisation mode") << "KT85D" << "b084" << panel << false;
    QTest::newRow("class 28, initialisation trigger") << "BEX-9" << "b180" << panel << false;
    QTest::newRow("class 29, any other: serial write")
        << "KT85D" << "A001" << "01 a=2020 v=0002" << false;
    QTest::newRow("class 28, mode setting: no way") << "BEX-9" << "b049" << "" << true;
    // After the leading 01 00 00 comes a Modbus RTU frame: address 01, function 06 (write single
    // register), register 207f, value 0002 and the checksum 32 13.
    QTest::newRow("USB, auto-tuning: register write")
        << "MV52" << "H001" << "usb 01 00 00 01 06 20 7f 00 02 32 13" << false;
}

void TestInverterDirectWrite::directWriteWay() {
    QFETCH(QString, cls);
    QFETCH(QString, ident);
    QFETCH(QString, sent);
    QFETCH(bool, box);
    TScene scene(m_dir, cls, m_own.services);
    QVERIFY(scene.inv);
    TInvParam* p = scene.inv->Params.FindByIdentifier(ident);
    QVERIFY(p);
    // Set beforehand so that the later check proves DirectWrite clears it, even in the row where
    // no way is found and nothing is sent.
    scene.driver->AltClient->ExceptionReceived = true;
    scene.inv->AltClients().DirectWrite(p, 2, false);
    QCOMPARE(scene.recorder.Sent.value(0), sent);
    QVERIFY(!scene.driver->AltClient->ExceptionReceived);
    QCOMPARE(scene.driver->KplpMaster().Running(), sent == QLatin1String("34 tag=1"));
    if (scene.driver->KplpMaster().Running()) {
        // The simulation keeps its target letter in upper case, so a parameter of group b is
        // looked for as B on the panel.
        QCOMPARE(scene.driver->KplpMaster().TargetLetter(), QChar(p->GroupLetter).toUpper());
        QCOMPARE(scene.driver->KplpMaster().TargetNumber(), p->GroupNumber);
        QCOMPARE(scene.driver->KplpMaster().TargetValue(), 2);
    }
    // Boxes are raised through deferred calls; without running these, m_boxes would still be
    // empty. The comparison with the box column also proves that the other rows raise no such
    // error.
    qvtest::RunDeferredCalls(m_own.services);
    QCOMPARE(m_boxes.join(';').contains(QLatin1String("Internal error 44632")), box);

    // Without a client of the driver's turn nothing goes out.
    scene.recorder.Sent.clear();
    // Ends the simulation left by the first write. The list was emptied before, so a request sent
    // by Stop itself would fail the check below too.
    scene.driver->KplpMaster().Stop();
    scene.driver->AltClient = nullptr;
    scene.inv->AltClients().DirectWrite(p, 3, false);
    QVERIFY(scene.recorder.Sent.isEmpty());
}

void TestInverterDirectWrite::directReadCapturesTheReply() {
    TScene scene(m_dir, QStringLiteral("KT85D"), m_own.services);
    QVERIFY(scene.inv);
    TAltCommClient* client = scene.driver->AltClient;
    scene.inv->AltClients().DirectReadRegister(0x2084, 2);
    QCOMPARE(scene.recorder.Sent, QStringList{"05 a=2084 n=2"});
    // The request marks the client to capture; the reply bytes 01 02 then become 0x0102, or 258,
    // high byte first.
    QVERIFY(client->CaptureValue);
    scene.driver->ProcessSerialReply(QByteArray::fromHex("0102"));
    QVERIFY(client->ValueValid);
    QCOMPARE(client->CapturedValue, 0x0102);

    // Another serial class has no direct read.
    TScene other(m_dir, QStringLiteral("R41"), m_own.services);
    // This scene has a recorder of its own, so the read sent by the first scene does not count
    // here.
    QVERIFY(other.inv);
    other.inv->AltClients().DirectReadRegister(0x2084, 2);
    QVERIFY(other.recorder.Sent.isEmpty());
    qvtest::RunDeferredCalls(m_own.services);
    QVERIFY(m_boxes.join(';').contains(QLatin1String("Internal error 4682")));
}

void TestInverterDirectWrite::scriptDirectWriteThroughSlot8() {
    TScene scene(m_dir, QStringLiteral("KT85D"), m_own.services);
    QVERIFY(scene.inv);
    TInvParam* a001 = scene.inv->Params.FindByIdentifier(QStringLiteral("A001"));
    // The request just registers the write and makes it active. Nothing is sent until the slot
    // gets its turn.
    QVERIFY(scene.inv->AltClients().RequestDirectWriteViaSeq(a001, 7));
    QVERIFY(scene.inv->Comm().IsDirectWriteViaSeqActive());
    // A second request while one runs is refused and clears the state.
    QVERIFY(!scene.inv->AltClients().RequestDirectWriteViaSeq(a001, 8));
    qvtest::RunDeferredCalls(m_own.services);
    QVERIFY(m_boxes.join(';').contains(QLatin1String("Internal error 474243; st: 1, que needed?")));
    // The refusal dropped the running request as well as the new one, which is why the same
    // request is accepted again below.
    QVERIFY(!scene.inv->Comm().IsDirectWriteViaSeqActive());

    QVERIFY(scene.inv->AltClients().RequestDirectWriteViaSeq(a001, 7));
    TAltCommmngrData* slot8 = scene.inv->AltClients().FindAltCommData(eacDirectWviaS);
    QVERIFY(slot8);
    // The scene starts with the assistant's client as current one; slot 8 has to take its place
    // before its turn is played by hand. The state then goes 2 (sent), 3 (reply in), 0 (finished).
    scene.driver->AltClient = slot8;
    scene.inv->Comm().AltCommDone(slot8); // tick 1: the write goes out
    QCOMPARE(scene.recorder.Sent, QStringList{"01 a=2020 v=0007"});
    QCOMPARE(scene.inv->AltClients().DirectWviaSState, 2);
    scene.driver->ReceiveResult(QByteArray()); // its reply
    QCOMPARE(scene.inv->AltClients().DirectWviaSState, 3);
    scene.inv->Comm().AltCommDone(slot8); // tick 2: done
    QCOMPARE(scene.inv->AltClients().DirectWviaSState, 0);
    QVERIFY(!scene.inv->Comm().IsDirectWriteViaSeqActive());
}

// A drive's refusal of a direct read over USB is told with the parameter
// read; a bare register read (the auto-tuning progress) names none, not the
// parameter of the read before it.
void TestInverterDirectWrite::refusedReadNamesWhatWasRead() {
    TScene scene(m_dir, QStringLiteral("MV52"), m_own.services);
    QVERIFY(scene.inv);
    TInvParam* b084 = scene.inv->Params.FindByIdentifier(QStringLiteral("b084"));
    QVERIFY(b084);
    // Builds the drive's refusal: 83 is function 03 with the error bit set, 02 the exception code.
    // The checksum follows low byte first, as Modbus RTU wants it, and the frame gets the same 01
    // 00 00 lead as a sent one. Status, data and pending flag are in place before UsbReceive looks
    // at them.
    const auto refuse = [&] {
        QByteArray frame;
        frame.append(char(scene.inv->GetModbusAddress())).append(QByteArray::fromHex("8302"));
        const quint16 crc = ModbusCrc16(frame);
        frame.append(char(crc & 0xFF)).append(char(crc >> 8));
        scene.inv->UsbReplyStatus = 0;
        scene.inv->UsbReply = QByteArray::fromHex("010000") + frame;
        scene.inv->UsbReplyPending = true;
        scene.driver->UsbReceive();
        qvtest::RunDeferredCalls(m_own.services);
    };
    scene.inv->AltClients().DirectReadParam(b084);
    refuse();
    QCOMPARE(m_boxes.size(), 1);
    QVERIFY2(m_boxes.back().contains(QLatin1String("on parameter b084,")), qPrintable(m_boxes.back()));

    scene.inv->AltClients().DirectReadRegister(7, 2);
    // The earlier read named b084; if its parameter were kept, the text would name it again
    // instead of leaving the place before the comma empty.
    refuse();
    QCOMPARE(m_boxes.size(), 2);
    QVERIFY2(m_boxes.back().contains(QLatin1String("on parameter , val=)")), qPrintable(m_boxes.back()));
    QVERIFY(m_boxes.back().contains(QLatin1String("modbusaddr=$0007")));
}

QTEST_GUILESS_MAIN(TestInverterDirectWrite)
#include "tst_InverterDirectWrite.moc"
