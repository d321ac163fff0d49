// Step-driven procedures: the identification of the connected drive against
// the pty drive (match, label mismatch with each answer, a drive that does
// not answer), waits that run out, and waits keyed by their job.

#include "support/OperationDrive.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "common/ExecFlow.h"
#include "drivemodel/HeaderID.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "support/OwnContexts.h"

#include <QtTest>

using qvtest::TOperationDrive;

namespace {

// Records the Parameter-Store's parts the procedure manager asks of its
// context's owner (a report written or failing as told); the inverters and
// the project are the test drive's.
struct TPStoreOwner final : TOperationOwner {
    explicit TPStoreOwner(TOperationDrive& drive) : d(drive) {}
    QList<TInverter*> Inverters() const override { return d.Inverters(); }
    bool ProjectOpen() const override { return d.ProjectOpen(); }
    TInverter* ActiveInverter() const override { return d.ActiveInverter(); }
    void PStorePrepare() override { calls << QStringLiteral("prepare"); }
    bool PStoreReport(TInverter* inv) override {
        calls << QStringLiteral("report ") + inv->GetDisplayName() + QLatin1Char(' ') +
                     QString::number(d.P("A062")->UserSetting.Value);
        return !reportFails;
    }
    bool PStoreSaveProject() override {
        calls << QStringLiteral("copy");
        return true;
    }

    TOperationDrive& d;
    bool reportFails = false;
    QStringList calls;
};

// Records the batch-script steps the procedure manager asks its context's
// owner to run.
struct TScriptStepOwner final : TOperationOwner {
    QList<TInverter*> Inverters() const override { return {}; }
    bool ProjectOpen() const override { return false; }
    TInverter* ActiveInverter() const override { return nullptr; }
    void RunScriptStep(TSHolder* job) override { ran << job; }

    QList<TSHolder*> ran;
};

} // namespace

