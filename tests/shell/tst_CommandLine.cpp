/*
 * Checks how the program's command line is parsed and what its command-line tools do. Some tests
 * call ParseCommandLine and its helpers inside the test process and compare the resulting
 * TCommandLine; the others start the built program through runApp and look at its exit code, its
 * output and the files it leaves. Both kinds share one temporary data folder, put into
 * XDG_DATA_HOME before the first test and inherited by each child process. Qt Test runs the slots
 * in the order they are declared and fills each table from the slot of the same name ending in
 * _data.
 */
#include "common/DataFileCrc.h"
#include "common/LanguageFile.h"
#include "shell/CommandLine.h"
#include "support/QvTest.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The parsed switches that differ from their start values, in a fixed order.
QString describeSwitches(const TCommandLine& line) {
    QStringList set;
    auto flag = [&](bool value, const char* name) {
        if (value)
            set << QString::fromLatin1(name);
    };
    auto text = [&](const QString& value, const char* name) {
        // An empty text counts as not set, so a row cannot tell a switch given an empty value from
        // one that was absent.
        if (!value.isEmpty())
            set << QString::fromLatin1(name) + QLatin1Char('=') + value;
    };
    // The order of these calls is the order in the expected strings, whatever the order of the
    // arguments: the "flags" row gives -ASSERVICEINSTANCE last, yet its result begins with
    // "service".
    flag(line.ServiceInstance, "service");
    flag(line.Embedded, "embedded");
    flag(line.HideAtStart, "hide");
    flag(line.AllowExternalWizards, "extw");
    flag(line.DebugLog, "debuglog");
    flag(line.DeveloperOptionsOff, "optoff");
    flag(line.SerialMonitorStart, "serialmon");
    text(line.DCtrlAltHost, "host");
    text(line.StationNameOverride, "station");
    text(line.ScriptFile, "scriptfile");
    text(line.ScriptLine, "scriptline");
    text(line.PrivMode, "privmode");
    return set.join(QLatin1Char(' '));
}

struct RunResult {
    // Stays -1 when the run gave no usable result. A Unix exit status lies between 0 and 255, so
    // no expected code can match it by accident.
    int exitCode = -1;
    QString out;
    QString err;
};

