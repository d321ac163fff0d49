// The USB receive path of the communication driver: the reply the
// driver-service link stored in the inverter's reply slot is judged and the
// exchange completed or failed.

#include "comm/InvCommDriver.h"
#include "comm/ModbusRtu.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "common/MainServices.h"
#include "support/CommTestInverter.h"
#include "support/OwnServices.h"
#include "support/ScriptedPrompt.h"
#include "support/TestCommDriverOwner.h"

#include "common/TroubleReport.h"

#include <QtTest>

#include <memory>

namespace {

class TUsbInverter : public TCommTestInverter {
public:
    explicit TUsbInverter(TClock* clock) : TCommTestInverter(clock) {}
    Enum_InvClass CommClass() const override { return eicMV52; }
    bool IsVersionIdParam(const TInvParam* p) const override { return p == VersionId; }
    void CommFailed(quint8 detail, qint32 code, qint32) override {
        Failures << qMakePair(int(detail), code);
    }
    void CommWritesFailed(const QList<TInvParam*>& params) override { FailedWrites << params; }
    void SetLastCommError(const QString& text) override { LastError = text; }

    TInvParam* VersionId = nullptr;
    QList<QPair<int, int>> Failures;
    QList<TInvParam*> FailedWrites;
    QString LastError;

private:
};

// The parameters' owner: whether a write batch under verification holds
// them.
class TQuietOwner : public TParamOwner, public TParamBatches {
public:
    bool RunScript(const QString&, TExecFlow*, TInvParam*, int) override { return true; }
    TParamBatches& Batches() override { return *this; }
    bool IsInQuietWriteRecept(const TInvParam*) const override { return Quiet; }
    // Idle services of its own: nobody listens to what its parameters say.
    TMainServices& Services() const override { return m_services; }
    bool Quiet = false;

private:
    mutable TMainServices m_services;
};

class TSlotClient : public TAltCommClient {
public:
    explicit TSlotClient(int slot) : m_slot(slot) {}
    int Slot() const override { return m_slot; }

private:
    int m_slot;
};

class TNullUsb : public TUsbRequestSender {
public:
    int Sent = 0;
    QList<QByteArray> Frames;
    void UsbSend(TInvCommDriver& d, const TModbusRequest& request) override {
        ++Sent;
        Frames << request.Frame;
        d.SetCycleState(eccStarted, d.UsbWaitMs(), QStringLiteral("Started"));
    }
};

// A Modbus reply as the service returns it: prefix, slave, the bytes given,
// CRC (optionally spoiled).
QByteArray Reply(quint8 slave, const QByteArray& pdu, bool badCrc = false) {
    QByteArray frame;
    frame.append(char(slave)).append(pdu);
    quint16 crc = ModbusCrc16(frame);
    if (badCrc)
        crc ^= 0x5555;
    frame.append(char(crc & 0xFF)).append(char(crc >> 8));
    return QByteArray::fromHex("010000") + frame;
}

// A sequence-program reply: 02h, the status, the data length and the data,
// padded with zero bytes to `length`.
QByteArray ProgramReply(const QByteArray& data, int length, quint8 status = 0) {
    QByteArray reply;
    reply.append('\x02').append(char(status)).append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
    reply.append(data);
    if (reply.size() < length)
        reply.append(length - reply.size(), '\0');
    return reply;
}

// A USB driver and its inverter; the driver reports through the services
// given.
struct TRig {
    explicit TRig(TMainServices& services) : env(owner.Env(services)), inverter(&clock) {
        env->Clock = &clock;
        env->Usb = &usb;
        env->TroubleReport = &troubleReport;
        driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, env);
        driver->SetCurrentInverter(&inverter);
        a = inverter.Add(QStringLiteral("A"), 0x1001, 2);
        b = inverter.Add(QStringLiteral("B"), 0x1002, 2);
    }
    void Start(int action, const QList<TInvParam*>& params) {
        inverter.CommAction = action;
        driver->ClearBatch();
        for (TInvParam* p : params) {
            p->PendingActions |= CommActionMask(action);
            QVERIFY(driver->AddParamToBatch(&inverter, p));
        }
        driver->StartTask(&inverter);
        QCOMPARE(driver->CycleState(), eccStarted);
    }
    void Deliver(qint32 status, const QByteArray& bytes) {
        inverter.UsbReplyStatus = status;
        inverter.UsbReply = bytes;
        inverter.UsbReplyPending = true;
        driver->UsbReceive();
    }

