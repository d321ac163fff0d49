// Batch scripts run end to end against the pty drive: a script opens its
// project, assigns a value, goes on-line, writes, goes off-line and exits
// with code 0, and the drive's memory holds the value; failing scripts stop
// with their message and exit code 1 before or without reaching the drive.

#include "support/OperationDrive.h"
#include "common/Settings.h"
#include "support/QvTest.h"
#include "support/TestScriptOwner.h"

#include "comm/InvCommDriver.h"
#include "shell/CommServices.h"
#include "comm/PrivInv.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"

#include <QtTest>

using qvtest::TOperationDrive;

namespace {

// A script over the test drive; its owner is the test's, and the project
// it opens is the test's.
struct TScriptScene {
    TOperationDrive d;
    qvtest::TTestScriptOwner owner;
    std::unique_ptr<TBatchScript> script;
    QObject listener; // the services' requests reach the script while the scene lives
    QList<int>& exits{owner.exits};
    QStringList opened;
    TBatchScript::TProjectOpen openResult = TBatchScript::TProjectOpen::Opened;

    bool Start(int com, const QStringList& toolArgs = {}) {
        if (!d.Start(com, toolArgs))
            return false;
        script = std::make_unique<TBatchScript>(*d.procedures, owner);
        d.script = script.get();
        script->ExitOnError = true;
        owner.openProject = [this](const QString& file, QString&) {
            opened << file;
            return openResult;
        };
        QObject::connect(&d.rigServices, &TMainServices::abortBatchScriptRequested, &listener,
                         [this] {
                             if (script)
                                 script->Abort();
                         });
        QObject::connect(&d.housekeeping, &QTimer::timeout, [this] {
            if (script)
                script->Tick(300);
        });
        return true;
    }
    ~TScriptScene() {
        QObject::disconnect(&d.rigServices, nullptr, &listener, nullptr);
        script.reset();
    }
    bool Errors(const QString& text) const {
        for (const QString& s : d.status)
            if (s.startsWith(QStringLiteral("Script error: ")) && s.contains(text))
                return true;
        return false;
    }
};

} // namespace

