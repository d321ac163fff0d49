/*
 * Tests how a communication driver collects parameters into a batch, sends the command for an
 * action, decodes the reply and reports failures, all without a real drive. Most tests build a
 * TRig, which joins the driver to a test clock, a test inverter and senders that only record;
 * Start() begins a task, and the test then plays the drive through ReceiveResult() or
 * CycleFinished(). One test runs whole frames over a pseudo-terminal, and another uses the sender
 * of a TCommManager that has no service behind it. The drivers report to one shared TMainServices,
 * and its deferred calls must be run before message boxes and posted failures become visible.
 */
#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/Settings.h"
#include "support/CallbackWindow.h"
#include "support/CommTestInverter.h"
#include "support/ScriptedPrompt.h"
#include "support/TestCommDriverOwner.h"

#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

QByteArray FromHex(const char* text) { return QByteArray::fromHex(QByteArray(text)); }

// An inverter as the driver sees it, with everything a test looks at.
class TTestInverter : public TCommTestInverter {
public:
    explicit TTestInverter(Enum_InvClass invClass, TClock* clock)
        : TCommTestInverter(clock), m_class(invClass) {}

    Enum_InvClass CommClass() const override { return m_class; }
    bool CommIsAuxiliary() const override { return Auxiliary; }
    // The exact opposite of CommIsAuxiliary(), so the single flag Auxiliary switches an inverter
    // between the two roles.
    bool IsUserOrForwarder() const override { return !Auxiliary; }
    bool ViaDistantControl() const override { return Distant; }
    Enum_CommRunState CommRunState() const override { return RunState; }
    bool HasRunStatusParams() const override { return HasRunStatus; }
    // Counts the request and queues nothing, so a test sees that the driver asked for the run
    // status without a second task getting in the way.
    void QueueRunStatusRead() override { ++RunStatusReads; }
    int ModbusAddress() const override { return Slave; }
    void SetModbusAddress(int address) override { Slave = address; }
    TInvParam* AppgParam() const override { return Appg; }
    TInvParam* VexoProxyParam() const override { return VexoProxy; }
    TInvParam* InvStatus1Param() const override { return Status1; }
    TInvParam* DriveModbusAdrParam() const override { return DriveAdr; }
    // With VersionId left null no real parameter matches, so the rule for version parameters is
    // off unless a test sets it.
    bool IsVersionIdParam(const TInvParam* param) const override { return param == VersionId; }
    quint16 KeyCodeOf(const TInvParam* param) const override { return param == KeyParam ? Key : 0; }
    void VerificationFinished(TInvParam* param) override { Verified << param; }
    void NoteParamWritten(TInvParam* param) override { Written << param; }
    // Keeps the detail and the code as a pair; the third argument is dropped because no test looks
    // at it.
    void CommFailed(quint8 detail, qint32 code, qint32) override {
        Failures << qMakePair(int(detail), code);
    }
    // Appends the members of the list, so several failed batches would end up in one flat list.
    void CommWritesFailed(const QList<TInvParam*>& params) override { FailedWrites << params; }

    bool Auxiliary = false;
    bool Distant = false;
    // A known, stopped state is the default, so verifications and stores go ahead. A test that
    // wants the detour over the run status sets ecrsUnknown and HasRunStatus together.
    Enum_CommRunState RunState = ecrsStopped;
    bool HasRunStatus = false;
    int RunStatusReads = 0;
    int Slave = 1;
    // Null in this and the following pointers means that no parameter has that role. A test
    // assigns one of its own parameters to switch on the special treatment.
    TInvParam* Appg = nullptr;
    TInvParam* VexoProxy = nullptr;
    TInvParam* Status1 = nullptr;
    TInvParam* DriveAdr = nullptr;
    TInvParam* VersionId = nullptr;
    TInvParam* KeyParam = nullptr;
    quint16 Key = 0;
    QList<TInvParam*> Verified, Written, FailedWrites;
    QList<QPair<int, int>> Failures;

private:
    Enum_InvClass m_class;
};

// Records the serial commands as short texts and sets the wait a send sets.
class TRecordingSerial : public TSerialCommandSender {
public:
    QStringList Sent;
    // Addresses are printed as four hex digits, so the decimal 16 in a data row appears as a=0010.
    // The value is shown as the bytes handed over, which makes the byte order visible.
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray& value) override {
        Record(d, QStringLiteral("01 a=%1 v=%2").arg(address, 4, 16, QLatin1Char('0'))
                      .arg(QString::fromLatin1(value.toHex())));
    }
    void Cmd05ReadBin(TInvCommDriver& d, int address, int count) override {
        Record(d, QStringLiteral("05 a=%1 n=%2").arg(address, 4, 16, QLatin1Char('0')).arg(count));
    }
    void Cmd09SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, QStringLiteral("09 k=%1").arg(key, 4, 16, QLatin1Char('0')));
    }
    void Cmd23SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, QStringLiteral("23 k=%1").arg(key, 4, 16, QLatin1Char('0')));
    }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, QStringLiteral("0F")); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, QStringLiteral("0A")); }
    void StartDisplayWalk(TInvCommDriver& d, TInvParam* p, bool write) override {
        Record(d, QStringLiteral("walk %1 %2").arg(write ? "write" : "read", p->Desc().Ident));
    }

private:
    // Puts the driver into the state a send leaves behind: started, with the wait of a 5-byte
    // frame whatever the command was. Without this WaitMs() would stay 0 and a task that sent
    // something would look like one that did not.
    void Record(TInvCommDriver& d, const QString& text) {
        Sent << text;
        d.SetCycleState(eccStarted, d.SerialWaitMs(5), QStringLiteral("Started"));
    }
};

// Records the USB requests as the frame's bytes in hex.
class TRecordingUsb : public TUsbRequestSender {
public:
    QStringList Sent;
    // Keeps the frame, checksum included, and starts the USB wait. No answer follows by itself;
    // the test has to deliver one.
    void UsbSend(TInvCommDriver& d, const TModbusRequest& request) override {
        Sent << QString::fromLatin1(request.Frame.toHex(' '));
        d.SetCycleState(eccStarted, d.UsbWaitMs(), QStringLiteral("Started"));
    }
};

class TRecordingClient : public TAltCommClient {
public:
    // The slot is what AltSlot() has to report while this client is set; allowClear decides
    // whether a failure may take its normal course.
    explicit TRecordingClient(int slot, bool allowClear) : m_slot(slot), m_allow(allowClear) {}
    int Slot() const override { return m_slot; }
    void AltCommReceived(const QByteArray& data) override { Received << data; }
    // The flag comes in by reference and is only ever set to false here. Leaving it alone accepts
    // what the driver proposes.
    void AltCommFailed(bool& clear) override {
        ++FailedCalls;
        if (!m_allow)
            clear = false;
    }
    QList<QByteArray> Received;
    int FailedCalls = 0;

private:
    int m_slot;
    bool m_allow;
};

// A driver with recording senders and an inverter of a class; the driver
// reports through the services given.
struct TRig {
    // The driver and the rig share ownership of the environment. It is handed the clock and both
    // recording senders before the driver is built, so the driver meets them from its first call
    // on. The 1 is the port number.
    TRig(TMainServices& services, Enum_InvClass invClass, Enum_CommDrvKind kind = ecdkSerial)
        : env(owner.Env(services)), inverter(invClass, &clock) {
        env->Clock = &clock;
        env->Serial = &serial;
        env->Usb = &usb;
        driver = std::make_unique<TInvCommDriver>(kind, 1, env);
        driver->SetCurrentInverter(&inverter);
    }
    // Builds a batch for the action and starts its task.
    void Start(int action, const QList<TInvParam*>& params) {
        // The action has to be set before the parameters are added, because AddParamToBatch()
        // judges each one by the inverter's current action.
        inverter.CommAction = action;
        // Entries of an earlier task would otherwise stay in the batch, and actions that take one
        // parameter only would then be refused.
        driver->ClearBatch();
        for (TInvParam* p : params) {
            p->PendingActions |= CommActionMask(action);
            // A refusal fails the test but returns from Start() only, so the calling test still
            // runs its remaining checks.
            QVERIFY(driver->AddParamToBatch(&inverter, p));
        }
        driver->StartTask(&inverter);
    }

