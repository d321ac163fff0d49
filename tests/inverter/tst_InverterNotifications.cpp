// What an inverter announces through its notifier: its on-line mode from its
// one writer, values read from the drive, communication errors and its end;
// and what it asks of the owner of its control bar.

#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "comm/InvCommDriver.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "inverter/InverterOperation.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using TModes = QList<QPair<int, int>>; // (mode in effect, requested) per announcement

enum EStep { SetBoth, Request, RequestDirect, RequestOffLine };

struct RStep {
    EStep Kind;
    quint8 Requested = eolmOffLine;
    quint8 Actual = eolmOffLine;
};

// The owner of the control bars, writing down what the inverter asks of it.
struct TAskedOperation : TInverterOperation {
    QStringList asked;
    void ShowOffLine(TInverter* inverter) override { asked << QStringLiteral("off-line ") + inverter->Name(); }
    void ReapplyMode(TInverter* inverter, quint8 mode) override {
        asked << QStringLiteral("mode %1 ").arg(mode) + inverter->Name();
    }
};

// A context whose closing the test sets.
struct TClosingContext : TInverterContext {
    using TInverterContext::TInverterContext;
    bool closing = false;
    bool Closing() const override { return closing; }
};

struct TFixture {
    qvtest::TOwnServices own;
    TTestClock clock{1000};
    qvtest::TScriptedPrompt prompt{own.services};
    TAskedOperation operation;
    TClosingContext context{own.services};
    std::unique_ptr<TInverter> inv = MakeInverter();

    std::unique_ptr<TInverter> MakeInverter() {
        context.SetOperation(&operation);
        return std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context, clock);
    }

    QObject listener; // the status line goes nowhere while the fixture lives

    TFixture() {
        prompt.Always(qvtest::EAsk::MsgDefault, 0);
        QObject::connect(&own.services, &TMainServices::statusLine, &listener, [](const QString&) {});
    }
    ~TFixture() {
        inv.reset();
        qvtest::RunDeferredCalls(own.services);
        QObject::disconnect(&own.services, nullptr, &listener, nullptr);
    }
    TInvParam* AddParam(const QString& ident, qint32 address) {
        RInvParamDescriptor d;
        d.Ident = ident;
        d.IdfAddress = address;
        d.Size = 2;
        d.IdfRangeLow = RInverterValue::Of(0);
        d.IdfRangeHigh = RInverterValue::Of(1000);
        TInvParam* p = inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv.get()));
        p->Address = address;
        inv->MasterGroup->AddParam(p);
        return p;
    }
    // A value as the driver delivers a reply.
    void Receive(TInvParam* p, qint32 value) {
        clock.Advance(1);
        p->SetEELastRead(value, true, false, ecaReadBlock);
    }
};

} // namespace

Q_DECLARE_METATYPE(RStep)