RunResult runApp(const QStringList& arguments) {
    QProcess process;
    process.start(qvtest::AppPath(), arguments);
    // A program that does not start, runs longer than a minute or crashes ends up here. The
    // QProcess destructor kills a child that is still running.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    // Trimming drops the line end after the message, so tests can compare the whole text with
    // QCOMPARE.
    return {process.exitCode(), QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

// A small definition file with a check line still to be filled in.
const QByteArray kDefinition = "[Inverter]\r\nCRC=$00000000\r\nName=Bench drive 7\r\n"
                               "[Parameters]\r\nP001=Speed,0,5000,1500\r\n";

} // namespace

class tst_CommandLine : public QObject {
    Q_OBJECT

private slots:
    // Registration writes below the user's data folder: a folder of the
    // test's own.
    void initTestCase() { qputenv("XDG_DATA_HOME", m_dataHome.path().toLocal8Bit()); }

    void switches_data();
    void switches();
    void startOfParseClearsOnlyItsThreeFlags();
    void versionNumbersAndProgramFolder();
    void registrationWritesAndRemovesItsFiles();
    void registrationThatCannotWriteFails();

    void versionQueryPrintsVersionAndSucceeds();
    void checkTool_data();
    void checkTool();
    void signTool_data();
    void signTool();
    void driverCheckLogsAndEnds_data();
    void driverCheckLogsAndEnds();
    void fileItems_data();
    void fileItems();

private:
    // Holds the files of the checkTool rows. The rows carry paths only, so the folder has to
    // outlive checkTool_data.
    QTemporaryDir m_dir;
    QTemporaryDir m_dataHome;
};

void tst_CommandLine::switches_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("stop");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("switches");
    // The last argument is written as describeSwitches prints it; an empty string means that no
    // listed switch was set.
    auto row = [](const char* name, QStringList arguments, bool stop, int exitCode,
                  const char* switches) {
        QTest::newRow(name) << arguments << stop << exitCode << QString::fromUtf8(switches);
    };
    row("nothing", {}, false, 0, "");
    row("project file is no switch", {"plant.qvp"}, false, 0, "");
    row("slash and lower case", {"/embedding"}, false, 0, "embedded hide");
    // -EMBEDDING sets both the embedded and the hide flag, while -SHOW clears hide alone. The
    // later switch wins, so the next row, with the two swapped, stays hidden.
    row("embedding then show", {"-EMBEDDING", "-SHOW"}, false, 0, "embedded");
    row("show then embedding", {"-Show", "-EMBEDDING"}, false, 0, "embedded hide");
    row("flags", {"-allowextw", "/DebugLog", "-DEBUGOPTOFF", "/serialmon", "-ASSERVICEINSTANCE"},
        false, 0, "service extw debuglog optoff serialmon");
    row("names must be whole", {"-EMBED", "-EMBEDDINGS", "--EMBEDDING", "EMBEDDING", "-", "/"},
        false, 0, "");
    row("only ASCII letters fold", {QStringLiteral("-serıalmon")}, false, 0, "");
    row("arguments", {"-DCTRLALTHOST", "relay.example:5000", "/dctrlstationnameoverrride", "Bench 2",
                      "-SCRIPTLINE", "privmodeset x"},
        false, 0, "host=relay.example:5000 station=Bench 2 scriptline=privmodeset x");
    // -SCRIPTFILE takes the next argument unseen, so -SHOW becomes the file name; parsing then
    // goes on with -EMBEDDING as a switch.
    row("argument taken whatever it looks like", {"-SCRIPTFILE", "-SHOW", "-EMBEDDING"}, false, 0,
        "embedded hide scriptfile=-SHOW");
    row("argument missing at the end", {"-SERIALMON", "-DCTRLALTHOST"}, false, 0, "serialmon");
    row("private mode upper-cased", {"-privmode", "dump_a.txt"}, false, 0, "privmode=DUMP_A.TXT");
    row("version query ends", {"/getversion"}, true, 0, "");
    row("check tool without file ends nothing", {"-CHECKINVDAT"}, false, 0, "");
    row("sign tool without file ends nothing", {"-SERIALMON", "-SIGNINVDAT"}, false, 0,
        "serialmon");
    // ParseCommandLine passes over these two; the registration test below shows the program acting
    // on them when it is run.
    row("server switches are not read here", {"-REGSERVER", "/unregserver"}, false, 0, "");
    // A tool asks the program to end, but a starting switch after it takes that back. In the
    // opposite order, as in the next row, the tool has the last word and the parse returns true.
    row("tool then starting switch starts", {"-INSTDRV", "-SCRIPTFILE", "job.qvs"}, false, 0,
        "scriptfile=job.qvs");
    row("starting switch then tool ends", {"-SCRIPTFILE", "job.qvs", "-INSTDRV"}, true, 0,
        "scriptfile=job.qvs");
    row("registration ends", {"-SCRIPTFILE", "job.qvs", "-REGISTER"}, true, 0,
        "scriptfile=job.qvs");
    // -SHOW is no starting switch in this sense: coming after -GETVERSION it leaves the request to
    // end in place.
    row("exit code stays", {"-INSTDRV", "-ASSERVICEINSTANCE", "-GETVERSION", "-SHOW"}, true, 0,
        "service");
    row("unregister", {"-UNREGISTER"}, true, 0, "");
    // The check runs during the parse itself, so its result is already in ExitCode when the call
    // returns, and the switches read before it are kept.
    row("check of a missing file ends", {"-EMBEDDING", "-CHECKINVDAT", "/no/such/drive.idf"}, true,
        ExitCodeCheckMismatch, "embedded hide");
}

void tst_CommandLine::switches() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, stop);
    QFETCH(int, exitCode);
    QFETCH(QString, switches);
    TCommandLine line;
    QCOMPARE(ParseCommandLine(arguments, line), stop);
    QCOMPARE(line.ExitCode, exitCode);
    QCOMPARE(describeSwitches(line), switches);
    // Items keeps the arguments as given, with switches and their values, even when the parse asks
    // to end.
    QCOMPARE(line.Items, arguments);
}

