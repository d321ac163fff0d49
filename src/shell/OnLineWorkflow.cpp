/*
 * Starts drive operations on the session's inverters and lets the longer ones go on in callbacks.
 * Each off-line request gets its own TOffLineWait, held in a list until a later request clears out
 * the finished ones. For Parameter-Store, ParameterStore keeps the options, PStorePrepare makes an
 * empty result from them, PStoreReport and PStoreReadFailed fill it inverter by inverter, and
 * PStoreSaveProject names the project copy from the reports collected, so it has to come after
 * them. Callbacks that outlive the call check that this object, and the inverter where they use
 * it, still exist.
 */
#include "shell/OnLineWorkflow.h"

#include "comm/InvCommDriver.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "project/PdfMethods.h"
#include "project/QVProject.h"
#include "shell/QvSession.h"
#include "shell/SessionOwners.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>

namespace {

// The flow entry that marks a write requested by a batch script: the
// write's result then opens no box.
constexpr qint32 ScriptRequestMarker = 10007;

} // namespace

TOnLineWorkflow::TOnLineWorkflow(TQvSession& session) : m_session(session) {}

TOnLineWorkflow::~TOnLineWorkflow() = default;

// --- On-line transitions ------------------------------------------------------------------------

void TOnLineWorkflow::WaitUntilAllInvertersAreOffLine(const QList<TInverter*>& inverters,
                                                      std::function<void(EOffLineWait)> done) {
    // The flag is a member shared by all requests, so a cancel left from an earlier one is cleared
    // before the new wait starts.
    SetOffLineCancelled(false);
    if (!m_session.Project() || !m_session.Inverters() || m_session.Services().TraceLimitClosing) {
        if (done)
            done(EOffLineWait::Done);
        return;
    }
    if (!m_offLineOwner)
        m_offLineOwner = std::make_unique<TSessionOffLineOwner>(m_session, *this);
    // One wait object per request: a second command while one waits gets a
    // wait of its own; a finished one is freed when the next one starts.
    auto wait = std::make_unique<TOffLineWait>(*m_session.Inverters(), m_session.Clock(), *m_offLineOwner);
    // The plain pointer stays valid after the move below: the list takes over the owning pointer,
    // while the wait object itself stays where it is.
    TOffLineWait* started = wait.get();
    m_offLineWaits.erase(std::remove_if(m_offLineWaits.begin(), m_offLineWaits.end(),
                                        [](const auto& w) { return !w->Running(); }),
                         m_offLineWaits.end());
    m_offLineWaits.push_back(std::move(wait));
    started->Start(inverters, std::move(done));
}

void TOnLineWorkflow::FreeWaits() { m_offLineWaits.clear(); }

void TOnLineWorkflow::SetOffLineCancelled(bool cancelled) {
    // The signal goes out only on a real change; setting the same value again is silent.
    if (cancelled == m_offLineCancelled)
        return;
    m_offLineCancelled = cancelled;
    emit offLineCancelledChanged(cancelled);
}

bool TOnLineWorkflow::Command(TInverter* inverter, Enum_CBCommand command) {
    TInverterCollection* inverters = m_session.Inverters();
    // The upper bound matters because the command is used as an index into the bar's Enabled table
    // below.
    if (!inverter || !inverters || !inverters->Contains(inverter) || command >= ecbCount)
        return false;
    TInvControlBar* bar = m_session.Operation().ControlBar(inverter);
    if (!bar)
        return false;
    // The enabled states are brought up to date before they are read. Off-line is let through even
    // when its button is disabled; every other command is refused then.
    bar->UpdateActionStates();
    if (!bar->Enabled[command] && command != ecbOffLine)
        return false;
    bar->Execute(command, nullptr);
    return true;
}

void TOnLineWorkflow::ResetCommErrMsgs(TInverter* inverter) {
    TInverterCollection* inverters = m_session.Inverters();
    if (!m_session.Project() || !inverter || !inverters || !inverters->Contains(inverter))
        return;
    if (inverter->BoundCommDriver)
        inverter->BoundCommDriver->ClearShownCommErrMsgs();
}

bool TOnLineWorkflow::IsIdle(const TInverter* inverter) const {
    // The control bar is looked up by a non-const pointer, hence the cast.
    auto* inv = const_cast<TInverter*>(inverter);
    TInvControlBar* bar = inv ? m_session.Operation().ControlBar(inv) : nullptr;
    if (bar)
        bar->UpdateActionStates();
    // An inverter without a control bar counts as not idle. A requested mode that differs from the
    // present one means a mode change is still under way.
    return bar && bar->Idle && inv->Writer().WriteAlgoStep() == 0 && inv->ReqOnLineMode() == inv->OnLineModeValue();
}

// --- Parameter-Store --------------------------------------------------------------------------

