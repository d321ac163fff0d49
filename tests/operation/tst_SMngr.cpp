// Step-driven procedures: the identification of the connected drive against
// the pty drive (match, label mismatch with each answer, a drive that does
// not answer), waits that run out, and waits keyed by their job.

#include "support/OperationDrive.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "operation/SMngr.h"

#include <QtTest>

using qvtest::TOperationDrive;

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
        QVERIFY(d.inv->CommErrInfo.Count > 0);
        QVERIFY(d.WaitFor([&] { return d.inv->Recepts.empty(); }));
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

    // A wait that runs out finishes its job with a message.
    void waitRunsOut() {
        TTestClock clock(1000);
        TSMngr manager(clock);
        QStringList status;
        MainServices().Callbacks.StatusLine = [&status](const QString& t) { status << t; };
        manager.RunScriptStep = [](TSHolder*) {};
        TSHolder* job = manager.Start(std::make_unique<TSHolder>(estBatchScript, QStringLiteral("Job")), false);
        manager.Wait(job, SWaitReadAll, 5000, QStringLiteral("the read"));
        clock.Advance(4999);
        manager.CheckTimeouts();
        QVERIFY(!job->IsFinished());
        clock.Advance(1);
        manager.CheckTimeouts();
        QVERIFY(job->IsFinished());
        QCOMPARE(status.last(), QStringLiteral("Job: waiting for the read timed out, procedure cancelled"));
        MainServices().Callbacks = TMainServiceCallbacks();
    }

    // Two jobs waiting at the same step for different inverters: each
    // completion resumes its own job only.
    void waitsAreKeyedByJob() {
        TSMngr manager;
        QList<TSHolder*> ran;
        manager.RunScriptStep = [&ran](TSHolder* job) { ran << job; };
        TInverter a(QStringLiteral("A"), false, nullptr);
        TInverter b(QStringLiteral("B"), false, nullptr);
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
};

QTEST_GUILESS_MAIN(tst_SMngr)
#include "tst_SMngr.moc"