class tst_SMngr : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The project's label against the drive's (3): the answer of the
    // mismatch dialog decides; the requester is called back only when the
    // drive was identified as the project's.
    void identification_data() {
        QTest::addColumn<int>("projectLabel");
        QTest::addColumn<QList<int>>("answers"); // of the identity dialog, in order
        QTest::addColumn<bool>("calledBack");
        QTest::addColumn<int>("labelAfter");
        QTest::addColumn<QString>("lastBox"); // the last box shown, or empty
        QTest::newRow("match") << 3 << QList<int>{} << true << 3 << QString();
        QTest::newRow("mismatch, refused") << 1 << QList<int>{0} << false << 1 << "KT52-015";
        QTest::newRow("mismatch, adapt the project") << 1 << QList<int>{1} << true << 3 << "KT52-015";
        QTest::newRow("mismatch, adapt the drive")
            << 1 << QList<int>{2} << false << 1 << "Writing of IDENT_Label currently not supported";
    }
    void identification() {
        QFETCH(int, projectLabel);
        QFETCH(QList<int>, answers);
        QFETCH(bool, calledBack);
        QFETCH(int, labelAfter);
        QFETCH(QString, lastBox);
        TOperationDrive d;
        QVERIFY(d.Start(3));
        d.inv->Roles.Label->SetPrimaryAS(projectLabel);
        d.dialogAnswers = answers;
        int calls = 0;
        TSHolder* job = d.procedures->StartCheckLabelFirst(d.inv.get(), true, [&calls] { ++calls; });
        QVERIFY(d.WaitFor([&] { return job->IsFinished() && d.inv->Recepts.empty(); }));
        QCoreApplication::processEvents();
        QVERIFY(d.WaitFor([&] { return calls == (calledBack ? 1 : 0); }, 2000));
        QCOMPARE(calls, calledBack ? 1 : 0);
        QCOMPARE(d.inv->Roles.Label->ActualSetting[0].Value, labelAfter);
        QCOMPARE(d.boxes.isEmpty(), lastBox.isEmpty());
        if (!lastBox.isEmpty())
            QVERIFY2(d.boxes.last().contains(lastBox), qPrintable(d.boxes.last()));
        d.procedures->Purge();
        QVERIFY(d.procedures->Jobs().empty());
    }

    // A drive that does not answer: the identification ends, failed, with
    // the communication error; nobody is called back and no job is left.
    void silentDrive() {
        TOperationDrive d;
        QVERIFY(d.Start(4));
        d.Freeze(true);
        int calls = 0;
        TSHolder* job = d.procedures->StartCheckLabelFirst(d.inv.get(), true, [&calls] { ++calls; });
        QVERIFY(d.WaitFor([&] { return job->IsFinished(); }, 60000));
        QCOMPARE(calls, 0);
        QVERIFY(d.inv->CommErrors().Info.Count > 0);
        QVERIFY(d.WaitFor([&] { return d.inv->Recepts.empty(); }));
    }

    // An inverter whose model is not defined cannot be identified: the
    // user is told so in a box, and while the box is open (its event loop
    // serves the drive and the deferred calls) nothing of the ended job is
    // touched; nobody is called back and no batch is left.
    void undefinedModel() {
        TOperationDrive d;
        QVERIFY(d.Start(6));
        d.inv->Roles.Label->ActualSetting[0].Valid = false;
        int calls = 0;
        bool finishedWhileAsked = false;
        bool batchWhileAsked = true;
        TSHolder* job = nullptr;
        d.prompt.Expect(qvtest::EAsk::MessageBox, GetMLText(MLDefineInverterFirst),
                        [&](const qvtest::TAsked&) {
                            finishedWhileAsked = job && job->IsFinished();
                            batchWhileAsked = !d.inv->Recepts.empty();
                            QTest::qWait(300); // as long as the user reads the box
                            return qvtest::TAnswer(IDOK);
                        });
        job = d.procedures->StartCheckLabelFirst(d.inv.get(), true, [&calls] { ++calls; });
        QVERIFY(d.WaitFor([&] { return d.prompt.Pending().isEmpty(); }));
        QVERIFY(finishedWhileAsked);
        QVERIFY(!batchWhileAsked);
        QVERIFY(d.WaitFor([&] { return d.inv->Recepts.empty(); }));
        QCoreApplication::processEvents();
        QCOMPARE(calls, 0);
        QCOMPARE(d.inv->OnLineModeValue(), eolmOffLine);
        d.procedures->Purge();
        QVERIFY(d.procedures->Jobs().empty());
    }

    // Two identifications one after the other: the second stops the first,
    // and only the second calls back.
    void secondIdentificationReplacesTheFirst() {
        TOperationDrive d;
        QVERIFY(d.Start(5));
        QList<int> calls;
        d.procedures->StartCheckLabelFirst(d.inv.get(), true, [&calls] { calls << 1; });
        TSHolder* second =
            d.procedures->StartCheckLabelFirst(d.inv.get(), true, [&calls] { calls << 2; });
        QVERIFY(d.WaitFor([&] { return second->IsFinished() && d.inv->Recepts.empty(); }));
        QVERIFY(d.WaitFor([&] { return !calls.isEmpty(); }, 5000));
        QCoreApplication::processEvents();
        QCOMPARE(calls, QList<int>{2});
    }

    // The initialisation: the drive mode (stored), then the mode and the
    // trigger reach the drive; a mode above 1 reads the settings again
    // without overwriting the project's values.
    void initialisation_data() {
        QTest::addColumn<int>("driveMode"); // -1: not chosen
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("readsAgain");
        QTest::newRow("trip history only") << -1 << 1 << false;
        QTest::newRow("all parameters and trip history") << -1 << 3 << true;
        QTest::newRow("drive mode, then all parameters") << 2 << 2 << true;
    }
    void initialisation() {
        QFETCH(int, driveMode);
        QFETCH(int, mode);
        QFETCH(bool, readsAgain);
        TOperationDrive d;
        d.MakeInitialisable();
        QVERIFY(d.Start(6));
        d.P("A061")->SetColumnValue(ehiOFFLineEdit, 444, NewFlow(eecUserClickOrPressChangesValue), true, QString(), true);
        int calls = 0;
        TSHolder* job = d.procedures->StartInitInv(d.inv.get(), driveMode, -1, false, mode, true,
                                                   [&calls] { ++calls; });
        QList<bool> ends;
        job->EndCallback = [&ends](bool ok, const QString&) { ends << ok; };
        QVERIFY(d.WaitFor([&] { return !ends.isEmpty(); }, 60000));
        QCOMPARE(ends, QList<bool>{true});
        QVERIFY(d.WaitFor([&] { return calls == 1; }, 2000));
        QVERIFY(d.ReadBack({"b084", "b180", "b049"}));
        QCOMPARE(d.P("b084")->EELastRead.Value, mode);
        QCOMPARE(d.P("b180")->EELastRead.Value, 1);
        QCOMPARE(d.P("b049")->EELastRead.Value, driveMode == -1 ? 0 : driveMode);
        QCOMPARE(d.P("A061")->GetAS().Valid, readsAgain);
        QCOMPARE(d.P("A061")->UserSetting.Value, 444);
        // Every write is in the session log.
        const QString log = d.log.join(QLatin1Char('|'));
        QVERIFY2(log.contains(QStringLiteral("InitInv: ") + d.inv->GetDisplayName() +
                                  QStringLiteral(": b084 := ") + QString::number(mode)),
                 qPrintable(log));
    }

    // An initialisation that cannot go through ends with its reason and
    // writes nothing: a model without the initialisation parameters, a
    // drive that does not answer.
    void initialisationFails_data() {
        QTest::addColumn<bool>("initialisable");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no initialisation parameters")
            << false << false << "has no initialisation parameters, nothing written";
        QTest::newRow("drive does not answer") << true << true << "could not be read";
    }
    void initialisationFails() {
        QFETCH(bool, initialisable);
        QFETCH(bool, silent);
        QFETCH(QString, reason);
        TOperationDrive d;
        if (initialisable)
            d.MakeInitialisable();
        QVERIFY(d.Start(7));
        d.Freeze(silent);
        int calls = 0;
        TSHolder* job = d.procedures->StartInitInv(d.inv.get(), -1, -1, false, 3, true,
                                                   [&calls] { ++calls; });
        QStringList failures;
        job->EndCallback = [&failures](bool ok, const QString& failure) {
            if (!ok)
                failures << failure;
        };
        QVERIFY(d.WaitFor([&] { return !failures.isEmpty(); }, 60000));
        QVERIFY2(failures.first().contains(reason), qPrintable(failures.first()));
        QVERIFY(d.StatusContains(QStringLiteral("InitInv: ")));
        QCOMPARE(calls, 0);
        d.Freeze(false);
        QVERIFY(d.WaitFor([&] { return d.inv->Recepts.empty(); }));
        if (initialisable) {
            QVERIFY(d.ReadBack({"b084"}));
            QCOMPARE(d.P("b084")->EELastRead.Value, 0);
        }
    }

    // The Parameter-Store reads every user inverter from its drive, writes
    // the report of each and saves the project copy; an auxiliary inverter is
    // left out, and a report that fails stops the procedure before the copy.
    void parameterStore_data() {
        QTest::addColumn<bool>("reportFails");
        QTest::newRow("all written") << false;
        QTest::newRow("report fails") << true;
    }
    void parameterStore() {
        QFETCH(bool, reportFails);
        TOperationDrive d;
        QVERIFY(d.Start(8));
        qvtest::TOwnInverterContext probeContext;
        TInverter probe(QStringLiteral("Probe"), true, nullptr, probeContext);
        d.otherInverters = {&probe};
        TPStoreOwner owner(d);
        owner.reportFails = reportFails;
        d.Operation().SetOwner(&owner);
        const auto release = qScopeGuard([&] { d.Operation().ReleaseOwner(&owner); });
        const QStringList& calls = owner.calls;
        TSHolder* job = d.procedures->StartPStore(d.inv.get());
        QList<bool> ends;
        job->EndCallback = [&ends](bool ok, const QString&) { ends << ok; };
        QVERIFY(d.WaitFor([&] { return !ends.isEmpty(); }, 60000));
        QCOMPARE(ends, QList<bool>{!reportFails});
        QStringList expected{QStringLiteral("prepare"),
                             QStringLiteral("report ") + d.inv->GetDisplayName() +
                                 QStringLiteral(" ") + QString::number(qvtest::DriveA062)};
        if (!reportFails)
            expected << QStringLiteral("copy");
        QCOMPARE(calls, expected);
        QCOMPARE(probe.Recepts.size(), size_t(0));
    }

    // A wait that runs out finishes its job with a message.
    void waitRunsOut() {
        TTestClock clock(1000);
        TMainServices services;
        TOperationContext operation(services);
        TSMngr manager(operation, clock);
        QStringList status;
        QObject listener;
        connect(&services, &TMainServices::statusLine, &listener,
                [&status](const QString& t) { status << t; });
        TSHolder* job = manager.Start(std::make_unique<TSHolder>(estBatchScript, QStringLiteral("Job")), false);
        manager.Wait(job, SWaitReadAll, 5000, QStringLiteral("the read"));
        clock.Advance(4999);
        manager.CheckTimeouts();
        QVERIFY(!job->IsFinished());
        clock.Advance(1);
        manager.CheckTimeouts();
        QVERIFY(job->IsFinished());
        QCOMPARE(status.last(), QStringLiteral("Job: waiting for the read timed out, procedure cancelled"));
    }

    // Two jobs waiting at the same step for different inverters: each
    // completion resumes its own job only.
    void waitsAreKeyedByJob() {
        TScriptStepOwner owner;
        TMainServices services;
        TOperationContext operation(services);
        operation.SetOwner(&owner);
        TSMngr manager(operation);
        const QList<TSHolder*>& ran = owner.ran;
        qvtest::TOwnInverterContext aContext;
        TInverter a(QStringLiteral("A"), false, nullptr, aContext);
        qvtest::TOwnInverterContext bContext;
        TInverter b(QStringLiteral("B"), false, nullptr, bContext);
        auto make = [&](TInverter* target) {
            auto job = std::make_unique<TSHolder>(estBatchScript, QStringLiteral("Job"));
            job->Target = target;
            return manager.Start(std::move(job), false);
        };
        TSHolder* jobA = make(&a);
        TSHolder* jobB = make(&b);
        QTRY_COMPARE(ran.size(), 2);
        manager.Wait(jobA, SWaitReadAll, 0, QStringLiteral("the read"));
        manager.Wait(jobB, SWaitReadAll, 0, QStringLiteral("the read"));
        QVERIFY(manager.ResumeAt(SWaitReadAll, &b));
        QCOMPARE(jobB->Step, SWaitReadAll + 1);
        QCOMPARE(jobA->Step, SWaitReadAll);
        QVERIFY(!manager.Resume(jobB, SWaitReadAll)); // already resumed
        QVERIFY(manager.ResumeAt(SWaitReadAll, &a));
        QCOMPARE(jobA->Step, SWaitReadAll + 1);
        QTRY_COMPARE(ran.size(), 4);
        QCOMPARE(ran.mid(2), (QList<TSHolder*>{jobB, jobA}));
    }

    // Each context keeps the managers handed to it, apart from any other
    // context's, until they go.
    void contextKeepsItsManagersUntilTheyGo() {
        TMainServices services;
        TOperationContext first(services);
        TOperationContext second(services);
        auto firstStates = std::make_unique<TStatesMngr>(first);
        auto firstProcedures = std::make_unique<TSMngr>(first);
        TStatesMngr secondStates(second);
        TSMngr secondProcedures(second);
        first.SetStates(firstStates.get());
        first.SetProcedures(firstProcedures.get());
        second.SetStates(&secondStates);
        second.SetProcedures(&secondProcedures);
        QCOMPARE(first.States(), firstStates.get());
        QCOMPARE(first.Procedures(), firstProcedures.get());
        QCOMPARE(second.States(), &secondStates);
        QCOMPARE(second.Procedures(), &secondProcedures);

        firstStates.reset();
        firstProcedures.reset();
        // (Not compared as objects: a manager left behind is gone.)
        QVERIFY(first.States() == nullptr);
        QVERIFY(first.Procedures() == nullptr);
        QCOMPARE(second.States(), &secondStates);
        QCOMPARE(second.Procedures(), &secondProcedures);
    }
};

QTEST_GUILESS_MAIN(tst_SMngr)
#include "tst_SMngr.moc"