    TTestClock clock{5000};
    TTroubleReport troubleReport;
    qvtest::TTestCommDriverOwner owner;
    std::shared_ptr<TCommDriverEnv> env;
    TNullUsb usb;
    TUsbInverter inverter;
    std::unique_ptr<TInvCommDriver> driver;
    TInvParam* a = nullptr;
    TInvParam* b = nullptr;
};

} // namespace

class TestInvCommDriverUsb : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_boxes = 0;
        m_prompt = std::make_unique<qvtest::TScriptedPrompt>(m_services);
        m_prompt->Always(qvtest::EAsk::MessageBox, [this](const qvtest::TAsked&) {
            ++m_boxes;
            return IDOK;
        });
    }
    // What a case left in the deferred-call queue runs before the next one.
    void cleanup() {
        for (int i = 0; i < 100 && m_services.PendingCalls() > 0; ++i)
            QCoreApplication::processEvents();
        m_prompt.reset();
    }

    // A block read and what becomes of its reply.
    void readReply_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("valuesStored");
        QTest::addColumn<bool>("invalidated");
        const QByteArray data = QByteArray::fromHex("030412345678");
        QTest::newRow("good reply") << 0 << Reply(1, data) << int(eccFinishedOK) << true << false;
        QTest::newRow("64-byte block") << -1 << Reply(1, data).leftJustified(64, '\0')
                                       << int(eccFinishedOK) << true << false;
        // A reply that arrived but cannot be used (damaged, from another
        // drive, too short, the wrong byte count) is resent at once: the
        // exchange starts again without waiting for a time-out.
        QTest::newRow("bad CRC") << 0 << Reply(1, data, true)
                                 << int(eccStarted) << false << false;
        QTest::newRow("wrong slave") << 0 << Reply(2, data)
                                     << int(eccStarted) << false << false;
        QTest::newRow("short reply") << 0 << Reply(1, QByteArray::fromHex("0304")).left(5)
                                     << int(eccStarted) << false << false;
        QTest::newRow("wrong byte count") << 0 << Reply(1, QByteArray::fromHex("03021234"))
                                          << int(eccStarted) << false << false;
        QTest::newRow("read refused") << 0 << Reply(1, QByteArray::fromHex("8302"))
                                      << int(eccFinishedWithIgnorableError) << false << true;
    }
    void readReply() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, state);
        QFETCH(bool, valuesStored);
        QFETCH(bool, invalidated);
        TRig rig(m_services);
        rig.Start(ecaReadBlock, {rig.a, rig.b});
        rig.Deliver(status, reply);
        QCOMPARE(int(rig.driver->CycleState()), state);
        QCOMPARE(rig.a->EELastRead.Valid && rig.a->EELastRead.Value == 0x1234, valuesStored);
        QCOMPARE(rig.b->EELastRead.Valid && rig.b->EELastRead.Value == 0x5678, valuesStored);
        const bool resent = state == eccStarted;
        // One send for the request, one more for its resend.
        QCOMPARE(rig.usb.Sent, resent ? 2 : 1);
        QCOMPARE(rig.driver->InvalidReplyResends, quint64(resent ? 1 : 0));
        if (resent) {
            QCOMPARE(rig.usb.Frames.value(1), rig.usb.Frames.value(0));
            QCOMPARE(rig.driver->WaitMs(), rig.driver->UsbWaitMs());
            // Said as what it is, not as a service that does not answer.
            QVERIFY2(rig.inverter.LastError.startsWith(QLatin1String("invalid reply: ")),
                     qPrintable(rig.inverter.LastError));
        }
        // A refused read releases the parameters with invalid values.
        QCOMPARE(!rig.a->EELastRead.Valid && (rig.a->PendingActions == 0), invalidated);
        QCOMPARE(rig.driver->RxBytes, quint64(reply.size()));
        // The reply is taken once.
        QVERIFY(!rig.inverter.UsbReplyPending);
    }

    // With serial logging on, each request sent (a resend too) is logged
    // with its bytes and the reply length it waits for; off, nothing is.
    void sentRequestIsLogged_data() {
        QTest::addColumn<bool>("logging");
        QTest::newRow("logging off") << false;
        QTest::newRow("logging on") << true;
    }
    void sentRequestIsLogged() {
        QFETCH(bool, logging);
        QStringList logged;
        QObject listener;
        connect(&m_services, &TMainServices::logLine, &listener, [&](const QString& t) { logged << t; });
        TRig rig(m_services);
        rig.owner.serialLogging = logging;
        rig.Start(ecaReadBlock, {rig.a, rig.b});
        rig.Deliver(0, Reply(1, QByteArray::fromHex("030412345678"), true));
        QCOMPARE(rig.usb.Sent, 2);
        QString bytes;
        for (char c : rig.usb.Frames.value(0))
            bytes += QStringLiteral("%1 ").arg(quint8(c), 2, 16, QLatin1Char('0')).toUpper();
        const QString line = QStringLiteral("[USB Tx] ") + bytes + QStringLiteral(" ExpectedRespLen: 12;");
        const QStringList sent = logged.filter(QStringLiteral("[USB Tx]"));
        QCOMPARE(sent, logging ? (QStringList{line, line}) : QStringList());
    }

    // Invalid replies in a row are resent up to the limit; the next one fails
    // the exchange with the reply's fault (never the service's), and the
    // inverter's requests are cleared by its failure.
    void invalidRepliesInARowEndTheExchange() {
        TRig rig(m_services);
        rig.Start(ecaReadBlock, {rig.a});
        const QByteArray bad = Reply(1, QByteArray::fromHex("030412345678"), true);
        for (int i = 0; i < TInvCommDriver::MaxInvalidReplyResends; ++i) {
            rig.Deliver(0, bad);
            QCOMPARE(rig.driver->CycleState(), eccStarted);
        }
        QCOMPARE(rig.driver->InvalidReplyResends, quint64(TInvCommDriver::MaxInvalidReplyResends));
        rig.Deliver(0, bad);
        QCOMPARE(rig.driver->CycleState(), eccFinishedWithUnrecoverableError);
        QCOMPARE(rig.usb.Sent, 1 + TInvCommDriver::MaxInvalidReplyResends);
        QTRY_COMPARE(rig.inverter.Failures.size(), 1);
        QVERIFY2(rig.inverter.LastError.startsWith(QLatin1String("invalid reply: ")),
                 qPrintable(rig.inverter.LastError));
    }

    // A client's request whose reply arrived spoiled: a read (the USB
    // read-out's coils and registers) is sent again at once, as the
    // inverter's own requests are, and only after the resends in a row ran
    // out does its exchange fail for the time-out handling; a write (the
    // EEPROM options') is never sent twice.
    void clientRequestWithInvalidReply_data() {
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("function");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("resent");
        // The slots of the USB read-out and of the EEPROM options.
        constexpr int UsbInfoSlot = 6;
        constexpr int EepromSlot = 4;
        const QByteArray wrongCount = Reply(1, QByteArray::fromHex("030112"));
        const QByteArray empty;
        QTest::newRow("register read, wrong byte count")
            << UsbInfoSlot << int(TModbusRtu::FnReadHolding) << wrongCount << true;
        QTest::newRow("register read, empty reply")
            << UsbInfoSlot << int(TModbusRtu::FnReadHolding) << empty << true;
        QTest::newRow("coil read, empty reply")
            << UsbInfoSlot << int(TModbusRtu::FnReadCoils) << empty << true;
        QTest::newRow("register write, bad CRC")
            << EepromSlot << int(TModbusRtu::FnWriteRegister)
            << Reply(1, QByteArray::fromHex("0610000001"), true) << false;
    }
    void clientRequestWithInvalidReply() {
        QFETCH(int, slot);
        QFETCH(int, function);
        QFETCH(QByteArray, reply);
        QFETCH(bool, resent);
        TRig rig(m_services);
        TSlotClient client(slot);
        rig.driver->AltClient = &client;
        auto send = [&] {
            if (function == TModbusRtu::FnReadCoils)
                rig.driver->ModbReadCoil(1, 7);
            else if (function == TModbusRtu::FnReadHolding)
                rig.driver->ModbRead(1, 0x1001, 2);
            else
                rig.driver->ModbWrite(1, 0x1001, 1, 2);
        };
        send();
        const int resends = resent ? TInvCommDriver::MaxInvalidReplyResends : 0;
        for (int i = 0; i < resends; ++i) {
            rig.Deliver(0, reply);
            QCOMPARE(rig.driver->CycleState(), eccStarted);
            QCOMPARE(rig.driver->WaitMs(), rig.driver->UsbWaitMs());
            QCOMPARE(rig.usb.Frames.last(), rig.usb.Frames.first());
        }
        QCOMPARE(rig.usb.Sent, 1 + resends);
        // The resends in a row ran out (or there are none): the exchange
        // ends for the time-out handling, which knows that the service did
        // answer; the client's next request starts a new row.
        rig.Deliver(0, reply);
        QCOMPARE(rig.usb.Sent, 1 + resends);
        QCOMPARE(rig.driver->CycleState(), eccFinishedWithRecoverableError);
        QVERIFY(rig.driver->WaitAfterInvalidReply);
        QCOMPARE(rig.driver->InvalidReplyResends, quint64(resends));
        send();
        rig.Deliver(0, reply);
        QCOMPARE(rig.driver->CycleState(), resent ? eccStarted : eccFinishedWithRecoverableError);
    }

    // A write the drive refuses ends the exchange as failed: the batches
    // waiting for it fail, and a write under verification is marked refused
    // so that it is not repeated; a direct write's refusal is fatal; a
    // client that expects the refusal gets its code without a box.
    void writeRefused_data() {
        QTest::addColumn<bool>("fatal");
        QTest::addColumn<bool>("quiet");
        QTest::addColumn<int>("clientSlot"); // 0: the inverter's own write
        QTest::addColumn<int>("state");
        QTest::newRow("batch write") << false << false << 0 << int(eccFinishedWithIgnorableError);
        QTest::newRow("write under verification")
            << false << true << 0 << int(eccFinishedWithIgnorableError);
        QTest::newRow("direct write") << true << false << 0
                                      << int(eccFinishedWithUnrecoverableError);
        QTest::newRow("client expects the refusal")
            << false << false << 5 << int(eccFinishedWithIgnorableError);
    }
    void writeRefused() {
        QFETCH(bool, fatal);
        QFETCH(bool, quiet);
        QFETCH(int, clientSlot);
        QFETCH(int, state);
        TQuietOwner owner; // outlives the parameters
        owner.Quiet = quiet;
        TRig rig(m_services);
        rig.a->Inverter = &owner;
        rig.a->EEForWrite.Value = 7;
        rig.Start(ecaWrite, {rig.a});
        rig.driver->RefusalIsFatal = fatal;
        TSlotClient client(clientSlot);
        if (clientSlot) {
            rig.driver->AltClient = &client;
            rig.driver->ExpectedException = 0x22;
        }
        rig.Deliver(0, Reply(1, QByteArray::fromHex("8622")));
        QCOMPARE(m_boxes, 0); // the refusal box waits for the deferred-call queue
        QCOMPARE(int(rig.driver->CycleState()), state);
        QCOMPARE(rig.a->WriteRefused, quiet);
        if (fatal) {
            QTRY_COMPARE(rig.inverter.Failures.size(), 1);
            QCOMPARE(rig.inverter.Failures.first(),
                     qMakePair(int(eCerUSBSendAndRecvOkButModbusErrorCodeReturned), 0x22));
        } else if (!clientSlot) {
            QCOMPARE(rig.inverter.FailedWrites, QList<TInvParam*>{rig.a});
        }
        QVERIFY(!rig.inverter.LastTaskCompleted);
        if (clientSlot) {
            QVERIFY(client.ExceptionReceived);
            QCOMPARE(client.ExceptionCode, 0x22);
            for (int i = 0; i < 100 && m_services.PendingCalls() > 0; ++i)
                QCoreApplication::processEvents();
            QCOMPARE(m_boxes, 0);
            QVERIFY(rig.inverter.FailedWrites.isEmpty());
            QVERIFY(rig.troubleReport.Texts().isEmpty());
        } else {
            QTRY_COMPARE(m_boxes, 1);
            // The trouble report keeps the refusal with its parameter and code.
            const QStringList report = rig.troubleReport.Texts();
            QCOMPARE(report.size(), 1);
            QVERIFY2(report.first().startsWith(QStringLiteral("Writing of parameter ") + rig.a->Desc().Ident) &&
                         report.first().contains(QStringLiteral("code=$22")),
                     qPrintable(report.first()));
        }
    }

    // The service reached nothing: the exchange fails with the service's
    // code and the inverter's error text names the drive's address.
    void notDelivered() {
        TRig rig(m_services);
        rig.Start(ecaReadBlock, {rig.a});
        rig.Deliver(5, {});
        QCOMPARE(rig.driver->CycleState(), eccFinishedWithUnrecoverableError);
        QVERIFY(rig.inverter.LastError.contains(QLatin1String("Modbus address 1")));
        QTRY_COMPARE(rig.inverter.Failures.size(), 1);
        QCOMPARE(rig.inverter.Failures.first(), qMakePair(int(eCerShowCustomMsg), 5));
    }

    // A version identification the drive does not know reads 7987h.
    void versionIdTolerated() {
        TRig rig(m_services);
        rig.inverter.VersionId = rig.a;
        rig.Start(ecaReadBlock, {rig.a});
        rig.Deliver(0, Reply(1, QByteArray::fromHex("8302")));
        QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
        QCOMPARE(rig.a->EELastRead.Value, 0x7987);
    }

    // A drive password never shows in a line the driver builds: status
    // lines, log lines and traces name the parameter with its value masked.
    void secretValueIsMasked_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::newRow("accepted") << 0 << Reply(1, QByteArray::fromHex("0610031267"));
        QTest::newRow("refused") << 0 << Reply(1, QByteArray::fromHex("8622"));
        QTest::newRow("not delivered") << 5 << QByteArray();
    }
    void secretValueIsMasked() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        // Developer mode on the case's own services: it goes with them.
        qvtest::TOwnServices own;
        QStringList lines;
        auto listener = std::make_unique<QObject>();
        for (auto signal : {&TMainServices::statusLine, &TMainServices::logLine, &TMainServices::traceLine})
            connect(&own.services, signal, listener.get(), [&](const QString& t) { lines << t; });
        auto boxes = std::make_unique<qvtest::TScriptedPrompt>(own.services);
        boxes->Always(qvtest::EAsk::MessageBox, [&](const qvtest::TAsked& q) {
            lines << q.Text;
            return IDOK;
        });
        own.services.DeveloperMode = true;
        {
            TRig rig(own.services);
            QObject::connect(rig.env.get(), &TCommDriverEnv::SessionLogLine, [&](const QString& t) { lines << t; });
            rig.owner.developerMode = true;
            TInvParam* password = rig.inverter.Add(QStringLiteral("IDENT_Password"), 0x1003, 2);
            password->EEForWrite.Value = 4711; // 1267h
            rig.Start(ecaWrite, {password});
            rig.Deliver(status, reply);
            for (int i = 0; i < 100 && own.services.PendingCalls() > 0; ++i)
                QCoreApplication::processEvents();
        }
        listener.reset();
        boxes.reset();
        // Some line tells of the write with the value masked; none shows it.
        const QStringList naming = lines.filter(QStringLiteral("IDENT_Password"));
        QVERIFY2(!naming.filter(QStringLiteral("***")).isEmpty(), qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter(QStringLiteral("4711")).isEmpty(), qPrintable(lines.join('\n')));
    }

    // A program of 100 bytes goes out as a write init for 4 segments, four
    // segments (the last one padded), and two stores, each sent on the
    // reply to the one before; the second store's reply completes the write.
    void sequenceProgramWritten() {
        TRig rig(m_services);
        TInvParam* proxy = rig.inverter.Add(QStringLiteral("MODBUS_VEXOPROXY"), -1, 0);
        proxy->EditDesc().ReadWithoutAddress = true;
        QByteArray program;
        for (int i = 0; i < 100; ++i)
            program.append(char(i));
        rig.inverter.ProgramImage = program;
        rig.Start(ecaWrite, {proxy});
        QCOMPARE(rig.usb.Frames, QList<QByteArray>{QByteArray::fromHex("02400600010004000000")});
        QList<QByteArray> replies{ProgramReply({}, 4)};
        for (int segment = 1; segment <= 4; ++segment)
            replies << ProgramReply(QByteArray(1, char(segment)) + QByteArray(3, '\0'), 8);
        replies << ProgramReply(QByteArray::fromHex("01000000"), 8);
        for (const QByteArray& reply : replies) {
            rig.Deliver(0, reply);
            QCOMPARE(rig.driver->CycleState(), eccFollowUp);
        }
        QCOMPARE(rig.usb.Frames.size(), 7);
        for (int segment = 0; segment < 4; ++segment) {
            QByteArray expected = QByteArray::fromHex("02412000") + program.mid(32 * segment, 32);
            expected.append(36 - expected.size(), '\0');
            QCOMPARE(rig.usb.Frames.at(1 + segment), expected);
        }
        const QByteArray store = QByteArray::fromHex("0246040001000100");
        QCOMPARE(rig.usb.Frames.mid(5), (QList<QByteArray>{store, store}));
        QCOMPARE(rig.driver->ExtraWaitMs, 4000); // a store may take its time
        rig.Deliver(0, ProgramReply(QByteArray::fromHex("01000000"), 8));
        QCOMPARE(rig.driver->CycleState(), eccFinishedOK);
        QCOMPARE(rig.usb.Frames.size(), 7);
        QCOMPARE(rig.driver->VexoState, 0);
        QVERIFY(rig.inverter.LastTaskCompleted);
    }

    // Reading: the segment count, then each segment on the reply to the one
    // before; the program read becomes the inverter's. Replies the transfer
    // cannot go on with fail the exchange at once; a short one is left to
    // the wait.
    void sequenceProgramRead_data() {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("detail");
        QTest::addColumn<int>("code");
        const QByteArray twoSegments = ProgramReply(QByteArray::fromHex("02000000"), 8);
        const QByteArray segment = ProgramReply(QByteArray(32, '\x5A'), 36);
        QTest::newRow("two segments") << QList<QByteArray>{twoSegments, segment, segment} << int(eccFinishedOK)
                                      << 0 << 0;
        QTest::newRow("no program in the drive")
            << QList<QByteArray>{ProgramReply(QByteArray(4, '\0'), 8)} << int(eccFinishedWithUnrecoverableError)
            << int(eCerVexoSt) << 2120;
        QTest::newRow("segment of another size")
            << QList<QByteArray>{twoSegments, ProgramReply(QByteArray(16, '\x5A'), 36)}
            << int(eccFinishedWithUnrecoverableError) << int(eCerVexoSt) << 2120;
        QTest::newRow("drive refuses") << QList<QByteArray>{ProgramReply({}, 8, 6)}
                                       << int(eccFinishedWithUnrecoverableError) << int(eCerVexoErrorCode)
                                       << 2110 * 256 + 0x42;
        QTest::newRow("not a program reply")
            << QList<QByteArray>{QByteArray::fromHex("0300040002000000")} << int(eccFinishedWithUnrecoverableError)
            << int(eCerVexoSize) << 0x0300;
        QTest::newRow("short reply") << QList<QByteArray>{ProgramReply({}, 4)} << int(eccStarted) << 0 << 0;
    }
    void sequenceProgramRead() {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(int, state);
        QFETCH(int, detail);
        QFETCH(int, code);
        TRig rig(m_services);
        TInvParam* proxy = rig.inverter.Add(QStringLiteral("MODBUS_VEXOPROXY"), -1, 0);
        proxy->EditDesc().ReadWithoutAddress = true;
        const QByteArray kept = QByteArray::fromHex("0102");
        rig.inverter.ProgramImage = kept;
        rig.Start(ecaReadBlock, {proxy});
        for (const QByteArray& reply : replies)
            rig.Deliver(0, reply);
        QCOMPARE(int(rig.driver->CycleState()), state);
        const QByteArray readInit = QByteArray::fromHex("024202000100");
        const QByteArray readNext = QByteArray::fromHex("024302000000");
        if (state == eccFinishedOK) {
            QCOMPARE(rig.usb.Frames, (QList<QByteArray>{readInit, readNext, readNext}));
            QCOMPARE(rig.inverter.ProgramImage, QByteArray(64, '\x5A'));
            return;
        }
        QCOMPARE(rig.inverter.ProgramImage, kept);
        QCOMPARE(rig.usb.Frames.first(), readInit);
        if (detail == 0) {
            QCOMPARE(rig.usb.Frames.size(), 1);
            QVERIFY(rig.inverter.Failures.isEmpty());
            return;
        }
        QTRY_COMPARE(rig.inverter.Failures.size(), 1);
        QCOMPARE(rig.inverter.Failures.first(), qMakePair(detail, code));
    }

private:
    // What the drivers of the cases report to; the prompt answers its boxes.
    TMainServices m_services;
    int m_boxes = 0;
    std::unique_ptr<qvtest::TScriptedPrompt> m_prompt;
};

QTEST_GUILESS_MAIN(TestInvCommDriverUsb)
#include "tst_InvCommDriverUsb.moc"
