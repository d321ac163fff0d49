// The main window's batch script of the command line (-SCRIPTFILE,
// -SCRIPTLINE): read here and run by the session; the window follows it
// (the progress window's buttons, the program's end).

#include "shell/ui/frmMain.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"
#include "common/StartupGlobals.h"
#include "common/ui/frmProgress.h"
#include "operation/BatchScript.h"
#include "shell/ui/MainOperation.h"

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
                    self->m_session->SetScriptExiting(true);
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
    const TCommandLine& commandLine = m_session->CommandLine();
    QStringList lines;
    if (!commandLine.ScriptFile.isEmpty()) {
        QString why;
        if (!ReadTextFileLines(commandLine.ScriptFile, TBatchScript::MaxFileSize, lines, why)) {
            const QString text = QStringLiteral("Script error: cannot read %1 (%2)").arg(commandLine.ScriptFile, why);
            m_services.ShowStatusMsg(text, 1);
            qWarning("%s", qPrintable(text));
            exit(1);
            return;
        }
    } else {
        lines << commandLine.ScriptLine;
    }
    m_services.ShowStatusMsg(FormatMLText(mlScriptStart, {commandLine.ScriptFile.isEmpty()
                                                              ? commandLine.ScriptLine.left(30) + QStringLiteral("...")
                                                              : commandLine.ScriptFile}),
                             1);
    if (TfrmProgress* progress = ProgressWindow()) {
        // The progress window's buttons go on with the session's script or
        // end it.
        QPointer<TQvSession> session(m_session);
        progress->Script.Step = [session] { return session && session->Script() ? session->Script()->Step() : 0; };
        progress->Script.QueueStep = [session] {
            if (session && session->Script())
                session->Script()->Continue();
        };
    }
    // The script's end of the program closes this window first.
    connect(m_session, &TQvSession::scriptExitRequested, this, &QWidget::close, Qt::UniqueConnection);
    m_session->StartScript(lines);
}