class tst_InverterNotifications : public QObject {
    Q_OBJECT

private slots:
    // The on-line mode changes only through the inverter's one writer, which
    // announces each real change once, with the mode in effect and the one
    // requested; setting what is already set announces nothing.
    void onLineModeAnnouncedOncePerChange_data() {
        QTest::addColumn<QList<RStep>>("steps");
        QTest::addColumn<TModes>("announced");
        QTest::addColumn<int>("previous");
        QTest::newRow("nothing changes")
            << QList<RStep>{{SetBoth, eolmOffLine, eolmOffLine}, {Request, eolmOffLine}} << TModes{}
            << int(eolmOffLine);
        QTest::newRow("on-line requested, then reached")
            << QList<RStep>{{Request, eolmOnLine}, {Request, eolmOnLine}, {SetBoth, eolmOnLine, eolmOnLine},
                            {SetBoth, eolmOnLine, eolmOnLine}}
            << TModes{{eolmOffLine, eolmOnLine}, {eolmOnLine, eolmOnLine}} << int(eolmOffLine);
        QTest::newRow("Direct requested from on-line keeps the mode it left")
            << QList<RStep>{{SetBoth, eolmOnLine, eolmOnLine}, {RequestDirect}, {RequestDirect}}
            << TModes{{eolmOnLine, eolmOnLine}, {eolmOnLine, eolmDirect}} << int(eolmOnLine);
        QTest::newRow("off-line asked for by the communication layer")
            << QList<RStep>{{SetBoth, eolmDirect, eolmDirect}, {RequestOffLine}, {RequestOffLine}}
            << TModes{{eolmDirect, eolmDirect}, {eolmDirect, eolmOffLine}} << int(eolmOffLine);
    }
    void onLineModeAnnouncedOncePerChange() {
        QFETCH(QList<RStep>, steps);
        QFETCH(TModes, announced);
        QFETCH(int, previous);
        TFixture f;
        TModes seen;
        QObject receiver;
        connect(f.inv->Notifier(), &TInverterNotifier::OnLineModeChanged, &receiver,
                [&](int mode, int requested) {
                    // The announcement comes after the change.
                    QCOMPARE(int(f.inv->OnLineModeValue()), mode);
                    QCOMPARE(int(f.inv->ReqOnLineMode()), requested);
                    seen.append({mode, requested});
                });
        for (const RStep& step : steps) {
            switch (step.Kind) {
            case SetBoth:
                f.inv->SetOnLineMode(step.Requested, step.Actual);
                break;
            case Request:
                f.inv->RequestOnLineMode(step.Requested);
                break;
            case RequestDirect:
                f.inv->RequestDirectMode();
                break;
            case RequestOffLine:
                static_cast<TCommInverter*>(f.inv.get())->RequestOffLine();
                break;
            }
        }
        QCOMPARE(seen, announced);
        QCOMPARE(int(f.inv->PrevOnLineMode()), previous);
        QCOMPARE(f.inv->OnLineMode(), int(f.inv->OnLineModeValue()));
    }

    // Values read from the drive in one turn are announced once, on the
    // next turn, to every receiver following the inverter.
    void valuesReadAreAnnouncedOncePerTurn() {
        TFixture f;
        QList<TInvParam*> params{f.AddParam(QStringLiteral("A001"), 0x10), f.AddParam(QStringLiteral("A002"), 0x11),
                                 f.AddParam(QStringLiteral("A003"), 0x12)};
        QCoreApplication::processEvents(); // what building the inverter changed
        QSignalSpy first(f.inv->Notifier(), &TInverterNotifier::ValuesChanged);
        QSignalSpy second(f.inv->Notifier(), &TInverterNotifier::ValuesChanged);
        qint32 value = 100;
        for (TInvParam* p : params)
            f.Receive(p, ++value);
        QCOMPARE(first.size(), 0);
        QCoreApplication::processEvents();
        QCOMPARE(first.size(), 1);
        QCOMPARE(second.size(), 1);
        QCOMPARE(params[2]->EELastRead.Value, 103);
        // A turn without a reply announces nothing.
        QCoreApplication::processEvents();
        QCOMPARE(first.size(), 1);
    }

    // A failed exchange is recorded with its detail, code and sub-code, and
    // the owner of the control bar is asked to show the inverter off-line;
    // while the program closes, nothing is recorded or asked.
    void commErrorsAreRecorded() {
        TFixture f;
        f.inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        ReportInvCommError(nullptr, f.inv.get(), eCerTimeout, 0x21, 7);
        QCOMPARE(f.inv->CommErrors().Info.Count, 1);
        QCOMPARE(f.inv->CommErrors().Info.Detail, quint8(eCerTimeout));
        QCOMPARE(f.inv->CommErrors().Info.Code, 0x21);
        QCOMPARE(f.inv->CommErrors().Info.SubCode, 7);
        QCOMPARE(f.operation.asked, QStringList{QStringLiteral("off-line Drive")});
        QCOMPARE(f.inv->ReqOnLineMode(), quint8(eolmOffLineAgain));

        f.context.closing = true;
        ReportInvCommError(nullptr, f.inv.get(), eCerTimeout, 0x22, 8);
        QCOMPARE(f.inv->CommErrors().Info.Count, 1);
        QCOMPARE(f.inv->CommErrors().Info.Code, 0x21);
        QCOMPARE(f.operation.asked.size(), 1);
    }

