#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/KPLPMaster.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "support/CallbackWindow.h"
#include "support/CommTestInverter.h"
#include "support/ScriptedPrompt.h"
#include "support/TestCommOwner.h"
#include "support/TestCommDriverOwner.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// A registration of an alternative client on a test inverter.
class TTestClient : public TAltCommClient {
public:
    TTestClient(int slot, QStringList* log, QString name)
        : m_slot(slot), m_log(log), m_name(std::move(name)) {}
    int Slot() const override { return m_slot; }
    void AltCommFailed(bool& clear) override {
        ++Failed;
        clear = AllowClear;
    }
    void Tick() {
        *m_log << m_name;
        if (OnTick)
            OnTick();
    }
    // What the client sends in its turn (nothing when empty).
    std::function<void()> OnTick;
    int Failed = 0;
    bool AllowClear = true;

private:
    int m_slot;
    QStringList* m_log;
    QString m_name;
};

// An inverter as the scheduler sees it.
class TSchedInverter : public TCommTestInverter {
public:
    TSchedInverter(QString name, Enum_InvClass invClass, TClock* clock, QStringList* log)
        : TCommTestInverter(clock), Name(std::move(name)), m_class(invClass), m_log(log) {}

    TInvParam* Add(const QString& ident, int address, int size, int action = -1) {
        TInvParam* param = TCommTestInverter::Add(ident, address, size);
        if (action >= 0)
            param->PendingActions = CommActionMask(action);
        return param;
    }
    TTestClient* AddClient(int slot, const QString& name) {
        m_clients.push_back(std::make_unique<TTestClient>(slot, m_log, name));
        return m_clients.back().get();
    }

    Enum_InvClass CommClass() const override { return m_class; }
    bool CommIsAuxiliary() const override { return Auxiliary; }
    TInvCommDriver* CommDriver() const override { return Driver; }
    int CommErrorCount() const override { return Errors; }
    QString CommConnectionText() const override { return QStringLiteral("Serial 1"); }
    void CommFailed(quint8, qint32, qint32) override {}
    void CommWritesFailed(const QList<TInvParam*>&) override {}
    void CommCheckReceptsUpdated() override { ++ReceptChecks; if (OnCheck) OnCheck(); }
    bool NextAltCommData() override {
        ++m_cursor;
        if (m_cursor >= int(m_clients.size()))
            m_cursor = -1;
        return m_cursor >= 0;
    }
    TAltCommClient* CurrentAltClient() const override {
        return m_cursor >= 0 ? m_clients[size_t(m_cursor)].get() : nullptr;
    }
    bool HasAltClients() const override { return !m_clients.empty(); }
    void AltCommDone(TAltCommClient* client) override { static_cast<TTestClient*>(client)->Tick(); }
    bool IsDirectWriteViaSeqActive() const override { return DirectWriteActive; }
    TInvParam* IdentityParam() const override { return Identity; }
    bool HasCommPrepareRecept() const override { return PrepareQueued; }
    void QueueIdentityRead() override {
        ++IdentityReads;
        PrepareQueued = true;
        Identity->PendingActions |= CommActionMask(ecaReadBlock);
    }
    bool CommTypeMatches() const override { return TypeMatches; }
    void RequestOffLine() override { OffLineAsked = true; }
    // Both end every pending action, as the inverter's own do.
    void CommClearAllRequests(qint32 flow) override {
        Cleared << flow;
        for (int i = 0; i < m_params.Count(); ++i)
            m_params.GetItem(i)->PendingActions = 0;
    }
    void CommReportError(qint32 flow, quint8 detail) override {
        ++Errors;
        Reports << qMakePair(int(flow), int(detail));
        CommClearAllRequests(flow);
    }

    QString Name;
    TInvCommDriver* Driver = nullptr;
    bool Auxiliary = false;
    int Errors = 0;
    int ReceptChecks = 0;
    std::function<void()> OnCheck;
    bool DirectWriteActive = false;
    TInvParam* Identity = nullptr;
    bool PrepareQueued = false;
    int IdentityReads = 0;
    bool TypeMatches = true;
    bool OffLineAsked = false;
    QList<int> Cleared;
    QList<QPair<int, int>> Reports;

private:
    Enum_InvClass m_class;
    QStringList* m_log;
    std::vector<std::unique_ptr<TTestClient>> m_clients;
    int m_cursor = -1;
};

// Records every frame sent as "<inverter> <command>" and sets its wait.
class TLogSerial : public TSerialCommandSender {
public:
    explicit TLogSerial(QStringList* log) : m_log(log) {}
    void Cmd01WriteBin(TInvCommDriver& d, int address, const QByteArray&) override {
        d.Protocol.Cmd05ReadBin(quint16(address), 1);
        Record(d, QStringLiteral("01 a=%1").arg(address));
    }
    void Cmd05ReadBin(TInvCommDriver& d, int address, int count) override {
        d.Protocol.Cmd05ReadBin(quint16(address), quint8(count));
        Record(d, QStringLiteral("05 a=%1 n=%2").arg(address).arg(count));
    }
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, QStringLiteral("09")); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, QStringLiteral("23")); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, QStringLiteral("0F")); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, QStringLiteral("0A")); }
    void Cmd34ReadLCD(TInvCommDriver& d) override { Record(d, QStringLiteral("34")); }
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override {
        Record(d, QStringLiteral("34 tag=%1").arg(d.LedPanelTag));
    }
    void Cmd33SendKey(TInvCommDriver& d, quint16 key) override {
        Record(d, QStringLiteral("33 ") + KeyCodeNames(key).trimmed());
    }
    void ResendFrames(TInvCommDriver& d, const QByteArray& header, const QByteArray&) override {
        QVERIFY(!header.isEmpty());
        Record(d, QStringLiteral("resend"));
    }

