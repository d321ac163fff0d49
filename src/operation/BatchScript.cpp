/*
 * Runs a parsed script as a job of the step manager, one statement for each step. Start parses the
 * lines and hands over the job, RunStep takes the next statement and Execute carries it out. A
 * statement that is done at once calls Continue; a longer one leaves the job in a waiting step,
 * which something later moves on, such as Tick or AddInverterShown. Deferred calls and callbacks
 * compare Step() with the step they belong to before they act, because the script may have ended
 * meanwhile. Failures go through Fail to End, which removes the job and closes the progress
 * layers.
 */
#include "operation/BatchScript.h"

#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "comm/SerialPortSender.h"
#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace {

// How many arguments a command takes (-1: any).
int ArgumentCount(const QString& name) {
    static const QStringList one{QStringLiteral("loadprj"), QStringLiteral("privmodeset"),
                                 QStringLiteral("privmodecmd"), QStringLiteral("msgdbglog"),
                                 QStringLiteral("sleep")};
    if (one.contains(name))
        return 1;
    if (name == QLatin1String("progresswnd_definestep"))
        return 2;
    // scr_assign and invinit come here too: they check their arguments themselves and give a
    // message of their own.
    return -1;
}

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

} // namespace

TBatchScript::TBatchScript(TSMngr& manager, TBatchScriptOwner& owner, QObject* parent)
    : QObject(parent), m_manager(manager), m_owner(owner) {
    // The sender handed to the control bar's click handlers when the script, not a user, presses a
    // button.
    m_sender.setObjectName(QStringLiteral("CmdBatchScript"));
}

TBatchScript::~TBatchScript() = default;

void TBatchScript::RunJobStep(TSHolder* job) {
    // m_job is null once the script has ended, so a late step of an old job does nothing.
    if (job && job == m_job)
        RunStep(job);
}

// The manager owns the job, and m_job only points to it. Contains has to be asked before Disposed
// is read, because the manager may already have freed the job.
bool TBatchScript::Running() const { return m_job && m_manager.Contains(m_job) && !m_job->Disposed; }

// 0 stands for no running script, so a caller waiting for a certain step needs no separate test of
// Running.
qint32 TBatchScript::Step() const { return Running() ? m_job->Step : 0; }

void TBatchScript::SetStep(qint32 step) {
    if (Running())
        m_job->Step = step;
}

void TBatchScript::Continue() {
    if (Running()) {
        // The wait that has just ended may have had a deadline. Left in place, it could run out
        // during a later statement.
        m_job->WaitDeadlineMs = 0;
        m_manager.QueueStep(m_job);
    }
}

bool TBatchScript::Start(const QStringList& lines) {
    // A script that does not parse is reported before a job is made for it; with ExitOnError set,
    // Fail also has the program end with 1.
    if (!m_script.Parse(lines)) {
        Fail(m_script.ErrorText());
        return false;
    }
    Services().Progress().BeginLayer(mlPrgsScriptExec, 0, Services().Progress().ScriptLayer);
    // Abort quotes this message as a cause, so an error from before the script must not be left in
    // it.
    Services().LastErrorMessage.clear();
    auto job = std::make_unique<TSHolder>(estBatchScript, QStringLiteral("CmdBatchScript"));
    m_job = m_manager.Start(std::move(job), true);
    return true;
}

void TBatchScript::Fail(const QString& text) {
    Report(QStringLiteral("Script error: ") + text, 4);
    End(false);
}

void TBatchScript::Report(const QString& text, qint32 boxKind) {
    // A script of the command line runs unattended: no box waits for a user,
    // the message goes to the log and the error output.
    Services().ShowStatusMsg(text, 1, ExitOnError ? 0 : boxKind);
    // Passed through "%s" so that a percent sign in the text is not read as a format.
    if (ExitOnError)
        qWarning("%s", qPrintable(text));
}

void TBatchScript::End(bool ok) {
    // The job is marked as disposed before Purge, which may free it, and m_job is cleared right
    // after. Whatever runs from the later calls then sees no running script.
    if (Running()) {
        m_job->Step = 0;
        m_job->Disposed = true; // the script runs once
        m_manager.Purge();
    }
    m_job = nullptr;
    Services().ShowStatusMsg(GetMLText(mlScriptEnd), 1);
    // The write layer lies inside the script layer and is ended first. A script stopped in the
    // middle of a write does not reach the EndLayer in RunStep, so it is done here as well.
    Services().Progress().EndLayer(Services().Progress().WriteScriptLayer);
    Services().Progress().EndLayer(Services().Progress().ScriptLayer);
    // Only a failure asks for an exit code here; the exit statement asks for 0 itself, after End.
    if (!ok && ExitOnError)
        m_owner.Exit(1);
}