class tst_BatchScript : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void scriptWritesTheDrive() {
        TScriptScene s;
        QVERIFY(s.Start(26));
        const QString project = qvtest::WriteFile(s.d.dir, QStringLiteral("line.qvp"), "[Project]\r\n");
        QVERIFY(s.script->Start({QStringLiteral("loadprj(\"%1\");").arg(project),
                                 QStringLiteral("A061 := 77; // the new value"),
                                 QStringLiteral("invgoonline();"), QStringLiteral("invwrite();"),
                                 QStringLiteral("invgooffline();"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QCOMPARE(s.exits, QList<int>{0});
        QCOMPARE(s.opened, QStringList{project});
        QCOMPARE(s.d.inv->OnLineModeValue(), quint8(eolmOffLine));
        QVERIFY(s.d.StatusContains(GetMLText(mlScriptParamSet) + QStringLiteral(": A061: 77")));
        QVERIFY(s.d.log.join(QLatin1Char('|')).contains(QStringLiteral("Script writes to inverter")));
        QVERIFY(s.d.ReadBack({"A061"}));
        QCOMPARE(s.d.P("A061")->EELastRead.Value, 77);
        QVERIFY(!s.script->Running());
    }

    // The initialisation command: the drive is identified, the mode and its
    // trigger reach the drive, each in the session log, and the script goes
    // on.
    void scriptInitialisesTheDrive() {
        TScriptScene s;
        s.d.MakeInitialisable();
        QVERIFY(s.Start(29));
        QVERIFY(s.script->Start({QStringLiteral("invinit(3);"), QStringLiteral("msgdbglog(\"after\");"),
                                 QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QCOMPARE(s.exits, QList<int>{0});
        QVERIFY(s.d.ReadBack({"b084", "b180"}));
        QCOMPARE(s.d.P("b084")->EELastRead.Value, 3);
        QCOMPARE(s.d.P("b180")->EELastRead.Value, 1);
        const QString log = s.d.log.join(QLatin1Char('|'));
        QVERIFY2(log.contains(QStringLiteral("Script initialises inverter")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("b180 := 1")), qPrintable(log));
    }

    // The progress window's commands: the step is shown, and the script
    // waits for the user's Next or Done.
    void progressWindowWaitsForTheUser() {
        TScriptScene s;
        QVERIFY(s.Start(30));
        QStringList shown;
        s.owner.progressDefineStep = [&shown](const QString& caption, const QString& step) {
            shown << caption + QLatin1Char('/') + step;
        };
        s.owner.progressWaitClick = [&shown](bool done) {
            shown << (done ? QStringLiteral("done?") : QStringLiteral("next?"));
        };
        QVERIFY(s.script->Start({QStringLiteral("progresswnd_definestep(\"Line 4\", \"Connect the drive\");"),
                                 QStringLiteral("progresswnd_waituserclicknext();"),
                                 QStringLiteral("progresswnd_waituserclickdone();"),
                                 QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return s.script->Step() == TBatchScript::StepWaitNext; }, 5000));
        QTest::qWait(700); // the user takes a while: the script keeps waiting
        QCOMPARE(s.script->Step(), TBatchScript::StepWaitNext);
        s.script->Continue();
        QVERIFY(s.d.WaitFor([&] { return s.script->Step() == TBatchScript::StepWaitDone; }, 5000));
        QVERIFY(s.exits.isEmpty());
        s.script->Continue();
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 5000));
        QCOMPARE(s.exits, QList<int>{0});
        QCOMPARE(shown, (QStringList{"Line 4/Connect the drive", "next?", "done?"}));
    }

    // Scripts that fail: the message names the statement, the program ends
    // with exit code 1, and the drive keeps its value.
    void failingScripts_data() {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("message");
        QTest::newRow("syntax error after an assignment")
            << QStringList{"A061 := 88;", "invwrite;"} << "line 2, column 9: \"(\" expected";
        QTest::newRow("value out of range")
            << QStringList{"A061 := 5000;", "invwrite();"} << "is out of range";
        QTest::newRow("unknown parameter")
            << QStringList{"Z999 := 1;"} << "does not have Parameter \"Z999\"";
        QTest::newRow("project file that does not exist")
            << QStringList{"loadprj(\"/nonexistent/line.qvp\");"} << "does not exist";
        QTest::newRow("simulated drive outside the dump folder")
            << QStringList{"privmodeset(\"../drive.txt\");"} << "in the dump folder";
        QTest::newRow("initialisation of a model without it")
            << QStringList{"invinit(3);"}
            << "Error at \"invinit\" This function is currently supported only on following Inverters: ";
        QTest::newRow("initialisation mode as a string")
            << QStringList{"invinit(\"3\");"} << "takes 1 argument of type Integer!";
        QTest::newRow("log with two strings")
            << QStringList{"msgdbglog(\"a\", \"b\");"} << "Error at \"msgdbglog\" ";
        QTest::newRow("sequence program of a model without it")
            << QStringList{"invwritevexo();"}
            << "Error at \"invwritevexo\" This function is currently supported only on following "
               "Inverters: MV52, MQ52";
        QTest::newRow("privileged command without a simulated drive")
            << QStringList{"privmodecmd(\"EventSeq_StartRec\");"} << "has no simulated drive";
        QTest::newRow("add-inverter list in a program without it")
            << QStringList{"addinvwnd_show();"} << "Error at \"addinvwnd_show\" is not available in this program";
        QTest::newRow("progress window in a program without it")
            << QStringList{"progresswnd_waituserclicknext();"} << "Error at \"progresswnd_waituserclicknext\" ";
    }
    void failingScripts() {
        QFETCH(QStringList, lines);
        QFETCH(QString, message);
        TScriptScene s;
        QVERIFY(s.Start(27));
        s.owner.dumpFolder = s.d.dir.path();
        s.script->Start(lines);
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 20000));
        QCOMPARE(s.exits, QList<int>{1});
        QVERIFY2(s.Errors(message), qPrintable(s.d.status.join(QLatin1Char('|'))));
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->Recepts.empty(); }));
        QVERIFY(s.d.ReadBack({"A061"}));
        QCOMPARE(s.d.P("A061")->EELastRead.Value, qvtest::DriveA061);
    }

    // A project that does not open, or whose first inverter is not the one
    // selected after the open, ends the script before its next statement.
    void projectNotReady_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("message");
        QTest::newRow("not opened") << int(TBatchScript::TProjectOpen::NotOpened)
                                    << "Script error: Error at \"loadprj\" the project \"%1\" could not be opened";
        QTest::newRow("first inverter not focused")
            << int(TBatchScript::TProjectOpen::FirstInverterNotFocused)
            << "First Inverter is not focused, canceling script";
    }
    void projectNotReady() {
        QFETCH(int, outcome);
        QFETCH(QString, message);
        TScriptScene s;
        QVERIFY(s.Start(31));
        s.openResult = TBatchScript::TProjectOpen(outcome);
        const QString project = qvtest::WriteFile(s.d.dir, QStringLiteral("line.qvp"), "[Project]\r\n");
        QVERIFY(s.script->Start({QStringLiteral("loadprj(\"%1\");").arg(project),
                                 QStringLiteral("A061 := 77;"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 20000));
        QCOMPARE(s.exits, QList<int>{1});
        QCOMPARE(s.opened, QStringList{project});
        QVERIFY2(s.d.StatusContains(message.arg(project)), qPrintable(s.d.status.join(QLatin1Char('|'))));
        QVERIFY(!s.d.P("A061")->UserSetting.Valid || s.d.P("A061")->UserSetting.Value != 77);
    }

    // The sequence-program write: the main window's command gets the script
    // as its sender, the script waits for the write's end and then goes on;
    // the session log names the write.
    void scriptWritesTheSequenceProgram() {
        TScriptScene s;
        s.d.invClass = QStringLiteral("MV52");
        s.d.moreDefinition << QString() << QStringLiteral("[parameter]")
                           << QStringLiteral("identifier=MODBUS_VEXOPROXY")
                           << QStringLiteral("name=en \"Sequence program\"");
        QVERIFY(s.Start(32));
        s.d.inv->ProgramImage = QByteArray(40, '\x11');
        QList<QObject*> senders;
        s.owner.writeVexo = [&senders](QObject* sender) { senders << sender; };
        QVERIFY(s.script->Start({QStringLiteral("invwritevexo();"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !senders.isEmpty(); }, 5000));
        QCOMPARE(senders, QList<QObject*>{s.script->Sender()});
        QCOMPARE(s.script->Step(), TBatchScript::StepWriteVexo);
        QTest::qWait(400);
        QVERIFY(s.exits.isEmpty()); // waits for the write
        // The write algorithm's end.
        QVERIFY(s.d.inv->Context().AdvanceScriptAt(TBatchScript::StepWriteVexo));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 5000));
        QCOMPARE(s.exits, QList<int>{0});
        QVERIFY(s.d.log.join(QLatin1Char('|')).contains(QStringLiteral("Script writes the sequence program to inverter")));
    }

    // A developer command reaches the inverter's simulated drive: an
    // analysis of no expected events is reported as passed.
    void privilegedCommandsReachTheSimulatedDrive() {
        TScriptScene s;
        QVERIFY(s.Start(25));
        TSettings dumps;
        SetPrivInvDumpFolder(dumps, s.d.dir.path());
        s.d.comm->DriverEnv().Settings = &dumps;
        s.d.inv->BoundCommDriver->SimulationFile = QStringLiteral("drive.txt");
        QVERIFY(s.script->Start({QStringLiteral("privmodecmd(\"EventSeq_StartRec\");"),
                                 QStringLiteral("privmodecmd(\"RelevantEventAnalysis_Start\");"),
                                 QStringLiteral("privmodecmd(\"RelevantEventAnalysis_NextExpected(_end_)\");"),
                                 QStringLiteral("privmodecmd(\"RelevantEventAnalysis_Summarize\");"),
                                 QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 5000));
        QCOMPARE(s.exits, QList<int>{0});
        QCOMPARE(s.d.boxes.size(), 1);
        QVERIFY2(s.d.boxes.first().endsWith(QStringLiteral(": Analysis Ok")), qPrintable(s.d.boxes.first()));
        QVERIFY(s.d.log.join(QLatin1Char('|'))
                    .contains(QStringLiteral("Script sends \"RelevantEventAnalysis_Summarize\" to the simulated drive")));
    }

    // The serial traffic goes to the session log from the script's command
    // on, as the main window switches it: going on-line before it is not
    // logged, the write after it is.
    void serialLoggingFromTheCommandOn() {
        TScriptScene s;
        QVERIFY(s.Start(24));
        s.owner.serialLogging = [&s] { s.d.driverOwner.serialLogging = true; };
        QVERIFY(s.script->Start({QStringLiteral("invgoonline();"), QStringLiteral("seriallogging();"),
                                 QStringLiteral("A061 := 55;"), QStringLiteral("invwrite();"),
                                 QStringLiteral("invgooffline();"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QCOMPARE(s.exits, QList<int>{0});
        const qsizetype write = s.d.log.indexOf(QRegularExpression(QStringLiteral("Script writes to inverter.*")));
        const qsizetype firstTx = s.d.log.indexOf(QRegularExpression(QStringLiteral("\\[Tx\\].*")));
        QVERIFY2(write >= 0 && firstTx > write, qPrintable(s.d.log.join(QLatin1Char('|'))));
    }

    // A sleep of 1000 ms waits four ticks of 300 ms.
    void sleepCountsDownByTheTimer() {
        TScriptScene s;
        QVERIFY(s.Start(28));
        s.d.housekeeping.stop();
        QVERIFY(s.script->Start({QStringLiteral("sleep(1000);")}));
        QVERIFY(s.d.WaitFor([&] { return s.script->Step() == TBatchScript::StepSleep; }, 5000));
        for (int tick = 1; tick <= 3; ++tick) {
            s.script->Tick(300);
            QCOMPARE(s.script->Step(), TBatchScript::StepSleep);
        }
        s.script->Tick(300);
        QVERIFY(s.d.WaitFor([&] { return !s.script->Running(); }, 5000));
        QVERIFY(s.d.StatusContains(GetMLText(mlScriptEnd)));
        QVERIFY(s.exits.isEmpty()); // the end of a script does not end the program
    }

    // On-line with requests always pending (as the status poll keeps them
    // on a slow or faulty line): the script goes on once the inverter is
    // on-line and its read is over, without waiting for an empty queue.
    void onLineGoesOnWhileRequestsKeepComing() {
        TScriptScene s;
        QVERIFY(s.Start(31));
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&s] {
            if (s.d.inv->OnLineModeValue() == eolmOnLine && s.d.inv->Recepts.empty())
                s.d.P("A061")->QueueRead(nullptr, 0);
        });
        poll.start(0);
        QVERIFY(s.script->Start({QStringLiteral("invgoonline();"), QStringLiteral("msgdbglog(\"on-line\");"),
                                 QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000));
        QCOMPARE(s.exits, QList<int>{0});
        QCOMPARE(s.d.inv->OnLineModeValue(), quint8(eolmOnLine));
    }

    // On a faulty line (every other reply of the drive lost, each costing
    // a resend after its wait) the script goes on-line, writes and goes
    // off-line as on a good one: no command waits for a queue the status
    // poll keeps busy, and the drive holds the value.
    void scriptWritesOnAFaultyLine() {
        TScriptScene s;
        QVERIFY(s.Start(2, {QStringLiteral("--fault"), QStringLiteral("drop-every"),
                            QStringLiteral("--fault-every"), QStringLiteral("2")}));
        QVERIFY(s.script->Start({QStringLiteral("invgoonline();"), QStringLiteral("A061 := 77;"),
                                 QStringLiteral("invwrite();"), QStringLiteral("invgooffline();"),
                                 QStringLiteral("exit();")}));
        QVERIFY2(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 110000),
                 qPrintable(s.d.status.join(QLatin1Char('|'))));
        QCOMPARE(s.exits, QList<int>{0});
        QVERIFY(s.d.StatusContains(GetMLText(mlWriteUserSettDone)));
        QVERIFY(s.d.ReadBack({"A061"}));
        QCOMPARE(s.d.P("A061")->EELastRead.Value, 77);
    }

    // A write that runs longer than two minutes (the procedures' clock
    // jumps ten minutes while the script waits for it): the script waits
    // for its end and goes on, and the drive holds the value written and
    // its run source and lock mode again, which the write had set for
    // itself meanwhile.
    void scriptWaitsForALongWrite() {
        TScriptScene s;
        TTestClock clock(1000);
        s.d.procedureClock = &clock;
        // The run source and the lock mode (little-endian words 1 and 0),
        // which a write sets to 2 and 1 while it runs.
        auto word = [](const char* ident, const char* address) {
            return QStringList{QString(), QStringLiteral("[parameter]"),
                               QStringLiteral("identifier=") + QLatin1String(ident),
                               QStringLiteral("name=en \"") + QLatin1String(ident) + QLatin1Char('"'),
                               QStringLiteral("address=") + QLatin1String(address), QStringLiteral("size=2"),
                               QStringLiteral("rangelow=0"), QStringLiteral("rangehigh=10")};
        };
        s.d.moreDefinition << word("A02", "$0320") << word("b031", "$0322");
        s.d.moreDump = "Adr: $320\r\n01000000\r\n";
        QVERIFY(s.Start(19));
        QVERIFY(s.script->Start({QStringLiteral("invgoonline();"), QStringLiteral("A061 := 77;"),
                                 QStringLiteral("invwrite();"), QStringLiteral("invgooffline();"),
                                 QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return s.d.inv->Writer().WriteAlgoStep() != 0 || !s.exits.isEmpty(); }, 60000));
        QVERIFY(s.exits.isEmpty());
        clock.Advance(10 * 60 * 1000);
        s.d.procedures->CheckTimeouts();
        QVERIFY2(s.d.WaitFor([&] { return !s.exits.isEmpty(); }, 60000),
                 qPrintable(s.d.status.join(QLatin1Char('|'))));
        QCOMPARE(s.exits, QList<int>{0});
        QVERIFY(s.d.StatusContains(GetMLText(mlWriteUserSettDone)));
        QVERIFY(s.d.ReadBack({"A061", "A02", "b031"}));
        QCOMPARE(s.d.P("A061")->EELastRead.Value, 77);
        QCOMPARE(s.d.P("A02")->EELastRead.Value, 1);
        QCOMPARE(s.d.P("b031")->EELastRead.Value, 0);
    }

    // A script stopped from outside says why: the error the user was shown
    // (a refused write names its parameter and the drive's answer).
    void stoppedScriptSaysWhy() {
        TScriptScene s;
        QVERIFY(s.Start(32));
        s.d.rigServices.ShowStatusMsg(QStringLiteral("an error of an earlier run"), 1, 2);
        QVERIFY(s.script->Start({QStringLiteral("sleep(60000);"), QStringLiteral("exit();")}));
        QVERIFY(s.d.WaitFor([&] { return s.script->Step() == TBatchScript::StepSleep; }, 5000));
        const QString refused = QStringLiteral("write of A061 refused by the drive (code=$22)");
        s.d.rigServices.ShowStatusMsg(refused, 1, 2);
        s.d.rigServices.AbortBatchScript();
        QCOMPARE(s.exits, QList<int>{1});
        QVERIFY2(s.Errors(QStringLiteral("Error at \"sleep\" the script was stopped: ") + refused),
                 qPrintable(s.d.status.join(QLatin1Char('|'))));
        QVERIFY(!s.Errors(QStringLiteral("earlier run")));
    }
};

QTEST_GUILESS_MAIN(tst_BatchScript)
#include "tst_BatchScript.moc"
