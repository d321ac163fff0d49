#include "comm/InvCommDriver.h"
#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestInverterContext.h"

#include <QTest>

#include <cerrno>

namespace {

// A dialog the user was shown: layout, caption and text.
struct TDialog {
    int layout = 0;
    QString caption;
    QString text;
};

// Inverters on one serial driver (COM3) or on the USB driver, with the
// dialogs, status lines and station messages they cause.
struct TFixture {
    qvtest::TOwnServices own;
    qvtest::TScriptedPrompt prompt{own.services};
    TTestClock clock{1000};
    std::shared_ptr<TCommDriverEnv> env = std::make_shared<TCommDriverEnv>(own.services);
    std::unique_ptr<TInvCommDriver> driver;
    // The serial ports of this computer, COM3 held by another program.
    qvtest::TTestInverterContext context{own.services};
    std::vector<std::unique_ptr<TInverter>> inverters;
    QList<TDialog> dialogs;
    QStringList status;
    // What a forwarding buffer's host hands on to the distant station.
    struct TStationHost : TInverterHost {
        QStringList messages;
        void ShowStationMessage(TInverter*, const QString& text, int kind, int extra) override {
            messages << QStringLiteral("%1/%2: %3").arg(kind).arg(extra).arg(text);
        }
    } stationHost;
    QStringList& stationMessages = stationHost.messages;
    QList<QPair<int, bool>> accomplished;
    int scriptAborts = 0;
    QObject receiver; // the fixture's end ends its connections

    explicit TFixture(Enum_CommDrvKind kind = ecdkSerial) {
        env->Clock = &clock;
        driver = std::make_unique<TInvCommDriver>(kind, 3, env);
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            dialogs.append({q.Flags, q.Caption, q.Text});
            return 0;
        });
        QObject::connect(&own.services, &TMainServices::statusLine, &receiver,
                         [this](const QString& text) { status << text; });
        QObject::connect(&own.services, &TMainServices::abortBatchScriptRequested, &receiver,
                         [this] { ++scriptAborts; });
        context.serialPorts = [] {
            return QStringList{"/dev/ttyS0", "COM1", "/dev/ttyUSB0", "COM3"};
        };
        context.comPortFree = [](const QString& port) { return port != QLatin1String("COM3"); };
    }
    ~TFixture() {
        qvtest::RunDeferredCalls(own.services);
        QObject::disconnect(&own.services, nullptr, &receiver, nullptr);
        own.services.ResetPrompt(&prompt);
    }

    TInverter* AddInverter(bool withDriver = true) {
        inverters.push_back(std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr,
                                                        context, clock));
        TInverter* inv = inverters.back().get();
        // Every inverter's dispatched batches and messages for its station.
        QObject::connect(inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &receiver,
                         [this](TParamCollection* r, bool ok) { accomplished.append({r->Kind, ok}); });
        inv->SetHost(&stationHost);
        inv->ComPortParam->SetPrimaryAS(3);
        inv->RequestOnLineMode(eolmOnLine);
        if (withDriver)
            inv->BoundCommDriver = driver.get();
        return inv;
    }
    TInvParam* AddParam(TInverter* inv, const QString& ident) {
        RInvParamDescriptor d;
        d.Ident = ident;
        d.IdfAddress = 0x10;
        d.Size = 2;
        TInvParam* p = inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv));
        p->Address = d.IdfAddress;
        return p;
    }
};

} // namespace

class tst_InverterCommErrors : public QObject {
    Q_OBJECT

private slots:
    // A failure takes the inverter off-line: the state manager gets a fresh
    // off-line request, no parameter waits for an action any more, every
    // queued batch fails (an empty one succeeds), and the error is shown once
    // per kind and driver, from the deferred-call queue.
    void forcingOffLine() {
        TFixture f;
        TInverter* inv = f.AddInverter();
        TInvParam* p = f.AddParam(inv, QStringLiteral("A001"));
        inv->CreateRecept(erkStatusPoll, {p});
        inv->NewRecept(false)->Kind = erkReRead;
        QVERIFY(p->PendingActions != 0);
        const int changes = p->ChangeCount;
        quint32& layer = f.own.services.Progress().ReadAllLayer;
        f.own.services.Progress().BeginLayer(mlPrgsReadAllAS, 1, layer);

        ReportInvCommError(nullptr, inv, eCerTimeout, 0, 0);
        QCOMPARE(inv->ReqOnLineMode(), quint8(3));
        QCOMPARE(p->PendingActions, quint16(0));
        QVERIFY(p->ChangeCount > changes);
        QVERIFY(inv->Recepts.empty());
        QCOMPARE(f.accomplished,
                 (QList<QPair<int, bool>>{{erkReRead, true}, {erkStatusPoll, false}}));
        QCOMPARE(layer, quint32(0));
        QCOMPARE(f.scriptAborts, 1);
        QCOMPARE(inv->CommErrors().Info.Count, 1);
        QVERIFY(f.dialogs.isEmpty()); // not inside the error path
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.dialogs.size(), 1);
        QCOMPARE(f.dialogs[0].layout, int(emdComPort));
        QCOMPARE(f.dialogs[0].caption, QStringLiteral("Serial port COM3"));