bool TBatchScript::Abort() {
    if (!Running())
        return true;
    const qint32 step = m_job->Step;
    // A stop during loading is ignored: the deferred call in LoadProject looks at the outcome and
    // then continues or ends the script itself.
    if (step == 0 || step == StepLoadProject)
        return true;
    // In this wait a stop counts as progress, not as a failure. The first one raises the step to
    // StepOffLine + 1 and queues the next statement. A second one, coming before that statement
    // runs, raises it to StepOffLine + 2 and queues nothing, so the script is not continued twice.
    if (step == StepOffLine || step == StepOffLine + 1) {
        m_job->Step = step + 1;
        if (m_job->Step == StepOffLine + 1)
            Continue();
        return true;
    }
    // Ended from outside (a communication failure, a cancel). A script of
    // the command line ends the program with 1: it says where it stopped,
    // with the drive's last trouble when it had one.
    if (!ExitOnError) {
        // Without ExitOnError the script ends with no message about the cause; only the status
        // line written by End follows.
        End(false);
        return true;
    }
    // A wait that timed out says what it waited for.
    QString why = m_job->FailText.isEmpty() ? QStringLiteral("the script was stopped")
                                            : QStringLiteral("the script was stopped: ") + m_job->FailText;
    const TInverter* inv = m_manager.Operation().ActiveInverter();
    const QString commError =
        inv && inv->CommErrors().Info.Detail != 0
            ? inv->CommErrors().Text(2).section(QLatin1Char('\n'), 0, 0).trimmed()
            : QString();
    if (!commError.isEmpty())
        why += QStringLiteral(" (last communication error of inverter ") + inv->GetDisplayName() +
               QStringLiteral(": ") + commError + QLatin1Char(')');
    // The error the user was shown last (a refused write names its
    // parameter and the drive's answer), unless it is the one above.
    const QString shown = Services().LastErrorMessage;
    if (!shown.isEmpty() && !why.contains(shown))
        why += QStringLiteral(": ") + shown;
    // Stop("cancelled") during a sleep, with no other error known, reports: Script error: Error at
    // "sleep" the script was stopped: cancelled.
    Fail(QStringLiteral("Error at ") + Quoted(m_current) + QLatin1Char(' ') + why);
    return true;
}

void TBatchScript::Stop(const QString& why) {
    if (!Running())
        return;
    // The reason is kept in the job because Abort builds its message from it. Abort also decides
    // whether the script really ends: one that is loading a project or going off-line is not
    // ended.
    m_job->FailText = why;
    Abort();
}

void TBatchScript::Tick(qint32 intervalMs) {
    if (!Running())
        return;
    if (m_job->Step == StepSleep) {
        // The pause is rounded up to whole ticks. With sleep 100 and ticks of 40 ms the countdown
        // goes 60, 20, -20, and the script continues after the third tick, at about 120 ms.
        m_job->SleepCountdown -= intervalMs;
        if (m_job->SleepCountdown <= 0) {
            m_job->SleepCountdown = 0;
            m_job->Step = StepSleep + 1;
            Continue();
        }
    } else if (m_job->Step == StepOnLine) {
        // On-line once the transition and its read of the drive are over;
        // the status poll that runs from then on never empties the queue,
        // so the queue is not waited for.
        TInverter* inv = m_manager.Operation().ActiveInverter();
        // Without an active inverter or its control bar the script simply keeps waiting, up to the
        // deadline that invgoonline has set.
        const TInvControlBar* bar = inv ? m_manager.Operation().ControlBar(inv) : nullptr;
        if (inv && inv->OnLineModeValue() == eolmOnLine && inv->ReqOnLineMode() == eolmOnLine && bar &&
            bar->Idle && !inv->HasReceptOfKind(erkReadAllAS)) {
            m_job->Step = StepOnLine + 1;
            Continue();
        }
    }
}