private:
    void Record(TInvCommDriver& d, const QString& text) {
        auto* inv = static_cast<TSchedInverter*>(d.CurrentInverter());
        *m_log << (inv ? inv->Name : QStringLiteral("?")) + QLatin1Char(' ') + text;
        d.SetCycleState(eccStarted, d.SerialWaitMs(5), QStringLiteral("Started"));
    }
    QStringList* m_log;
};

class TLogUsb : public TUsbRequestSender {
public:
    explicit TLogUsb(QStringList* log) : m_log(log) {}
    void UsbSend(TInvCommDriver& d, const TModbusRequest& request) override {
        *m_log << QStringLiteral("usb %1").arg(request.Function);
        d.SetCycleState(eccStarted, d.UsbWaitMs(), QStringLiteral("Started"));
    }

private:
    QStringList* m_log;
};

// The status lines of the running test's rig.
QStringList Statuses;

// Drivers, inverters, a test clock and a scheduler that ticks only when told,
// over services of the rig's own.
struct TRig {
    TRig() : env(owner.Env(services)) {
        QObject::connect(&services, &TMainServices::statusLine, &services,
                         [](const QString& t) { Statuses << t; });
        env->Clock = &clock;
        env->Serial = &serial;
        env->Usb = &usb;
        owner.registered = [this](const TCommInverter* inv) {
            for (const auto& i : inverters)
                if (i.get() == inv)
                    return true;
            return false;
        };
        drivers = std::make_unique<TDriverCollection>(env);
        TCommManagerEnv mEnv;
        mEnv.Drivers = drivers.get();
        managerOwner.inverters = [this] {
            QList<TCommInverter*> list;
            for (const auto& i : inverters)
                list << i.get();
            return list;
        };
        mEnv.CallbackTarget = &catcher;
        manager = std::make_unique<TCommManager>(env->Services(), std::move(mEnv), &managerOwner,
                                                 clock, false);
        QObject::connect(manager.get(), &TCommManager::AutoDetectFailed, [this] { ++detectFailed; });
    }
    TSchedInverter* AddInverter(const QString& name, Enum_InvClass invClass = Enum_InvClass(1),
                                int kind = ecdkSerial) {
        inverters.push_back(std::make_unique<TSchedInverter>(name, invClass, &clock, &log));
        TSchedInverter* inv = inverters.back().get();
        inv->Driver = drivers->AcquireDriver(kind, 1);
        return inv;
    }
    // One tick after `ms` milliseconds.
    void Tick(qint64 ms = TCommManager::TimerInterval) {
        clock.Advance(ms);
        manager->TimerTick();
    }
    // The reply to the exchange that runs: the wait ends.
    void Answer(TInvCommDriver* d) { d->SetCycleState(eccFinishedOK, 0, QStringLiteral("OK")); }

    // What the drivers and the scheduler report to; it outlives them.
    TMainServices services;
    TTestClock clock{100000};
    QStringList log;
    qvtest::TTestCommDriverOwner owner;
    std::shared_ptr<TCommDriverEnv> env;
    TLogSerial serial{&log};
    TLogUsb usb{&log};
    std::unique_ptr<TDriverCollection> drivers;
    std::vector<std::unique_ptr<TSchedInverter>> inverters;
    TCallbackWindow catcher;
    int detectFailed = 0;
    qvtest::TTestCommOwner managerOwner;
    std::unique_ptr<TCommManager> manager;
};

// The first inverter class of a drive family.
Enum_InvClass ClassOfFamily(int family) {
    for (int c = 1; c < 100; ++c)
        if (InvClassRowOf(Enum_InvClass(c)).Family == family)
            return Enum_InvClass(c);
    return Enum_InvClass(0);
}

} // namespace

class tst_CommManager : public QObject {
    Q_OBJECT

private slots:
    void init() { Statuses.clear(); }

    // Three inverters on one port take turns; each exchange ends the
    // driver's work for that tick.
    void turnsGoRoundTheInverters() {
        TRig rig;
        for (const char* name : {"i1", "i2", "i3"})
            rig.AddInverter(QString::fromLatin1(name))->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        for (int turn = 0; turn < 4; ++turn) {
            rig.Tick();
            rig.Tick(); // still waiting: nothing new goes out
            rig.Answer(d);
        }
        QCOMPARE(rig.log, QStringList({"i1 05 a=16 n=2", "i2 05 a=16 n=2", "i3 05 a=16 n=2",
                                       "i1 05 a=16 n=2"}));
    }

