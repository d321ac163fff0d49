// The program run by a batch script from its command line, as a production
// line would: the script's end of the program gives exit code 0, a script
// that does not read or cannot be read gives 1 with its message, before it
// does anything. Against a drive on a pty: a script opens its project, sets
// a value, goes on-line, writes, goes off-line and ends the program, and the
// drive holds the value; a failing script ends the program with 1 and its
// message on the error output.

#include "support/OperationDrive.h"
#include "common/Settings.h"
#include "support/QvTest.h"

#include "comm/PrivInv.h"
#include "shell/MainInstance.h"
#include "drivemodel/InvParam.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

struct TRun {
    int ExitCode = -1;
    QString Err;
};

TRun Run(const QStringList& arguments) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(qvtest::AppPath(), arguments);
    if (!process.waitForFinished(90000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardError())};
}

// The test drive on a COM port and a project of one inverter on that port.
// Projects load definitions from the program's folder: the drive's
// definition is put there under a name of this test run, and removed after.
struct TDriveProject {
    qvtest::TOperationDrive d; // also the test's own view of the drive, to read it back
    QString idf;
    QString project;

    bool Start(int com, const QStringList& toolArgs) {
        if (!d.Start(com, toolArgs))
            return false;
        const QString name = QStringLiteral("qvtest-script-%1-%2.idf")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(com);
        // In the program's user data folder (the test's own), where a user
        // puts a model's definition file.
        const QString userData =
            QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quorvel");
        if (!QDir().mkpath(userData))
            return false;
        idf = userData + QLatin1Char('/') + name;
        QFile::remove(idf);
        if (!QFile::copy(d.dir.filePath(QStringLiteral("operation.idf")), idf))
            return false;
        project = qvtest::WriteFile(
            d.dir, QStringLiteral("line4.qvp"),
            QStringLiteral("[General]\r\nFileversion=313\r\n\r\n"
                           "[ProductionLine]\r\nProduction line name=Line 4\r\n\r\n"
                           "[Inverter]\r\nIDF=%1\r\nInverter name=Press\r\nIDENT_Label=3\r\n"
                           "Com port=%2\r\n")
                .arg(name)
                .arg(com)
                .toUtf8());
        return true;
    }
    ~TDriveProject() {
        if (!idf.isEmpty())
            QFile::remove(idf);
    }
    TRun RunScript(const QString& script) {
        const QString file = qvtest::WriteFile(d.dir, QStringLiteral("job.qvs"),
                                               QString(script).replace(QStringLiteral("%P"), project).toUtf8());
        return Run({QStringLiteral("-SCRIPTFILE"), file});
    }
    // A061 as the drive holds it now; -1 when it cannot be read.
    int DriveA061() {
        if (!d.ReadBack({"A061"}) || !d.P("A061")->EELastRead.Valid)
            return -1;
        return d.P("A061")->EELastRead.Value;
    }
};

} // namespace

class tst_CommandLineScript : public QObject {
    Q_OBJECT

private slots:
    void exitCodes_data() {
        QTest::addColumn<QString>("script"); // a line, or "file:" + the file's text
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("line that ends the program")
            << "msgdbglog(\"started\"); exit();" << 0 << QString();
        QTest::newRow("file that waits, then ends")
            << "file:// a wait\r\nsleep(600);\r\nexit();\r\n" << 0 << QString();
        QTest::newRow("exit without parentheses")
            << "msgdbglog(\"x\"); exit;" << 1 << "Script error: line 1, column 21: \"(\" expected after exit";
        QTest::newRow("command the program does not know")
            << "file:sleep(1);\nformat(\"c:\");\n" << 1 << "Script error: line 2, column 1: Unbekanntes";
        QTest::newRow("assignment without a project")
            << "A001 := 3; exit();" << 1 << "requires an Inveter to be present in the Project";
        QTest::newRow("detection without the add-inverter window")
            << "addinvwnd_detect(); exit();" << 1
            << "Error at \"addinvwnd_detect\" needs the add-inverter window open";
    }
    void exitCodes() {
        QFETCH(QString, script);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QStringList arguments;
        if (script.startsWith(QLatin1String("file:"))) {
            arguments << QStringLiteral("-SCRIPTFILE")
                      << qvtest::WriteFile(dir, QStringLiteral("job.qvs"), script.mid(5).toUtf8());
        } else {
            arguments << QStringLiteral("-SCRIPTLINE") << script;
        }
        const TRun run = Run(arguments);
        QCOMPARE(run.ExitCode, exitCode);
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
    }

    // A production line's job: the drive keeps the value after the program
    // has ended.
    void scriptRunsTheDrive() {
        TDriveProject p;
        QVERIFY(p.Start(11, {}));
        const TRun run = p.RunScript(QStringLiteral("// line 4, press\n"
                                                    "loadprj(\"%P\");\n"
                                                    "A061 := 77;\n"
                                                    "invgoonline();\n"
                                                    "invwrite();\n"
                                                    "invgooffline();\n"
                                                    "exit();\n"));
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(!run.Err.contains(QStringLiteral("Script error")), qPrintable(run.Err));
        QCOMPARE(p.DriveA061(), 77);
    }