void TBatchScript::RunStep(TSHolder* job) {
    // Ends the layer that invwrite began, once the job comes back from the write and before the
    // next statement can begin a layer of its own.
    if (job->Step == StepWrite + 2)
        Services().Progress().EndLayer(Services().Progress().WriteScriptLayer);
    const TScriptStatement& s = m_script.Next();
    // Kept for Abort, which may come long after this step has returned and has to name the
    // statement the script was waiting in.
    m_current = s.Name;
    QString error;
    TMainServices& main = Services();
    QString trace = QStringLiteral("Scr_ExecuteFunc: ") + s.Name;
    // Each argument is written as kind, name, integer, float and string, whichever of them it
    // uses. Kind 1 is an integer, 2 a float and 3 a string, as the commands below read them.
    for (const RFijaArg& a : s.Args)
        trace += QStringLiteral("; ") + QString::number(a.Kind) + QLatin1Char(',') + a.Name +
                 QLatin1Char(',') + QString::number(a.Int) + QLatin1Char(',') +
                 QString::number(double(a.Float)) + QLatin1Char(',') + a.Str;
    main.DebugTrace(trace);
    try {
        // A refusal ends the script here, in one place for all commands. When error was left
        // empty, the message has only the name and the line of the statement.
        if (!Execute(s, error)) {
            Fail(QStringLiteral("Error at ") + Quoted(s.Name) + QLatin1Char(' ') + error +
                 QStringLiteral(" (line ") + QString::number(s.Line) + QLatin1Char(')'));
            return;
        }
    } catch (const std::exception& e) {
        // A standard exception ends the script in the same way, so that it does not leave the step
        // with the job still waiting.
        Fail(QStringLiteral("Error at ") + Quoted(s.Name) + QLatin1Char(' ') +
             QString::fromUtf8(e.what()));
        return;
    }
}

