// The control bar's commands against the pty drive: going on-line after the
// drive was identified, reading all, writing an edited value (the drive's
// memory holds it), storing, running and stopping; the write's range and
// script confirmations and the remote-control restriction.

#include "support/OperationDrive.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "operation/SMngr.h"

#include <iterator>

#include <QtTest>

using qvtest::TOperationDrive;

namespace {

void SetUS(TInvParam* p, qint32 value) {
    p->SetColumnValue(ehiOFFLineEdit, value, NewFlow(eecUserClickOrPressChangesValue), false,
                      QString(), true);
}

bool Idle(TOperationDrive& d) {
    return d.inv->Recepts.empty() && d.inv->Writer().WriteAlgoStep() == 0 &&
           d.inv->ReqOnLineMode() == d.inv->OnLineModeValue();
}

// Goes on-line as the user does (with the identification) and waits for
// the first read.
bool GoOnLine(TOperationDrive& d, QObject* user) {
    d.Bar()->btSimpleOnLineClick(user);
    return d.WaitFor([&] {
        return d.inv->OnLineModeValue() == eolmOnLine && Idle(d) &&
               d.P("A061")->GetPrimaryAS().Valid;
    });
}

// What a row of barFollowsWithoutTick changes: the rig's inverter and a
// second one bound to the same port.
struct TFollowScene {
    TOperationDrive& d;
    TInverter& other;
};

// A state of the inverter the bar follows: the change, its undoing and
// whether the bar shows the change.
struct TFollowRow {
    const char* Name;
    void (*Change)(TFollowScene&);
    void (*Undo)(TFollowScene&);
    bool (*Shows)(const TInvControlBar&);
};

const TFollowRow FollowRows[] = {
    {"written, not stored",
     [](TFollowScene& s) { s.d.inv->Comm().NoteParamWritten(s.d.P("A062")); },
     [](TFollowScene& s) { s.d.inv->ClearParamsWrittenSinceStore(); },
     [](const TInvControlBar& b) { return b.LampStoreNeeded; }},
    {"on-line",
     [](TFollowScene& s) { s.d.inv->SetOnLineMode(eolmOnLine, eolmOnLine); },
     [](TFollowScene& s) { s.d.inv->SetOnLineMode(eolmOffLine, eolmOffLine); },
     [](const TInvControlBar& b) { return b.LampOnLine && !b.LampDirect; }},
    {"Direct",
     [](TFollowScene& s) { s.d.inv->SetOnLineMode(eolmDirect, eolmDirect); },
     [](TFollowScene& s) { s.d.inv->SetOnLineMode(eolmOffLine, eolmOffLine); },
     [](const TInvControlBar& b) { return b.LampDirect && !b.Enabled[ecbWrite]; }},
    {"mode requested",
     [](TFollowScene& s) { s.d.inv->RequestOnLineMode(eolmOnLine); },
     [](TFollowScene& s) { s.d.inv->RequestOnLineMode(eolmOffLine); },
     [](const TInvControlBar& b) { return !b.Idle && !b.Enabled[ecbRead]; }},
    {"batch queued",
     [](TFollowScene& s) { s.d.inv->NewRecept(erkScript); },
     [](TFollowScene& s) { s.d.inv->CancelAllRecepts(nullptr); },
     [](const TInvControlBar& b) { return !b.Idle && !b.Enabled[ecbStore]; }},
    {"frequency source is the tool",
     [](TFollowScene& s) { s.d.P("A001")->SetPrimaryAS(2); },
     [](TFollowScene& s) { s.d.P("A001")->SetPrimaryAS(0); },
     [](const TInvControlBar& b) { return b.RemoteFreq; }},
    {"other inverter on-line on the port",
     [](TFollowScene& s) { s.other.SetOnLineMode(eolmOnLine, eolmOnLine); },
     [](TFollowScene& s) { s.other.SetOnLineMode(eolmOffLine, eolmOffLine); },
     [](const TInvControlBar& b) { return b.Idle && !b.Enabled[ecbOnLine] && !b.Enabled[ecbRead]; }},
};

} // namespace