    // A script that names a simulated drive before it opens its project:
    // the project's inverter answers from that dump, not from its port
    // (whose drive here answers nothing), and takes developer commands.
    void scriptChoosesTheSimulatedDrive() {
        TDriveProject p;
        QVERIFY(p.Start(13, {QStringLiteral("--fault"), QStringLiteral("silent")}));
        TSettings().SetOption(TOptionKey::PrivInvDumpFolder, p.d.dir.path()); // read by the session's store
        QVERIFY(QFile::copy(p.d.dir.filePath(QStringLiteral("drive.txt")),
                            p.d.dir.filePath(QStringLiteral("Press.txt"))));
        const TRun run = p.RunScript(QStringLiteral("privmodeset(\"Press.txt\");\n"
                                                    "loadprj(\"%P\");\n"
                                                    "A061 := 66;\n"
                                                    "invgoonline();\n"
                                                    "privmodecmd(\"EventSeq_StartRec\");\n"
                                                    "invwrite();\n"
                                                    "invgooffline();\n"
                                                    "exit();\n"));
        QVERIFY2(run.ExitCode == 0, qPrintable(run.Err));
        QVERIFY2(!run.Err.contains(QStringLiteral("Script error")), qPrintable(run.Err));
    }

    // Scripts that fail end the program with 1 and say why on the error
    // output; the drive keeps its value.
    void failingScriptLeavesTheDrive_data() {
        QTest::addColumn<QStringList>("toolArgs");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("message");
        const QString job = QStringLiteral("loadprj(\"%P\");\nA061 := 88;\ninvgoonline();\n"
                                           "invwrite();\ninvgooffline();\n");
        QTest::newRow("syntax error at the end")
            << QStringList() << job + QStringLiteral("exit;\n")
            << "Script error: line 6, column 5: \"(\" expected after exit";
        QTest::newRow("project file that does not exist")
            << QStringList() << QStringLiteral("loadprj(\"%P.gone\");\nA061 := 88;\nexit();\n")
            << ".gone\" does not exist";
        QTest::newRow("file that is no project")
            << QStringList() << QStringLiteral("loadprj(\"%P.bad\");\nA061 := 88;\nexit();\n")
            << "Script error: Error at \"loadprj\" the project";
        QTest::newRow("drive that does not answer")
            << QStringList{QStringLiteral("--fault"), QStringLiteral("silent")} << job + QStringLiteral("exit();\n")
            << "Script error: Error at \"invgoonline\" the script was stopped (last communication "
               "error of inverter Press: ";
    }
    void failingScriptLeavesTheDrive() {
        QFETCH(QStringList, toolArgs);
        QFETCH(QString, script);
        QFETCH(QString, message);
        TDriveProject p;
        QVERIFY(p.Start(12, toolArgs));
        // A file that exists and is no project: an inverter outside a project.
        qvtest::WriteFile(p.d.dir, QFileInfo(p.project).fileName() + QStringLiteral(".bad"),
                          "[Inverter]\r\nIDF=x.idf\r\n");
        const TRun run = p.RunScript(script);
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(message), qPrintable(run.Err));
        if (toolArgs.isEmpty())
            QCOMPARE(p.DriveA061(), qvtest::DriveA061);
    }

    // Only a regular file of a bounded size is read as a script; anything
    // else (a FIFO would block the program for good) ends it with 1 and the
    // reason.
    void unreadableScriptFile_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << "(No such file or directory)";
        QTest::newRow("FIFO") << "fifo" << "(not a regular file (a FIFO))";
        QTest::newRow("folder") << "folder" << "(not a regular file (a folder))";
        QTest::newRow("500000 statements")
            << "huge" << "(the file is larger than 1048576 bytes)";
    }
    void unreadableScriptFile() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QString file = QStringLiteral("/nonexistent/job.qvs");
        if (kind == QLatin1String("fifo")) {
            file = dir.filePath(QStringLiteral("job.qvs"));
            QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        } else if (kind == QLatin1String("folder")) {
            file = dir.path();
        } else if (kind == QLatin1String("huge")) {
            file = qvtest::WriteFile(dir, QStringLiteral("job.qvs"),
                                     QByteArray("sleep(0);\n").repeated(500000));
        }
        const TRun run = Run({QStringLiteral("-SCRIPTFILE"), file});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(QStringLiteral("Script error: cannot read ") + file + QLatin1Char(' ') +
                                  reason),
                 qPrintable(run.Err));
    }

    // A script started while another instance runs is not run by anyone:
    // the start says so and fails, so that a production line does not read
    // it as done.
    void scriptHandedToARunningInstanceFails_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("script file") << QStringList{QStringLiteral("-SCRIPTFILE"), QStringLiteral("job.qvs")}
                                     << QStringLiteral("the script job.qvs was not run");
        QTest::newRow("script line") << QStringList{QStringLiteral("-SCRIPTLINE"), QStringLiteral("exit();")}
                                     << QStringLiteral("the script line was not run");
    }
    void scriptHandedToARunningInstanceFails() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir runtime;
        QVERIFY(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // This test process is the running instance; it answers from its
        // event loop while the second start waits.
        TMainInstance running(runtime.path());
        QCOMPARE(running.Start(true, {}, QDir::currentPath()), TMainInstance::TOutcome::Primary);
        QStringList handed;
        running.OpenFile = [&handed](const QString& text) { handed << text; };
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        second.setProcessEnvironment(env);
        second.start(qvtest::AppPath(), arguments);
        QVERIFY(second.waitForStarted(20000));
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 1);
        const QString err = QString::fromLocal8Bit(second.readAllStandardError());
        QVERIFY2(err.contains(message), qPrintable(err));
        QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 1, 10000);
    }
};

QTEST_GUILESS_MAIN(tst_CommandLineScript)
#include "tst_CommandLineScript.moc"