        // An off-line request already made stays as it is.
        inv->RequestOnLineMode(eolmOffLine);
        ReportInvCommError(nullptr, inv, eCerTimeout, 0, 0);
        QCOMPARE(inv->ReqOnLineMode(), quint8(eolmOffLine));
    }

    // The same kind on the same driver shows one dialog, also for another
    // inverter on that port; another kind shows its own; once the driver
    // collection clears the shown set it shows again.
    void oneDialogPerKindAndDriver() {
        TFixture f;
        TInverter* a = f.AddInverter();
        TInverter* b = f.AddInverter();
        ReportInvCommError(nullptr, a, eCerTimeout, 0, 0);
        ReportInvCommError(nullptr, a, eCerTimeout, 0, 0);
        ReportInvCommError(nullptr, b, eCerTimeout, 0, 0);
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.dialogs.size(), 1);
        ReportInvCommError(nullptr, b, eCerSerPortAlreadyUsed, 0, 0);
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.dialogs.size(), 2);
        QVERIFY(f.dialogs[1].text.startsWith(QStringLiteral("Serial port COM3 not accessible.")));
        f.driver->ClearShownCommErrMsgs();
        ReportInvCommError(nullptr, a, eCerTimeout, 0, 0);
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.dialogs.size(), 3);
    }

    // The forwarding buffer of distant control never opens a dialog: every
    // error goes back to the station that asked.
    void forwarderTellsTheStation() {
        TFixture f;
        TInverter* inv = f.AddInverter();
        inv->IsForwarder = true;
        ReportInvCommError(nullptr, inv, eCerTimeout, 0, 0);
        ReportInvCommError(nullptr, inv, eCerTimeout, 0, 0);
        qvtest::RunDeferredCalls(f.own.services);
        QVERIFY(f.dialogs.isEmpty());
        QCOMPARE(f.stationMessages.size(), 2);
        QVERIFY(f.stationMessages[0].startsWith(QStringLiteral("1/3: No response (COM3)")));
        QVERIFY(f.status.last().startsWith(
            QStringLiteral("Comm error while working for DStation: No response (COM3)")));
    }

    // A report while closing, or for an inverter no longer in the
    // collection, changes nothing; a posted one acts from the queue.
    void postedAndIgnoredReports() {
        TFixture f;
        TInverter* inv = f.AddInverter();
        f.context.closing = true;
        PostInvCommError(inv, eCerTimeout, 0, 0);
        f.context.closing = false;
        bool registered = false;
        f.context.inverterRegistered = [&](const TInverter*) { return registered; };
        PostInvCommError(inv, eCerTimeout, 0, 0);
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(inv->CommErrors().Info.Count, 0);
        QCOMPARE(inv->ReqOnLineMode(), quint8(eolmOnLine));

        registered = true;
        PostInvCommError(inv, eCerUSBInvNotConnectedAtAll, 7, 2);
        QCOMPARE(inv->ReqOnLineMode(), quint8(eolmOnLine));
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(inv->CommErrors().Info.Count, 1);
        QCOMPARE(inv->CommErrors().Info.Code, 7);
        QCOMPARE(inv->ReqOnLineMode(), quint8(3));
        QCOMPARE(f.dialogs.size(), 1);
    }

    // A failed exchange releases its reads with invalid values at once, and
    // the failure reaches the inverter from the deferred-call queue: a
    // completion check that runs in between must not count the batch as
    // read (a port that cannot be opened read as "drive type unknown").
    void failedReadFailsItsBatch() {
        TFixture f;
        TInverter* inv = f.AddInverter();
        TInvParam* p = f.AddParam(inv, QStringLiteral("IDENT_CheckType"));
        inv->CreateRecept(erkReRead, {p});
        inv->CommAction = ecaReadBlock;
        p->PendingActions |= CommActionMask(ecaReadBlock);
        f.driver->ClearBatch();
        QVERIFY(f.driver->AddParamToBatch(inv, p));
        f.driver->StartTask(inv);
        f.driver->CycleFinished(eccFinishedWithUnrecoverableError, eCerSerPortAlreadyUsed);
        QVERIFY(!p->EELastRead.Valid);
        inv->CheckReceptsUpdated(); // a check queued before the failure
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkReRead, false}}));
        QVERIFY(inv->CommErrors().Info.Count > 0);
    }

    // Without a driver only the request, the button and the pending actions
    // change; a batch left queued fails on the next check.
    void withoutDriver() {
        TFixture f;
        TInverter* inv = f.AddInverter(false);
        TInvParam* p = f.AddParam(inv, QStringLiteral("A001"));
        inv->CreateRecept(erkStatusPoll, {p});
        inv->CommErrors().ClearAllRequests(nullptr, true);
        QCOMPARE(inv->ReqOnLineMode(), quint8(3));
        QCOMPARE(p->PendingActions, quint16(0));
        qvtest::RunDeferredCalls(f.own.services);
        QVERIFY(f.dialogs.isEmpty());
        QVERIFY(inv->Recepts.empty());
        QCOMPARE(f.accomplished, (QList<QPair<int, bool>>{{erkStatusPoll, false}}));
    }

    void errorTexts_data() {
        QTest::addColumn<int>("driverKind");
        QTest::addColumn<int>("detail");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("subCode");
        QTest::addColumn<QString>("shortText");
        QTest::addColumn<QString>("longText");
        const QString ports = QStringLiteral(
            "\n\rInfo - following ports are available on this computer:\n\r COM1\n\r COM3 (in use)");
        QTest::newRow("serial time-out") << int(ecdkSerial) << int(eCerTimeout) << 0 << 0
                                         << "Serial port COM3"
                                         << QStringLiteral("No response (COM3)") + ports;
        QTest::newRow("serial port in use")
            << int(ecdkSerial) << int(eCerSerPortAlreadyUsed) << 0 << 0 << "Serial port COM3"
            << QStringLiteral("Serial port COM3 not accessible.") + ports;
        // A port that did not open says why.
        QTest::newRow("serial port held by another program")
            << int(ecdkSerial) << int(eCerSerPortAlreadyUsed) << EBUSY << 0 << "Serial port COM3"
            << QStringLiteral("Serial port COM3 not accessible. (in use by another program)") + ports;
        QTest::newRow("serial port gone")
            << int(ecdkSerial) << int(eCerSerPortAlreadyUsed) << ENOENT << 0 << "Serial port COM3"
            << QStringLiteral("Serial port COM3 not accessible. (the device is not there)") + ports;
        QTest::newRow("serial port without rights")
            << int(ecdkSerial) << int(eCerSerPortAlreadyUsed) << EACCES << 0 << "Serial port COM3"
            << QStringLiteral("Serial port COM3 not accessible. (no permission to open it)") + ports;
        QTest::newRow("serial port taken by the GUI")
            << int(ecdkSerial) << int(eCerSerportTakenByGui) << 0 << 0 << "Serial port COM3"
            << "Serial ports cannot be used for Distant-Access while Quorvel GUI is running on "
               "the Remote PC";
        QTest::newRow("custom") << int(ecdkSerial) << int(eCerShowCustomMsg) << 0 << 0
                                << "Comm error"
                                << "Station refused";
        QTest::newRow("USB not connected")
            << int(ecdkUsb) << int(eCerUSBInvNotConnectedAtAll) << 0 << 0 << "USB"
            << "USB Inverter not connected, or the driver service not ready";
        QTest::newRow("USB sequence program running")
            << int(ecdkUsb) << int(eCerVexoErrorCode) << 0x1240 << 6 << "USB"
            << "Vexo programm is running? Writing of Vexo programm failed ($00001240, $06)";
        QTest::newRow("USB sequence program other")
            << int(ecdkUsb) << int(eCerVexoErrorCode) << 0x41 << 5 << "USB"
            << "Vexo programm communication failed ($00000041, $05)";
        QTest::newRow("USB time-out") << int(ecdkUsb) << int(eCerTimeout) << 0 << 0 << "USB"
                                      << "No response (USB)";
        QTest::newRow("no driver") << 0 << int(eCerTimeout) << 0 << 0
                                   << "No response -unknown-"
                                   << "No response -unknown-";
    }
    void errorTexts() {
        QFETCH(int, driverKind);
        QFETCH(int, detail);
        QFETCH(int, code);
        QFETCH(int, subCode);
        QFETCH(QString, shortText);
        QFETCH(QString, longText);
        TFixture f(driverKind == ecdkUsb ? ecdkUsb : ecdkSerial);
        TInverter* inv = f.AddInverter(driverKind != 0);
        inv->CommErrors().LastError = QStringLiteral("Station refused");
        inv->CommErrors().Info.Detail = quint8(detail);
        inv->CommErrors().Info.Code = code;
        inv->CommErrors().Info.SubCode = subCode;
        QCOMPARE(inv->CommErrors().Text(1), shortText);
        QCOMPARE(inv->CommErrors().Text(2), longText);
    }

    // A failure that brought no text of its own (a driver service that
    // answered half a reply, say) still names what failed: the connection.
    void failureWithoutTextNamesTheConnection_data() {
        QTest::addColumn<int>("driverKind");
        QTest::addColumn<int>("detail");
        QTest::addColumn<QString>("shortText");
        QTest::newRow("custom, USB") << int(ecdkUsb) << int(eCerShowCustomMsg) << "Comm error";
        QTest::newRow("custom, serial") << int(ecdkSerial) << int(eCerShowCustomMsg) << "Comm error";
        QTest::newRow("service not working") << int(ecdkUsb) << int(eCerVandrelNotWorking) << "Comm error";
        QTest::newRow("service blocked") << int(ecdkUsb) << int(eCerDrvThreadUsbBlocekd) << "Vandrel error";
    }
    void failureWithoutTextNamesTheConnection() {
        QFETCH(int, driverKind);
        QFETCH(int, detail);
        QFETCH(QString, shortText);
        TFixture f(driverKind == ecdkUsb ? ecdkUsb : ecdkSerial);
        TInverter* inv = f.AddInverter(true);
        inv->CommErrors().LastError = QStringLiteral(" ");
        inv->CommErrors().Info.Detail = quint8(detail);
        QCOMPARE(inv->CommErrors().Text(1), shortText);
        QCOMPARE(inv->CommErrors().Text(2),
                 QStringLiteral("Communication failed (") + inv->GetConnectionText() + QLatin1Char(')'));
    }

    // Parameters written but not stored yet are named after a serial
    // time-out; a store, or a write of a parameter that stores by itself,
    // empties the list.
    void unstoredWrites_data() {
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("written") << "" << "A001, A002";
        QTest::newRow("then stored") << "store" << "";
        QTest::newRow("then a self-storing write") << "selfstore" << "";
    }
    void unstoredWrites() {
        QFETCH(QString, after);
        QFETCH(QString, suffix);
        TFixture f;
        TInverter* inv = f.AddInverter();
        TInvParam* a = f.AddParam(inv, QStringLiteral("A001"));
        TInvParam* b = f.AddParam(inv, QStringLiteral("A002"));
        TInvParam* c = f.AddParam(inv, QStringLiteral("b037"));
        c->EditDesc().StoresOnWrite = true;
        inv->Comm().NoteParamWritten(a);
        inv->Comm().NoteParamWritten(b);
        inv->Comm().NoteParamWritten(a);
        if (after == QLatin1String("store"))
            inv->ClearParamsWrittenSinceStore();
        else if (after == QLatin1String("selfstore"))
            c->CommActionFinished(ecaWrite);
        inv->CommErrors().Info.Detail = eCerTimeout;
        const QString text = inv->CommErrors().Text(2);
        const QString warning = QStringLiteral("\n\r") + GetMLText(mlTimeOutStrNeeded);
        if (suffix.isEmpty())
            QVERIFY2(!text.contains(warning), qPrintable(text));
        else
            QVERIFY2(text.endsWith(warning + QStringLiteral(" (") + suffix + QLatin1Char(')')),
                     qPrintable(text));
    }
};

QTEST_GUILESS_MAIN(tst_InverterCommErrors)
#include "tst_InverterCommErrors.moc"