void tst_CommandLine::startOfParseClearsOnlyItsThreeFlags() {
    TCommandLine line;
    // Five flags are set beforehand. The parse resets the three on this line; the two on the next
    // survive, so a TCommandLine used for a second parse carries them over.
    line.Embedded = line.DebugLog = line.AllowExternalWizards = true;
    line.HideAtStart = line.SerialMonitorStart = true;
    QVERIFY(!ParseCommandLine({"plant.qvp"}, line));
    QCOMPARE(describeSwitches(line), QStringLiteral("hide serialmon"));
}

void tst_CommandLine::versionNumbersAndProgramFolder() {
    const QStringList parts = GetFileVersionText().split(QLatin1Char('.'));
    QCOMPARE(parts.size(), 4);
    QCOMPARE(GetAppVersionNumber(), parts[0].toInt() * 100000000 + parts[1].toInt() * 1000000 +
                                        parts[2].toInt() * 1000 + parts[3].toInt());
    QVERIFY(GetModuleFileNameText().endsWith(QLatin1String("/shell_tst_CommandLine")));
    TCommandLine line;
    ParseCommandLine({}, line);
    // The program name is appended without a slash, so ProgramFolder must end with its separator,
    // and it must be filled even for an empty argument list.
    QCOMPARE(line.ProgramFolder + QLatin1String("shell_tst_CommandLine"), GetModuleFileNameText());
}

void tst_CommandLine::versionQueryPrintsVersionAndSucceeds() {
    const RunResult result = runApp({"/getversion"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QString::number(GetAppVersionNumber()));
    // An exit status keeps only the low 8 bits: 102003004 would arrive as 60. That is why the
    // number is read from stdout and the exit code is plain success.
    QVERIFY(GetAppVersionNumber() > 255); // could not have been an exit status
}

void tst_CommandLine::checkTool_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QVERIFY(m_dir.isValid());
    const QString stamped = qvtest::WriteFile(m_dir, QStringLiteral("drive.idf"), kDefinition);
    // With true the call writes the check value into the file; with false, as on the next line, it
    // only compares.
    CheckIdfCrc(stamped, true);
    QVERIFY(CheckIdfCrc(stamped, false));
    // Read after stamping, so the changed copy still carries the check value computed for "Bench
    // drive 7" and must fail.
    QByteArray tampered = qvtest::ReadBytes(stamped);
    tampered.replace("Bench drive 7", "Bench drive 8");
    QTest::newRow("stamped") << stamped << ExitCodeCheckMatch;
    QTest::newRow("other extension checked the same way")
        << qvtest::WriteFile(m_dir, QStringLiteral("drive.txt"), qvtest::ReadBytes(stamped))
        << ExitCodeCheckMatch;
    QTest::newRow("changed after stamping")
        << qvtest::WriteFile(m_dir, QStringLiteral("changed.idf"), tampered)
        << ExitCodeCheckMismatch;
    QTest::newRow("no check line")
        << qvtest::WriteFile(m_dir, QStringLiteral("bare.idf"), "[Inverter]\r\nName=x\r\n")
        << ExitCodeCheckMismatch;
    QTest::newRow("missing file") << m_dir.filePath(QStringLiteral("none.idf"))
                                  << ExitCodeCheckMismatch;
    QTest::newRow("language file, upper-case extension")
        << qvtest::WriteFile(m_dir, QStringLiteral("Deutsch.LNG"), "LanguageCode=DE\r\nCRC=$0000\r\n")
        << ExitCodeCheckMismatch;
}

void tst_CommandLine::checkTool() {
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    const RunResult result = runApp({"-CHECKINVDAT", file});
    QCOMPARE(result.exitCode, exitCode);
    // A match reports on stdout and leaves stderr empty; a mismatch must give its reason on
    // stderr, so scripts can tell the two apart by stream as well as by code.
    if (exitCode == ExitCodeCheckMatch) {
        QVERIFY(result.err.isEmpty());
        QVERIFY(!result.out.isEmpty());
    } else {
        QVERIFY2(!result.err.isEmpty(), "a failed check says why on stderr");
    }
}

