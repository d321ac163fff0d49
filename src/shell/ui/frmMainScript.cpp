// The main window's part of the batch script of the command line
// (-SCRIPTFILE, -SCRIPTLINE), which the session reads and runs: the
// progress window's buttons follow it, and its end of the program closes
// the window.

#include "shell/ui/frmMain.h"
#include "shell/ScriptRun.h"

#include "common/ui/frmProgress.h"
#include "operation/BatchScript.h"

#include <QPointer>

void TfrmMain::StartCommandLineScript() {
    if (TfrmProgress* progress = ProgressWindow()) {
        // The progress window's buttons go on with the session's script or
        // end it.
        QPointer<TScriptRun> run(&m_session->ScriptRun());
        progress->Script.Step = [run] { return run && run->Script() ? run->Script()->Step() : 0; };
        progress->Script.QueueStep = [run] {
            if (run && run->Script())
                run->Script()->Continue();
        };
    }
    // The script's end of the program closes this window first.
    connect(&m_session->ScriptRun(), &TScriptRun::scriptExitRequested, this, &QWidget::close, Qt::UniqueConnection);
    m_session->ScriptRun().RunCommandLineScript();
}