    // The order of the members counts: the inverter is built with the address of the clock, and
    // env is made by owner. The driver comes last and is destroyed first, while everything it
    // refers to still exists.
    TTestClock clock{100000};
    qvtest::TTestCommDriverOwner owner;
    std::shared_ptr<TCommDriverEnv> env;
    TRecordingSerial serial;
    TRecordingUsb usb;
    TTestInverter inverter;
    std::unique_ptr<TInvCommDriver> driver;
};

// "address/size" pairs separated by blanks.
QList<QPair<int, int>> Entries(const QString& text) {
    // Numbers are decimal and may be negative: "-1/2" is a parameter without address. "0/4 4/4"
    // gives (0,4) and (4,4), and an empty text gives an empty list because empty parts are
    // skipped.
    QList<QPair<int, int>> list;
    for (const QString& e : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = e.split(QLatin1Char('/'));
        list << qMakePair(parts[0].toInt(), parts[1].toInt());
    }
    return list;
}

// The drive's end of a pseudo-terminal; the slave's path is the port.
class TPtyDrive {
public:
    TPtyDrive() {
        // O_NONBLOCK lets Received() come back at once when nothing has arrived; a blocking read
        // would hang the test. O_NOCTTY keeps the terminal from becoming the controlling one of
        // the test process.
        m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        // The slave side can be opened only after grantpt and unlockpt, so both must succeed
        // before the path is given out.
        if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0)
            qFatal("no pseudo-terminal");
        SlavePath = QString::fromLocal8Bit(::ptsname(m_fd));
    }
    ~TPtyDrive() { ::close(m_fd); }
    void Write(const QByteArray& bytes) { QCOMPARE(::write(m_fd, bytes.constData(), bytes.size()), bytes.size()); }
    // What the program sent so far.
    QByteArray Received() {
        char buffer[256];
        for (;;) {
            const auto n = ::read(m_fd, buffer, sizeof buffer);
            // Covers both "nothing there yet" and an error; either way the bytes collected so far
            // are returned.
            if (n <= 0)
                break;
            m_received.append(buffer, n);
        }
        return m_received;
    }
    // Drops only what has been read already. Bytes still in the terminal show up in the next
    // Received(), so compare the expected frame first and forget it afterwards.
    void Forget() { m_received.clear(); }
    QString SlavePath;

private:
    int m_fd = -1;
    QByteArray m_received;
};

// Runs the deferred calls queued on the services.
void RunDeferredCalls(TMainServices& services) {
    // Several rounds are allowed because a deferred call may queue another. The limit of 20 keeps
    // a call that queues itself again from hanging the test.
    for (int i = 0; i < 20 && services.PendingCalls() > 0; ++i)
        QCoreApplication::processEvents();
}

} // namespace

// The services live as long as the test object, so a deferred call left by one test could surface
// in the next. init() and cleanup() therefore both empty the queue.
class tst_InvCommDriver : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void enumerationNames();
    void bulkReadAcceptance_data();
    void bulkReadAcceptance();
    void readBatchHoldsAtMost201();
    void batchRulesByAction_data();
    void batchRulesByAction();
    void waitTimes_data();
    void waitTimes();
    void startTaskSendsByAction_data();
    void startTaskSendsByAction();
    void storeRefusedWhileRunningShowsNoBoxInTheTick();
    void verifyAndRunStatus();
    void blockReadByteOrder_data();
    void blockReadByteOrder();
    void lastReplyValueAndAltClients();
    void postDelays_data();
    void postDelays();
    void writeToSecondAddress();
    void modbusAddressFollowsItsWrite();
    void writeOutcomeAndStamp_data();
    void writeOutcomeAndStamp();
    void cycleFinishedResults();
    void failureTraceNamesTheAssistantStep();
    void alternativeClientMayKeepRequests();
    void replyForRemovedInverterIsIgnored();
    void simulatedTimeoutsDropValidReplies();
    void commManagerCallbackPosted();
    void serialExchangeOverThePort();
    void unservedProbeCancelsTheDetection_data();
    void unservedProbeCancelsTheDetection();

private:
    // What the drivers of every test report to; the prompt answers its boxes.
    TMainServices m_services;
    // The count of message boxes that were really shown. Tests compare it before and after running
    // the deferred calls to prove that a box was postponed.
    int m_boxes = 0;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

// The prompt is installed before the queue is run, so a box that is still waiting gets its IDOK
// instead of finding nobody to answer it.
void tst_InvCommDriver::init() {
    m_boxes = 0;
    m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
    m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked&) {
        ++m_boxes;
        return IDOK;
    });
    RunDeferredCalls(m_services);
}

// The queue is run while the prompt still exists, since a test may end with a box pending; the row
// "send key, modbus" does so.
void tst_InvCommDriver::cleanup() {
    RunDeferredCalls(m_services);
    m_prompt.reset();
}

// Each enumeration is asked by constant and by plain number, so an enumerator inserted in the
// middle is noticed. For the error details 16 still has a name, while 17 must give "?" and not
// read beyond the names.
void tst_InvCommDriver::enumerationNames() {
    QCOMPARE(CommCycleResultName(eccFinishedWithIgnorableError),
             QStringLiteral("eccFinishedWithIgnorableError"));
    QCOMPARE(CommCycleResultName(11), QStringLiteral("eccFinishedWithTimeout"));
    QCOMPARE(CommErrInfoName(eCerUSBSendAndRecvOkButModbusErrorCodeReturned),
             QStringLiteral("eCerUSBSendAndRecvOkButModbusErrorCodeReturned"));
    QCOMPARE(CommErrInfoName(16), QStringLiteral("eCerVexoSize"));
    QCOMPARE(CommErrInfoName(17), QStringLiteral("?"));
}

void tst_InvCommDriver::bulkReadAcceptance_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<bool>("auxiliary");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<int>("address");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("accepted");

    // The span runs from 0 to 56 and 12 of its bytes are wanted, so 44 of 56, about 78 %, are
    // gaps. That is still accepted.
    QTest::newRow("serial, gaps 78 %") << int(eicR41) << false << "0/4 4/4" << 52 << 4 << true;
    // Only 4 of 62 bytes are wanted; 58 of 62, about 93 %, are gaps, which is too much to read
    // along.
    QTest::newRow("serial, gaps 93 %") << int(eicR41) << false << "0/2" << 60 << 2 << false;
    // With 46 of 50 bytes unused the share of gaps is 92 %, but spans up to 50 bytes are taken
    // without looking at it.
    QTest::newRow("serial, span 50 needs no gap test")
        << int(eicR41) << false << "0/2" << 48 << 2 << true;
    QTest::newRow("serial, 220 bytes from the first address") << int(eicR41) << false
                                        << "0/4 40/4 80/4 120/4 160/4 200/4" << 216 << 4 << true;
    // The entry at 40 reaches up to 43 and the candidate starts at 42. The span would be 52 bytes,
    // beyond the 50 that are accepted without further tests.
    QTest::newRow("serial, overlap beyond 50 bytes")
        << int(eicR41) << false << "0/4 40/4" << 42 << 10 << false;
    // Entries have to come in ascending order, because the first one gives the start address of
    // the read. An equal address, as in the next row, is allowed.
    QTest::newRow("serial, below the last entry") << int(eicR41) << false << "10/2" << 8 << 2
                                                  << false;
    QTest::newRow("serial, same address") << int(eicR41) << false << "10/2" << 10 << 2 << true;
    // Modbus addresses count registers of two bytes: 100 to 113 are 14 registers or 28 bytes, 100
    // to 114 are 15 registers or 30 bytes. The limit lies between the two.
    QTest::newRow("modbus, span 28") << int(eicMV52) << false << "100/2" << 113 << 2 << true;
    QTest::newRow("modbus, span 30") << int(eicMV52) << false << "100/2" << 114 << 2 << false;
    QTest::newRow("family 24, span 10") << int(eicZ52) << false << "0/2" << 8 << 2 << true;
    QTest::newRow("family 24, span 11") << int(eicZ52) << false << "0/2" << 9 << 2 << false;
    QTest::newRow("auxiliary, span 11") << int(eicR41) << true << "0/2" << 9 << 2 << false;
    // Registers 0 to 9 make 20 bytes, which a Modbus inverter that is not auxiliary accepts, as
    // the row with 28 shows. The refusal is due to the auxiliary role alone.
    QTest::newRow("auxiliary modbus, span 11")
        << int(eicMV52) << true << "0/2" << 9 << 2 << false;
    // There is no first entry to measure a span from, so the address does not matter.
    QTest::newRow("empty batch") << int(eicR41) << false << "" << 500 << 4 << true;
}

