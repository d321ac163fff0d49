// The main window's batch script of the command line (-SCRIPTFILE,
// -SCRIPTLINE): read, started, and the program ended by the script with its
// exit code.

#include "shell/ui/frmMain.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"
#include "common/StartupGlobals.h"
#include "common/TroubleReport.h"
#include "common/ui/frmProgress.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "operation/BatchScript.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/ui/MainOperation.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>

namespace {

// The script's load-project command: the file opened without questions, then
// the project's first inverter selected in the tree; the script's commands
// act on it, not on the selection the project was saved with.
TBatchScript::TProjectOpen LoadProjectForScript(TfrmMain& form, const QString& fileName, QString& why) {
    if (!form.LoadProjectFile(fileName) || !form.Project) {
        // The trouble report holds every reason; the script names the first.
        for (const TTroubleLine& line : TroubleReport().Lines()) {
            if (line.IsError) {
                why = line.Text;
                break;
            }
        }
        return TBatchScript::TProjectOpen::NotOpened;
    }
    const QList<TInverter*> inverters = form.Project->InvertersInTreeOrder();
    TInverter* first = inverters.isEmpty() ? nullptr : inverters.first();
    if (!first || !form.SelectTreeObject(first) || form.ActiveInverter != first)
        return TBatchScript::TProjectOpen::FirstInverterNotFocused;
    form.RestoreSelectionPending = false;
    return TBatchScript::TProjectOpen::Opened;
}

} // namespace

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
    TBatchScript::THooks hooks;
    hooks.OpenProject = [self](const QString& fileName, QString& why) {
        return self ? LoadProjectForScript(*self, fileName, why) : TBatchScript::TProjectOpen::NotOpened;
    };
    hooks.NewProject = [self] {
        if (self)
            self->NewProject();
    };
    hooks.Exit = exit;
    hooks.SetPrivMode = [self](const QString& text) {
        // Drivers of inverters added from now on answer from this dump, and
        // the driver service hears it at its next connect.
        PrivModeArg = text.toUpper();
        if (self && self->Comm && self->Comm->Manager() && self->Comm->Manager()->ServiceLink())
            self->Comm->Manager()->ServiceLink()->PrivModeText = PrivModeArg.toLatin1();
    };
    hooks.SerialLogging = [self] {
        if (self)
            self->SerialLogging = true;
    };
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
    hooks.WriteVexo = [self](QObject* sender) {
        if (self)
            self->acVexoWriteExecute(sender);
    };
    OperationPart->StartScript(lines, std::move(hooks));
    // The add-inverter window's commands (its first step runs later).
    if (TBatchScript* script = OperationPart->Script())
        InstallAddInverterScriptHooks(script);
}

