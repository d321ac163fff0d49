// qv-testwizard: a wizard program for the tests. Started without arguments,
// as the wizard bridge starts wizard programs, it runs the wizard script
// named by QV_WIZARD_SCRIPT against the program's wizard channel and writes
// what it sent and read, line by line, to the file named by QV_WIZARD_OUT.
// Its exit code is the script's (see WizardScript.h).

#include "WizardScript.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QString scriptPath = qEnvironmentVariable("QV_WIZARD_SCRIPT");
    QFile out(qEnvironmentVariable("QV_WIZARD_OUT"));
    if (scriptPath.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return 3;
    auto write = [&out](const QString& line) {
        out.write((line + QLatin1Char('\n')).toUtf8());
        out.flush();
    };
    QStringList lines;
    if (!TWizardScript::ReadScript(scriptPath, lines)) {
        write(QStringLiteral("cannot read %1").arg(scriptPath));
        return 3;
    }
    TWizardScript script(QDBusConnection::sessionBus(), write);
    const int code = script.Run(lines);
    write(QStringLiteral("exit %1").arg(code));
    return code;
}