void tst_InvCommDriver::bulkReadAcceptance() {
    QFETCH(int, invClass);
    QFETCH(bool, auxiliary);
    QFETCH(QString, batch);
    QFETCH(int, address);
    QFETCH(int, size);
    QFETCH(bool, accepted);

    TRig rig{m_services, Enum_InvClass(invClass)};
    rig.inverter.Auxiliary = auxiliary;
    rig.inverter.CommAction = ecaReadBlock;
    int n = 0;
    // These entries must all be accepted, or the answer for the candidate would be about a
    // different batch than the row describes.
    for (const auto& [a, s] : Entries(batch))
        QVERIFY(rig.driver->AddParamToBatch(&rig.inverter,
                                            rig.inverter.Add(QStringLiteral("E%1").arg(++n), a, s)));
    TInvParam* candidate = rig.inverter.Add(QStringLiteral("P"), address, size);
    QCOMPARE(rig.driver->AddParamToBatch(&rig.inverter, candidate), accepted);
    QCOMPARE(rig.driver->Batch().contains(candidate), accepted);
}

void tst_InvCommDriver::readBatchHoldsAtMost201() {
    TRig rig(m_services, eicR41);
    rig.inverter.CommAction = ecaReadBlock;
    // One-byte entries without gaps keep the other rules out of play. Even the refused one would
    // make a span of 202 bytes, less than the 220 accepted elsewhere, so only the number of
    // entries can be the reason.
    for (int i = 0; i < 201; ++i)
        QVERIFY(rig.driver->AddParamToBatch(&rig.inverter,
                                            rig.inverter.Add(QStringLiteral("R%1").arg(i), i, 1)));
    QVERIFY(!rig.driver->AddParamToBatch(&rig.inverter, rig.inverter.Add("R201", 201, 1)));
    QCOMPARE(rig.driver->Batch().size(), 201);

    // Verification batches take any parameter, up to the batch's capacity.
    rig.driver->ClearBatch();
    rig.inverter.CommAction = ecaVerify;
    TInvParam* p = rig.inverter.Add("V", 5, 2);
    // The same parameter is added again and again, which shows that duplicates are not refused;
    // only MaxBatch ends the loop.
    for (int i = 0; i < TInvCommDriver::MaxBatch; ++i)
        QVERIFY(rig.driver->AddParamToBatch(&rig.inverter, p));
    QVERIFY(!rig.driver->AddParamToBatch(&rig.inverter, p));
}

// A verification joins a filled batch freely and a block read under conditions; the other actions
// tried here with a filled batch are refused. Some actions drop the parameter's pending bit as
// soon as it is accepted, so a lost exchange does not bring them back.
void tst_InvCommDriver::batchRulesByAction_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("kind"); // the candidate: plain, noaddress, versionid, vexo
    QTest::addColumn<bool>("batchEmpty");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("pendingCleared");

    QTest::newRow("read, no address, empty batch") << 1 << "noaddress" << true << true << false;
    QTest::newRow("read, no address, batch") << 1 << "noaddress" << false << false << false;
    QTest::newRow("read, version id, batch") << 1 << "versionid" << false << false << false;
    QTest::newRow("read, sequence program, batch") << 1 << "vexo" << false << false << false;
    QTest::newRow("verify, batch") << 2 << "plain" << false << true << false;
    QTest::newRow("display read, empty") << 3 << "plain" << true << true << true;
    // A refused parameter keeps its pending bit, so the request is not lost and can go into a
    // later batch.
    QTest::newRow("display read, batch") << 3 << "plain" << false << false << false;
    QTest::newRow("write, empty") << 4 << "plain" << true << true << false;
    QTest::newRow("write, batch") << 4 << "plain" << false << false << false;
    QTest::newRow("display write, empty") << 5 << "plain" << true << true << true;
    QTest::newRow("send key, empty") << 6 << "plain" << true << true << true;
    QTest::newRow("send key, batch") << 6 << "plain" << false << false << false;
    QTest::newRow("store, batch") << 7 << "plain" << false << false << false;
    QTest::newRow("read display, empty") << 8 << "plain" << true << true << false;
    QTest::newRow("write coil, batch") << 9 << "plain" << false << false << false;
    QTest::newRow("read coil, empty") << 10 << "plain" << true << true << false;
    QTest::newRow("no action") << 0 << "plain" << true << false << false;
    QTest::newRow("unknown action") << 11 << "plain" << true << false << false;
}

void tst_InvCommDriver::batchRulesByAction() {
    QFETCH(int, action);
    QFETCH(QString, kind);
    QFETCH(bool, batchEmpty);
    QFETCH(bool, accepted);
    QFETCH(bool, pendingCleared);

    TRig rig(m_services, eicR41);
    if (!batchEmpty) {
        // The first entry goes in as a block read or a verification, whichever suits the tested
        // action, and the action is switched afterwards. The entry covers 0 and 1 and the
        // candidate starts at 2, so neither span nor gaps can cause the refusal.
        rig.inverter.CommAction = action == ecaReadBlock ? ecaReadBlock : ecaVerify;
        QVERIFY(rig.driver->AddParamToBatch(&rig.inverter, rig.inverter.Add("FIRST", 0, 2)));
    }
    TInvParam* p = rig.inverter.Add("P", kind == "noaddress" ? -1 : 2, 2);
    if (kind == "versionid")
        rig.inverter.VersionId = p;
    p->EditDesc().ReadWithoutAddress = kind == "vexo";
    p->PendingActions = CommActionMask(action);
    rig.inverter.CommAction = action;
    QCOMPARE(rig.driver->AddParamToBatch(&rig.inverter, p), accepted);
    QCOMPARE(p->PendingActions == 0, pendingCleared);
}

// Serial waits follow the frame and the line; USB waits the USB time-out of
// the drivers' settings store (none: 3000 ms) or a longer extra wait.
void tst_InvCommDriver::waitTimes_data() {
    QTest::addColumn<bool>("usb");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("baud");
    QTest::addColumn<bool>("distant");
    QTest::addColumn<int>("extraWait");
    QTest::addColumn<int>("storedTimeOut"); // -1: no store; 0: a store that holds none
    QTest::addColumn<int>("expected");

    QTest::newRow("5-byte header at 4800") << false << 5 << 4800 << false << 0 << -1 << 720;
    QTest::newRow("through distant control") << false << 5 << 4800 << true << 0 << -1 << 4720;
    QTest::newRow("7-byte frame at 4800") << false << 7 << 4800 << false << 0 << -1 << 729;
    // 20 bytes at 19200 take as long on the line as 5 bytes at 4800, hence the same 720 ms as in
    // the first row.
    QTest::newRow("20 bytes at 19200") << false << 20 << 19200 << false << 0 << -1 << 720;
    // The USB rows follow 14000 ms plus twice the larger of time-out and extra wait: 14000 + 2 *
    // 3000 = 20000. With a store that holds no value, 14100 corresponds to a time-out of 50 ms.
    QTest::newRow("USB, setting only") << true << 0 << 0 << false << 0 << -1 << 20000;
    QTest::newRow("USB, longer extra wait") << true << 0 << 0 << false << 5000 << -1 << 24000;
    QTest::newRow("USB, shorter extra wait") << true << 0 << 0 << false << 1000 << -1 << 20000;
    QTest::newRow("USB, negative extra wait") << true << 0 << 0 << false << -5 << -1 << 20000;
    QTest::newRow("USB, the store's default") << true << 0 << 0 << false << 0 << 0 << 14100;
    QTest::newRow("USB, stored time-out") << true << 0 << 0 << false << 0 << 400 << 14800;
    QTest::newRow("USB, stored, longer extra wait") << true << 0 << 0 << false << 5000 << 400 << 24000;
    // The larger value wins in both directions: 8000 beats the extra wait of 5000 and gives 14000
    // + 2 * 8000 = 30000.
    QTest::newRow("USB, stored above the extra wait") << true << 0 << 0 << false << 5000 << 8000 << 30000;
}

