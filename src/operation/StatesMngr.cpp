#include "operation/StatesMngr.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"

#include <QPointer>

namespace {
// Status lines of the transition's read.
constexpr quint32 ReadingStep = 4;
} // namespace

TStatesMngr::TStatesMngr(TOperationContext& operation, TClock& clock)
    : m_op(operation), m_clock(clock), m_lastTick(clock.TickCount()) {}

TStatesMngr::~TStatesMngr() {
    if (m_op.States() == this)
        m_op.SetStates(nullptr);
}

void TStatesMngr::Restart() {
    m_lastTick = m_clock.TickCount();
    m_elapsed = 0;
}

void TStatesMngr::Tick() {
    const quint32 now = m_clock.TickCount();
    m_elapsed = ElapsedTicks(now, m_lastTick);
    m_lastTick = now;
    TOperationContext& op = m_op;
    if (op.Closing() || !op.ProjectOpen())
        return;
    for (TInverter* inv : op.Inverters()) {
        if (inv->OnLineStep == ReadingStep)
            m_op.Services().ShowStatusMsg(GetMLText(MLReadingActialSettings));
        Advance(inv);
    }
}

void TStatesMngr::Advance(TInverter* inv) {
    const quint8 requested = inv->ReqOnLineMode();
    const quint8 current = inv->OnLineModeValue();
    if (requested == current)
        return;
    TInvControlBar* bar = m_op.ControlBar(inv);
    if (requested == eolmOffLine || requested == eolmOffLineAgain) {
        // Temporary values of a write that lost its drive are being written
        // back: going off-line now would drop that batch. It ends either way
        // (written, or failed by the scheduler's time-outs).
        if (inv->Writer().TempRestoreRunning)
            return;
        inv->OnLineStep = 0;
        if (current == eolmOnLine || current == eolmDirect) {
            inv->StopRun().AppgPending = false;
            inv->AppgParams.clear();
            inv->StopRun().AppgNotice = true;
        }
        inv->SetOnLineMode(eolmOffLine, eolmOffLine);
        ResetOnLineState(inv);
        ModeChanged(inv);
        return;
    }
    switch (inv->OnLineStep) {
    case 0:
        break;
    case 1:
        inv->OnLineStep = 2;
        break;
    case 2:
        inv->OnLineStep = requested == eolmDirect ? 3 : 5;
        break;
    case 3:
        // Once the read has ended well, the bar compares the values for
        // Direct mode and asks what to do with the differences.
        inv->Reader().DirectFollowUp = [bar = QPointer<TInvControlBar>(bar)] {
            if (bar)
                bar->CompareForDirectMode(true);
        };
        if (inv->HasReceptOfKind(erkReadAllAS)) {
            inv->OnLineStep = 5;
        } else {
            inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_ForGoingToDirect));
            if (bar) {
                bar->SkipSecondRead = true;
                bar->ReadingActualSettings = true;
            }
            inv->OnLineStep = 4;
        }
        break;
    case 4:
        break;
    case 5:
        inv->OnLineStep = 0;
        inv->SetOnLineMode(requested, requested);
        ModeChanged(inv);
        if (requested == eolmOnLine || requested == eolmDirect) {
            if (bar && bar->SkipSecondRead)
                bar->SkipSecondRead = false;
            else
                inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_AfterReachingOnline));
        }
        break;
    default:
        m_op.Services().ShowStatusMsg(
            QStringLiteral("Internal error 123_") + QString::number(inv->OnLineStep), 0, 2);
        break;
    }
}

void TStatesMngr::ReadActualDone(TInverter* inv, TParamCollection* recept, bool ok) {
    if (!m_op.Contains(inv))
        return;
    TMainServices& main = m_op.Services();
    if (!ok) {
        main.ShowStatusMsg(GetMLText(MLReadActualFail));
        // The transition is over: it must not leave the inverter waiting for
        // a mode it will never reach (counted as busy until Off-line is
        // pressed). An off-line request the communication layer made stays.
        if (inv->OnLineStep != 0 && inv->ReqOnLineMode() != eolmOffLine &&
            inv->ReqOnLineMode() != eolmOffLineAgain)
            inv->RequestOnLineMode(inv->OnLineModeValue());
        inv->OnLineStep = 0;
        if (TInvControlBar* bar = m_op.ControlBar(inv)) {
            bar->SkipSecondRead = false;
            bar->ReadingActualSettings = false;
        }
        inv->Reader().DirectFollowUp = nullptr;
        SyncModeButtons(inv);
    } else if (inv->OnLineStep == ReadingStep) {
        main.ShowStatusMsg(GetMLText(MLReadActualSuccess));
        inv->OnLineStep = 5;
    }
    inv->FreeKeptRecept(recept);
}

void TStatesMngr::SyncModeButtons(TInverter* inv) {
    TInvControlBar* bar = m_op.ControlBar(inv);
    const quint8 mode = inv->OnLineModeValue();
    if (mode != eolmOnLine && mode != eolmDirect)
        m_op.Services().DebugTrace(QStringLiteral("Offline mode set 5"));
    if (bar)
        bar->PressModeButton(mode == eolmOnLine || mode == eolmDirect ? mode : quint8(eolmOffLine));
}

void TStatesMngr::ModeChanged(TInverter* inv) {
    SyncModeButtons(inv);
    // The main window's actions follow the inverter's mode and the bar's
    // announcements themselves.
    if (TInvControlBar* bar = m_op.ControlBar(inv))
        bar->RefreshOnLineLook();
}

void TStatesMngr::ResetOnLineState(TInverter* inv) {
    TOperationContext& op = m_op;
    emit op.OnLineOperationEnded(inv);
    if (TInvControlBar* bar = m_op.ControlBar(inv))
        bar->ClearOperationMarks();
    inv->Reader().WriteAfterRead = nullptr;
    inv->Reader().DirectFollowUp = nullptr;
    op.SetWizardEntersDirect(inv, false);
    inv->SetBusy(false);
    inv->Writer().ResetWriteState();
    inv->CommErrors().ClearAllRequests(nullptr, false);
}