    // An inverter bound to another port, or without parameters, is passed
    // over in the same tick.
    void turnSkipsForeignAndEmptyInverters() {
        TRig rig;
        rig.AddInverter(QStringLiteral("empty"));
        TSchedInverter* other = rig.AddInverter(QStringLiteral("other"));
        other->Add(QStringLiteral("P"), 1, 1, ecaReadBlock);
        other->Driver = nullptr;
        rig.AddInverter(QStringLiteral("i3"))->Add(QStringLiteral("P"), 1, 1, ecaReadBlock);
        rig.Tick();
        QCOMPARE(rig.log, QStringList({"i3 05 a=1 n=1"}));
    }

    // Registered clients get their turns first, then the inverter's own
    // polling; the script's direct write only while one runs.
    void clientsTakeTurnsBeforeOwnPolling_data() {
        QTest::addColumn<int>("secondSlot");
        QTest::addColumn<bool>("directWriteActive");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two windows") << 4 << false
                                     << QStringList({"c3", "c4", "own", "c3", "c4", "own"});
        QTest::newRow("direct write idle")
            << 8 << false << QStringList({"c3", "own", "own", "c3", "own", "own"});
        QTest::newRow("direct write running")
            << 8 << true << QStringList({"c3", "c8", "own", "c3", "c8", "own"});
    }
    void clientsTakeTurnsBeforeOwnPolling() {
        QFETCH(int, secondSlot);
        QFETCH(bool, directWriteActive);
        QFETCH(QStringList, expected);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 1, 1);
        inv->AddClient(3, QStringLiteral("c3"));
        inv->AddClient(secondSlot, QStringLiteral("c%1").arg(secondSlot));
        inv->DirectWriteActive = directWriteActive;
        inv->OnCheck = [&rig] { rig.log << QStringLiteral("own"); };
        // Nothing sends, so every tick gives the single inverter one turn.
        for (int i = 0; i < 6; ++i)
            rig.Tick();
        QCOMPARE(rig.log, expected);
    }

    // A client whose request was answered goes on in the tick that handled
    // the reply when the inverter has nothing of its own to send, so that it
    // sends one request a tick instead of one every other tick; with own
    // requests waiting, the client and the own polling still alternate.
    void clientGoesOnAfterItsReply_data() {
        QTest::addColumn<bool>("ownWork");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("nothing of its own")
            << false << QStringList({"c6", "own", "c6", "own", "c6", "own", "c6"});
        const QString read = QStringLiteral("i1 05 a=1 n=1");
        QTest::newRow("own requests waiting")
            << true << QStringList({"c6", "own", read, "c6", "own", read});
    }
    void clientGoesOnAfterItsReply() {
        QFETCH(bool, ownWork);
        QFETCH(QStringList, expected);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 1, 1, ownWork ? ecaReadBlock : -1);
        TInvCommDriver* d = inv->Driver;
        inv->AddClient(6, QStringLiteral("c6"))->OnTick = [d] {
            d->SetCycleState(eccStarted, 100, QStringLiteral("Started"));
        };
        inv->OnCheck = [&rig] { rig.log << QStringLiteral("own"); };
        for (int i = 0; i < 4; ++i) {
            rig.Tick();
            rig.Answer(d);
        }
        QCOMPARE(rig.log, expected);
    }

    // Another inverter on the driver whose client has nothing to send (the
    // forwarding buffer's) takes its turn in the tick that handled the
    // reply too: the client still goes on in that tick, one request a tick.
    void clientGoesOnPastAnIdleNeighbour() {
        TRig rig;
        TSchedInverter* buffer = rig.AddInverter(QStringLiteral("buffer"));
        buffer->Add(QStringLiteral("P"), 1, 1);
        buffer->AddClient(9, QStringLiteral("c9"));
        buffer->OnCheck = [&rig] { rig.log << QStringLiteral("own-b"); };
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 1, 1);
        TInvCommDriver* d = inv->Driver;
        QCOMPARE(buffer->Driver, d);
        inv->OnCheck = [&rig] { rig.log << QStringLiteral("own-i"); };
        int sent = 0;
        inv->AddClient(6, QStringLiteral("c6"))->OnTick = [d, &sent] {
            ++sent;
            d->SetCycleState(eccStarted, 100, QStringLiteral("Started"));
        };
        constexpr int Ticks = 8;
        for (int i = 0; i < Ticks; ++i) {
            rig.Tick();
            QVERIFY2(sent == i + 1, qPrintable(rig.log.join(QLatin1Char(' '))));
            rig.Answer(d);
        }
        QVERIFY(rig.log.count(QStringLiteral("c9")) >= Ticks / 2 - 1);
    }

    // An own request without a reply: sent, resent five times (wake-up
    // commands on the odd retries of families 5 and 6), then off-line.
    void timeoutsResendThenOffLine_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("sends");
        const QString read = QStringLiteral("i1 05 a=16 n=2");
        const QString resend = QStringLiteral("i1 resend");
        const QString wake = QStringLiteral("i1 34");
        QTest::newRow("family 1") << 1 << int(ecdkSerial)
                                  << QStringList({read, resend, resend, resend, resend, resend});
        int family5 = 0, family6 = 0;
        for (int c = 1; c < 100; ++c) {
            if (InvClassRowOf(Enum_InvClass(c)).Family == 5 && !family5)
                family5 = c;
            if (InvClassRowOf(Enum_InvClass(c)).Family == 6 && !family6)
                family6 = c;
        }
        QTest::newRow("family 5") << family5 << int(ecdkSerial)
                                  << QStringList({read, wake, resend, wake, resend, wake});
        QTest::newRow("family 6") << family6 << int(ecdkSerial)
                                  << QStringList({read, wake, resend, wake, resend, wake});
        int usbClass = 0;
        for (int c = 1; c < 100 && !usbClass; ++c)
            if (InvClassRowOf(Enum_InvClass(c)).ModbusUsb)
                usbClass = c;
        QTest::newRow("local USB drive")
            << usbClass << int(ecdkUsb) << QStringList(6, QStringLiteral("usb 3"));
    }
    void timeoutsResendThenOffLine() {
        QFETCH(int, invClass);
        QFETCH(int, kind);
        QFETCH(QStringList, sends);
        QVERIFY(invClass > 0);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"), Enum_InvClass(invClass), kind);
        inv->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        for (int i = 0; i < 20000 && inv->Reports.isEmpty(); ++i)
            rig.Tick();
        QCOMPARE(rig.log, sends);
        QCOMPARE(inv->Reports, (QList<QPair<int, int>>{{10105, int(eCerTimeout)}}));
        QCOMPARE(d->WaitMs(), 0);
        for (int n = 1; n <= 5; ++n)
            QVERIFY2(Statuses.contains(QStringLiteral("Waiting on response #%1; Serial 1").arg(n)),
                     qPrintable(Statuses.join(QLatin1Char('\n'))));
    }

    // A drive that answers the wake-up read is awake, but the task's request
    // is still unanswered: it goes again, and only its own reply completes
    // the task (a read stores its values, a write counts as done).
    void wakeUpReplyDoesNotCompleteTheTask_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("request");
        QTest::newRow("read") << int(ecaReadBlock) << QByteArray::fromHex("1234")
                              << QStringLiteral("i1 05 a=16 n=2");
        QTest::newRow("write") << int(ecaWrite) << QByteArray() << QStringLiteral("i1 01 a=16");
    }
    void wakeUpReplyDoesNotCompleteTheTask() {
        QFETCH(int, action);
        QFETCH(QByteArray, reply);
        QFETCH(QString, request);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"), ClassOfFamily(5));
        QVERIFY(inv->CommClass() != 0);
        TInvParam* p = inv->Add(QStringLiteral("P"), 16, 2, action);
        TInvCommDriver* d = rig.drivers->Driver(0);
        for (int i = 0; i < 1000 && rig.log.size() < 2; ++i)
            rig.Tick();
        QCOMPARE(rig.log, QStringList({request, QStringLiteral("i1 34")}));
        d->ReceiveResult(QByteArray::fromHex("3f3f3f3f0000")); // the panel's digits
        QVERIFY(p->PendingActions & CommActionMask(action));
        QVERIFY(!inv->LastTaskCompleted);
        QVERIFY(!p->EELastRead.Valid);
        for (int i = 0; i < 1000 && rig.log.size() < 3; ++i)
            rig.Tick();
        QCOMPARE(rig.log.last(), QStringLiteral("i1 resend"));
        d->ReceiveResult(reply);
        QCOMPARE(p->PendingActions & CommActionMask(action), 0);
        if (action == ecaReadBlock) {
            QVERIFY(p->EELastRead.Valid);
            QCOMPARE(p->EELastRead.Value, 0x1234);
        } else {
            QVERIFY(inv->LastTaskCompleted);
        }
        QVERIFY(inv->Reports.isEmpty());
    }

    // A reply to the resend ends the retries; the counter starts afresh.
    void replyAfterRetryResetsTheCount() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* p = inv->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick();
        while (d->RetryCount < 3)
            rig.Tick();
        rig.Answer(d);
        p->PendingActions = 0;
        rig.Tick();
        QCOMPARE(d->RetryCount, 0);
        QVERIFY(inv->Reports.isEmpty());
    }

    // A time-out after an error was reported in the same exchange changes
    // nothing: no resend, no second report.
    void timeoutAfterReportedErrorOnlyTraces() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick();
        inv->CommReportError(0, eCerUnspecified); // reported by the driver meanwhile
        inv->Reports.clear();
        while (d->WaitMs() > 0)
            rig.Tick();
        QCOMPARE(rig.log.size(), 1);
        QCOMPARE(d->RetryCount, 0);
        QVERIFY(inv->Reports.isEmpty());
    }

    // An alternative client's time-out: the client decides whether the
    // inverter goes off-line.
    void clientTimeoutAsksTheClient_data() {
        QTest::addColumn<bool>("allow");
        QTest::newRow("client allows") << true;
        QTest::newRow("client refuses") << false;
    }
    void clientTimeoutAsksTheClient() {
        QFETCH(bool, allow);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2);
        TTestClient* client = inv->AddClient(5, QStringLiteral("c5"));
        client->AllowClear = allow;
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick(); // the client's turn: it sends
        d->SetCycleState(eccStarted, 1000, QStringLiteral("Started"));
        while (d->WaitMs() > 0)
            rig.Tick();
        QCOMPARE(client->Failed, 1);
        QCOMPARE(inv->Reports.size(), allow ? 1 : 0);
        if (allow)
            QCOMPARE(inv->Reports.first().first, 10106);
    }

    // A client that never lets its time-outs take the inverter off-line,
    // between whose turns the inverter's own polling is answered: its own
    // time-outs in a row are counted all the same, and the sixth runs the
    // standard reaction without asking it.
    void sixthClientTimeoutInARowDespiteOwnReplies() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* p = inv->Add(QStringLiteral("P"), 16, 2);
        TTestClient* client = inv->AddClient(3, QStringLiteral("c3"));
        client->AllowClear = false;
        TInvCommDriver* d = rig.drivers->Driver(0);
        for (int row = 1; row <= 6; ++row) {
            rig.Tick(); // the client's turn: its request goes unanswered
            QCOMPARE(d->AltSlot(), 3);
            d->SetCycleState(eccStarted, 1000, QStringLiteral("Started"));
            // The inverter's own poll goes out in the tick that ends the wait.
            p->PendingActions = CommActionMask(ecaReadBlock);
            while (d->AltSlot() == 3 && d->WaitMs() > 0)
                rig.Tick();
            QCOMPARE(client->Failed, std::min(row, 5));
            QCOMPARE(client->TimeoutsInRow, row < 6 ? row : 0);
            QCOMPARE(inv->Reports.size(), row < 6 ? 0 : 1);
            if (row == 6)
                break;
            QCOMPARE(d->AltSlot(), 2);
            QVERIFY(d->WaitMs() > 0);
            d->ReceiveResult(QByteArray(2, '\0')); // answered
            QCOMPARE(d->TimeoutCount, 0);
        }
        QCOMPARE(inv->Reports.first().first, 10106);
    }

    // A reply to the client's own request ends its row of time-outs.
    void clientReplyEndsItsRow() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2);
        TTestClient* client = inv->AddClient(3, QStringLiteral("c3"));
        client->AllowClear = false;
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick();
        d->SetCycleState(eccStarted, 1000, QStringLiteral("Started"));
        while (d->WaitMs() > 0)
            rig.Tick();
        QCOMPARE(client->TimeoutsInRow, 1);
        rig.Tick(); // the client's turn, answered
        QCOMPARE(d->AltSlot(), 3);
        d->SetCycleState(eccStarted, 1000, QStringLiteral("Started"));
        d->ReceiveResult(QByteArray(2, '\0'));
        QCOMPARE(client->TimeoutsInRow, 0);
    }

    // A time-out in the LED-panel walk: the walk's first readings are asked
    // again, a later time-out ends the walk and reports the time-out.
    void ledPanelWalkTimeout() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"), eicKT85D);
        inv->Add(QStringLiteral("P"), 16, 2);
        TTestClient* client = inv->AddClient(5, QStringLiteral("c5"));
        TInvCommDriver* d = rig.drivers->Driver(0);
        d->SetCurrentInverter(inv);
        d->AltClient = client;
        d->KplpMaster().StartSetValue(2, QLatin1Char('b'), 0, 1, 84, QStringLiteral("b084"));
        for (int i = 0; i < 3; ++i)
            while (d->WaitMs() > 0)
                rig.Tick(100);
        QCOMPARE(rig.log.filter(QStringLiteral("34 tag=1")).size(), 3);
        QVERIFY(!d->KplpMaster().Running());
        QCOMPARE(inv->Reports, (QList<QPair<int, int>>{{0, int(eCerTimeout)}}));
        QCOMPARE(client->Failed, 0);
    }

    // A main thread stalled for 2 s counts only 20 ms off every wait.
    void stallCountsTwentyMs() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick();
        const qint32 wait = d->WaitMs();
        QVERIFY(wait > 100);
        rig.Tick(2000);
        QCOMPARE(rig.manager->ElapsedMs, 20);
        QCOMPARE(d->WaitMs(), wait - 20);
        rig.Tick(40);
        QCOMPARE(d->WaitMs(), wait - 60);
        d->SetPostDelayMs(300);
        rig.Answer(d);
        rig.Tick(5000);
        QCOMPARE(d->PostDelayMs(), 280);
    }

    // The 32-bit tick wraps after 49.7 days of uptime: the waits go on
    // counting the real time across the wrap.
    void waitsCountAcrossTickWrap() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2, ecaReadBlock);
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.clock.Set(0xFFFFFFFFll - 20);
        rig.Tick();
        const qint32 wait = d->WaitMs();
        QVERIFY(wait > 100);
        rig.Tick(15); // the tick passes 2^32 here
        QVERIFY(quint32(rig.clock.TickCount()) < 100);
        QCOMPARE(rig.manager->ElapsedMs, 15);
        QCOMPARE(d->WaitMs(), wait - 15);
    }

    // After the drive was silent too long, the identity is read first; the
    // read is queued once however many parameters wait, and the actions
    // waiting for it are passed over.
    void identityIsReadAgainFirst() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Identity = inv->Add(QStringLiteral("IDENT_CheckType"), 2, 2);
        inv->Identity->EELastRead.Value = 30;
        for (int i = 0; i < 3; ++i)
            inv->Add(QStringLiteral("W%1").arg(i), 40 + 2 * i, 2, ecaWrite);
        inv->LastReplyMs = rig.clock.MonotonicMs() - 3001;
        TInvCommDriver* d = rig.drivers->Driver(0);
        rig.Tick(); // the writes must wait: the identity read is queued
        QCOMPARE(inv->IdentityReads, 1);
        QVERIFY(rig.log.isEmpty());
        rig.Tick();
        QCOMPARE(inv->IdentityReads, 1);
        QCOMPARE(rig.log, QStringList({"i1 05 a=2 n=2"}));
        QCOMPARE(inv->CommAction, int(ecaReadBlock));
        // The identity answered: the writes go ahead.
        inv->LastReplyMs = rig.clock.MonotonicMs();
        inv->Identity->PendingActions = 0;
        inv->PrepareQueued = false;
        rig.Answer(d);
        rig.Tick();
        QCOMPARE(inv->IdentityReads, 1);
        QCOMPARE(rig.log.last(), QStringLiteral("i1 01 a=40"));
    }

    // Without an identity value, or beyond the age, a fresh read is needed;
    // the parameters exempted never wait for it.
    void identityFreshness_data() {
        QTest::addColumn<int>("identityValue");
        QTest::addColumn<int>("ageMs");
        QTest::addColumn<int>("retry");
        QTest::addColumn<bool>("needed");
        QTest::newRow("fresh") << 30 << 3000 << 0 << false;
        QTest::newRow("too old") << 30 << 3001 << 0 << true;
        QTest::newRow("unknown identity") << 0 << 10 << 0 << true;
        QTest::newRow("old, but retrying") << 30 << 13000 << 1 << false;
        QTest::newRow("too old while retrying") << 30 << 13001 << 1 << true;
    }
    void identityFreshness() {
        QFETCH(int, identityValue);
        QFETCH(int, ageMs);
        QFETCH(int, retry);
        QFETCH(bool, needed);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Identity = inv->Add(QStringLiteral("IDENT_CheckType"), 2, 2);
        inv->Identity->EELastRead.Value = identityValue;
        TInvParam* p = inv->Add(QStringLiteral("W"), 40, 2, ecaWrite);
        inv->LastReplyMs = rig.clock.MonotonicMs() - ageMs;
        rig.drivers->Driver(0)->RetryCount = retry;
        QCOMPARE(rig.manager->NeedAnyPreparationBeforeExecuteComAction(inv, p, false, ecaWrite),
                 needed);
        QCOMPARE(rig.manager->NeedAnyPreparationBeforeExecuteComAction(inv, inv->Identity, true,
                                                                       ecaReadBlock),
                 false);
        QCOMPARE(inv->IdentityReads, 0);
    }

    // A drive of another type: off-line, requests cleared, the box once.
    void driveTypeMismatchGoesOffLine() {
        TRig rig;
        qvtest::TScriptedPrompt prompt(rig.services);
        prompt.Always(qvtest::EAsk::MessageBox, IDOK);
        const auto boxes = [&prompt] { return prompt.Asked.size(); };
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Identity = inv->Add(QStringLiteral("IDENT_CheckType"), 2, 2);
        inv->Identity->EELastRead.Value = 99;
        TInvParam* p = inv->Add(QStringLiteral("W"), 40, 2, ecaWrite);
        inv->LastReplyMs = rig.clock.MonotonicMs();
        inv->TypeMatches = false;
        rig.Tick();
        QVERIFY(inv->OffLineAsked);
        QVERIFY(!inv->Cleared.isEmpty());
        QCOMPARE(inv->Cleared.first(), 10007);
        QVERIFY(rig.log.isEmpty());
        QCOMPARE(boxes(), 0); // never inside the tick
        p->PendingActions = CommActionMask(ecaWrite);
        rig.Tick();
        QTRY_COMPARE(boxes(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(boxes(), 1);
        QVERIFY(Statuses.contains(QStringLiteral("Connected inverter incompatible, operation cancelled")));
    }

    // Without any pending action an inverter's turns start nothing; after
    // more than ten of them (15 ms each, counted by the time that passed, so
    // one late tick stands for several) its last write task is closed.
    void idleTurnsCloseTheLastTask_data() {
        QTest::addColumn<QList<int>>("ticksMs"); // the task stays open until the last
        QTest::newRow("a tick every 15 ms")
            << QList<int>{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15};
        QTest::newRow("one tick for ten turns") << QList<int>{150, 15};
        QTest::newRow("ticks closer than 15 ms") << QList<int>{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
    }
    void idleTurnsCloseTheLastTask() {
        QFETCH(QList<int>, ticksMs);
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* p = inv->Add(QStringLiteral("W"), 40, 2);
        inv->LastTaskParams = {p};
        inv->LastTaskAction = ecaWrite;
        inv->LastTaskCompleted = true;
        for (qsizetype i = 0; i + 1 < ticksMs.size(); ++i) {
            rig.Tick(ticksMs[i]);
            QCOMPARE(inv->LastTaskParams.size(), 1);
        }
        rig.Tick(ticksMs.back());
        QVERIFY(inv->LastTaskParams.isEmpty());
        QVERIFY(rig.log.isEmpty());
    }

    // A nested event loop inside a tick (a box opened somewhere) must not
    // run a second tick inside the first; the asked tick follows afterwards.
    void tickIsNotReentrant() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        inv->Add(QStringLiteral("P"), 16, 2);
        int nested = 0;
        inv->OnCheck = [&] {
            if (nested++ == 0)
                rig.manager->TimerTick();
        };
        rig.Tick();
        QCOMPARE(rig.manager->TickCount(), 1);
        QCOMPARE(inv->ReceptChecks, 1);
        QTRY_COMPARE(rig.catcher.Callbacks, 1);
    }

    // A tick whose work throws keeps the scheduler's timer running.
    void exceptionKeepsTheTimer() {
        TRig rig;
        rig.AddInverter(QStringLiteral("i1")); // work for the 15 ms ticks
        TCommManagerEnv env;
        env.Drivers = rig.drivers.get();
        const qvtest::TTestCommOwner owner([]() -> QList<TCommInverter*> { throw std::runtime_error("boom"); });
        TCommManager manager(rig.env->Services(), std::move(env), &owner, rig.clock, true);
        manager.TimerTick();
        QVERIFY(manager.Timer()->isActive());
        QCOMPARE(manager.Timer()->interval(), 15);
        QCOMPARE(manager.Timer()->timerType(), Qt::PreciseTimer);
    }

    // Without work the scheduler's timer runs only for its link's upkeep, and
    // only for the time that upkeep is due: with the driver service absent,
    // its next connection attempt. Binding an inverter wakes it to 15 ms at
    // once, and it falls back after the tick that found nothing to do: a
    // driver alone is no work.
    void timerWaitsForTheLinksDueTime() {
        TRig rig;
        TCommManagerEnv env;
        env.Drivers = rig.drivers.get();
        const qvtest::TTestCommOwner owner([] { return QList<TCommInverter*>(); });
        TServiceLinkOwner linkOwner;
        TCommManager manager(rig.env->Services(), std::move(env), &owner, rig.clock, true);
        // Nothing listens on port 1: every attempt is refused.
        manager.SetServiceLink(std::make_unique<TDriverServiceLink>(
            rig.env->Services(), linkOwner, rig.clock, QStringLiteral("127.0.0.1"), 1));
        TSockConn& sock = manager.ServiceLink()->DrvSock();
        QVERIFY(!manager.HasWork());
        // The first ticks start the link and make its first attempt; while it
        // is being made only the socket's answer can give the link work.
        for (int i = 0; i < 3 && sock.Attempts() == 0; ++i) {
            QVERIFY(manager.Timer()->isActive());
            rig.clock.Advance(manager.Timer()->interval());
            manager.TimerTick();
        }
        QCOMPARE(sock.Attempts(), 1);
        // The refusal arrives by the event loop; the timer is then started
        // for the next attempt and for nothing sooner.
        QTRY_COMPARE(sock.State(), int(TSockConn::scWaiting));
        QTRY_VERIFY(manager.Timer()->isActive());
        const int wait = int(TSockConn::ReconnectIntervalMs) + 1;
        QCOMPARE(manager.Timer()->interval(), wait);
        // A tick before that time (a callback) does not move the attempt.
        rig.clock.Advance(4000);
        manager.TimerTick();
        QCOMPARE(manager.Timer()->interval(), wait - 4000);
        QCOMPARE(sock.Attempts(), 1);

        TInvCommDriver* driver = rig.drivers->AcquireDriver(ecdkSerial, 4);
        manager.Wake();
        QVERIFY(manager.Timer()->isActive());
        QCOMPARE(manager.Timer()->interval(), TCommManager::TimerInterval);
        manager.TimerTick();
        QCOMPARE(manager.Timer()->interval(), wait - 4000);

        rig.drivers->ReleaseDriver(driver, nullptr);
        rig.clock.Advance(wait - 4000);
        manager.TimerTick();
        QCOMPARE(sock.Attempts(), 2);

        // Without a link nothing is due: the timer stops.
        manager.SetServiceLink(nullptr);
        manager.TimerTick();
        QVERIFY(!manager.Timer()->isActive());

        // A scheduler whose ticks the caller runs is never started by Wake.
        rig.manager->Wake();
        QVERIFY(!rig.manager->Timer()->isActive());
    }

    // Closing a finished write stamps its parameters as written; the batches
    // waiting for them are checked in the same tick, since an idle scheduler
    // runs no later tick that would find them finished.
    void closedWriteIsCheckedAtOnce() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* param = inv->Add(QStringLiteral("P1"), 0x10, 2);
        inv->LastTaskParams << param;
        inv->LastTaskAction = ecaWrite;
        inv->LastTaskCompleted = true;
        bool checkedAfterClose = false;
        inv->OnCheck = [&] { checkedAfterClose = checkedAfterClose || inv->LastTaskParams.isEmpty(); };
        for (int i = 0; i <= TCommManager::IdleTurnsBeforeClose && !inv->LastTaskParams.isEmpty(); ++i)
            rig.Tick();
        QVERIFY(inv->LastTaskParams.isEmpty());
        QVERIFY(checkedAfterClose);
        QVERIFY(!rig.manager->HasWork());
    }

    // The 15 ms timer runs only while there is work; idle (no link), the
    // timer stops, so an inverter whose requests were cleared (it went
    // off-line), or one whose status poll was answered, does not wake the
    // program until work is queued again. A finished task waiting to be
    // closed is no work for the 15 ms ticks: one tick when its idle turns
    // have passed closes it.
    // The scheduler walks the parameters again only when one may have gained
    // an action or the inverters changed: work added after a walk that found
    // none is seen, and so is an inverter that joins with work.
    void pendingWorkSeenAfterQuietWalk() {
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* param = inv->Add(QStringLiteral("P1"), 0x10, 2);
        TSchedInverter* late = rig.AddInverter(QStringLiteral("i2"));
        TInvParam* lateParam = late->Add(QStringLiteral("P2"), 0x11, 2);
        bool withLate = false;
        TCommManagerEnv env;
        env.Drivers = rig.drivers.get();
        const qvtest::TTestCommOwner owner([&] {
            QList<TCommInverter*> list{inv};
            if (withLate)
                list << late;
            return list;
        });
        TCommManager manager(rig.env->Services(), std::move(env), &owner, rig.clock, false);
        lateParam->PendingActions = CommActionMask(ecaReadBlock);
        QVERIFY(!manager.HasWork());
        QVERIFY(!manager.HasWork()); // nothing changed: the same answer without a walk
        withLate = true;
        QVERIFY(manager.HasWork());
        lateParam->PendingActions &= quint16(~CommActionMask(ecaReadBlock));
        QVERIFY(!manager.HasWork());
        param->PendingActions |= CommActionMask(ecaWrite);
        QVERIFY(manager.HasWork());
        param->PendingActions = 0;
        QVERIFY(!manager.HasWork());
    }

    void timerRunsOnlyWithWork_data() {
        QTest::addColumn<QString>("work");
        QTest::addColumn<int>("interval");
        constexpr int stopped = -1;
        constexpr int fast = TCommManager::TimerInterval;
        // One tick when the task is due: the first tick counted one of its idle turns.
        constexpr int close = TCommManager::IdleTurnsBeforeClose * fast;
        QTest::newRow("nothing queued") << QString() << stopped;
        QTest::newRow("pending read") << QStringLiteral("read") << fast;
        QTest::newRow("alternative client") << QStringLiteral("client") << fast;
        QTest::newRow("exchange waits") << QStringLiteral("wait") << fast;
        QTest::newRow("post delay") << QStringLiteral("delay") << fast;
        QTest::newRow("write task to close") << QStringLiteral("task") << close;
        QTest::newRow("read task to close") << QStringLiteral("read task") << close;
    }
    void timerRunsOnlyWithWork() {
        QFETCH(QString, work);
        QFETCH(int, interval);
        const bool active = interval >= 0;
        TRig rig;
        TSchedInverter* inv = rig.AddInverter(QStringLiteral("i1"));
        TInvParam* param = inv->Add(QStringLiteral("P1"), 0x10, 2);
        TCommManagerEnv env;
        env.Drivers = rig.drivers.get();
        const qvtest::TTestCommOwner owner([&rig] {
            QList<TCommInverter*> list;
            for (const auto& i : rig.inverters)
                list << i.get();
            return list;
        });
        TCommManager manager(rig.env->Services(), std::move(env), &owner, rig.clock, true);
        manager.TimerTick();
        QVERIFY(!manager.Timer()->isActive());
        if (work == QLatin1String("read"))
            param->PendingActions = CommActionMask(ecaReadBlock);
        else if (work == QLatin1String("client"))
            inv->AddClient(3, QStringLiteral("c3"));
        else if (work == QLatin1String("wait"))
            inv->Driver->SetCycleState(eccStarted, 100);
        else if (work == QLatin1String("delay"))
            inv->Driver->SetPostDelayMs(50);
        else if (work == QLatin1String("task")) {
            inv->LastTaskParams << param;
            inv->LastTaskAction = ecaWrite;
            inv->LastTaskCompleted = true;
        } else if (work == QLatin1String("read task")) {
            inv->LastTaskParams << param;
            inv->LastTaskAction = ecaReadBlock;
            inv->LastTaskCompleted = true;
        }
        QCOMPARE(manager.HasWork(), active);
        // Queued work is seen before the event loop waits, without a Wake.
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&loop] {
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, &loop, &QEventLoop::quit,
                             Qt::SingleShotConnection);
        });
        loop.exec();
        QCOMPARE(manager.Timer()->isActive(), active);
        if (active)
            QCOMPARE(manager.Timer()->interval(), interval);
        if (!active)
            return;

        // Going off-line clears every request: the next tick stops the timer.
        inv->CommClearAllRequests(0);
        inv->Driver->SetCycleState(eccFinishedOK, 0);
        inv->Driver->SetPostDelayMs(0);
        inv->LastTaskParams.clear();
        if (work == QLatin1String("client"))
            return; // a client window keeps its turns until it leaves
        manager.TimerTick();
        QVERIFY(!manager.Timer()->isActive());
    }
};

QTEST_MAIN(tst_CommManager)
#include "tst_CommManager.moc"