class tst_InvControlBar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The main road: on-line, read all, edit, write, store, run and stop.
    void mainRoad() {
        TOperationDrive d;
        QVERIFY(d.Start(11));
        TInvControlBar* bar = d.Bar();
        QObject user;
        QStringList confirmed;
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [&confirmed](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed << c.Details;
            return MrOK;
        });

        QVERIFY(GoOnLine(d, &user));
        QVERIFY(d.StatusContains(GetMLText(MLReadActualSuccess)));
        d.Turn();
        QVERIFY(bar->LampOnLine);
        QVERIFY(!bar->LampDirect);
        QCOMPARE(bar->PressedMode, quint8(eolmOnLine));

        bar->btReadAllUSClick(&user);
        QVERIFY(d.WaitFor([&] { return Idle(d) && d.P("A061")->UserSetting.Valid; }));
        QCOMPARE(d.P("A061")->UserSetting.Value, qvtest::DriveA061);

        SetUS(d.P("A061"), 42);
        bar->btWriteUserSettingsClick(&user);
        QVERIFY(d.WaitFor([&] { return !confirmed.isEmpty() && Idle(d); }));
        QCOMPARE(confirmed.value(1), QStringLiteral("A061"));
        QVERIFY(d.ReadBack({"A061"}));
        QCOMPARE(d.P("A061")->EELastRead.Value, 42);
        // The write algorithm stores what it wrote; a value written on its
        // own (a setpoint, a Direct-mode edit) waits for the store.
        d.inv->Comm().NoteParamWritten(d.P("A062"));
        d.Turn();
        QVERIFY(bar->LampStoreNeeded);

        bar->btStoreClick(&user);
        QVERIFY(d.WaitFor([&] { return d.StatusContains(GetMLText(MLStoreCmdDone)) && Idle(d); }));
        QVERIFY(d.inv->UnstoredParams().isEmpty());
        d.Turn();
        QVERIFY(!bar->LampStoreNeeded);

        d.EnableRunKey(true);
        bar->btRunFwdClick(&user);
        QVERIFY(d.WaitFor([&] { return Idle(d); }));
        d.EnableRunKey(false);
        QVERIFY(d.ReadBack({"D003"}));
        QCOMPARE(d.P("D003")->EELastRead.Value, 1);

        bar->btStopClick(&user);
        QVERIFY(d.WaitFor([&] { return Idle(d) && d.inv->StopRun().StopRequests.empty(); }));
        QVERIFY(d.ReadBack({"D003"}));
        QCOMPARE(d.P("D003")->EELastRead.Value, 0);

        bar->btOffLineClick(&user);
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineModeValue() == eolmOffLine; }));
        d.Turn();
        QVERIFY(!bar->LampOnLine);
        QCOMPARE(d.inv->CommErrors().Info.Count, 0);
        // Every identification job has ended and was freed.
        d.procedures->Purge();
        QVERIFY(d.procedures->Jobs().empty());
    }

    // What the bar shows follows its inverter once per turn of the event
    // loop and is announced only when some of it changed, so that the shown
    // bar and the commands follow it without polling; a change made for a
    // caller (the commands' states worked out at once) is announced by the
    // next follow.
    void followAnnouncesOnlyChanges() {
        TOperationDrive d;
        QVERIFY(d.Start(17));
        TInvControlBar* bar = d.Bar();
        QSignalSpy changed(bar, &TInvControlBar::Changed);
        // No timer runs in between: only the queued follows.
        bar->QueueFollow();
        d.Turn();
        const qsizetype settled = changed.size();
        bar->QueueFollow();
        bar->QueueFollow();
        d.Turn();
        d.Turn();
        QCOMPARE(changed.size(), settled);

        d.inv->RequestOnLineMode(eolmOnLine); // a transition: the commands wait
        bar->UpdateActionStates();
        QVERIFY(!bar->Idle);
        QCOMPARE(changed.size(), settled);
        d.Turn();
        QCOMPARE(changed.size(), settled + 1);
        d.Turn();
        QCOMPARE(changed.size(), settled + 1);

        d.inv->RequestOnLineMode(d.inv->OnLineModeValue());
        d.Turn();
        QVERIFY(bar->Idle);
        QCOMPARE(changed.size(), settled + 2);
    }

    // Each state the bar shows follows the inverter's announcement of it,
    // with no tick: the first state once the bar is made, a change (shown
    // and announced) after one turn of the event loop, and taking it back
    // the same way.
    void barFollowsWithoutTick_data() {
        QTest::addColumn<int>("row");
        for (int row = 0; row < int(std::size(FollowRows)); ++row)
            QTest::newRow(FollowRows[row].Name) << row;
    }
    void barFollowsWithoutTick() {
        QFETCH(int, row);
        const TFollowRow& r = FollowRows[row];
        TOperationDrive d;
        QVERIFY(d.Start(18));
        d.fastTimer.stop();
        d.housekeeping.stop();
        // A second inverter on the same port, whose bar the session would
        // have made on its first round.
        TInverter other(QStringLiteral("Other"), false, nullptr, d.context);
        QVERIFY(d.BindToPort(other, 18));
        d.otherInverters << &other;
        struct TForget {
            QList<TInverter*>& List;
            ~TForget() { List.clear(); }
        } forget{d.otherInverters};
        QVERIFY(d.Operation().ControlBar(&other));
        TFollowScene scene{d, other};
        // A bar works out what it shows when it is made.
        TInvControlBar* bar = d.Bar();
        d.Turn();
        QVERIFY(bar->Enabled[ecbOffLine]);
        QVERIFY(!r.Shows(*bar));

        QSignalSpy changed(bar, &TInvControlBar::Changed);
        r.Change(scene);
        d.Turn();
        QVERIFY(r.Shows(*bar));
        QVERIFY(!changed.isEmpty());

        r.Undo(scene);
        d.Turn();
        QVERIFY(!r.Shows(*bar));
    }

    // A value out of range is never written: the confirmation names it, and
    // only the values in range reach the drive.
    void outOfRangeValueIsNotWritten() {
        TOperationDrive d;
        QVERIFY(d.Start(12));
        QObject user;
        QStringList confirmed;
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [&confirmed](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            confirmed = c.Details;
            return MrOK;
        });
        QVERIFY(GoOnLine(d, &user));
        SetUS(d.P("A061"), 50);
        SetUS(d.P("A062"), 5000);
        d.Bar()->btWriteUserSettingsClick(&user);
        QVERIFY(d.WaitFor([&] { return !confirmed.isEmpty() && Idle(d); }));
        QCOMPARE(confirmed.value(1), QStringLiteral("A061"));
        QVERIFY2(confirmed.join(QLatin1Char('|')).contains(QStringLiteral(": A062")),
                 qPrintable(confirmed.join(QLatin1Char('|'))));
        QVERIFY(d.ReadBack({"A061", "A062"}));
        QCOMPARE(d.P("A061")->EELastRead.Value, 50);
        QCOMPARE(d.P("A062")->EELastRead.Value, qvtest::DriveA062);
    }

    // Cancelling the confirmation writes nothing.
    void cancelledWriteWritesNothing() {
        TOperationDrive d;
        QVERIFY(d.Start(13));
        QObject user;
        int asked = 0;
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [&asked](const qvtest::TAsked&) {
            ++asked;
            return MrCancel;
        });
        QVERIFY(GoOnLine(d, &user));
        SetUS(d.P("A061"), 77);
        d.Bar()->btWriteUserSettingsClick(&user);
        QVERIFY(d.WaitFor([&] { return asked == 1 && Idle(d); }));
        QVERIFY(d.StatusContains(GetMLText(MLWriteUSCanceled)));
        QVERIFY(d.ReadBack({"A061"}));
        QCOMPARE(d.P("A061")->EELastRead.Value, qvtest::DriveA061);
    }

    // A confirmation with no parameter left but the sequence program asks
    // the owner for that write once the click is handled; a cancelled one
    // asks for nothing.
    void vexoAloneGoesToTheOwner_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("writes");
        QTest::newRow("confirmed") << int(MrOK) << 1;
        QTest::newRow("cancelled") << int(MrCancel) << 0;
    }
    void vexoAloneGoesToTheOwner() {
        QFETCH(int, answer);
        QFETCH(int, writes);
        TOperationDrive d;
        QVERIFY(d.Start(16));
        QObject user;
        int asked = 0;
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [&asked, answer](const qvtest::TAsked& q) {
            TWriteConfirmation& c = *q.Confirmation;
            c.VexoBox = {true, false}; // the drive holds a sequence program
            c.ClickVexoBox(true);
            c.ExcludeParams(true, c.ToWrite());
            ++asked;
            return answer;
        });
        QVERIFY(GoOnLine(d, &user));
        d.Bar()->btWriteUserSettingsClick(&user);
        QVERIFY(
            d.WaitFor([&] { return asked == 1 && Idle(d) && d.rigServices.PendingCalls() == 0; }));
        QCOMPARE(d.vexoWrites.size(), writes);
        if (writes)
            QCOMPARE(d.vexoWrites.first(), d.inv.get());
        else
            QVERIFY(d.StatusContains(GetMLText(MLWriteUSCanceled)));
        QVERIFY(!d.inv->HasReceptOfKind(erkAlgoWrite));
    }

    // A batch script waiting for the write: the confirmation is not shown,
    // the script moves on to 111 and the write follows a second later.
    void scriptConfirmsByItself() {
        TOperationDrive d;
        QVERIFY(d.Start(14));
        QObject user;
        int shown = 0;
        d.prompt.Always(qvtest::EAsk::ConfirmWrite, [&shown](const qvtest::TAsked&) {
            ++shown;
            return MrOK;
        });
        int& scriptStep = d.scriptStep;
        QVERIFY(GoOnLine(d, &user));
        SetUS(d.P("A061"), 55);
        scriptStep = 110;
        d.Bar()->btWriteUserSettingsClick(nullptr);
        QCOMPARE(scriptStep, 111);
        QVERIFY(d.StatusContains(QStringLiteral("Script confirms writing to inverter")));
        QVERIFY(d.log.join(QLatin1Char('|')).contains(QStringLiteral("Script confirms")));
        QVERIFY(!d.inv->HasReceptOfKind(erkAlgoWrite));
        QVERIFY(d.WaitFor([&] { return d.inv->Writer().WriteAlgoStep() != 0; }, 5000));
        QVERIFY(d.WaitFor([&] { return Idle(d); }));
        QCOMPARE(shown, 0);
        QVERIFY(d.ReadBack({"A061"}));
        QCOMPARE(d.P("A061")->EELastRead.Value, 55);
    }

    // While the parameter filter forbids remote control, Run is disabled
    // and a run command is refused with a message.
    void runRefusedWhileRemoteControlForbidden() {
        TOperationDrive d;
        QVERIFY(d.Start(15));
        QObject user;
        QVERIFY(GoOnLine(d, &user));
        d.inv->ParamFilter.DisableRemoteControl = 1;
        d.Bar()->UpdateActionStates();
        QVERIFY(!d.Bar()->Enabled[ecbRunFw]);
        QVERIFY(!d.Bar()->Enabled[ecbRunRev]);
        d.EnableRunKey(true);
        d.Bar()->btRunFwdClick(&user);
        QVERIFY(!d.inv->HasReceptOfKind(erkRunStop));
        QVERIFY(d.StatusContains(QStringLiteral("Remote control is disabled")));
        QVERIFY(d.WaitFor([&] { return Idle(d); }));
        QVERIFY(d.ReadBack({"D003"}));
        QCOMPARE(d.P("D003")->EELastRead.Value, 0);
    }

    // The setpoint's up/down: never past the range, and a burst of clicks
    // sends one write when the countdown runs out.
    void setpointBurstSendsOnce() {
        TOperationDrive d;
        QVERIFY(d.Start(9));
        QObject user;
        QVERIFY(GoOnLine(d, &user));
        d.housekeeping.stop(); // the test runs the bar's ticks
        int writes = 0;
        QObject counter;
        QObject::connect(d.inv->Notifier(), &TInverterNotifier::ReceptAccomplished, &counter,
                         [&writes](TParamCollection* r, bool) {
                             if (r->Kind == erkSetFrequency)
                                 ++writes;
                         });
        TInvControlBar* bar = d.Bar();
        bar->UpdateActionStates();
        QVERIFY(bar->RemoteFreq);
        QVERIFY(bar->SetFreqEnabled);
        bar->SetpointEdited(QStringLiteral("3998"));
        for (int i = 0; i < 5; ++i)
            bar->udSetFreqClick(true);
        QCOMPARE(bar->SetpointText, QStringLiteral("4000"));
        QCOMPARE(bar->SendCountdown, TInvControlBar::SetpointSendDelayMs);
        for (int t = 0; t < 6; ++t)
            bar->Tick(300);
        QVERIFY(!d.inv->HasReceptOfKind(erkSetFrequency));
        bar->Tick(300); // 2100 ms: the send is queued
        QVERIFY(d.WaitFor([&] { return writes == 1 && d.inv->Recepts.empty(); }));
        QVERIFY(d.ReadBack({"A020"}));
        QCOMPARE(d.P("A020")->EELastRead.Value, 4000);
        bar->SetpointEdited(QStringLiteral("1"));
        bar->udSetFreqClick(false);
        bar->udSetFreqClick(false);
        QCOMPARE(bar->SetpointText, QStringLiteral("0"));
        QCOMPARE(writes, 1);
    }

    // The run-state text from the direction monitor and the status word.
    void runStateText_data() {
        QTest::addColumn<int>("direction"); // -1: no value
        QTest::addColumn<int>("runState");
        QTest::addColumn<bool>("fromStatus");
        QTest::addColumn<QString>("text");
        QTest::newRow("no value") << -1 << 1 << false << "--";
        QTest::newRow("stopped") << 0 << 1 << false << "STOP";
        QTest::newRow("forward") << 1 << 2 << false << "FW";
        QTest::newRow("reverse") << 2 << 2 << false << "RV";
        QTest::newRow("unknown direction, no suffix") << 5 << 2 << true << "?(5d)";
        QTest::newRow("status says stopped") << 0 << 1 << true << "STOP";
        QTest::newRow("status says stopped, direction not") << 1 << 1 << true << "STOP(<>1d)";
        QTest::newRow("forward, status says stopped") << 1 << 0 << true << "FW(...st)";
        QTest::newRow("stop, status says running") << 0 << 2 << true << "STOP(<>3st)";
    }
    void runStateText() {
        QFETCH(int, direction);
        QFETCH(int, runState);
        QFETCH(bool, fromStatus);
        QFETCH(QString, text);
        const std::optional<qint32> d = direction < 0 ? std::nullopt : std::optional<qint32>(direction);
        QCOMPARE(TInvControlBar::RunStateFor(d, runState, fromStatus, 3, 1, 2), text);
    }

    // A bar works with the operation context its inverter's context
    // carries, which made it: the mode before Direct asked back by the
    // inverter clears the wizard's Direct mark there only, not in another
    // program's context. An inverter whose context carries none has no bar,
    // and its ask reaches no context.
    void barUsesItsInvertersOperationContext() {
        qvtest::TOwnServices own;
        TOperationContext first(own.services);
        TOperationContext second(own.services);
        qvtest::TTestInverterContext firstInverters{own.services};
        qvtest::TTestInverterContext secondInverters{own.services};
        firstInverters.SetOperation(&first);
        secondInverters.SetOperation(&second);
        TInverter a(QStringLiteral("A"), false, nullptr, firstInverters);
        TInverter b(QStringLiteral("B"), false, nullptr, secondInverters);
        qvtest::TOwnInverterContext looseContext;
        TInverter loose(QStringLiteral("Loose"), false, nullptr, looseContext);
        QCOMPARE(TOperationContext::Of(&a), &first);
        QCOMPARE(TOperationContext::Of(&b), &second);
        QCOMPARE(TOperationContext::Of(&loose), nullptr);
        for (TOperationContext* context : {&first, &second})
            for (TInverter* inv : {&a, &b, &loose})
                context->SetWizardEntersDirect(inv, true);
        for (TInverter* inv : {&a, &b})
            QVERIFY(TOperationContext::Of(inv)->ControlBar(inv));

        // Off-line before any Direct mode: off-line is pressed again.
        a.ReapplyOnlineMode();
        QVERIFY(!first.WizardEntersDirect(&a));
        QVERIFY(second.WizardEntersDirect(&a));
        QVERIFY(first.WizardEntersDirect(&b));
        b.ReapplyOnlineMode();
        QVERIFY(!second.WizardEntersDirect(&b));
        QVERIFY(first.WizardEntersDirect(&b));
        loose.ReapplyOnlineMode();
        QVERIFY(first.WizardEntersDirect(&loose));
        QVERIFY(second.WizardEntersDirect(&loose));
    }

    // The wizard that took an inverter to Direct mode goes on with its own
    // next step, from the deferred-call queue and once; a wizard that has
    // gone meanwhile and an inverter without a mark run nothing, and the
    // mark is cleared either way.
    void wizardGoesOnWithItsOwnStep() {
        TMainServices services;
        TOperationContext context(services);
        qvtest::TOwnInverterContext aContext;
        TInverter a(QStringLiteral("A"), false, nullptr, aContext);
        qvtest::TOwnInverterContext bContext;
        TInverter b(QStringLiteral("B"), false, nullptr, bContext);
        qvtest::TOwnInverterContext cContext;
        TInverter c(QStringLiteral("C"), false, nullptr, cContext);
        QList<TInverter*> ran;
        const auto step = [&ran](TInverter* inv) { ran << inv; };
        QObject wizard;
        auto gone = std::make_unique<QObject>();
        context.MarkWizardEntersDirect(&a, step, &wizard);
        context.MarkWizardEntersDirect(&b, step, gone.get());
        QVERIFY(context.WizardEntersDirect(&a));
        QVERIFY(context.WizardEntersDirect(&b));
        context.ContinueWizard(&a);
        context.ContinueWizard(&a); // no longer marked
        QVERIFY(ran.isEmpty());     // not inside the comparison
        QVERIFY(!context.WizardEntersDirect(&a));
        context.ContinueWizard(&b);
        QVERIFY(!context.WizardEntersDirect(&b));
        gone.reset();
        context.ContinueWizard(&c);
        bool drained = false;
        services.QueueProc(nullptr, [&drained](QObject*) { drained = true; });
        QTRY_VERIFY(drained);
        QCOMPARE(ran, QList<TInverter*>{&a});
    }

    // The context makes one bar per inverter, on first ask, and owns it:
    // the bar goes with its inverter or with the context. An auxiliary
    // inverter has none. A bar made follows what its inverter asks: the
    // inverter dropping its requests shows it off-line at once.
    void contextOwnsTheBarsOfItsInverters() {
        qvtest::TOwnServices own;
        auto operation = std::make_unique<TOperationContext>(own.services);
        qvtest::TTestInverterContext inverters{own.services};
        inverters.SetOperation(operation.get());
        auto a = std::make_unique<TInverter>(QStringLiteral("A"), false, nullptr, inverters);
        TInverter b(QStringLiteral("B"), false, nullptr, inverters);
        TInverter aux(QStringLiteral("Aux"), true, nullptr, inverters);
        QPointer<TInvControlBar> barA = operation->ControlBar(a.get());
        QVERIFY(barA);
        QCOMPARE(barA->Inverter(), a.get());
        QCOMPARE(operation->ControlBar(a.get()), barA.data());
        QCOMPARE(operation->ControlBar(&aux), nullptr);

        barA->PressModeButton(eolmOnLine);
        a->CommErrors().ClearAllRequests(nullptr, false);
        QCOMPARE(barA->PressedMode, quint8(eolmOffLine));

        a.reset();
        QVERIFY(!barA);
        QPointer<TInvControlBar> barB = operation->ControlBar(&b);
        QVERIFY(barB);
        inverters.SetOperation(nullptr);
        operation.reset();
        QVERIFY(!barB);
    }

    void terminalLabels_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::newRow("colon at the third character") << "FW:Forward run" << "FW";
        QTest::newRow("colon at the fifth") << "JOG1:Jogging" << "JOG1";
        QTest::newRow("colon at the sixth is ignored") << "RUN01:Running" << "RUN01:Running";
        QTest::newRow("colon at the second is ignored") << "A:x" << "A:x";
        QTest::newRow("no colon") << "Free" << "Free";
    }
    void terminalLabels() {
        QFETCH(QString, text);
        QFETCH(QString, label);
        QCOMPARE(TInvControlBar::TerminalLabel(text), label);
    }

    // The terminal lamps of a model with six inputs, two outputs and one
    // relay output numbered 6: the relay lamp is bound to C026, the lamps
    // beyond have no parameter; a monitor up to 63 lets six lamps light.
    void terminalLamps() {
        TOperationDrive d;
        QVERIFY(d.Start(10));
        TInvControlBar* bar = d.Bar();
        bar->RefreshOnLineLook();
        QCOMPARE(bar->InputLamps.size(), size_t(9));
        QCOMPARE(bar->OutputLamps.size(), size_t(6));
        QStringList outputs;
        for (const TLeddat& lamp : bar->OutputLamps)
            outputs << (lamp.Function ? lamp.Function->Desc().Ident : QStringLiteral("-"));
        QCOMPARE(outputs, (QStringList{"C021", "C022", "C026", "-", "-", "-"}));
        QCOMPARE(bar->InputLamps[0].Function, d.P("C001"));
        QCOMPARE(bar->InputLamps[0].Contact, d.P("C011"));
        QCOMPARE(bar->InputLamps[6].Function, nullptr); // beyond the model's six inputs
        QCOMPARE(bar->InputLimit, 6);
        // No fresh monitor value: the row is disabled.
        bar->ShowTerminalStates();
        QVERIFY(!bar->InputRowEnabled);
        QCOMPARE(bar->InputLamps[0].State, quint8(0));
    }

    // A drive of another type is not identified: the inverter stays
    // off-line with the message and the command is not carried out.
    void otherDriveTypeRefused() {
        TOperationDrive d;
        QVERIFY(d.Start(16));
        d.inv->SetInvClassByName(QStringLiteral("R52"));
        QObject user;
        d.Bar()->btSimpleOnLineClick(&user);
        QVERIFY(d.WaitFor([&] {
            return d.StatusContains(GetMLText(MLInverterClassMissMatch)) && Idle(d);
        }));
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOffLine));
        d.procedures->Purge();
        QVERIFY(d.procedures->Jobs().empty());
    }
};

QTEST_GUILESS_MAIN(tst_InvControlBar)
#include "tst_InvControlBar.moc"