    // The mode pressed again after a write, or when Direct mode is given up,
    // is the one the inverter left for Direct when that was on-line; any
    // other gives off-line.
    void modeBeforeDirectIsAskedBack_data() {
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("pressed");
        QTest::newRow("on-line") << int(eolmOnLine) << int(eolmOnLine);
        QTest::newRow("off-line") << int(eolmOffLine) << int(eolmOffLine);
        QTest::newRow("Direct again") << int(eolmDirect) << int(eolmOffLine);
    }
    void modeBeforeDirectIsAskedBack() {
        QFETCH(int, left);
        QFETCH(int, pressed);
        TFixture f;
        f.inv->SetOnLineMode(quint8(left), quint8(left));
        f.inv->RequestDirectMode();
        f.inv->SetOnLineMode(eolmDirect, eolmDirect);
        f.inv->ReapplyOnlineMode();
        QCOMPARE(f.operation.asked, QStringList{QStringLiteral("mode %1 Drive").arg(pressed)});
    }

    // The parameters written but not stored: each one added and the list
    // emptied is announced once; what changes nothing announces nothing.
    void unstoredParamsAnnouncedPerChange() {
        TFixture f;
        TInvParam* a = f.AddParam(QStringLiteral("A001"), 0x10);
        TInvParam* b = f.AddParam(QStringLiteral("A002"), 0x11);
        QSignalSpy changed(f.inv->Notifier(), &TInverterNotifier::UnstoredChanged);
        f.inv->Comm().NoteParamWritten(a);
        f.inv->Comm().NoteParamWritten(a);
        QCOMPARE(changed.size(), 1);
        f.inv->Comm().NoteParamWritten(b);
        QCOMPARE(changed.size(), 2);
        QCOMPARE(f.inv->UnstoredParams(), (QList<TInvParam*>{a, b}));
        f.inv->ClearParamsWrittenSinceStore();
        QCOMPARE(changed.size(), 3);
        QVERIFY(f.inv->UnstoredParams().isEmpty());
        f.inv->ClearParamsWrittenSinceStore();
        QCOMPARE(changed.size(), 3);
    }

    // A batch queued and a batch dispatched (cancelled here) each announce
    // that the inverter's work changed, the dispatch after the batch's own
    // announcement, so that a receiver sees the queue without it.
    void batchesAnnounceWork() {
        TFixture f;
        QStringList heard;
        QObject receiver;
        TInverter* inv = f.inv.get();
        connect(inv->Notifier(), &TInverterNotifier::WorkChanged, &receiver,
                [&heard, inv] { heard << QStringLiteral("work %1").arg(inv->Recepts.size()); });
        connect(inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &receiver,
                [&heard](TParamCollection*, bool) { heard << QStringLiteral("batch"); });
        inv->NewRecept(erkScript);
        QCOMPARE(heard, QStringList{QStringLiteral("work 1")});
        inv->CancelAllRecepts(nullptr);
        QCOMPARE(heard, (QStringList{QStringLiteral("work 1"), QStringLiteral("batch"), QStringLiteral("work 0")}));
    }

    // The inverter announces its end once, first thing, while its name and
    // mode can still be read; a value change still due is not delivered.
    void destroyingIsAnnouncedWhileWhole() {
        QStringList ends;
        int valuesAfter = 0;
        QObject receiver;
        {
            TFixture f;
            TInvParam* p = f.AddParam(QStringLiteral("A001"), 0x10);
            TInverter* inv = f.inv.get();
            connect(inv->Notifier(), &TInverterNotifier::Destroying, &receiver, [&ends, inv] {
                ends << inv->Name() + QLatin1Char(' ') + QString::number(inv->OnLineModeValue());
            });
            connect(inv->Notifier(), &TInverterNotifier::ValuesChanged, &receiver, [&] { ++valuesAfter; });
            QCoreApplication::processEvents();
            valuesAfter = 0;
            f.Receive(p, 5);
        }
        QCoreApplication::processEvents();
        QCOMPARE(ends, QStringList{QStringLiteral("Drive 2")});
        QCOMPARE(valuesAfter, 0);
    }
};

QTEST_GUILESS_MAIN(tst_InverterNotifications)
#include "tst_InverterNotifications.moc"