void tst_CommandLine::signTool_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("definition file") << "sign.idf" << kDefinition << ExitCodeSignDone;
    QTest::newRow("no check line to fill") << "bare.idf" << QByteArray("[Inverter]\r\nName=x\r\n")
                                           << ExitCodeSignFailed;
    // The empty name tells signTool not to create a file and to pass the path of one that does not
    // exist.
    QTest::newRow("missing file") << "" << QByteArray() << ExitCodeSignFailed;
    QTest::newRow("language file") << "English.lng"
                                   << QByteArray("LanguageCode=EN\r\nCRC=$0000\r\n")
                                   << ExitCodeSignDone;
    QTest::newRow("language file without room for the line")
        << "Last.lng" << QByteArray("// only a code\r\nLanguageCode=EN\r\n") << ExitCodeSignFailed;
}

void tst_CommandLine::signTool() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    // Signing rewrites the file in place, so each row works in a folder of its own.
    QTemporaryDir dir;
    const QString file = name.isEmpty() ? dir.filePath(QStringLiteral("none.idf"))
                                        : qvtest::WriteFile(dir, name, content);
    const RunResult result = runApp({"/signinvdat", file});
    QCOMPARE(result.exitCode, exitCode);
    if (exitCode == ExitCodeSignDone) {
        // The signature is confirmed twice, by the check function in this process and by a second
        // run of the program. The extension test here is case-sensitive, so a new language row
        // needs a lower-case ".lng" to reach the right check.
        QVERIFY(name.endsWith(QLatin1String(".lng")) ? CheckLngFileCrc(file, false)
                                                     : CheckIdfCrc(file, false));
        QCOMPARE(runApp({"-CHECKINVDAT", file}).exitCode, ExitCodeCheckMatch);
    } else {
        QVERIFY2(!result.err.isEmpty(), "a failed write says why on stderr");
    }
}

// The steps build on each other: -REGSERVER writes the service file, -REGISTER adds the discovery
// entry, -UNREGISTER removes that entry alone and -UNREGSERVER removes the service file.
// Reordering them breaks the existence checks in between.
void tst_CommandLine::registrationWritesAndRemovesItsFiles() {
    const QString services = m_dataHome.filePath(QStringLiteral("dbus-1/services/Quorvel.DA2.service"));
    const QString entry = m_dataHome.filePath(QStringLiteral("Quorvel/DataAccessServers/Quorvel.DA2.ini"));
    // A file that cannot be opened reads as empty, so a missing one fails the comparison that
    // follows.
    auto read = [](const QString& name) {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };

    RunResult result = runApp({"-REGSERVER"});
    QCOMPARE(result.exitCode, 0);
    // The path is expected with symbolic links resolved, and in quotes so that a folder name with
    // spaces stays one word. The -Embedding switch makes a start through D-Bus embedded and
    // hidden.
    QCOMPARE(read(services), QStringLiteral("[D-BUS Service]\nName=Quorvel.DA2\nExec=\"%1\" -Embedding\n")
                                 .arg(QFileInfo(qvtest::AppPath()).canonicalFilePath()));
    QVERIFY(!QFile::exists(entry));

    // Registering twice leaves the same entries.
    for (int i = 0; i < 2; ++i) {
        result = runApp({"/register"});
        QCOMPARE(result.exitCode, 0);
        QCOMPARE(result.out, QStringLiteral("Quorvel OPC Data Access Server successfully registered."));
    }
    const QString discovery = read(entry);
    QVERIFY(discovery.contains(QLatin1String("BusName=Quorvel.DA2\n")));
    QVERIFY(discovery.contains(QLatin1String("Categories=OPCDAServer10;OPCDAServer20\n")));

    // Leaving the categories keeps the service file.
    result = runApp({"-UNREGISTER"});
    QCOMPARE(result.exitCode, 0);
    QCOMPARE(result.out, QStringLiteral("Quorvel OPC Data Access Server succesfully unregistered."));
    QVERIFY(!QFile::exists(entry));
    QVERIFY(QFile::exists(services));

    result = runApp({"-UNREGSERVER"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(!QFile::exists(services));
}

void tst_CommandLine::registrationThatCannotWriteFails() {
    // A file where the folder of the entries must go: nothing can be written.
    QTemporaryDir blocked;
    // A plain file in the place of a folder stops the creation of anything below it even for root,
    // which removing write permission would not.
    QFile plug(blocked.filePath(QStringLiteral("dbus-1")));
    QVERIFY(plug.open(QIODevice::WriteOnly));
    plug.close();
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocked.path().toLocal8Bit());
    const RunResult reg = runApp({"-REGISTER"});
    const RunResult server = runApp({"-REGSERVER"});
    // Restored before the first comparison, because a failing QCOMPARE returns at once and would
    // leave the later tests with the blocked folder.
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(reg.exitCode, ExitCodeToolFailed);
    QCOMPARE(reg.err, QStringLiteral("Quorvel OPC Data Access Server registration failed."));
    QCOMPARE(server.exitCode, ExitCodeToolFailed);
    QVERIFY(server.err.contains(QLatin1String("dbus-1")));
}

// The USB access check writes its log to stdout and to "InstLog.txt" in the
// user's data folder, which keeps the lines of earlier runs; it ends with
// success whatever it found, since the log says what is missing.
void tst_CommandLine::driverCheckLogsAndEnds_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("driver check") << QStringList{"-INSTDRV"};
    QTest::newRow("driver check among others") << QStringList{"-SERIALMON", "/instdrv"};
}

