/*
 * Tests the guard through which a running program receives the command lines of later starts. Text
 * building and message parsing are checked in memory, while hand-over and stale locks are checked
 * with real processes: the test program starts itself with --instance, and RunInstance then plays
 * one instance and reports on standard output. StartInstance and WaitForLine read that output and
 * share it through the process's "out" property, so StartInstance has to come first. Instances are
 * brought together by the same runtime folder, and each test that starts a guard makes its own.
 */
#include "shell/MainInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdio>

namespace {

constexpr QChar kEsc(27);

// The test program started again as one instance of the guard:
//   --instance <runtime folder> <check|dev> <allow|deny> [items...]
// It prints "OUTCOME:<n>" and, as the first instance, every hand-over it
// receives ("OPEN:", "RESTORE", "LOG:" lines) until it is killed.
int RunInstance(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TMainInstance guard(args.value(2));
    const bool check = args.value(3) == QLatin1String("check");
    const bool allow = args.value(4) == QLatin1String("allow");
    // Each line is flushed at once: standard output into a pipe is buffered in blocks, and the
    // parent would otherwise wait for a line that is still held here.
    auto say = [](const QString& line) {
        std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
        std::fflush(stdout);
    };
    guard.MultiInstancesAllowed = [allow] { return allow; };
    guard.OpenFile = [say](const QString& text) { say(QStringLiteral("OPEN:") + text); };
    guard.RestoreFromTray = [say] { say(QStringLiteral("RESTORE")); };
    guard.LogLine = [say](const QString& line) { say(QStringLiteral("LOG:") + line); };
    const auto outcome = guard.Start(check, args.mid(5), QDir::currentPath(), 2000);
    say(QStringLiteral("OUTCOME:%1").arg(int(outcome)));
    // The first instance has to run its event loop to receive hand-overs, and nothing here ends
    // it; the tests kill it through Stop or a signal.
    if (outcome == TMainInstance::TOutcome::Primary)
        return app.exec();
    // 10 is added so that an outcome cannot be mistaken for the 0 of a hand-over or for a usual
    // small error code.
    return outcome == TMainInstance::TOutcome::HandedOver ? 0 : 10 + int(outcome);
}

// Starts an instance; answers once it printed its outcome.
bool StartInstance(QProcess& p, const QString& folder, const QStringList& rest, const QString& workDir = {}) {
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(QCoreApplication::applicationFilePath(), QStringList{"--instance", folder} + rest);
    if (!p.waitForStarted(10000))
        return false;
    QByteArray out;
    QDeadlineTimer deadline(20000);
    while (!out.contains("OUTCOME:") && !deadline.hasExpired())
        if (p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            out += p.readAllStandardOutput();
    // Reading empties the process's buffer, so the text is kept here; WaitForLine needs it for
    // lines that came in the same read as the outcome.
    p.setProperty("out", out);
    return out.contains("OUTCOME:");
}

// Waits until the instance printed a line starting with `prefix`; answers it.
QString WaitForLine(QProcess& p, const QString& prefix) {
    QByteArray out = p.property("out").toByteArray();
    QDeadlineTimer deadline(20000);
    for (;;) {
        // The whole kept output is searched again after each read, and found lines stay in it, so
        // a line can be asked for twice and in any order.
        for (const QByteArray& line : out.split('\n'))
            if (line.startsWith(prefix.toUtf8()))
                return QString::fromUtf8(line);
        if (deadline.hasExpired() || !p.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return {};
        out += p.readAllStandardOutput();
        p.setProperty("out", out);
    }
}

// Waits for the end after the kill, since a QProcess should not be destroyed while its process
// runs. A process that has already ended is left alone.
void Stop(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
    }
}

} // namespace

class TestMainInstance : public QObject {
    Q_OBJECT
private slots:
    void commandLineText_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing") << QStringList{} << QString();
        QTest::newRow("only blanks") << QStringList{"  "} << QString();
        QTest::newRow("relative file") << QStringList{"p/a.qvp"} << QStringLiteral("/work/p/a.qvp") + kEsc;
        // Outer blanks are cut, "." and ".." stay as they are, and -SHOW is treated like a
        // relative file name and gets the folder in front. Tabs separate the items and one ESC
        // ends the text.
        QTest::newRow("absolute, dots, switch")
            << QStringList{" /x/b.qvp ", ".", "..", "-SHOW"}
            << QStringLiteral("/x/b.qvp\t.\t..\t/work/-SHOW") + kEsc;
        QTest::newRow("an empty item keeps its place") << QStringList{"/a", "", "/b"}
                                                        << QStringLiteral("/a\t\t/b") + kEsc;
    }
    void commandLineText() {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(TMainInstance::CommandLineText(items, QStringLiteral("/work")), text);
    }