void tst_InvCommDriver::waitTimes() {
    QFETCH(bool, usb);
    QFETCH(int, length);
    QFETCH(int, baud);
    QFETCH(bool, distant);
    QFETCH(int, extraWait);
    QFETCH(int, storedTimeOut);
    QFETCH(int, expected);

    QTemporaryDir dir;
    TSettings store;
    // The settings file lies in a temporary folder, so the user's own settings neither influence
    // the result nor get changed.
    store.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
    if (storedTimeOut > 0)
        store.SetOption(TOptionKey::USBTimeOut, storedTimeOut);
    TRig rig(m_services, usb ? eicMV52 : eicR41, usb ? ecdkUsb : ecdkSerial);
    // The store is attached after the driver was built, so the driver has to look it up when it
    // needs the time-out and may not keep a copy from its construction.
    if (storedTimeOut >= 0)
        rig.env->Settings = &store;
    rig.inverter.Distant = distant;
    rig.driver->BaudRate = baud;
    rig.driver->ExtraWaitMs = extraWait;
    QCOMPARE(usb ? rig.driver->UsbWaitMs() : rig.driver->SerialWaitMs(length), expected);
    if (storedTimeOut > 0) {
        // A changed setting holds from the next request on.
        store.SetOption(TOptionKey::USBTimeOut, storedTimeOut + 1000);
        // 1000 ms more in the setting add 2000 ms to the wait, for example 14800 becomes 16800.
        // Where the extra wait of 5000 is still larger than the new 1400, the result stays at
        // 24000.
        QCOMPARE(rig.driver->UsbWaitMs(), expected == 24000 ? 24000 : expected + 2000);
    }
}

void tst_InvCommDriver::startTaskSendsByAction_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("batch"); // address/size of each batch entry
    QTest::addColumn<int>("value");     // value to write
    QTest::addColumn<QStringList>("serial");
    QTest::addColumn<QStringList>("usb");

    // 4660 is 0x1234. One request covers 4660 to 4665, so it asks for 6 bytes although only 5 are
    // wanted; the byte at 4663 is read along.
    QTest::newRow("serial block read")
        << int(eicR41) << 1 << "4660/2 4662/1 4664/2" << 0 << QStringList{"05 a=1234 n=6"}
        << QStringList{};
    // Register numbers start at 1 in the parameters and at 0 in the frame, so 4097 (0x1001) is
    // sent as 10 00. Function 03 then asks for 2 registers, and c0 cb is the Modbus CRC.
    QTest::newRow("modbus block read")
        << int(eicMV52) << 1 << "4097/2 4098/2" << 0 << QStringList{}
        << QStringList{"01 00 00 01 03 10 00 00 02 c0 cb"};
    // A register is the smallest unit Modbus can read, so a single byte is rounded up to one
    // register.
    QTest::newRow("modbus block read of one byte asks for a register")
        << int(eicMV52) << 1 << "4097/1" << 0 << QStringList{}
        << QStringList{"01 00 00 01 03 10 00 00 01 80 ca"};
    // The same value 0x1388 is sent as 88 13 here and as 13 88 in the next row. Only the family of
    // the inverter decides the order.
    QTest::newRow("write, family 3, low byte first")
        << int(eicR52) << 4 << "16/2" << 0x1388 << QStringList{"01 a=0010 v=8813"} << QStringList{};
    QTest::newRow("write, family 1, high byte first")
        << int(eicR41) << 4 << "16/2" << 0x1388 << QStringList{"01 a=0010 v=1388"} << QStringList{};
    QTest::newRow("write, family 24, 4 bytes")
        << int(eicZ52) << 4 << "16/4" << 0x01020304 << QStringList{"01 a=0010 v=04030201"}
        << QStringList{};
    // Function 06 writes one register; as with reads, parameter address 1 becomes 00 00 on the
    // wire.
    QTest::newRow("modbus write") << int(eicMV52) << 4 << "1/2" << 1 << QStringList{}
                                  << QStringList{"01 00 00 01 06 00 00 00 01 48 0a"};
    // Three bytes do not fit the single-register write, so no frame may go out at all rather than
    // one with a truncated value.
    QTest::newRow("modbus write of 3 bytes sends nothing")
        << int(eicMV52) << 4 << "1/3" << 1 << QStringList{} << QStringList{};
    QTest::newRow("write without address sends nothing")
        << int(eicR41) << 4 << "-1/2" << 1 << QStringList{} << QStringList{};
    QTest::newRow("send key, family 6") << int(eicKT63) << 6 << "0/2" << 1
                                        << QStringList{"23 k=1000"} << QStringList{};
    QTest::newRow("send key, family 1") << int(eicR41) << 6 << "0/2" << 1
                                        << QStringList{"09 k=1000"} << QStringList{};
    // The key is refused for a USB drive. The message for it is only queued, so the count of boxes
    // checked at the end of the test is still 0.
    QTest::newRow("send key, modbus") << int(eicMV52) << 6 << "0/2" << 1 << QStringList{}
                                      << QStringList{};
    QTest::newRow("store") << int(eicR52) << 7 << "0/2" << 1 << QStringList{"0F"}
                           << QStringList{};
    QTest::newRow("read display") << int(eicKT41) << 8 << "0/2" << 0 << QStringList{"0A"}
                                  << QStringList{};
    QTest::newRow("display read") << int(eicKT41) << 3 << "0/2" << 0
                                  << QStringList{"walk read P0"} << QStringList{};
    QTest::newRow("display write") << int(eicKT41) << 5 << "0/2" << 0
                                   << QStringList{"walk write P0"} << QStringList{};
    QTest::newRow("verify sends nothing") << int(eicR41) << 2 << "0/2 4/2" << 0 << QStringList{}
                                          << QStringList{};
}

void tst_InvCommDriver::startTaskSendsByAction() {
    QFETCH(int, invClass);
    QFETCH(int, action);
    QFETCH(QString, batch);
    QFETCH(int, value);
    QFETCH(QStringList, serial);
    QFETCH(QStringList, usb);

    // The driver kind follows the class table, as for real inverters: classes marked ModbusUsb use
    // the USB sender, the others the serial one.
    TRig rig(m_services, Enum_InvClass(invClass),
             InvClassRowOf(invClass).ModbusUsb ? ecdkUsb : ecdkSerial);
    QList<TInvParam*> params;
    int n = 0;
    for (const auto& [a, s] : Entries(batch)) {
        TInvParam* p = rig.inverter.Add(QStringLiteral("P%1").arg(n++), a, s);
        p->EEForWrite.Value = value;
        params << p;
    }
    // KeyCodeOf() returns the key for the first parameter only. Rows with other actions are not
    // affected.
    rig.inverter.KeyParam = params.first();
    rig.inverter.Key = 0x1000;
    const quint64 counter = rig.driver->TaskCounter();
    rig.Start(action, params);

    QCOMPARE(rig.serial.Sent, serial);
    QCOMPARE(rig.usb.Sent, usb);
    // The counter goes up by one even if nothing was sent, so stamps taken from it tell such tasks
    // apart as well.
    QCOMPARE(rig.driver->TaskCounter(), counter + 1);
    QCOMPARE(rig.inverter.LastTaskParams, params);
    QCOMPARE(rig.inverter.LastTaskAction, action);
    // A wait without a frame would make the scheduler sit out a time-out for nothing, and a frame
    // without a wait could never time out. The two must go together.
    QCOMPARE(rig.driver->WaitMs() > 0, !serial.isEmpty() || !usb.isEmpty());
    QCOMPARE(m_boxes, 0);
}

