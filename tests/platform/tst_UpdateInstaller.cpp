// The installation of a downloaded update: which installer a file goes to,
// and the update helper's hand-over after the program has ended. The
// system's package installer is never reached: a "pkexec" of the test's
// own, first in PATH, records what it was asked to do.

#include "platform/UpdateInstaller.h"
#include "support/QvTest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The package sample, used by both data tables. Rows pair these bytes with agreeing and
// disagreeing file names, so a change here affects the choice rows and the hand-over rows alike.
const QByteArray kPackage = QByteArray("!<arch>\ndebian-binary   1700000000  0     0     100644  4         `\n2.0\n");
// The literal is split after \x7F because E is a hex digit and would otherwise be read as part of
// the escape. The explicit length 7 and the 57 added zero bytes make a 64-byte sample.
const QByteArray kElf = QByteArray("\x7F" "ELF\x02\x01\x01", 7) + QByteArray(57, '\0');
// Writes its arguments one per line to the same installer.args as the fake pkexec, so handOver
// checks both kinds of installer by reading one file.
const QByteArray kScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$RECORD_DIR/installer.args\"\n";

// Puts the shell line in front of the body and adds the owner's execute right to whatever rights
// the file already has. The name may contain a folder, as in bin/pkexec; handOver creates that
// folder first.
QString WriteScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = qvtest::WriteFile(dir, name, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner);
    return path;
}

// The helper is looked up in the folder of the application's own binary, so it has to be built
// there before handOver can start it.
QString HelperPath() { return QFileInfo(qvtest::AppPath()).absolutePath() + QStringLiteral("/quorvel-aload"); }

// Lower-case hex text, the form in which handOver passes the digest to the helper.
QByteArray Sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex(); }

} // namespace