    void parseMessage_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        // The letter beyond ASCII makes this 11 characters but 12 bytes in UTF-8, so BuildMessage
        // and ParseMessage must count the same unit.
        const QString path = QStringLiteral("/p/\u00e4 b.qvp") + kEsc;
        QTest::newRow("well formed") << TMainInstance::BuildMessage(path) << true << path;
        QTest::newRow("no command line") << TMainInstance::BuildMessage({}) << true << QString();
        QTest::newRow("two items") << TMainInstance::BuildMessage(QStringLiteral("/a\t/b") + kEsc) << true
                                   << QStringLiteral("/a\t/b") + kEsc;
        // A message is QVI1, the length, a line feed and the text: "/a" with its ESC has length 3.
        // The refused rows with a header each break a single rule, so their counts fit the text
        // unless the count is the thing tested.
        QTest::newRow("wrong header") << QByteArray("QVI2 3\n/a\x1b") << false << QString();
        QTest::newRow("count too small") << QByteArray("QVI1 2\n/a\x1b") << false << QString();
        QTest::newRow("count too large") << QByteArray("QVI1 9\n/a\x1b") << false << QString();
        QTest::newRow("no ESC at the end") << QByteArray("QVI1 2\n/a") << false << QString();
        // The literal is split because the hex escape would otherwise take the following a as a
        // further digit.
        QTest::newRow("ESC inside") << QByteArray("QVI1 4\n/\x1b" "a\x1b") << false << QString();
        QTest::newRow("control character") << QByteArray("QVI1 4\n/a\n\x1b") << false << QString();
        QTest::newRow("not UTF-8") << QByteArray("QVI1 3\n/\xff\x1b") << false << QString();
        QTest::newRow("no header") << QByteArray("/a/b.qvp") << false << QString();
    }
    void parseMessage() {
        QFETCH(QByteArray, message);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        // Set to the opposite of what is expected, so the test fails if ParseMessage leaves the
        // flag untouched.
        bool parsed = !ok;
        QCOMPARE(TMainInstance::ParseMessage(message, &parsed), text);
        QCOMPARE(parsed, ok);
    }

    // Two real processes: the second hands over a path of more than 200
    // characters and ends with exit code 0; the first receives it whole and
    // comes to the front.
    void secondStartHandsOverItsCommandLine() {
        QTemporaryDir runtime;
        QTemporaryDir work;
        QProcess first;
        QVERIFY(StartInstance(first, runtime.path(), {"check", "deny"}));
        QVERIFY(WaitForLine(first, "OUTCOME:") == QStringLiteral("OUTCOME:%1").arg(int(TMainInstance::TOutcome::Primary)));
        // This makes 9 + 220 + 4 = 233 characters before the folder is added. No such file is
        // created: the path is handed over although nothing exists there.
        const QString relative = QStringLiteral("projects/") + QString(220, QLatin1Char('p')) + QStringLiteral(".qvp");
        QProcess second;
        // The second runs in a folder of its own, so the path comes out right only if it is
        // resolved against that folder and not the first instance's.
        QVERIFY(StartInstance(second, runtime.path(), {"check", "deny", relative}, work.path()));
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QString expected = QDir(work.path()).filePath(relative);
        QVERIFY(expected.size() > 200);
        QCOMPARE(WaitForLine(first, "OPEN:"), QStringLiteral("OPEN:") + expected);
        QCOMPARE(WaitForLine(first, "RESTORE"), QStringLiteral("RESTORE"));
        Stop(first);
    }

    void runningInstanceThatAllowsMoreLetsTheSecondStart() {
        QTemporaryDir runtime;
        QProcess first;
        QVERIFY(StartInstance(first, runtime.path(), {"check", "allow"}));
        QProcess second;
        // The deny of the second has no effect; the answer of the running instance decides.
        QVERIFY(StartInstance(second, runtime.path(), {"check", "deny", "/x.qvp"}));
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitCode(), 10 + int(TMainInstance::TOutcome::Allowed));
        QCOMPARE(first.property("out").toByteArray().contains("OPEN:"), false);
        Stop(first);
    }

    // A lock left by an instance that was killed blocks nothing: the next
    // start takes the guard over and receives later starts.
    void staleLockOfAKilledInstance() {
        QTemporaryDir runtime;
        QProcess killed;
        QVERIFY(StartInstance(killed, runtime.path(), {"check", "deny"}));
        ::kill(pid_t(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        TMainInstance probe(runtime.path());
        QVERIFY(QFileInfo::exists(probe.LockFileName()));

        QProcess next;
        QVERIFY(StartInstance(next, runtime.path(), {"check", "deny"}));
        QCOMPARE(WaitForLine(next, "OUTCOME:"), QStringLiteral("OUTCOME:%1").arg(int(TMainInstance::TOutcome::Primary)));
        QProcess third;
        // Shows that the new guard also listens, and not merely that it took the lock.
        QVERIFY(StartInstance(third, runtime.path(), {"check", "deny", "/p/x.qvp"}));
        QVERIFY(third.waitForFinished(20000));
        QCOMPARE(third.exitCode(), 0);
        QCOMPARE(WaitForLine(next, "OPEN:"), QStringLiteral("OPEN:/p/x.qvp"));
        Stop(next);
    }

    // The lock and the socket are the user's alone; a message that is no
    // well-formed command line is logged and changes nothing.
    void socketIsPrivateAndBadMessagesAreIgnored() {
        QTemporaryDir runtime;
        TMainInstance guard(runtime.path());
        QStringList opened;
        QStringList logged;
        guard.OpenFile = [&](const QString& text) { opened << text; };
        guard.LogLine = [&](const QString& line) { logged << line; };
        QCOMPARE(guard.Start(true, {}, QDir::currentPath()), TMainInstance::TOutcome::Primary);
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(guard.ServerName()).permissions() & others, QFile::Permissions());
        QCOMPARE(QFileInfo(guard.LockFileName()).permissions() & others, QFile::Permissions());

        for (const QByteArray& bad : {QByteArray("QVI1 2\n/a"), QByteArray("garbage without end of line, long enough")}) {
            QLocalSocket socket;
            socket.connectToServer(guard.ServerName());
            QVERIFY(socket.waitForConnected(5000));
            socket.write(bad);
            socket.flush();
            // Each bad message must add exactly one log line and lose its connection, which this
            // test does not close itself. QTRY_COMPARE runs the event loop while waiting, which
            // the guard in this same process needs in order to read.
            const qsizetype before = logged.size();
            QTRY_COMPARE(logged.size(), before + 1);
            QTRY_COMPARE(socket.state(), QLocalSocket::UnconnectedState);
        }
        QVERIFY(opened.isEmpty());
        QVERIFY(logged.first().contains(QStringLiteral("not a well-formed command line")));
    }

    // Developer mode looks for no other instance and starts unguarded.
    void developerModeStartsBesideARunningInstance() {
        QTemporaryDir runtime;
        TMainInstance first(runtime.path());
        QCOMPARE(first.Start(true, {}, QDir::currentPath()), TMainInstance::TOutcome::Primary);
        TMainInstance second(runtime.path());
        // The first guard is still alive and holds the folder, so the result comes from the false
        // passed for the check and not from a free lock.
        QCOMPARE(second.Start(false, {QStringLiteral("/a.qvp")}, QDir::currentPath()),
                 TMainInstance::TOutcome::Unguarded);
        QVERIFY(!second.IsPrimary());
    }
};

// The --instance case is decided before a QCoreApplication exists, because RunInstance creates its
// own and a process may have only one at a time. Other arguments go on to Qt Test.
int main(int argc, char** argv) {
    if (argc >= 3 && qstrcmp(argv[1], "--instance") == 0)
        return RunInstance(argc, argv);
    QCoreApplication app(argc, argv);
    TestMainInstance test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_MainInstance.moc"