void tst_InvCommDriver::storeRefusedWhileRunningShowsNoBoxInTheTick() {
    QStringList status;
    QObject listener;
    connect(&m_services, &TMainServices::statusLine, &listener, [&](const QString& text) { status << text; });
    TRig rig(m_services, eicR41);
    TInvParam* store = rig.inverter.Add("STORE", 0, 2);
    rig.inverter.RunState = ecrsRunning;
    // Taken before the task starts, so the later comparison counts only the calls this task adds,
    // whatever was queued before.
    const auto queued = m_services.PendingCalls();
    rig.Start(ecaStoreEE, {store});

    QVERIFY(rig.serial.Sent.isEmpty());
    // The refused store loses its pending bit; otherwise it would be tried again, and refused
    // again, for as long as the drive runs.
    QCOMPARE(store->PendingActions, quint16(0));
    // The status line comes at once, inside StartTask(), while the message box waits in the queue
    // until the deferred calls run.
    QCOMPARE(status.value(0),
             QStringLiteral("Store command on this inverter not possible during RUN (a)"));
    QCOMPARE(m_boxes, 0);
    QCOMPARE(m_services.PendingCalls(), queued + 1);
    RunDeferredCalls(m_services);
    QCOMPARE(m_boxes, 1);

    // A USB drive cannot take a key: the box waits for the queue as well.
    TRig usbRig(m_services, eicMV52, ecdkUsb);
    TInvParam* key = usbRig.inverter.Add("KEY", 0, 2);
    usbRig.Start(ecaSendKey, {key});
    QCOMPARE(m_boxes, 1);
    RunDeferredCalls(m_services);
    QCOMPARE(m_boxes, 2);
    QVERIFY(usbRig.usb.Sent.isEmpty());
}

void tst_InvCommDriver::verifyAndRunStatus() {
    // Unknown run state with run-status parameters: those are read first.
    for (int action : {int(ecaVerify), int(ecaStoreEE)}) {
        // Both actions depend on whether the drive is running. With the state unknown the task
        // only asks for the run status, and the pending bit stays set so that the action can be
        // started again once the state is known.
        TRig rig(m_services, eicKT41);
        TInvParam* p = rig.inverter.Add("P", 0, 2);
        rig.inverter.RunState = ecrsUnknown;
        rig.inverter.HasRunStatus = true;
        rig.Start(action, {p});
        QCOMPARE(rig.inverter.RunStatusReads, 1);
        QVERIFY(rig.serial.Sent.isEmpty());
        QVERIFY(rig.inverter.Verified.isEmpty());
        QCOMPARE(p->PendingActions, CommActionMask(action));
    }
    // Known run state: the verification finishes without a frame.
    TRig rig(m_services, eicKT41);
    TInvParam* a = rig.inverter.Add("A", 0, 2);
    TInvParam* b = rig.inverter.Add("B", 4, 2);
    // Both stamps start at 0, so any stamping by the verification would be visible in the last
    // comparison.
    a->UpdatedStamp = b->UpdatedStamp = 0;
    rig.Start(ecaVerify, {a, b});
    // The driver reports each parameter of the batch in batch order, and it does so inside
    // StartTask(), with no reply needed.
    QCOMPARE(rig.inverter.Verified, (QList<TInvParam*>{a, b}));
    QCOMPARE(a->PendingActions | b->PendingActions, quint16(0));
    QCOMPARE(rig.driver->WaitMs(), 0);
    // The check wrote nothing: closing its task stamps neither parameter as
    // written, so the batches waiting for them wait for the write itself.
    rig.driver->FinishPreviousTask(&rig.inverter);
    QCOMPARE(a->UpdatedStamp | b->UpdatedStamp, quint64(0));
}

void tst_InvCommDriver::blockReadByteOrder_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("values"); // hex value, or "-" for none

    // The reply is the same in this row and the next: 34 12 is 0x1234 with the low byte first and
    // 0x3412 with the high byte first.
    QTest::newRow("family 3, low byte first")
        << int(eicR52) << "0/2 2/2" << FromHex("34127856") << QStringList{"1234", "5678"};
    QTest::newRow("family 1, high byte first")
        << int(eicR41) << "0/2 2/2" << FromHex("34127856") << QStringList{"3412", "7856"};
    // A value's place in the reply is its address less that of the first entry. Address 3
    // therefore starts at the fourth byte, after two gap bytes, and 01 02 03 04 becomes
    // 0x04030201; the surplus last byte is ignored.
    QTest::newRow("family 24, low byte first, with a gap")
        << int(eicZ52) << "0/1 3/4" << FromHex("aa00000102030405") << QStringList{"aa", "4030201"};
    // Each address step is two bytes here. The one-byte value at 101 comes from the low half of
    // its register 00 56, and the 4 bytes at 102 span two registers.
    QTest::newRow("modbus registers, high byte first")
        << int(eicMV52) << "100/2 101/1 102/4" << FromHex("1234005601020304")
        << QStringList{"1234", "56", "1020304"};
    // The large entry still counts as read: its value is 0 but valid, unlike the "-" entries of
    // the next rows.
    QTest::newRow("more than 4 bytes reads 0")
        << int(eicR41) << "0/2 2/8" << FromHex("00010203040506070809") << QStringList{"1", "0"};
    // The third byte alone is not enough for the second value, so that entry gets none rather than
    // one made of half its bytes.
    QTest::newRow("short reply leaves the rest without value")
        << int(eicR41) << "0/2 2/2 4/2" << FromHex("000100") << QStringList{"1", "-", "-"};
    QTest::newRow("short modbus reply")
        << int(eicMV52) << "1/2 2/1" << FromHex("0102") << QStringList{"102", "-"};
    QTest::newRow("empty reply") << int(eicR52) << "0/1" << QByteArray() << QStringList{"-"};
}

void tst_InvCommDriver::blockReadByteOrder() {
    QFETCH(int, invClass);
    QFETCH(QString, batch);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, values);

    const bool modbus = InvClassRowOf(invClass).ModbusUsb;
    TRig rig(m_services, Enum_InvClass(invClass), modbus ? ecdkUsb : ecdkSerial);
    QList<TInvParam*> params;
    int n = 0;
    for (const auto& [a, s] : Entries(batch))
        params << rig.inverter.Add(QStringLiteral("P%1").arg(n++), a, s);
    rig.Start(ecaReadBlock, params);
    // The clock has to move between request and reply, or LastReplyMs could hold the start time
    // and still pass.
    rig.clock.Advance(50);
    rig.driver->ReceiveResult(reply);

    // Short and empty replies finish the cycle as well. What is missing shows in the parameters,
    // not in the cycle state.
    QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
    QCOMPARE(rig.driver->WaitMs(), 0);
    QCOMPARE(rig.inverter.LastReplyMs, rig.clock.MonotonicMs());
    for (int i = 0; i < params.size(); ++i) {
        const TInvParam* p = params[i];
        const bool none = values[i] == QLatin1String("-");
        QCOMPARE(p->EELastRead.Valid, !none);
        // The read request is cleared exactly for those entries that received a value; the others
        // stay pending and can be read in a later batch.
        QCOMPARE(bool(p->PendingActions & CommActionMask(ecaReadBlock)), none);
        if (!none)
            QCOMPARE(QString::number(quint32(p->EELastRead.Value), 16), values[i]);
    }
}

void tst_InvCommDriver::lastReplyValueAndAltClients() {
    TRig rig(m_services, eicMV52, ecdkUsb);
    TInvParam* p = rig.inverter.Add("P", 1, 2);
    rig.Start(ecaReadBlock, {p});
    rig.driver->ReceiveResult(FromHex("1234"));
    QCOMPARE(rig.driver->LastReplyValue(), quint16(0x1234));
    // Only a reply of two bytes sets the last value; three bytes leave the former 0x1234 in place.
    rig.driver->ReceiveResult(FromHex("abcdef"));
    QCOMPARE(rig.driver->LastReplyValue(), quint16(0x1234));

    // An alternative client's reply goes to its hook; the batch is not touched.
    TInvParam* q = rig.inverter.Add("Q", 5, 2);
    rig.Start(ecaReadBlock, {q});
    TRecordingClient client(6, true);
    // The client is set after the task has started, so the reply alone decides where the data
    // goes: to the client, with the waiting parameter untouched.
    rig.driver->AltClient = &client;
    QCOMPARE(rig.driver->AltSlot(), 6);
    rig.driver->ReceiveResult(FromHex("0007"));
    QCOMPARE(client.Received, QList<QByteArray>{FromHex("0007")});
    QVERIFY(!q->EELastRead.Valid);
    // The client is destroyed before the rig, so the driver must not keep the pointer beyond this
    // point. Without a client AltSlot() falls back to 2.
    rig.driver->AltClient = nullptr;
    QCOMPARE(rig.driver->AltSlot(), 2);
}

