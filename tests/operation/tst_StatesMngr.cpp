// The on-line mode transitions against the pty drive: Off-line, On-line,
// Direct (with the comparison of the drive's values) and back, a pre-read
// that fails, and a drive that stops answering during the pre-read.

#include "support/OperationDrive.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "operation/InvControlBar.h"
#include "operation/OperationDialogs.h"
#include "operation/StatesMngr.h"

#include <QtTest>

using qvtest::TOperationDrive;

namespace {

bool Settled(const TInverter* inv) { return inv->ReqOnLineMode() == inv->OnLineModeValue(); }

} // namespace

class tst_StatesMngr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // On-line passes its first steps inside the click, becomes On-line at
    // the next tick and then reads the drive once. Direct reads before it
    // sets the mode and asks how to reconcile the differing value; Read
    // takes the drive's. Off-line ends in a clean off-line state.
    void offLineOnLineDirectOffLine() {
        TOperationDrive d;
        QVERIFY(d.Start(21));
        TInvControlBar* bar = d.Bar();
        QVERIFY(bar);

        d.fastTimer.stop(); // the click alone
        bar->btSimpleOnLineClick(nullptr);
        QCOMPARE(d.inv->OnLineStep, quint8(5));
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOffLine));
        QCOMPARE(bar->PressedMode, quint8(eolmOnLine));
        d.states->Tick();
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOnLine));
        QCOMPARE(d.inv->OnLineStep, quint8(0));
        const TParamCollection* read = d.inv->FindReceptOfKind(erkReadAllAS);
        QVERIFY(read);
        QVERIFY(FlowContains(read->ReceptFlow.get(), eecReadAll_AfterReachingOnline));
        d.fastTimer.start();
        QVERIFY2(d.WaitFor([&] { return !d.inv->HasReceptOfKind(erkReadAllAS); }),
                 qPrintable(d.status.join(QLatin1Char('|')) + QStringLiteral(" boxes: ") +
                            d.boxes.join(QLatin1Char('|'))));
        QCOMPARE(d.P("A061")->GetPrimaryAS().Value, qvtest::DriveA061);

        QStringList asked;
        d.prompt.Always(qvtest::EAsk::DirectMode, [&asked](const qvtest::TAsked& q) {
            const QString& message = q.Text;
            const QStringList& idents = q.Idents;
            asked << message << idents;
            return MrYes; // Read
        });
        d.P("A061")->SetColumnValue(ehiOFFLineEdit, 30, NewFlow(eecUserClickOrPressChangesValue),
                                    false, QString(), true);
        bar->btDirectOnLineClick(nullptr);
        QCOMPARE(d.inv->PrevOnLineMode(), quint8(eolmOnLine));
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineModeValue() == eolmDirect && !asked.isEmpty(); }));
        QCOMPARE(asked, (QStringList{GetMLText(MLDirectReadWrite), QStringLiteral("A061")}));
        QVERIFY(d.WaitFor([&] { return d.P("A061")->UserSetting.Value == qvtest::DriveA061; }));
        QVERIFY(d.StatusContains(GetMLText(MLReadActualSuccess)));

        bar->btOffLineClick(nullptr);
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineModeValue() == eolmOffLine; }));
        QCOMPARE(d.inv->ReqOnLineMode(), quint8(eolmOffLine));
        QCOMPARE(bar->PressedMode, quint8(eolmOffLine));
        QVERIFY(d.inv->Recepts.empty());
        QVERIFY(d.StatusContains(GetMLText(MLOffLineActivated)));
    }

    // Pressing Off-line twice alternates the request, so the second press
    // starts a new transition.
    void offLineTwiceAlternates() {
        TOperationDrive d;
        QVERIFY(d.Start(22));
        d.fastTimer.stop();
        d.Operation().SetStates(nullptr); // only the requests, no transition
        TInvControlBar* bar = d.Bar();
        QList<quint8> requests;
        for (int i = 0; i < 3; ++i) {
            bar->btOffLineClick(nullptr);
            requests << d.inv->ReqOnLineMode();
        }
        QCOMPARE(requests, (QList<quint8>{eolmOffLineAgain, eolmOffLine, eolmOffLineAgain}));
        d.Operation().SetStates(d.states.get());
        d.states->Tick();
        QVERIFY(Settled(d.inv.get()));
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOffLine));
    }

    // The pre-read of a Direct transition fails while the drive still
    // answers (its batch is cancelled): the transition ends in the mode it
    // came from instead of leaving the inverter busy.
    void failedPreReadKeepsTheModeItCameFrom() {
        TOperationDrive d;
        QVERIFY(d.Start(23));
        TInvControlBar* bar = d.Bar();
        bar->btSimpleOnLineClick(nullptr);
        QVERIFY(d.WaitFor([&] {
            return d.inv->OnLineModeValue() == eolmOnLine && d.inv->Recepts.empty();
        }));
        d.fastTimer.stop();
        bar->btDirectOnLineClick(nullptr);
        d.states->Tick(); // step 3: the pre-read
        QCOMPARE(d.inv->OnLineStep, quint8(4));
        QVERIFY(d.inv->HasReceptOfKind(erkReadAllAS));
        d.inv->CancelAllRecepts(NewFlow(eecLoopstart));
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineStep == 0; }));
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOnLine));
        QCOMPARE(d.inv->ReqOnLineMode(), quint8(eolmOnLine));
        QVERIFY(d.StatusContains(GetMLText(MLReadActualFail)));
        bar->UpdateActionStates();
        QVERIFY(bar->Idle);
        QCOMPARE(bar->PressedMode, quint8(eolmOnLine));
    }

    // The drive stops answering during the pre-read: the communication
    // layer reports the error, and the inverter ends off-line and idle.
    void driveSilentDuringPreRead() {
        TOperationDrive d;
        QVERIFY(d.Start(24));
        TInvControlBar* bar = d.Bar();
        d.Freeze(true);
        bar->btDirectOnLineClick(nullptr);
        QVERIFY(d.WaitFor([&] { return d.inv->OnLineStep == 4; }, 5000));
        QVERIFY(d.WaitFor(
            [&] {
                return d.inv->OnLineModeValue() == eolmOffLine && Settled(d.inv.get()) &&
                       d.inv->OnLineStep == 0 && d.inv->Recepts.empty();
            },
            60000));
        QVERIFY(d.inv->CommErrors().Info.Count > 0);
        QVERIFY(d.StatusContains(GetMLText(MLReadActualFail)));
        bar->UpdateActionStates();
        QVERIFY(bar->Idle);
        QVERIFY(bar->Enabled[ecbOnLine]);
        QCOMPARE(bar->PressedMode, quint8(eolmOffLine));
    }

    // Leaving on-line operation forgets a pending APPG notice.
    void leavingOnLineClearsAppg() {
        TOperationDrive d;
        QVERIFY(d.Start(25));
        d.fastTimer.stop();
        d.inv->SetOnLineMode(eolmOnLine, eolmOnLine);
        d.inv->StopRun().AppgPending = true;
        d.inv->AppgParams = {d.P("A061")};
        d.inv->RequestOnLineMode(eolmOffLineAgain);
        d.states->Advance(d.inv.get());
        QCOMPARE(d.inv->OnLineModeValue(), quint8(eolmOffLine));
        QCOMPARE(d.inv->ReqOnLineMode(), quint8(eolmOffLine));
        QVERIFY(!d.inv->StopRun().AppgPending);
        QVERIFY(d.inv->AppgParams.isEmpty());
    }
};

QTEST_GUILESS_MAIN(tst_StatesMngr)
#include "tst_StatesMngr.moc"
