// qv-startup-bench: how long the program takes from its start to the main
// window shown on the demo project, against an empty Qt main-window program
// started the same way.
//
//   qv-startup-bench [--runs N] [--program PATH] [--empty PATH] [--source DIR]
//
// Each run starts the program with QV_QUIT_AFTER_START=1, which makes the main
// window quit once its start-up action (here: opening the demo project) is
// done, in settings folders of its own (as scripts/run does), offscreen unless
// QT_QPA_PLATFORM says otherwise. The median of N runs (default 7) of each
// program is printed, then "ratio: X" (program / empty window; goal at most 3),
// and the same for the CPU time the process used (user and system, of the
// process and its threads): "cpu ratio: X" (goal at most 2), which holds on
// a loaded machine where the wall time does not.
// Exit code 0 when every run ended with exit code 0, 1 otherwise.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void out(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}
void err(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

// The CPU time (user and system) of the ended child processes so far, in ms.
double childrenCpuMs() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs the command once; returns the wall time in ms, or -1 when it failed;
// `cpuMs` gets the CPU time the run used.
double runOnce(const QString& program, const QStringList& args, const QProcessEnvironment& env,
               double* cpuMs = nullptr) {
    const double cpuBefore = childrenCpuMs();
    QProcess process;
    process.setProcessEnvironment(env);
    // The platform plugin's chatter would drown the figures.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(program, args);
    if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
        err(QStringLiteral("%1 did not start or end: %2").arg(program, process.errorString()));
        process.kill();
        process.waitForFinished(2000);
        return -1;
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (cpuMs)
        *cpuMs = childrenCpuMs() - cpuBefore;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        err(QStringLiteral("%1 ended with exit code %2").arg(program).arg(process.exitCode()));
        return -1;
    }
    return ms;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();
    int runs = 7;
    QString program = binDir + QStringLiteral("/../src/app/quorvel");
    QString empty = binDir + QStringLiteral("/qv-empty-window");
    QString source = QStringLiteral(QV_SOURCE_DIR);
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QLatin1String("--runs") && hasValue)
            runs = std::max(1, args[++i].toInt());
        else if (a == QLatin1String("--program") && hasValue)
            program = args[++i];
        else if (a == QLatin1String("--empty") && hasValue)
            empty = args[++i];
        else if (a == QLatin1String("--source") && hasValue)
            source = args[++i];
        else {
            err(QStringLiteral("usage: qv-startup-bench [--runs N] [--program PATH] [--empty PATH] [--source DIR]"));
            return 2;
        }
    }
    const QString demo = source + QStringLiteral("/data/demo/Demo.qvp");
    if (!QFile::exists(demo)) {
        err(QStringLiteral("no demo project at %1").arg(demo));
        return 1;
    }

    // Settings of its own: the user's configuration, bus registration and
    // instance lock stay untouched.
    QTemporaryDir home;
    if (!home.isValid()) {
        err(QStringLiteral("cannot make a temporary folder"));
        return 1;
    }
    const QString config = home.path() + QStringLiteral("/config");
    QDir().mkpath(config + QStringLiteral("/Veltrona"));
    QDir().mkpath(home.path() + QStringLiteral("/runtime"));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    {
        QFile conf(config + QStringLiteral("/Veltrona/Quorvel.conf"));
        if (!conf.open(QIODevice::WriteOnly)) {
            err(QStringLiteral("cannot write %1").arg(conf.fileName()));
            return 1;
        }
        conf.write(QStringLiteral("[PrivInv]\nDumpFolder=%1/data/demo/\n").arg(source).toUtf8());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path() + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("QV_QUIT_AFTER_START"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    const QStringList programArgs{QStringLiteral("-PRIVMODE"), QStringLiteral("DemoKT52.txt"), demo};
    std::vector<double> own, bare, ownCpu, bareCpu;
    bool ok = true;
    // One run of each first, not counted: it fills the file caches.
    ok &= runOnce(program, programArgs, env) >= 0;
    ok &= runOnce(empty, {}, env) >= 0;
    for (int i = 0; i < runs && ok; ++i) {
        double aCpu = 0, bCpu = 0;
        const double a = runOnce(program, programArgs, env, &aCpu);
        const double b = runOnce(empty, {}, env, &bCpu);
        ok = a >= 0 && b >= 0;
        own.push_back(a);
        bare.push_back(b);
        ownCpu.push_back(aCpu);
        bareCpu.push_back(bCpu);
    }
    if (!ok || own.empty())
        return 1;
    const double ownMs = median(own), bareMs = median(bare);
    out(QStringLiteral("runs: %1").arg(runs));
    out(QStringLiteral("quorvel to demo shown ms: %1").arg(ownMs, 0, 'f', 1));
    out(QStringLiteral("empty main window ms: %1").arg(bareMs, 0, 'f', 1));
    out(QStringLiteral("ratio: %1").arg(ownMs / bareMs, 0, 'f', 2));
    const double ownCpuMs = median(ownCpu), bareCpuMs = median(bareCpu);
    out(QStringLiteral("quorvel to demo shown cpu ms: %1").arg(ownCpuMs, 0, 'f', 1));
    out(QStringLiteral("empty main window cpu ms: %1").arg(bareCpuMs, 0, 'f', 1));
    out(QStringLiteral("cpu ratio: %1 (goal at most 2)").arg(bareCpuMs > 0 ? ownCpuMs / bareCpuMs : 0.0, 0, 'f', 2));
    return 0;
}