// After some commands the drive needs time before it can answer again. The delay comes from the
// parameter's role, its own WriteDelayMs, the inverter's family or the trip state, and is 0 if
// none of these applies.
void tst_InvCommDriver::postDelays_data() {
    QTest::addColumn<int>("invClass");
    QTest::addColumn<int>("action");
    QTest::addColumn<QString>("special"); // appg, vexo, command, delay, stop-trip, stop
    QTest::addColumn<int>("postDelay");

    QTest::newRow("write of the APPG command") << int(eicR41) << 4 << "appg" << 1000;
    QTest::newRow("write of the program proxy") << int(eicMV52) << 4 << "vexo" << 300;
    QTest::newRow("write of a command parameter") << int(eicR41) << 4 << "command" << 3000;
    QTest::newRow("write with its own delay") << int(eicR41) << 4 << "delay" << 250;
    QTest::newRow("plain write") << int(eicR41) << 4 << "" << 0;
    QTest::newRow("coil write with its own delay") << int(eicMV52) << 9 << "delay" << 250;
    QTest::newRow("store, family 1") << int(eicR41) << 7 << "" << 8000;
    QTest::newRow("store, family 3") << int(eicR52) << 7 << "" << 3000;
    QTest::newRow("STOP key while tripped") << int(eicR52) << 6 << "stop-trip" << 3000;
    QTest::newRow("STOP key") << int(eicR52) << 6 << "stop" << 0;
}

void tst_InvCommDriver::postDelays() {
    QFETCH(int, invClass);
    QFETCH(int, action);
    QFETCH(QString, special);
    QFETCH(int, postDelay);

    const bool modbus = InvClassRowOf(invClass).ModbusUsb;
    TRig rig(m_services, Enum_InvClass(invClass), modbus ? ecdkUsb : ecdkSerial);
    TInvParam* p = rig.inverter.Add("P", 10, 2);
    // Only the row with the coil write needs the coil number; for the register writes it must make
    // no difference.
    p->EditDesc().ModbusCoil = 3;
    p->EEForWrite.Value = 1;
    if (special == "appg")
        rig.inverter.Appg = p;
    if (special == "vexo") {
        rig.inverter.VexoProxy = p;
        p->EditDesc().ReadWithoutAddress = true;
    }
    if (special == "command")
        p->EditDesc().CommandKind = 3;
    if (special == "delay")
        p->EditDesc().WriteDelayMs = 250;
    if (special.startsWith("stop")) {
        rig.inverter.KeyParam = p;
        rig.inverter.Key = 4;
        rig.inverter.Status1 = rig.inverter.Add("INV_STATUS1", 40, 2);
        // Both stop rows send the same key. The status value alone differs, 10 for the tripped
        // drive and 3 otherwise, and only the first leads to the delay of 3000 ms.
        rig.inverter.Status1->ActualSetting[0].Value = special == "stop-trip" ? 10 : 3;
        rig.inverter.Status1->ActualSetting[0].Valid = true;
    }
    rig.Start(action, {p});
    // An empty reply stands for a plain acknowledgement. The delay and the cleared request are
    // results of the completed exchange, not of the send.
    rig.driver->ReceiveResult({});
    QCOMPARE(rig.driver->PostDelayMs(), postDelay);
    QCOMPARE(p->PendingActions & CommActionMask(action), 0);
    QVERIFY(rig.inverter.LastTaskCompleted);
}

void tst_InvCommDriver::writeToSecondAddress() {
    TRig rig(m_services, eicR41);
    TInvParam* p = rig.inverter.Add("P", 0x20, 2);
    p->EditDesc().SecondAddress = 0x30;
    p->EditDesc().SecondSize = 2;
    // The two addresses receive different values: EEForWrite goes to the first, ActualSetting[0]
    // to the second. Different numbers make a mix-up visible.
    p->ActualSetting[0].Value = 0x0102;
    p->EEForWrite.Value = 0x0A0B;
    rig.Start(ecaWrite, {p});
    // The first acknowledgement triggers the second write from within ReceiveResult(). The request
    // stays pending and the task incomplete, because half of the write is still open.
    rig.driver->ReceiveResult({});
    QCOMPARE(rig.serial.Sent, (QStringList{"01 a=0020 v=0a0b", "01 a=0030 v=0102"}));
    QVERIFY(p->PendingActions & CommActionMask(ecaWrite));
    QVERIFY(!rig.inverter.LastTaskCompleted);
    // The second acknowledgement ends the task; no third frame may follow.
    rig.driver->ReceiveResult({});
    QCOMPARE(rig.serial.Sent.size(), 2);
    QCOMPARE(p->PendingActions & CommActionMask(ecaWrite), 0);
    QVERIFY(rig.inverter.LastTaskCompleted);
}

void tst_InvCommDriver::modbusAddressFollowsItsWrite() {
    TRig rig(m_services, eicMV52, ecdkUsb);
    TInvParam* adr = rig.inverter.Add("C072", 7, 2);
    rig.inverter.DriveAdr = adr;
    adr->EEForWrite.Value = 5;
    rig.Start(ecaWrite, {adr});
    // The new address 5 is already put into the request when the task starts, so the USB side
    // knows which slave to expect after the write.
    QCOMPARE(rig.driver->UsbRequest.ReplacementSlave, quint8(5));
    QCOMPARE(rig.inverter.Written, QList<TInvParam*>{adr});
    rig.driver->ReceiveResult({});
    // Later frames have to go to the new address, so once the reply is handled the inverter must
    // carry it too.
    QCOMPARE(rig.inverter.Slave, 5);
}

void tst_InvCommDriver::writeOutcomeAndStamp_data() {
    QTest::addColumn<int>("outcome"); // 0 reply, else the cycle result
    QTest::addColumn<bool>("stamped");
    QTest::addColumn<bool>("batchFailed");
    QTest::addColumn<int>("postedFailures");

    QTest::newRow("taken by the drive") << 0 << true << false << 0;
    // In this case the parameters are handed to CommWritesFailed() at once and no failure is
    // posted. The fatal case below is the reverse: one posted failure and no list of writes.
    QTest::newRow("refused, communication goes on") << int(eccFinishedWithIgnorableError)
                                                    << false << true << 0;
    QTest::newRow("refused, fatal") << int(eccFinishedWithUnrecoverableError) << false << false
                                    << 1;
}

void tst_InvCommDriver::writeOutcomeAndStamp() {
    QFETCH(int, outcome);
    QFETCH(bool, stamped);
    QFETCH(bool, batchFailed);
    QFETCH(int, postedFailures);

    TRig rig(m_services, eicMV52, ecdkUsb);
    TInvParam* p = rig.inverter.Add("P", 1, 2);
    p->EEForWrite.Value = 9;
    rig.Start(ecaWrite, {p});
    if (outcome == 0)
        rig.driver->ReceiveResult({});
    else
        rig.driver->CycleFinished(Enum_CommCycleResult(outcome),
                                  eCerUSBSendAndRecvOkButModbusErrorCodeReturned, 0x22);
    if (outcome != eccFinishedWithUnrecoverableError) // the posted failure clears that one
        QCOMPARE(p->PendingActions & CommActionMask(ecaWrite), 0);
    QCOMPARE(rig.inverter.FailedWrites, batchFailed ? QList<TInvParam*>{p} : QList<TInvParam*>{});

    // The next task closes this one: only a write the drive took is stamped.
    TInvParam* next = rig.inverter.Add("N", 2, 2);
    rig.Start(ecaReadBlock, {next});
    // Starting the read has raised the counter once more, so the write's own number is the counter
    // less one. A refused write keeps the stamp 0.
    QCOMPARE(p->UpdatedStamp, stamped ? rig.driver->TaskCounter() - 1 : quint64(0));
    QCOMPARE(rig.inverter.Failures.size(), 0); // posted, not run inside the exchange
    RunDeferredCalls(m_services);
    QCOMPARE(rig.inverter.Failures.size(), postedFailures);
    if (postedFailures)
        QCOMPARE(rig.inverter.Failures.first(),
                 qMakePair(int(eCerUSBSendAndRecvOkButModbusErrorCodeReturned), 0x22));
}

