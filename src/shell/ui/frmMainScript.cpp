// The main window's batch script of the command line (-SCRIPTFILE,
// -SCRIPTLINE): read and started in the session, whose commands open
// projects there; the program ended by the script with its exit code.

#include "shell/ui/frmMain.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"
#include "common/StartupGlobals.h"
#include "common/ui/frmProgress.h"
#include "operation/BatchScript.h"
#include "shell/ui/AssistantWindows.h"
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
    QStringList lines;
    if (!ScriptFileArg.isEmpty()) {
        QString why;
        if (!ReadTextFileLines(ScriptFileArg, TBatchScript::MaxFileSize, lines, why)) {
            const QString text = QStringLiteral("Script error: cannot read %1 (%2)").arg(ScriptFileArg, why);
            m_services.ShowStatusMsg(text, 1);
            qWarning("%s", qPrintable(text));
            exit(1);
            return;
        }
    } else {
        lines << ScriptLineArg;
    }
    m_services.ShowStatusMsg(FormatMLText(mlScriptStart, {ScriptFileArg.isEmpty()
                                                              ? ScriptLineArg.left(30) + QStringLiteral("...")
                                                              : ScriptFileArg}),
                             1);
    if (TfrmProgress* progress = ProgressWindow()) {
        // The progress window's buttons go on with the script or end it.
        progress->Script.Step = [] { return BatchScript() ? BatchScript()->Step() : 0; };
        progress->Script.QueueStep = [] {
            if (BatchScript())
                BatchScript()->Continue();
        };
    }
    // The session fills the commands on projects, the private mode, the
    // serial logging and the sequence program's write; the window gives
    // what only it has.
    TBatchScript::THooks hooks;
    hooks.Exit = exit;
    hooks.ProgressDefineStep = [self](const QString& caption, const QString& step) {
        if (TfrmProgress* progress = self ? self->ProgressWindow() : nullptr) {
            progress->setWindowTitle(caption);
            progress->DefineStep(step);
        }
    };
    hooks.ProgressWaitClick = [self](bool done) {
        if (TfrmProgress* progress = self ? self->ProgressWindow() : nullptr) {
            if (done)
                progress->WaitUserClickDone();
            else
                progress->WaitUserClick();
        }
    };
    // "invinit" opens the initialisation assistant, as the menu does.
    hooks.InitialiseInverter = [self](QObject* sender) {
        if (TAssistantWindows* assistants = self ? TAssistantWindows::Of(*self) : nullptr)
            assistants->OpenInitInv(sender);
    };
    m_session->StartScript(lines, std::move(hooks));
    // The add-inverter window's commands (its first step runs later).
    if (TBatchScript* script = m_session->Script())
        InstallAddInverterScriptHooks(script);
}