bool TOnLineWorkflow::ParameterStore(const TPStoreOptions& options) {
    TInverter* inv = options.Target;
    TSMngr* procedures = m_session.Operation().Procedures();
    if (!procedures || !inv || !m_session.Project())
        return false;
    QPointer<TOnLineWorkflow> self(this);
    if (options.IdentifyFirst && inv->OnLineModeValue() != eolmOnLine && inv->OnLineModeValue() != eolmDirect) {
        // The run starts once the drive was identified as the project's.
        TPStoreOptions next = options;
        // Without this the second call would find the flag still set and, if the drive is not
        // on-line by then, identify it again instead of starting the run.
        next.IdentifyFirst = false;
        // The copied options hold the target as a plain pointer, which may dangle by the time the
        // label has been read; the guard, taken while the inverter exists, tells the callback
        // whether it may go on.
        const TCallGuard target = inv->CallGuard();
        procedures->StartCheckLabelFirst(
            inv, true,
            [self, next, target] {
                if (self && target.Alive())
                    self->ParameterStore(next);
            },
            TCallGuard(this));
        return true;
    }
    // Kept before the procedure starts, because PStorePrepare takes the folder and prefix from
    // here.
    m_pstoreOptions = options;
    TSHolder* job = procedures->StartPStore(inv);
    job->EndCallback = [self](bool ok, const QString& failText) {
        if (self)
            emit self->parameterStoreEnded(ok, failText);
    };
    return true;
}

void TOnLineWorkflow::PStorePrepare() {
    // The three empty fields are the reports, the project copy and the names of drives not read,
    // so nothing from an earlier run carries over.
    m_pstoreResult = TPStoreResult{m_pstoreOptions.Folder, m_pstoreOptions.Prefix, {}, {}, {}};
}

void TOnLineWorkflow::PStoreReadFailed(TInverter* inverter) {
    const QString name = inverter->GetDisplayName();
    m_pstoreResult.NotRead << name;
    emit parameterStoreReadFailed(inverter, name);
}

bool TOnLineWorkflow::PStoreReport(TInverter* inverter) {
    if (m_pstoreResult.Folder.isEmpty()) {
        m_session.Services().ShowStatusMsg(QStringLiteral("Parameter-Store: the folder cannot be used"), 1, 4);
        return false;
    }
    TPdfMethods pdf(m_session.Services());
    // A report counts only when the writer succeeded and its file is really there. The list must
    // hold nothing else, since its length and first entry decide the name of the project copy.
    if (!pdf.WriteParamBackup(inverter, m_pstoreResult.Folder, m_pstoreResult.Prefix) ||
        !QFileInfo::exists(pdf.FileName))
        return false;
    m_pstoreResult.Reports << pdf.FileName;
    emit parameterStoreReportWritten(inverter, pdf.FileName);
    return true;
}

QString TOnLineWorkflow::PStoreCopyPath(const TPStoreResult& run) {
    if (run.Folder.isEmpty())
        return {};
    // With the prefix "2024_05_17_14_03_09_" (20 characters) and the single report
    // "2024_05_17_14_03_09_Pump.pdf", the base name loses its first 20 characters and leaves
    // "Pump", so the copy is "2024_05_17_14_03_09_Pump.qvp" in the folder. With three reports the
    // name is "3" followed by the translated text. This relies on report names beginning with the
    // prefix.
    const QString name = run.Reports.size() == 1
                             ? QFileInfo(run.Reports.first()).completeBaseName().mid(run.Prefix.size())
                             : QString::number(run.Reports.size()) + GetMLText(mlDefInverterMulti);
    return run.Folder + run.Prefix + name + QStringLiteral(".qvp");
}

bool TOnLineWorkflow::PStoreSaveProject() {
    const QString copy = PStoreCopyPath(m_pstoreResult);
    TQVProject* project = m_session.Project();
    if (copy.isEmpty() || !project)
        return false;
    project->SaveToFile(copy, false);
    if (!QFileInfo::exists(copy))
        return false;
    m_pstoreResult.ProjectCopy = copy;
    emit parameterStoreSaved(copy);
    return true;
}

// --- The sequence program ---------------------------------------------------------------------

void TOnLineWorkflow::WriteVexo(TInverter* inv, bool checkLabelFirst) {
    // Only a model with a sequence program has one to write; the others
    // have nothing to say here.
    TInverterCollection* inverters = m_session.Inverters();
    if (!m_session.Project() || !inv || !inverters || !inverters->Contains(inv) || !inv->Roles.VexoProxy)
        return;
    if (checkLabelFirst) {
        if (inv->BoundCommDriver)
            inv->BoundCommDriver->ClearShownCommErrMsgs();
        QPointer<TOnLineWorkflow> self(this);
        // The notifier stands in for the inverter's lifetime: the plain pointer is used in the
        // callback only while the notifier still exists.
        QPointer<TInverterNotifier> alive(inv->Notifier());
        inv->Reader().StartCheckLabelFirst(1, [self, alive, inv] {
            // Goes through the whole method again, so the checks on the project and the inverter
            // are repeated after the label was read; false keeps it from reading the label a
            // second time.
            if (self && alive)
                self->WriteVexo(inv, false);
        });
        return;
    }
    // The sequence program alone: the parameters go through the control
    // bar's write, with its confirmation. A batch script waiting for this
    // write reports its result itself: no box.
    TExecFlow* flow = NewFlow(eecWriteVexo);
    // The script's step is looked at when the write is requested, which after a label check is
    // later than the first call.
    if (m_session.Operation().ScriptStep() == TBatchScript::StepWriteVexo)
        flow = AddToExecFlow(flow, ScriptRequestMarker);
    inv->Writer().WriteUserSettings(flow, 0, false, true, QList<TInvParam*>(), QList<TInvParam*>(), true);
}