void tst_CommandLine::driverCheckLogsAndEnds() {
    QFETCH(QStringList, arguments);
    const QString log = m_dataHome.filePath(QStringLiteral("Quorvel/InstLog.txt"));
    // The log grows from run to run, so it has to start out absent for the count below to equal
    // the run number.
    QFile::remove(log);
    for (int run = 1; run <= 2; ++run) {
        const RunResult result = runApp(arguments);
        QCOMPARE(result.exitCode, 0);
        QVERIFY(result.out.contains(QLatin1String("install checker")));
        QVERIFY(result.out.contains(QLatin1String("Checking installed driver...")));
        // Advice containing a sudo command is optional, since it depends on the machine, but when
        // it appears the output must also contain "run: ".
        QVERIFY(!result.out.contains(QLatin1String("sudo ")) || result.out.contains(QLatin1String("run: ")));
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One line after the first run and two after the second show that the program appends to
        // the log instead of replacing it.
        QCOMPARE(QString::fromUtf8(file.readAll()).count(QLatin1String("Checking installed driver...")), run);
    }
}

// The files of a command line: what is left once the switches and their
// values are taken out.
void tst_CommandLine::fileItems_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("a project alone") << QStringList{"a.qvp"} << QStringList{"a.qvp"};
    QTest::newRow("after a switch with a value")
        << QStringList{"-PRIVMODE", "dump.txt", "a.qvp"} << QStringList{"a.qvp"};
    QTest::newRow("around a switch without value")
        << QStringList{"a.qvp", "/show", "b.qvp"} << QStringList{"a.qvp", "b.qvp"};
    // Only known switches are taken out; an unknown one stays in the list as if it were a file,
    // and the item after it is not treated as its value.
    QTest::newRow("an unknown switch counts as an item")
        << QStringList{"-NOSUCH", "a.qvp"} << QStringList{"-NOSUCH", "a.qvp"};
    QTest::newRow("a value that looks like a file is the switch's")
        << QStringList{"-scriptfile", "x.qvp"} << QStringList{};
}

void tst_CommandLine::fileItems() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, files);
    QCOMPARE(CommandLineFileItems(arguments), files);
}

// No application object is created. The child processes are driven by blocking waits, which need
// no event loop; a test that relies on queued signals or timers would need another main macro.
QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_CommandLine.moc"