// True means that the statement was accepted, not that its work is finished: it has called
// Continue, ended the script, or left the job in a waiting step. False makes RunStep end the
// script with the text in `error`. The argument count is checked first, then the inverter, and
// only then is the command looked up.
bool TBatchScript::Execute(const TScriptStatement& s, QString& error) {
    TMainServices& main = Services();
    const QString& name = s.Name;
    const int count = ArgumentCount(name);
    if (count >= 0 && s.Args.size() != count)
        return false;
    // Indexes without a check of its own, so it is meant only for commands whose argument count
    // was verified above.
    auto arg = [&s](int i) -> const RFijaArg& { return s.Args[i]; };
    TInverter* inv = m_manager.Operation().ActiveInverter();
    // Every command that uses `inv` has to be listed here: WriteVexo, PrivilegedCommand, Assign
    // and Initialise take the pointer without testing it for null.
    const bool needsInverter =
        name == QLatin1String("invwrite") || name == QLatin1String("invgoonline") ||
        name == QLatin1String("invgooffline") || name == QLatin1String("scr_assign") ||
        name == QLatin1String("invinit") || name == QLatin1String("invwritevexo") ||
        name == QLatin1String("privmodecmd");
    if (needsInverter && !inv) {
        error = QStringLiteral("Function ") + Quoted(name) +
                QStringLiteral(" requires an Inveter to be present in the Project");
        return false;
    }
    TInvControlBar* bar = inv ? m_manager.Operation().ControlBar(inv) : nullptr;
    // The button clicks below run from the deferred-call queue, after this step has returned. The
    // control bar may be gone by then, and the guard is then null.
    QPointer<TInvControlBar> barGuard(bar);
    QObject* sender = &m_sender;

    // An argument that is not a string is passed on as an empty name, which LoadProject refuses
    // with a message.
    if (name == QLatin1String("loadprj"))
        return LoadProject(arg(0).Kind == 3 ? arg(0).Str : QString(), error);
    if (name == QLatin1String("newprj")) {
        // The old project's inverters may go with this call, so `inv` and `bar` must not be used
        // after it.
        m_owner.NewProject();
        Continue();
        return true;
    }
    if (name == QLatin1String("invwrite")) {
        if (!bar)
            return false;
        main.ShowStatusMsg(QStringLiteral("Script writes to inverter ") + inv->GetDisplayName(), 1);
        // No deadline: the write runs to its end (which gives the temporary
        // settings of its sequence back) or fails through the inverter's
        // communication error, which stops the script.
        m_manager.Wait(m_job, StepWrite, 0, QStringLiteral("the write"));
        Services().Progress().BeginLayer(mlPrgsWriteToInv, 0,
                                         Services().Progress().WriteScriptLayer);
        main.QueueProc(
            nullptr,
            [barGuard, sender](QObject*) {
                if (barGuard)
                    barGuard->btWriteUserSettingsClick(sender);
            },
            TCallGuard(bar));
        return true;
    }
    if (name == QLatin1String("invgoonline")) {
        if (!bar)
            return false;
        // The waiting step is set before the click is queued, here and in the other waiting
        // commands. The work then finds the script already waiting, however soon it ends.
        m_manager.Wait(m_job, StepOnLine, DriveWaitMs, QStringLiteral("the inverter to go on-line"));
        main.QueueProc(
            nullptr,
            [barGuard, sender](QObject*) {
                if (barGuard)
                    barGuard->btSimpleOnLineClick(sender);
            },
            TCallGuard(bar));
        return true;
    }
    if (name == QLatin1String("invgooffline")) {
        if (!bar)
            return false;
        // Abort moves the script on from this step instead of ending it, and Tick does not watch
        // it.
        m_manager.Wait(m_job, StepOffLine, DriveWaitMs, QStringLiteral("the inverter to go off-line"));
        main.QueueProc(
            nullptr,
            [barGuard, sender](QObject*) {
                if (barGuard)
                    barGuard->btOffLineClick(sender);
            },
            TCallGuard(bar));
        return true;
    }
    if (name == QLatin1String("privmodeset")) {
        // Only the name of a dump in the dump folder.
        const QString text = arg(0).Str;
        const QString folder = m_owner.DumpFolder();
        // Separators and ".." are refused before the name is joined to the folder, so "drive1" can
        // pass but "sub/drive1" cannot. The file test then refuses a missing name and a subfolder.
        if (arg(0).Kind != 3 || text.isEmpty() || text.contains(QLatin1Char('/')) ||
            text.contains(QLatin1Char('\\')) || text == QLatin1String("..") || folder.isEmpty() ||
            !QFileInfo(QDir(folder).filePath(text)).isFile()) {
            error = QStringLiteral("no simulated drive ") + Quoted(text) +
                    QStringLiteral(" in the dump folder");
            return false;
        }
        m_owner.SetPrivMode(text);
        main.ShowStatusMsg(QStringLiteral("Script sets the simulated drive ") + Quoted(text), 1);
        Continue();
        return true;
    }
    if (name == QLatin1String("invwritevexo"))
        return WriteVexo(inv, error);
    if (name == QLatin1String("privmodecmd"))
        return arg(0).Kind == 3 && PrivilegedCommand(arg(0).Str, inv, error);
    if (name == QLatin1String("msgdbglog")) {
        if (arg(0).Kind != 3)
            return false;
        main.DebugTrace(QStringLiteral("SLog: ") + arg(0).Str);
        Continue();
        return true;
    }
    if (name == QLatin1String("seriallogging")) {
        m_owner.SerialLogging();
        Continue();
        return true;
    }
    if (name == QLatin1String("sleep")) {
        m_job->Step = StepSleep;
        // Nothing is queued here: Tick counts these milliseconds down and continues the script. A
        // zero or negative time therefore lasts until the next tick.
        m_job->SleepCountdown = arg(0).Int;
        return true;
    }
    if (name == QLatin1String("exit")) {
        m_job->Step = StepExit;
        // The script is ended before the program is asked to leave, so its job and progress layers
        // are gone by then. Ending it as successful keeps End from asking for exit code 1.
        End(true);
        m_owner.Exit(0);
        return true;
    }
    if (name == QLatin1String("scr_done")) {
        // Unlike exit, this does not ask the program to end, not even with ExitOnError set.
        End(true);
        return true;
    }
    if (name == QLatin1String("scr_assign")) {
        if (s.Args.size() != 2) {
            error = QStringLiteral("Function ") + Quoted(name) + QStringLiteral(" takes 2 arguments!");
            return false;
        }
        if (!Assign(s, inv, error))
            return false;
        Continue();
        return true;
    }
    if (name == QLatin1String("invinit"))
        return Initialise(s, inv, error);
    if (name == QLatin1String("progresswnd_definestep")) {
        if (arg(0).Kind != 3 || arg(1).Kind != 3 || !m_owner.ProgressDefineStep(arg(0).Str, arg(1).Str))
            return false;
        Continue();
        return true;
    }
    if (name == QLatin1String("progresswnd_waituserclicknext") ||
        name == QLatin1String("progresswnd_waituserclickdone")) {
        const bool done = name == QLatin1String("progresswnd_waituserclickdone");
        // The user decides when to go on; Cancel ends the script.
        m_manager.Wait(m_job, done ? StepWaitDone : StepWaitNext, 0, QStringLiteral("the user"));
        return m_owner.ProgressWaitClick(done);
    }
    if (name == QLatin1String("addinvwnd_show")) {
        m_manager.Wait(m_job, StepAddInvShow, DriveWaitMs, QStringLiteral("the add-inverter window"));
        // The list is made from the deferred-call queue, outside this step.
        QPointer<TBatchScript> self(this);
        main.QueueProc(
            nullptr,
            [self](QObject*) {
                QString why;
                // RunStep has returned long ago, so a failure cannot be handed back through
                // `error` and goes to Fail directly. The step test drops the call when the script
                // has ended or been stopped in the meantime.
                if (self && self->Step() == StepAddInvShow && !self->m_owner.ShowAddInverter(why))
                    self->Fail(QStringLiteral("Error at \"addinvwnd_show\" ") + why);
            },
            TCallGuard(this));
        return true;
    }
    if (name == QLatin1String("addinvwnd_detect")) {
        // A run takes as long as its ports and addresses need; it reports
        // its end, or ends the script when it is stopped.
        m_manager.Wait(m_job, StepAddInvDetect, 0, QStringLiteral("the detection"));
        return m_owner.DetectInverters(error);
    }
    error = QStringLiteral("is not available in this program");
    return false;
}

