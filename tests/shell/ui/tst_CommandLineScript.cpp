// The program run by a batch script from its command line, as a production
// line would: the script's end of the program gives exit code 0, a script
// that does not read or cannot be read gives 1 with its message, before it
// does anything.

#include "support/QvTest.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

    void unreadableScriptFile() {
        const TRun run = Run({QStringLiteral("-SCRIPTFILE"), QStringLiteral("/nonexistent/job.qvs")});
        QCOMPARE(run.ExitCode, 1);
        QVERIFY2(run.Err.contains(QStringLiteral("Script error: cannot read /nonexistent/job.qvs")),
                 qPrintable(run.Err));
    }
};

QTEST_GUILESS_MAIN(tst_CommandLineScript)
#include "tst_CommandLineScript.moc"