void tst_InvCommDriver::cycleFinishedResults() {
    TRig rig(m_services, eicR41);
    TInvParam* a = rig.inverter.Add("A", 0, 2);
    TInvParam* b = rig.inverter.Add("B", 2, 2);
    rig.Start(ecaReadBlock, {a, b});

    // A recoverable error leaves the requests pending and sets a pause of 100 ms, after which the
    // same batch can be tried again.
    rig.driver->CycleFinished(eccFinishedWithRecoverableError, eCerShowCustomMsg, 1);
    QCOMPARE(rig.driver->CycleState(), eccFinishedWithRecoverableError);
    QCOMPARE(rig.driver->WaitMs(), 100);
    QVERIFY(a->PendingActions && b->PendingActions);

    // An ignorable error gives up this batch: the requests are cleared, but no value is marked as
    // valid, so nobody takes an old number for a fresh one.
    rig.driver->CycleFinished(eccFinishedWithIgnorableError, eCerShowCustomMsg, 1);
    QCOMPARE(rig.driver->CycleState(), eccFinishedWithIgnorableError);
    QCOMPARE(rig.driver->WaitMs(), 0);
    for (TInvParam* p : {a, b}) {
        QCOMPARE(p->PendingActions, quint16(0));
        QVERIFY(!p->EELastRead.Valid);
    }
    // Neither of the two errors may reach CommFailed(), so the queue is run before checking that
    // the list is still empty.
    RunDeferredCalls(m_services);
    QVERIFY(rig.inverter.Failures.isEmpty());

    rig.Start(ecaReadBlock, {a, b});
    // A delay is set beforehand because its reset to 0 by the fatal error would not be noticed
    // otherwise.
    rig.driver->SetPostDelayMs(500);
    rig.driver->CycleFinished(eccFinishedWithUnrecoverableError, eCerSerPortAlreadyUsed);
    QCOMPARE(rig.driver->CycleState(), eccFinishedWithUnrecoverableError);
    QCOMPARE(rig.driver->PostDelayMs(), 0);
    RunDeferredCalls(m_services);
    QCOMPARE(rig.inverter.Failures, (QList<QPair<int, int>>{{int(eCerSerPortAlreadyUsed), 0}}));

    // Other driver operations on the timing.
    rig.driver->SetCycleState(eccStarted, 700);
    // The follow-up adds its time to the running wait: 700 + 720 = 1420. The clock has not moved
    // in between, so nothing has been used up.
    rig.driver->SetCycleState(eccFollowUp, 720);
    QCOMPARE(rig.driver->WaitMs(), 1420);
    // 1000 ms change nothing at a wait of 1420, whereas the 5000 below are added in full and give
    // 6420.
    rig.driver->ExtendWait(1000);
    QCOMPARE(rig.driver->WaitMs(), 1420);
    rig.driver->ExtendWait(5000);
    QCOMPARE(rig.driver->WaitMs(), 6420);
    rig.driver->SetWrongModbAdrTolerate();
    QCOMPARE(rig.driver->WrongAdrTolerance, 8);
    QCOMPARE(rig.driver->PostDelayMs(), 200);
    rig.driver->CancelAllDrvCommStates();
    QCOMPARE(rig.driver->CycleState(), eccCancelAllComm);
    QCOMPARE(rig.driver->WaitMs(), 0);
}

// The developer trace of a failed exchange names the step the auto-tuning
// assistant told the drivers it is at.
void tst_InvCommDriver::failureTraceNamesTheAssistantStep() {
    QStringList traced;
    QObject listener;
    connect(&m_services, &TMainServices::traceLine, &listener,
            [&](const QString& line) { traced << line; });
    m_services.DeveloperMode = true;
    TRig rig(m_services, eicMV52, ecdkUsb);
    TInvParam* p = rig.inverter.Add("P", 1, 2);
    rig.env->AutotuningShown = true;
    rig.env->AutotuningStep = 45;
    rig.Start(ecaReadBlock, {p});
    rig.driver->CycleFinished(eccFinishedWithIgnorableError, eCerShowCustomMsg, 1);
    // The services are shared by all tests, so the developer mode is switched off again before the
    // checks; a failing check returns early and would leave it on for the tests that follow.
    m_services.DeveloperMode = false;
    const QStringList failures = traced.filter(QStringLiteral("CommCycleFinishedWithError"));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().contains(QStringLiteral(" AsisATSt: 45;")), qPrintable(failures.first()));
}

void tst_InvCommDriver::alternativeClientMayKeepRequests() {
    for (bool allow : {false, true}) {
        TRig rig(m_services, eicMV52, ecdkUsb);
        TRecordingClient client(5, allow);
        rig.driver->AltClient = &client;
        // The read is sent for the client directly, without a batch or StartTask(), just as a
        // client does that uses the driver for its own requests.
        rig.driver->ModbRead(1, 0x10, 2);
        rig.driver->CycleFinished(eccFinishedWithUnrecoverableError,
                                  eCerUSBSendAndRecvOkButModbusErrorCodeReturned, 2);
        QCOMPARE(client.FailedCalls, 1);
        RunDeferredCalls(m_services);
        // A client that sets the flag to false keeps the failure to itself. Otherwise it is also
        // posted to the inverter, once.
        QCOMPARE(rig.inverter.Failures.size(), allow ? 1 : 0);
    }
}

void tst_InvCommDriver::replyForRemovedInverterIsIgnored() {
    TRig rig(m_services, eicR41);
    bool registered = true;
    // The variable is captured by reference, so changing it later in the test acts at once, as if
    // the inverter were removed during an exchange.
    rig.owner.registered = [&](const TCommInverter*) { return registered; };
    TInvParam* p = rig.inverter.Add("P", 0, 2);
    rig.Start(ecaReadBlock, {p});
    registered = false;
    // The cycle still ends, so the driver is free for other work, but nothing is written to the
    // parameter of an inverter that is gone.
    rig.driver->ReceiveResult(FromHex("0001"));
    QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
    QVERIFY(!p->EELastRead.Valid);

    rig.Start(ecaReadBlock, {p});
    rig.driver->CycleFinished(eccFinishedWithUnrecoverableError, eCerSerPortAlreadyUsed);
    // The failure is dropped before it changes anything: the state is still the one the start has
    // set.
    QCOMPARE(rig.driver->CycleState(), eccStarted);

    // A failure posted while the inverter was registered is dropped when it
    // has gone by the time the queue runs it.
    registered = true;
    rig.driver->CycleFinished(eccFinishedWithUnrecoverableError, eCerSerPortAlreadyUsed);
    registered = false;
    RunDeferredCalls(m_services);
    QVERIFY(rig.inverter.Failures.isEmpty());
}

// The developers' time-out simulation drops as many valid replies as it
// was set to, logging each and telling the selector what is left; the
// exchange goes on waiting (its wait then runs out as a time-out). The
// next reply completes the exchange as usual.
void tst_InvCommDriver::simulatedTimeoutsDropValidReplies() {
    TRig rig(m_services, eicR41);
    QStringList log;
    QList<int> left;
    QObject::connect(rig.env.get(), &TCommDriverEnv::SessionLogLine, [&](const QString& line) { log << line; });
    QObject::connect(rig.env.get(), &TCommDriverEnv::SimulatedTimeoutTaken, [&](int n) { left << n; });
    rig.env->SimulatedTimeouts = 2;
    TInvParam* p = rig.inverter.Add("P", 0, 2);
    rig.Start(ecaReadBlock, {p});
    // Kept for comparison: a dropped reply must leave the state exactly as it was, or the exchange
    // would not run into its time-out.
    const Enum_CommCycleResult waiting = rig.driver->CycleState();
    for (int i = 0; i < 2; ++i) {
        rig.driver->ReceiveResult(FromHex("0001"));
        QCOMPARE(rig.driver->CycleState(), waiting);
        QVERIFY(!p->EELastRead.Valid);
    }
    QCOMPARE(log, QStringList(2, QStringLiteral("Simulating timeout")));
    // The number left is reported after each reply taken away, down to 0, which tells the selector
    // that the simulation is over.
    QCOMPARE(left, (QList<int>{1, 0}));
    rig.driver->ReceiveResult(FromHex("0001"));
    QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
    QVERIFY(p->EELastRead.Valid);
    QCOMPARE(left.size(), 2);
}

