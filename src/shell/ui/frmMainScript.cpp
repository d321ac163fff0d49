// The main window's batch script of the command line (-SCRIPTFILE,
// -SCRIPTLINE): read, started, and the program ended by the script with its
// exit code.

#include "shell/ui/frmMain.h"

#include "common/MainServices.h"
#include "common/StartupGlobals.h"
#include "shell/ui/MainOperation.h"
#include "project/QVProject.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

void TfrmMain::StartCommandLineScript() {
    QPointer<TfrmMain> self(this);
    auto exit = [self](int code) {
        AppExitCode = code;
        // Ends after the current step, without questions.
        MainServices().QueueProc(
            nullptr,
            [self, code](QObject*) {
                if (self) {
                    self->ScriptExiting = true;
                    self->close();
                }
                QCoreApplication::exit(code);
            },
            TCallGuard());
    };
    if (!OperationPart) {
        exit(1);
        return;
    }
    QStringList lines;
    if (!ScriptFileArg.isEmpty()) {
        QFile file(ScriptFileArg);
        if (!file.open(QIODevice::ReadOnly)) {
            m_services.ShowStatusMsg(QStringLiteral("Script error: cannot read ") + ScriptFileArg, 1);
            qWarning("Script error: cannot read %s", qPrintable(ScriptFileArg));
            exit(1);
            return;
        }
        for (QString line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            lines << line;
        }
    } else {
        lines << ScriptLineArg;
    }
    OperationPart->StartScript(
        lines,
        [self](const QString& fileName) {
            return self && self->OpenProject(fileName);
        },
        [self] {
            if (self)
                self->NewProject();
        },
        exit);
}