void TBatchScript::AddInverterShown() {
    // A report that comes while the script is not waiting for the window is ignored.
    if (Step() != StepAddInvShow)
        return;
    Services().DebugTrace(QStringLiteral("Show AddInvWnd via Script done"));
    // The waiting step is left before Continue, so a second report is not taken for the end of the
    // same wait.
    SetStep(StepAddInvShow + 1);
    Continue();
}

void TBatchScript::DetectionEnded(bool finished) {
    if (Step() != StepAddInvDetect)
        return;
    if (!finished) {
        // Stopped by the user, by closing the list or by a wait that ran
        // out: the script does not go on as if the drives were known.
        Abort();
        return;
    }
    Services().DebugTrace(QStringLiteral("Detect via Script done"));
    SetStep(StepAddInvDetect + 1);
    Continue();
}

bool TBatchScript::LoadProject(const QString& file, QString& error) {
    // QFileInfo takes a relative name against the program's current directory, not against the
    // place of the script.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        error = QStringLiteral("project file ") + Quoted(file) + QStringLiteral(" does not exist");
        return false;
    }
    m_manager.Wait(m_job, StepLoadProject, DriveWaitMs, QStringLiteral("the project"));
    // The project is replaced from the deferred-call queue, outside this
    // step: the inverters this step may still hold go with the old project.
    QPointer<TBatchScript> self(this);
    Services().QueueProc(
        nullptr,
        [self, file](QObject*) {
            if (!self || self->Step() != StepLoadProject)
                return;
            QString why;
            const TProjectOpen opened = self->m_owner.OpenProject(file, why);
            // Tested again because the script may have ended, or this object been deleted, while
            // the project was being opened. The result then has no one to go to.
            if (!self || self->Step() != StepLoadProject)
                return;
            switch (opened) {
            case TProjectOpen::Opened:
                self->Services().DebugTrace(QStringLiteral("LoadProject via Script done"));
                // From this step on a stop is no longer ignored, as it is in StepLoadProject.
                self->m_job->Step = StepLoadProject + 1;
                self->Continue();
                break;
            case TProjectOpen::NotOpened:
                self->Fail(QStringLiteral("Error at \"loadprj\" the project ") + Quoted(file) +
                           QStringLiteral(" could not be opened") +
                           (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
                break;
            case TProjectOpen::FirstInverterNotFocused:
                // Reported without the "Script error" prefix and with another kind of box than
                // Fail uses. End(false) still has the program end with 1 when ExitOnError is set.
                self->Report(QStringLiteral("First Inverter is not focused, canceling script"), 2);
                self->End(false);
                break;
            }
        },
        TCallGuard(this));
    return true;
}

bool TBatchScript::WriteVexo(TInverter* inv, QString& error) {
    if (!inv->Caps().SequenceProgramFlag || !inv->Roles.VexoProxy) {
        error = GetMLText(mlInitInvNotSupp) + QStringLiteral(" MV52, MQ52");
        return false;
    }
    // Without a program the write would never start, and the script would
    // wait for its end until the time-out.
    if (inv->ProgramImage.isEmpty()) {
        error = QStringLiteral("inverter ") + inv->GetDisplayName() +
                QStringLiteral(" holds no sequence program to write");
        return false;
    }
    Services().ShowStatusMsg(QStringLiteral("Script writes the sequence program to inverter ") +
                                 inv->GetDisplayName(),
                             1);
    // Like invwrite: no deadline, the write ends or fails.
    m_manager.Wait(m_job, StepWriteVexo, 0, QStringLiteral("the sequence program write"));
    QPointer<TBatchScript> self(this);
    Services().QueueProc(
        nullptr,
        [self](QObject*) {
            // A script stopped between its step and this call must not start a write to the drive
            // any more.
            if (self && self->Step() == StepWriteVexo)
                self->m_owner.WriteVexo(self->Sender());
        },
        TCallGuard(this));
    return true;
}

bool TBatchScript::PrivilegedCommand(const QString& text, TInverter* inv, QString& error) {
    TSerialPortSender* port = inv->BoundCommDriver ? inv->BoundCommDriver->SerialPort() : nullptr;
    // CreatePrivInv has to succeed before PrivInv() is used below. An inverter with no bound
    // driver, or whose driver has no port, is refused in the same way.
    if (!port || !port->CreatePrivInv()) {
        error = QStringLiteral("inverter ") + inv->GetDisplayName() +
                QStringLiteral(" has no simulated drive");
        return false;
    }
    Services().ShowStatusMsg(QStringLiteral("Script sends ") + Quoted(text) +
                                 QStringLiteral(" to the simulated drive of inverter ") +
                                 inv->GetDisplayName(),
                             1);
    port->PrivInv()->ExecPrivCmd(text);
    // The command was carried out by the call above, so there is nothing to wait for.
    Continue();
    return true;
}

bool TBatchScript::Assign(const TScriptStatement& s, TInverter* inv, QString& error) {
    TMainServices& main = Services();
    const RFijaArg& target = s.Args[0];
    const RFijaArg& value = s.Args[1];
    TInvParam* p = nullptr;
    if (!inv->Params.TryFindByIdentOrCode(target.Str, p) || !p) {
        error = QStringLiteral("Inverter ") + inv->GetDescriptiveName() +
                QStringLiteral(" does not have Parameter ") + Quoted(target.Str);
        return false;
    }
    qint32 scaled = -1;
    // Integers and floats take the same conversion with the parameter's decimal places, so 5 and
    // 5.0 give the same result.
    if (value.Kind == 1 || value.Kind == 2)
        scaled = ScaleSingleToInt(p->Desc().DecimalPlaces,
                                  value.Kind == 1 ? float(value.Int) : value.Float);
    // An inverter property is set in ehiGenValue without a range check here. Other parameters are
    // set in ehiOFFLineEdit, and only after the value has passed the check below.
    const int column = p->Desc().InverterProperty ? int(ehiGenValue) : int(ehiOFFLineEdit);
    if (column == ehiOFFLineEdit) {
        int reason = 0;
        if (!p->IsInRange(ehiActualValue, scaled, reason)) {
            error = QStringLiteral("value ") + value.Str + QStringLiteral(" of ") + p->Desc().Ident +
                    QStringLiteral(" is out of range (") + p->GetColumnText(ehiRange) +
                    QLatin1Char(')');
            return false;
        }
    }
    const QString shown = value.Str.isEmpty() ? QString::number(value.Int) : value.Str;
    // Only Direct mode writes an assignment to the drive at once.
    const bool direct = inv->OnLineModeValue() == eolmDirect;
    main.ShowStatusMsg(GetMLText(mlScriptParamSet) + QStringLiteral(": ") + p->Desc().Ident +
                           QStringLiteral(": ") + shown,
                       direct ? 1 : 0);
    p->SetColumnValue(column, scaled, NewFlow(eecUserClickOrPressChangesValue), true, QString(),
                      true);
    return true;
}

// Checks the argument and the inverter's class, then either leaves the work to the owner's dialog
// or runs it as jobs. On-line or in Direct mode the initialisation job starts at once. Otherwise
// an identification job runs first, and its successful end starts the initialisation. The end of
// the last job moves the script on; a failure of either job ends it.
bool TBatchScript::Initialise(const TScriptStatement& s, TInverter* inv, QString& error) {
    const QString name = s.Name;
    if (s.Args.size() != 1 || s.Args[0].Kind != 1) {
        error = QStringLiteral("Function ") + Quoted(name) +
                QStringLiteral(" takes 1 argument of type Integer!");
        return false;
    }
    const RInvCapabilities& caps = inv->Caps();
    // Refused when the class has no initialisation; the message lists the classes that have one.
    if (caps.InitCode <= 0) {
        QStringList supported;
        for (int cls = 1; cls <= 31; ++cls)
            if (InvClassCapabilities(cls).InitCode > 0)
                supported << InvClassName(cls);
        error = GetMLText(mlInitInvNotSupp) + QLatin1Char(' ') + supported.join(QStringLiteral(", "));
        return false;
    }
    // What is cleared: 2 all parameters, 3 all parameters and the trip
    // history, 4 also the sequence program (where the drive has one);
    // anything else the trip history.
    const qint32 requested = s.Args[0].Int;
    qint32 mode = 1;
    // So 2 and 3 stay as they are, 4 stays 4 only with an InitCode above 3 and otherwise becomes
    // 1, and 0, 1 or 7 become 1.
    if (requested == 2 || requested == 3)
        mode = requested;
    else if (requested == 4 && caps.InitCode > 3)
        mode = 4;
    Services().ShowStatusMsg(QStringLiteral("Script initialises inverter ") +
                                 inv->GetDisplayName() + QStringLiteral(" (mode ") +
                                 QString::number(mode) + QLatin1Char(')'),
                             1);
    // One deadline covers the whole chain, the identification as well as the initialisation, since
    // the wait is not set again between the two jobs.
    m_manager.Wait(m_job, StepInit, TSMngr::ReadAllWaitMs + DriveWaitMs,
                   QStringLiteral("the initialisation"));
    m_initMode = requested;
    QPointer<TBatchScript> self(this);
    if (m_owner.InitialisationTaken()) {
        // The initialisation assistant's dialog opens with the script's
        // choice and starts by itself; it moves the script on when it ends.
        Services().QueueProc(
            nullptr,
            [self](QObject*) {
                if (self && self->Step() == StepInit)
                    self->m_owner.InitialiseInverter(self->Sender());
            },
            TCallGuard(this));
        return true;
    }
    // The identification takes time, and the inverter may be removed meanwhile. `inv` is a bare
    // pointer, so `initialise` asks this guard before it uses it.
    const TCallGuard invGuard = inv->CallGuard();
    // A job's end goes on with the script, or ends it with the job's failure.
    auto ended = [self](const QString& what, std::function<void()> next) {
        return [self, what, next](bool ok, const QString& failure) {
            // A job that ends after the script has left StepInit must neither continue nor fail
            // whatever runs by then.
            if (!self || self->Step() != StepInit)
                return;
            if (!ok) {
                // With `failure` "no answer" from the identification this gives: Error at
                // "invinit" the connected drive was not identified: no answer.
                self->Fail(QStringLiteral("Error at \"invinit\" ") + what + failure);
                return;
            }
            next();
        };
    };
    auto initialise = [this, self, inv, invGuard, mode, ended] {
        if (!self || !invGuard.Alive()) {
            Fail(QStringLiteral("Error at \"invinit\" the inverter was removed"));
            return;
        }
        TSHolder* job = m_manager.StartInitInv(inv, -1, -1, false, mode, true, nullptr);
        // The failure comes back through EndCallback and is reported there by Fail, so the job is
        // told to be quiet about it.
        job->QuietFailure = true;
        job->EndCallback = ended(QString(), [self] {
            // `self` needs no test here, because the callback made by `ended` has checked it just
            // before calling this.
            self->m_job->Step = StepInit + 3;
            self->Continue();
        });
    };
    if (inv->OnLineModeValue() == eolmOnLine || inv->OnLineModeValue() == eolmDirect) {
        initialise();
        return true;
    }
    // Off-line the connected drive is identified first.
    TSHolder* check = m_manager.StartCheckLabelFirst(inv, false, nullptr);
    check->QuietFailure = true;
    // `initialise` is passed as the next action, so the drive is cleared only after the check has
    // succeeded.
    check->EndCallback = ended(QStringLiteral("the connected drive was not identified: "), initialise);
    return true;
}
