// The session's batch-script run on its own: what its script does is
// announced for the windows that follow it, each by its own signal and no
// other: the project the script opened with the inverter its commands act
// on, the add-inverter list made anew, the end of the program.

#include "support/OperationDrive.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "project/QVProject.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ScriptRun.h"

#include <QTemporaryDir>
#include <QtTest>

// Runs a batch script in a session without a window and counts what the run announces. Each data
// row starts one script that should cause one kind of announcement.
class tst_ScriptRun : public QObject {
    Q_OBJECT
private slots:
    // The second column names the counter that has to reach one, and both other counters have to
    // stay at zero.
    void scriptAnnouncesWhatWindowsFollow_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("announced");
        // The placeholder stands for the path of the project file, which is known only once the
        // test has written it to its temporary folder.
        QTest::newRow("opened project") << "loadprj(\"%1\");" << "chosen";
        QTest::newRow("add-inverter list") << "newprj(); addinvwnd_show();" << "listed";
        QTest::newRow("end of the program") << "exit();" << "exit";
    }
    void scriptAnnouncesWhatWindowsFollow() {
        QFETCH(QString, line);
        QFETCH(QString, announced);
        QTemporaryDir dir;
        // The operation tests' drive, without the default lines, which the
        // loader reports.
        QStringList definition = qvtest::OperationDefinitionLines();
        definition.removeIf([](const QString& l) { return l.startsWith(QLatin1String("default=")); });
        qvtest::WriteStampedIdf(dir, QStringLiteral("pump.idf"), definition);
        const QString project = qvtest::WriteFile(
            dir, QStringLiteral("Line.qvp"),
            "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
            "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n"
            "[Inverter]\r\nTvNodeState=1\r\nIDF=pump.idf\r\nInverter name=Pump\r\nIDENT_Label=3\r\nCom port=31\r\n");
        qvtest::TOwnServices own;
        QObject listener;
        connect(&own.services, &TMainServices::statusLine, &listener, [](const QString&) {});
        TTroubleReport trouble;
        TQvSession session(own.services, TClock::System(), trouble);
        // The project names its definition file as plain pump.idf, so the session is pointed at
        // the folder the file was written to. QTemporaryDir gives the path without a closing
        // slash, hence the added one.
        session.Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session.StartHeadless();
        TScriptRun& run = session.ScriptRun();
        // The three recorders are connected before the script starts, so an announcement made
        // while StartScript is still running is counted too.
        QList<TInverter*> chosen;
        int listed = 0;
        QList<int> exits;
        connect(&run, &TScriptRun::scriptInverterChosen, &listener, [&chosen](TInverter* inv) { chosen << inv; });
        connect(&run, &TScriptRun::inverterDefinitionsListed, &listener, [&listed] { ++listed; });
        connect(&run, &TScriptRun::scriptExitRequested, &listener, [&exits](int code) { exits << code; });

        // Only the line with a placeholder goes through arg(), because Qt prints a warning when
        // arg() finds nothing to replace.
        QVERIFY(run.StartScript({line.contains(QLatin1String("%1")) ? line.arg(project) : line}));
        auto count = [&] {
            return announced == QLatin1String("chosen") ? int(chosen.size())
                   : announced == QLatin1String("listed") ? listed
                                                          : int(exits.size());
        };
        // The macro evaluates count() again and again while it runs the event loop, for up to 20
        // seconds, so the script may finish later than StartScript returns.
        QTRY_COMPARE_WITH_TIMEOUT(count(), 1, 20000);
        // Announcements still queued are delivered first, so that a surplus one shows up in the
        // sum below. For the "listed" row the sum has to be 0 + 1 + 0.
        QCoreApplication::sendPostedEvents();
        QCOMPARE(int(chosen.size()) + listed + int(exits.size()), 1);
        if (announced == QLatin1String("chosen")) {
            QVERIFY(session.Project());
            // value(0) gives a null pointer for an empty list, so a project without inverters
            // fails at the next check instead of stopping the program.
            TInverter* first = session.Project()->InvertersInTreeOrder().value(0);
            QVERIFY(first);
            QCOMPARE(chosen.first(), first);
            QCOMPARE(run.ScriptInverter(), first);
        }
        // The script calls exit() without an argument, which has to arrive as code 0.
        if (announced == QLatin1String("exit"))
            QCOMPARE(exits.first(), 0);
    }
};

QTEST_MAIN(tst_ScriptRun)
#include "tst_ScriptRun.moc"