void tst_InvCommDriver::commManagerCallbackPosted() {
    TCallbackWindow target;
    TRig rig(m_services, eicR41);
    rig.driver->PostCommManagerCallback(); // no target yet: nothing posted
    rig.env->CallbackTarget = &target;
    rig.driver->PostCommManagerCallback();
    rig.driver->PostCommManagerCallback();
    // The callback is posted, not called, so it can be requested in the middle of an exchange
    // without the scheduler running inside it.
    QCOMPARE(target.Callbacks, 0);
    QCoreApplication::sendPostedEvents(&target);
    // Both requests arrive separately; they are not merged into one event.
    QCOMPARE(target.Callbacks, 2);
}

void tst_InvCommDriver::serialExchangeOverThePort() {
    TPtyDrive drive;
    TCallbackWindow scheduler;
    TTestClock clock;
    qvtest::TTestCommDriverOwner owner;
    auto env = owner.Env(m_services);
    env->Clock = &clock;
    env->CallbackTarget = &scheduler;
    TInvCommDriver driver(ecdkSerial, 3, env);
    // The path of the pseudo-terminal replaces the device that port 3 would stand for, so the
    // driver opens it through its normal code.
    driver.Port()->SetPort(drive.SlavePath);
    TTestInverter inverter(eicR41, &clock);
    // The two parameters lie side by side: 0x1234 and 0x1235 for A, 0x1236 for B. One read of 3
    // bytes serves both.
    TInvParam* a = inverter.Add("A", 0x1234, 2);
    TInvParam* b = inverter.Add("B", 0x1236, 1);
    driver.SetCurrentInverter(&inverter);
    inverter.CommAction = ecaReadBlock;
    for (TInvParam* p : {a, b}) {
        p->PendingActions = CommActionMask(ecaReadBlock);
        QVERIFY(driver.AddParamToBatch(&inverter, p));
    }
    driver.StartTask(&inverter);

    // Header, opened port, wait of a 5-byte frame.
    QVERIFY(driver.Port()->Connected());
    QCOMPARE(driver.CycleState(), eccStarted);
    QCOMPARE(driver.WaitMs(), 720);
    // The bytes pass through the event loop, so the frame is polled for. Its last byte is the XOR
    // of the bytes after the first: 05, 03 and 00 give 06.
    QTRY_COMPARE(drive.Received(), FromHex("0105030006"));
    drive.Forget();

    // The header's ACK: one step, the data frame follows from the queue.
    drive.Write(FromHex("06"));
    QTRY_COMPARE(scheduler.Callbacks, 1);
    // The data frame carries the address with the low byte first, 34 12 for 0x1234, and ends with
    // the XOR of 03, 34 and 12, which is 25.
    QTRY_COMPARE(drive.Received(), FromHex("0203341225"));
    QCOMPARE(driver.CycleState(), eccFollowUp);
    drive.Forget();

    // The length acknowledgement (3 bytes), answered by the PC's ACK.
    drive.Write(FromHex("0600030000"));
    QTRY_COMPARE(scheduler.Callbacks, 2);
    QTRY_COMPARE(drive.Received(), FromHex("06"));

    // The reply in two pieces: the values are stored once it is complete.
    drive.Write(FromHex("02ab"));
    drive.Write(FromHex("cd7f19"));
    // The first piece causes no callback of its own; the count goes from 2 to 3 only when the
    // frame is complete. Its last byte 19 is the XOR of ab, cd and 7f.
    QTRY_COMPARE(scheduler.Callbacks, 3);
    QCOMPARE(driver.CycleState(), eccFinishedOK);
    QCOMPARE(driver.WaitMs(), 0);
    // This class sends the high byte first, so ab cd is 0xabcd; the third byte belongs to the
    // one-byte parameter B.
    QCOMPARE(a->EELastRead.Value, 0xabcd);
    QCOMPARE(b->EELastRead.Value, 0x7f);
    QCOMPARE(a->PendingActions | b->PendingActions, quint16(0));

    // The ports handed to another instance: the exchange fails and the port closes.
    owner.portsYielded = true;
    inverter.CommAction = ecaStoreEE;
    driver.ClearBatch();
    QVERIFY(driver.AddParamToBatch(&inverter, a));
    driver.StartTask(&inverter);
    // The failure comes from StartTask() itself, before anything is sent, and the port is closed
    // at once so that the other instance can open it. Only the report to the inverter waits for
    // the queue.
    QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
    QVERIFY(!driver.Port()->Connected());
    RunDeferredCalls(m_services);
    QCOMPARE(inverter.Failures, (QList<QPair<int, int>>{{int(eCerSerportTakenByGui), 0}}));
}

// A detection probe whose port does not open, or whose USB request finds no
// driver service, shows why and cancels the detection's probes; the
// project's own inverters and a probe outside a detection only fail.
void tst_InvCommDriver::unservedProbeCancelsTheDetection_data() {
    QTest::addColumn<bool>("usb");
    QTest::addColumn<bool>("probe");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("message"); // empty: none, and no cancel
    const QString port = QStringLiteral("Com port \"COM47\" failed to open, therefor cancel autodetection");
    const QString service = QStringLiteral("\"Quorvel_Services\" not working, therefor cancel autodetection");
    QTest::newRow("probe, port does not open") << false << true << true << port;
    QTest::newRow("probe, no driver service") << true << true << true << service;
    // The same failure as in the first row, but no detection is running, so there is nothing to
    // cancel and no message to show.
    QTest::newRow("probe after the detection") << false << true << false << QString();
    QTest::newRow("project inverter, port does not open") << false << false << true << QString();
    QTest::newRow("project inverter, no driver service") << true << false << true << QString();
}

void tst_InvCommDriver::unservedProbeCancelsTheDetection() {
    QFETCH(bool, usb);
    QFETCH(bool, probe);
    QFETCH(bool, running);
    QFETCH(QString, message);
    QStringList status;
    QObject listener;
    connect(&m_services, &TMainServices::statusLine, &listener, [&status](const QString& t) { status << t; });
    TTestClock clock;
    qvtest::TTestCommDriverOwner owner;
    // The driver asks the owner through this function when the failure happens; the answer stays
    // the same for the whole row.
    owner.detectionRunning = [running] { return running; };
    auto env = owner.Env(m_services);
    env->Clock = &clock;
    // The scheduler's USB path without a driver-service link.
    TCommManager manager(env->Services(), TCommManagerEnv(), nullptr, clock, false);
    // The manager's own sender is used in place of a recording one, because the refusal without a
    // driver service is what the USB rows are about.
    env->Usb = manager.UsbSender();
    // COM47 is mapped to no device.
    TInvCommDriver driver(usb ? ecdkUsb : ecdkSerial, 47, env);
    TTestInverter inverter(usb ? eicMV52 : eicR41, &clock);
    // A probe of the detection is an auxiliary inverter; the project's own inverters are not. This
    // flag alone separates the probe rows from the project rows.
    inverter.Auxiliary = probe;
    TInvParam* label = inverter.Add("IDENT_Label", 0x1003, 2);
    driver.SetCurrentInverter(&inverter);
    inverter.CommAction = ecaReadBlock;
    label->PendingActions = CommActionMask(ecaReadBlock);
    QVERIFY(driver.AddParamToBatch(&inverter, label));
    driver.StartTask(&inverter);

    // Both kinds of failure show up inside StartTask(), with no time-out to wait for, so a
    // detection over many ports is not held up.
    QCOMPARE(driver.CycleState(), eccFinishedWithUnrecoverableError);
    QCOMPARE(owner.detectionCancels, message.isEmpty() ? 0 : 1);
    QCOMPARE(status.contains(message), !message.isEmpty());
    // The cancel has been counted already at this point, but the inverter hears of the failure
    // only through the queue. It does so in every row, whether the detection was cancelled or not.
    RunDeferredCalls(m_services);
    const int detail = usb ? int(eCerVandrelNotWorking) : int(eCerSerPortAlreadyUsed);
    // A port that did not open carries the system's reason: no device.
    const int code = usb ? 0 : ENOENT;
    QCOMPARE(inverter.Failures, (QList<QPair<int, int>>{{detail, code}}));
}

// Provides a main() with a QCoreApplication, which is enough for posted events and the port. No
// display is needed, since message boxes are answered by the scripted prompt.
QTEST_GUILESS_MAIN(tst_InvCommDriver)
#include "tst_InvCommDriver.moc"
