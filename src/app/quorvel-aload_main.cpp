// The update helper that the program starts from its closing steps when the
// user chose to install a downloaded update:
//   quorvel-aload -WAITPID PID -LAUNCH FILE -LAUNCHARG ARG -SHA256 HEX [-RESTART PROGRAM]
// It waits for the process PID to end, checks FILE against the SHA-256 the
// update list gave, hands it to its installer (platform/UpdateInstaller.h)
// and, where that installer does not restart the program itself, starts
// PROGRAM again once the installation succeeded. What it does is written to
// its standard error; it ends with 0 when the installer ran and succeeded.

#include "platform/UpdateInstaller.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <signal.h>
#include <cstdio>

namespace {

// How long the helper waits for the program to end; a program still there
// after it keeps its files, and nothing is installed.
constexpr int WaitForEndMs = 10 * 60 * 1000;

void Say(const QString& text) { std::fprintf(stderr, "quorvel-aload: %s\n", qPrintable(text)); }

bool ProcessAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    auto value = [&args](const char* option) {
        const qsizetype at = args.indexOf(QString::fromLatin1(option));
        return at >= 0 && at + 1 < args.size() ? args[at + 1] : QString();
    };
    const qint64 pid = value("-WAITPID").toLongLong();
    const QString file = value("-LAUNCH");
    const QString launchArgument = value("-LAUNCHARG");
    const QByteArray sha = value("-SHA256").toLower().toLatin1();
    const QString restart = value("-RESTART");
    if (file.isEmpty() || sha.size() != 64) {
        Say(QStringLiteral("usage: quorvel-aload -WAITPID PID -LAUNCH FILE -LAUNCHARG ARG -SHA256 HEX [-RESTART PROGRAM]"));
        return 2;
    }

    const QDeadlineTimer deadline(WaitForEndMs);
    while (ProcessAlive(pid)) {
        if (deadline.hasExpired()) {
            Say(QStringLiteral("process %1 did not end; %2 is not installed").arg(pid).arg(file));
            return 3;
        }
        QThread::msleep(100);
    }
    // Checked again now: the file lay in a folder of the user since it was
    // downloaded.
    if (UpdateFileSha256(file) != sha) {
        Say(QStringLiteral("%1 does not match the update list; it is not installed").arg(file));
        return 4;
    }
    const TUpdateInstallerChoice choice = ChooseUpdateInstaller(file, launchArgument);
    if (choice.Kind == EUpdateInstallerKind::None) {
        Say(QStringLiteral("no installer can be chosen for %1; it is not installed").arg(file));
        return 5;
    }
    if (choice.Kind == EUpdateInstallerKind::Executable)
        QFile::setPermissions(file, QFile::permissions(file) | QFile::ExeOwner);

    QProcess installer;
    installer.setProgram(choice.Program);
    installer.setArguments(choice.Arguments);
    installer.setProcessChannelMode(QProcess::ForwardedChannels);
    installer.start();
    if (!installer.waitForStarted(-1) || !installer.waitForFinished(-1)) {
        Say(QStringLiteral("%1 could not be run: %2").arg(choice.Program, installer.errorString()));
        return 6;
    }
    if (installer.exitStatus() != QProcess::NormalExit || installer.exitCode() != 0) {
        Say(QStringLiteral("%1 ended with %2; the program is not started again")
                .arg(choice.Program)
                .arg(installer.exitCode()));
        return 7;
    }
    if (choice.RestartAfter && !restart.isEmpty() && !QProcess::startDetached(restart, {})) {
        Say(QStringLiteral("%1 could not be started again").arg(restart));
        return 8;
    }
    return 0;
}