// choice checks the decision alone, without starting anything; handOver runs the real helper as a
// separate process. Each row works in a temporary folder of its own, so no recorded file carries
// over to the next one.
class tst_UpdateInstaller : public QObject {
    Q_OBJECT
private slots:
    // The kind comes from the file's first bytes, and its name must agree.
    void choice_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("launch");
        QTest::addColumn<int>("kind");
        // Expected true only for a package with a launch argument. An executable gets the argument
        // itself, so its rows expect false even when one is given.
        QTest::addColumn<bool>("restart");
        const int package = int(EUpdateInstallerKind::Package);
        const int executable = int(EUpdateInstallerKind::Executable);
        const int none = int(EUpdateInstallerKind::None);
        QTest::newRow("package, restarted") << "q-2.0.deb" << kPackage << "-runafterinstall" << package << true;
        QTest::newRow("package, not restarted") << "q-2.0.deb" << kPackage << "" << package << false;
        QTest::newRow("package named in capitals") << "Q-2.0.DEB" << kPackage << "-runafterinstall" << package << true;
        QTest::newRow("text named .deb") << "q-2.0.deb" << QByteArray("not a package") << "" << none << false;
        QTest::newRow("package not named .deb") << "q-2.0.bin" << kPackage << "" << none << false;
        QTest::newRow("program") << "setup.bin" << kElf << "-runafterinstall" << executable << false;
        QTest::newRow("script .run") << "setup.run" << kScript << "-runafterinstall" << executable << false;
        QTest::newRow("script without extension") << "setup" << kScript << "" << executable << false;
        QTest::newRow("script named as an archive") << "q.tar.gz" << kScript << "" << none << false;
        QTest::newRow("program named as a package") << "q.deb" << kElf << "" << none << false;
        QTest::newRow("archive") << "q-2.0.tar.gz" << QByteArray("\x1F\x8B\x08\x00", 4) << "" << none << false;
    }
    void choice() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, launch);
        QFETCH(int, kind);
        QFETCH(bool, restart);
        QTemporaryDir dir;
        const QString file = qvtest::WriteFile(dir, name, bytes);
        const TUpdateInstallerChoice choice = ChooseUpdateInstaller(file, launch);
        QCOMPARE(int(choice.Kind), kind);
        QCOMPARE(choice.RestartAfter, restart);
        // The installer must be given an absolute path, whatever form the file name had.
        const QString path = QFileInfo(file).absoluteFilePath();
        if (choice.Kind == EUpdateInstallerKind::Package) {
            QCOMPARE(choice.Program, QStringLiteral("pkexec"));
            QCOMPARE(choice.Arguments, (QStringList{"apt-get", "install", "-y", "--no-remove", path}));
        } else if (choice.Kind == EUpdateInstallerKind::Executable) {
            QCOMPARE(choice.Program, path);
            // Without a launch argument the list must be empty, not hold one empty string, which
            // the installer would receive as a real argument.
            QCOMPARE(choice.Arguments, launch.isEmpty() ? QStringList() : QStringList{launch});
        }
    }

    void missingFileHasNoInstaller() {
        QTemporaryDir dir;
        // The name ends in .deb but nothing was written there, so the name alone must not select
        // the package installer; the digest of such a file is empty.
        QCOMPARE(ChooseUpdateInstaller(dir.filePath(QStringLiteral("gone.deb")), {}).Kind,
                 EUpdateInstallerKind::None);
        QVERIFY(UpdateFileSha256(dir.filePath(QStringLiteral("gone.deb"))).isEmpty());
    }

    // The helper waits for the program to end, checks the file once more and
    // hands it over: a package to the package installer (then it starts the
    // program again when it succeeded), an executable installer as it is
    // with the launch argument (which restarts the program itself).
    void handOver_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("changed");     // the file after the list's check
        QTest::addColumn<int>("installerExit"); // of the fake package installer
        QTest::addColumn<int>("exitCode");      // the helper's
        // A leading @ stands for the row's temporary folder, whose path is not known until
        // handOver runs.
        QTest::addColumn<QStringList>("handedOver"); // the installer's arguments (empty: not run)
        QTest::addColumn<bool>("restarted");
        QTest::newRow("package") << "q-2.0.deb" << kPackage << false << 0 << 0
                                 << QStringList{"apt-get", "install", "-y", "--no-remove", "@/q-2.0.deb"} << true;
        // The fake installer records its arguments before it exits with 1, so the hand-over is
        // still seen; the helper then ends with 7 and starts nothing.
        QTest::newRow("package refused") << "q-2.0.deb" << kPackage << false << 1 << 7
                                         << QStringList{"apt-get", "install", "-y", "--no-remove", "@/q-2.0.deb"}
                                         << false;
        QTest::newRow("installer program") << "setup.run" << kScript << false << 0 << 0
                                           << QStringList{"-runafterinstall"} << false;
        QTest::newRow("changed since the check") << "q-2.0.deb" << kPackage << true << 0 << 4 << QStringList()
                                                 << false;
        QTest::newRow("no installer") << "q-2.0.tar.gz" << QByteArray("archive") << false << 0 << 5 << QStringList()
                                      << false;
    }
    void handOver() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, changed);
        QFETCH(int, installerExit);
        QFETCH(int, exitCode);
        QFETCH(QStringList, handedOver);
        QFETCH(bool, restarted);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bin")));
        const QString record = dir.filePath(QStringLiteral("installer.args"));
        // The exit code is written into the script as a number, while RECORD_DIR stays a shell
        // variable that is filled in from the helper's environment at run time.
        WriteScript(dir, QStringLiteral("bin/pkexec"),
                    "printf '%s\\n' \"$@\" > \"$RECORD_DIR/installer.args\"\nexit " +
                        QByteArray::number(installerExit) + "\n");
        const QString restart = WriteScript(dir, QStringLiteral("restart"), ": > \"$RECORD_DIR/restarted\"\n");
        const QString file = qvtest::WriteFile(dir, name, bytes);
        // Taken from the original bytes, before the file may be rewritten below. In the changed
        // row the file gains "tail", so its digest no longer matches and the helper must end with
        // 4.
        const QByteArray sha = Sha(bytes);
        if (changed)
            qvtest::WriteFile(dir, name, bytes + "tail");

        // The program the helper waits for: it ends when its input does.
        QProcess program;
        // cat without arguments reads until its input closes, so the test decides when it ends.
        // Its process number is valid once the start has been confirmed.
        program.start(QStringLiteral("cat"), {});
        QVERIFY(program.waitForStarted());

        QProcess helper;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The fake's folder goes before the inherited PATH, so the name pkexec finds it first; the
        // rest is kept for the other commands.
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("bin")) + u':' + env.value(QStringLiteral("PATH")));
        env.insert(QStringLiteral("RECORD_DIR"), dir.path());
        helper.setProcessEnvironment(env);
        helper.start(HelperPath(), {QStringLiteral("-WAITPID"), QString::number(program.processId()),
                                    QStringLiteral("-LAUNCH"), file, QStringLiteral("-LAUNCHARG"),
                                    UpdateRestartArgument(), QStringLiteral("-SHA256"), QString::fromLatin1(sha),
                                    QStringLiteral("-RESTART"), restart});
        QVERIFY2(helper.waitForStarted(), qPrintable(HelperPath()));
        // Nothing happens while the program runs.
        QVERIFY(!helper.waitForFinished(300));
        QVERIFY(!QFileInfo::exists(record));
        program.closeWriteChannel();
        // Polling runs the event loop, through which the state of the helper is updated.
        QTRY_COMPARE_WITH_TIMEOUT(helper.state(), QProcess::NotRunning, 20000);
        QCOMPARE(helper.exitCode(), exitCode);

        QStringList args;
        // If no installer ran, the file does not exist and args stays empty, which is what the
        // rows with an empty list expect.
        if (QFile in(record); in.open(QIODevice::ReadOnly))
            args = QString::fromUtf8(in.readAll()).split(u'\n', Qt::SkipEmptyParts);
        // Joining gives one string to compare: "apt-get|install|-y|--no-remove|@/q-2.0.deb" has
        // its @ replaced by the folder's path first.
        QCOMPARE(args.join(u'|'), handedOver.join(u'|').replace(u'@', dir.path()));
        // The restarted script is a process of its own and may write its marker after the helper
        // has ended, so the marker is waited for.
        if (restarted)
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dir.filePath(QStringLiteral("restarted"))), 20000);
        else
            QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("restarted"))));
    }
};

QTEST_GUILESS_MAIN(tst_UpdateInstaller)
#include "tst_UpdateInstaller.moc"
