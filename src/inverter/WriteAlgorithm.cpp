// The step machine that writes an inverter's user settings to its drive: one
// write-order position at a time, with stores in between, the input terminals
// in a safe order, the temporarily altered parameters restored, everything
// read back and compared. Each step queues the next or waits for a batch, a
// stop or a store to come back. The inverter starts it and forwards to it.

#include "inverter/WriteAlgorithm.h"

#include "inverter/Inverter.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"

// Pads the sum to three digits: base 0 with n 1 gives "C001", base 10 with n 3 gives "C013", base
// 200 with n 3 gives "C203".
QString TWriteAlgorithm::TerminalIdent(int base, int n) {
    return QStringLiteral("C") + QString::number(base + n).rightJustified(3, QLatin1Char('0'));
}

void TWriteAlgorithm::Reset() {
    // Assigns the state base alone. m_announcedWorking lies outside it and survives, so
    // AnnounceWork can still tell that followers last heard "working" and report the return to
    // idle.
    static_cast<TWriteAlgoState&>(*this) = TWriteAlgoState();
    AnnounceWork();
}

void TWriteAlgorithm::AnnounceWork() {
    const bool working = AlgoStep != TWriteStep::Idle;
    if (working == m_announcedWorking)
        return;
    // Recorded before the signal goes out, so a follower that calls back into the algorithm finds
    // the change already told and does not set off a second signal.
    m_announcedWorking = working;
    if (TInverterNotifier* notifier = m_inv.Notifier())
        emit notifier->WorkChanged();
}

// The argument is captured now, but the step is whatever AlgoStep holds when the queue gets to the
// call. A caller can therefore set AlgoStep on either side of Queue, as long as it does so before
// returning.
void TWriteAlgorithm::Queue(int argument) {
    m_inv.Context().Services().QueueProc(
        nullptr, [this, argument](QObject*) { Run(argument); }, m_inv.CallGuard());
}

void TWriteAlgorithm::Stop() {
    // Idle has to be set before AnnounceWork, which reads AlgoStep. The two program flags are
    // cleared as well, so the next write does not inherit a request to write the program.
    AlgoStep = TWriteStep::Idle;
    WriteVexo = false;
    VexoNotifyBox = false;
    m_inv.Context().Services().EndProgress(this);
    AnnounceWork();
}

TParamCollection* TWriteAlgorithm::NewWriteRecept() {
    return m_inv.NewRecept(erkAlgoWrite);
}

void TWriteAlgorithm::Run(int argument) {
    // A step that raises an error ends the write instead of leaving it (and
    // a batch script waiting for it) at that step for ever.
    try {
        Step(argument);
        AnnounceWork();
    } catch (const std::exception& e) {
        TMainServices& main = m_inv.Context().Services();
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled) + QStringLiteral(" (") +
                               QString::fromUtf8(e.what()) + QLatin1Char(')'),
                           1, 2);
        // An error raised when already idle has nothing to wind up. This also ends the chain: the
        // queued Finished step calls Stop, which sets Idle first, so an error after that is
        // reported but not queued again.
        if (AlgoStep != TWriteStep::Idle) {
            AlgoStep = TWriteStep::Finished;
            main.EndProgress(this);
            m_inv.Writer().RestoreTempAltered(true);
            Queue(0);
        }
        AnnounceWork();
    }
}

// Nearly every case sets AlgoStep to its successor before it starts a batch, stop or store, so the
// completion, however early, enters the next step. The steps that loop (AlterTemporarily,
// WritePass, RestoreTempAltered) stay on their own value until they find nothing more to do.
void TWriteAlgorithm::Step(int argument) {
    TMainServices& main = m_inv.Context().Services();
    TWriteAlgorithm& w = *this;
    main.DebugTrace(QStringLiteral("AlgoWriteUserSettings ") + QString::number(int(w.AlgoStep)));
    if (argument == 1) {
        // A stop or store the algorithm waited for failed or was refused. A
        // write already stopped by a failed batch has nothing left to cancel.
        if (w.AlgoStep == TWriteStep::Idle || w.AlgoStep == TWriteStep::Finished)
            return;
        // Set before Queue(0), so the queued run goes to Stop and moves the script on, instead of
        // resuming at the step that was waiting.
        w.AlgoStep = TWriteStep::Finished;
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled), 1, 2);
        main.EndProgress(&w);
        m_inv.Writer().RestoreTempAltered(true);
        Queue(0);
        return;
    }

    // For steps that started nothing which comes back by itself. Used in addition to a batch, it
    // would run the following step twice.
    auto cont = [this] { Queue(0); };
    // The two targets let a caller go on differently depending on whether a stop was made. A
    // failed or refused stop comes back as argument 1 and cancels the write.
    auto stopFirst = [&](TWriteStep withStop, TWriteStep without) {
        if (w.StopNeeded) {
            w.AlgoStep = withStop;
            m_inv.StopRun().StartAsyncStop(true, true, [this](bool failed) { Queue(failed ? 1 : 0); });
        } else {
            w.AlgoStep = without;
            main.SkipProgressPhase();
            cont();
        }
    };
    auto storeThenContinue = [&] {
        // In direct mode with the drive running no store is made, and the algorithm goes on as if
        // it had been. The caller must have set AlgoStep already, as both ways only queue a run.
        if (w.DirectModeSync && m_inv.GetRunState() == TRunState::Running) {
            main.SkipProgressPhase();
            cont();
            return;
        }
        m_inv.StopRun().StoreIntoEE([this](bool failed) { Queue(failed ? 1 : 0); });
    };
    // Both terminal steps dereference WriteList without a further check. The error raised here is
    // caught in Run, which cancels the write.
    auto requireList = [&](qint32 step) {
        if (!w.WriteList)
            throw EQvError(QStringLiteral("Algo Write user setting step ") +
                           QString::number(step));
    };
    auto runStatusRefresh = [&] {
        // Set before the batch is created, so a completion that comes early already finds the
        // algorithm waiting. Nothing is queued here.
        w.AlgoWaitsRunStatus = true;
        m_inv.CreateReceptOf(erkRunStatusRefresh, {m_inv.Roles.RunDirection, m_inv.Roles.InvStatus1, m_inv.Roles.OutputFreq});
    };
    // Acts only on parameters that exist and belong to this write. UnstoredWrites, set here, is
    // what makes StoreRestored store the terminals later, even when no temporary alteration was
    // made.
    auto markTerminal = [&](int base, int n) {
        TInvParam* p = m_inv.Params.FindByIdentOrCode(TerminalIdent(base, n));
        if (!p || !w.WriteList->contains(p))
            return;
        p->RecalcWriteUS(NewFlow(eecAlgo_WriteSettings));
        w.UnstoredWrites = true;
    };

    switch (w.AlgoStep) {
    case TWriteStep::Start: {
        main.UpdateProgress(1, &w, 5, 0, 0);
        // All three conditions must hold. The fallback 0 matches neither 19 nor 4, so a parameter
        // without a usable value leaves verification off.
        w.VerifyWrites = m_inv.Caps().VerificationFlag && ParamASIntDef(m_inv.Roles.D062, 0) == 19 &&
                         ParamASIntDef(m_inv.Roles.D063, 0) == 4;
        main.DebugTrace(w.VerifyWrites ? QStringLiteral("Write verification will be used")
                                       : QStringLiteral("Write verification will NOT be used"));
        // Clean flags for this write: Handled lets AlterTemporarily take each entry once, and
        // Altered limits the restoring to what this write changed itself.
        for (TTempAlteredParam& t : m_inv.Writer().TempAltered) {
            m_inv.Writer().SaveTempAlteredValue(t);
            t.Altered = false;
            t.Handled = false;
        }
        m_inv.OrderLimitPairs();
        w.OrderCursor = 0;
        w.WroteInPasses = false;
        w.RepeatWriteList.clear();
        w.RepeatWritePending = false;
        w.AlgoStep = TWriteStep::StopIfRunning;
        cont();
        break;
    }
    case TWriteStep::StopIfRunning:
        w.RepeatWritePending = false;
        if (m_inv.GetRunState() == TRunState::Stopped) {
            main.SkipProgressPhase();
            w.AlgoStep = TWriteStep::ReReadTempAltered;
            cont();
        } else {
            // When no stop is needed, the drive stays as it is and the temporary alterations are
            // passed over altogether. Altered then stays false in every entry, and
            // RestoreTempAltered finds nothing to write.
            stopFirst(TWriteStep::ReReadTempAltered, TWriteStep::BeginPasses);
        }
        break;
    case TWriteStep::ReReadTempAltered: {
        w.AlgoStep = TWriteStep::AlterTemporarily;
        TParamCollection* recept = nullptr;
        // One batch collects all the parameters whose value is no longer fresh, so that the values
        // saved in the next step are current ones.
        for (auto it = m_inv.Writer().TempAltered.rbegin(); it != m_inv.Writer().TempAltered.rend(); ++it) {
            if (!it->Param || m_inv.IsParamFresh(it->Param, false))
                continue;
            if (!recept) {
                recept = m_inv.NewRecept(erkReRead);
                // A failed read stops the algorithm through the batch's failure.
                recept->OnSuccess = [this](quintptr) { Run(0); };
                recept->CallbackGuard = m_inv.CallGuard();
            }
            m_inv.AddParamToRecept(recept, it->Param, 0);
        }
        // With a batch under way its OnSuccess runs the next step; without one nothing would, so
        // it is queued here.
        if (!recept)
            cont();
        break;
    }
    case TWriteStep::AlterTemporarily: {
        // One entry per batch, from last to first; restoring goes from first to last and so undoes
        // the changes in reverse. With three entries of which the second already has its value,
        // the first run writes the third, the next run skips the second and writes the first, and
        // a last run finds all handled and moves on.
        for (auto it = m_inv.Writer().TempAltered.rbegin(); it != m_inv.Writer().TempAltered.rend(); ++it) {
            TTempAlteredParam& t = *it;
            if (!t.Param || t.Handled)
                continue;
            t.Handled = true;
            m_inv.Writer().SaveTempAlteredValue(t);
            const RInverterValue as = t.Param->GetPrimaryAS();
            // The drive already has the wanted value: nothing is written, and since Altered stays
            // false nothing is restored.
            if (as.Valid && as.Value == t.Value)
                continue;
            // Set before the batch goes out, so an entry whose write fails still counts as altered
            // when the write is cancelled.
            t.Altered = true;
            TParamCollection* recept = NewWriteRecept();
            t.Param->SetEEForWrite(t.Value);
            t.Param->SetSuitableCommActionForWriting();
            m_inv.AddParamToRecept(recept, t.Param, 1);
            return; // the batch's completion comes back here
        }
        w.AlgoStep = TWriteStep::StopBeforeWrite;
        main.SkipProgressPhase();
        cont();
        break;
    }
    case TWriteStep::StopBeforeWrite:
        stopFirst(TWriteStep::BeginPasses, TWriteStep::BeginPasses);
        break;
    case TWriteStep::BeginPasses:
        w.PassCount = 0;
        w.AlgoStep = TWriteStep::WritePass;
        cont();
        break;
    case TWriteStep::WritePass: {
        // The batch is made even if nothing gets marked, because its completion is what brings the
        // algorithm back here. That is why this step has no cont().
        TParamCollection* recept = NewWriteRecept();
        m_inv.ClearWriteMarks();
        main.UpdateProgress(0, &w, 0, w.WriteList ? int(w.WriteList->size()) : 0, w.PassCount);
        bool storeAfter = false;
        // Takes one write-order position per run. With two positions, the first asking for a
        // store, the steps are WritePass, StoreWithinPasses, WritePass, WritePass,
        // StoreAfterPasses; the third WritePass finds no position left.
        if (m_inv.Writer().MarkNextWritePosition(storeAfter)) {
            m_inv.Writer().AddMarkedToWriteRecept(recept, w.VerifyWrites);
            w.WroteInPasses = true;
            ++w.PassCount;
            w.AlgoStep = storeAfter ? TWriteStep::StoreWithinPasses : TWriteStep::WritePass;
        } else {
            w.AlgoStep = w.WroteInPasses ? TWriteStep::StoreAfterPasses : TWriteStep::RepeatTriggeredWrites;
            if (!w.WroteInPasses)
                main.SkipProgressPhase();
        }
        // A parameter that shared this batch with one of its triggers is remembered and written
        // again after the passes. AddParamOnce keeps it to one entry even if several triggers were
        // in the batch.
        for (TInvParam* p : recept->Params)
            for (TInvParam* trigger : p->Links().RepeatWriteTriggers)
                if (recept->IndexOf(trigger) >= 0) {
                    AddParamOnce(p, w.RepeatWriteList);
                    w.RepeatWritePending = true;
                }
        if (!w.RepeatWritePending)
            main.SkipProgressPhase();
        break;
    }
    case TWriteStep::StoreAfterPasses:
    case TWriteStep::StoreWithinPasses:
        // The condition reads the old AlgoStep before the assignment replaces it: a store between
        // positions returns to the passes, the final one leaves them.
        w.AlgoStep = w.AlgoStep == TWriteStep::StoreWithinPasses ? TWriteStep::WritePass
                                                                 : TWriteStep::RepeatTriggeredWrites;
        storeThenContinue();
        break;
    case TWriteStep::RepeatTriggeredWrites: {
        w.AlgoStep = TWriteStep::RefreshRunStatus;
        // The passes had their own store steps, so from here the flag stands for the repeated
        // writes alone.
        w.UnstoredWrites = false;
        TParamCollection* recept = NewWriteRecept();
        if (w.RepeatWritePending) {
            w.RepeatWritePending = false;
            for (TInvParam* p : w.RepeatWriteList) {
                p->SetSuitableCommActionForWriting();
                m_inv.AddParamToRecept(recept, p, 1);
            }
        }
        // Counted after the adding, since AddParamToRecept can leave a parameter out. An empty
        // batch comes back too, so neither way needs a cont().
        if (recept->Count() > 0)
            w.UnstoredWrites = true;
        else
            main.SkipProgressPhase();
        break;
    }
    case TWriteStep::RefreshRunStatus:
        w.AlgoStep = TWriteStep::StopBeforeStore;
        runStatusRefresh();
        break;
    case TWriteStep::StopBeforeStore:
        stopFirst(TWriteStep::StoreRepeated, TWriteStep::StoreRepeated);
        break;
    case TWriteStep::StoreRepeated:
        w.AlgoStep = TWriteStep::WriteTerminalsFirst;
        // Cleared before the store, so the terminal steps start with a flag that tells of their
        // own writes.
        if (w.UnstoredWrites) {
            w.UnstoredWrites = false;
            storeThenContinue();
        } else {
            cont();
        }
        break;
    case TWriteStep::WriteTerminalsFirst: {
        requireList(40);
        w.AlgoStep = TWriteStep::RefreshBetweenTerminals;
        w.UnstoredWrites = false;
        TParamCollection* recept = NewWriteRecept();
        m_inv.ClearWriteMarks();
        // An input about to become an external trip gets its C01n now and its function only in the
        // second round; other inputs get function and C20n now. With C003 set to 12 and C004 to
        // something else, this round marks C013, C004 and C204, and the second adds C003 and C014.
        for (int n = 1; n <= 9; ++n) {
            TInvParam* function = m_inv.Params.FindByIdentOrCode(TerminalIdent(0, n));
            // An input whose function is not being written, or has no valid setting, waits for the
            // second round, which marks its C01n and C20n without looking at the function.
            if (!function || !w.WriteList->contains(function) || !function->UserSetting.Valid)
                continue;
            if (function->UserSetting.Value == ExternalTripFunction) {
                markTerminal(10, n);
            } else {
                markTerminal(0, n);
                markTerminal(200, n);
            }
        }
        m_inv.Writer().AddMarkedToWriteRecept(recept, w.VerifyWrites);
        break;
    }
    case TWriteStep::RefreshBetweenTerminals:
        w.AlgoStep = TWriteStep::WriteTerminalsSecond;
        runStatusRefresh();
        break;
    case TWriteStep::WriteTerminalsSecond: {
        requireList(42);
        w.AlgoStep = TWriteStep::WriteProgram;
        TParamCollection* recept = NewWriteRecept();
        m_inv.ClearWriteMarks();
        // Completes each input. The C01n and C20n parameters are marked for all nine, including
        // those the first round already took.
        for (int n = 1; n <= 9; ++n) {
            TInvParam* function = m_inv.Params.FindByIdentOrCode(TerminalIdent(0, n));
            if (function && w.WriteList->contains(function) && function->UserSetting.Valid &&
                function->UserSetting.Value == ExternalTripFunction)
                markTerminal(0, n);
            markTerminal(10, n);
            markTerminal(200, n);
        }
        m_inv.Writer().AddMarkedToWriteRecept(recept, w.VerifyWrites);
        break;
    }
    case TWriteStep::WriteProgram:
        w.AlgoStep = TWriteStep::ProgramWritten;
        if (w.WriteVexo && m_inv.Roles.VexoProxy) {
            TParamCollection* recept = NewWriteRecept();
            m_inv.Roles.VexoProxy->SetSuitableCommActionForWriting();
            m_inv.AddParamToRecept(recept, m_inv.Roles.VexoProxy, 1);
            w.UnstoredWrites = true;
        } else {
            cont();
        }
        break;
    case TWriteStep::ProgramWritten:
        if (w.WriteVexo)
            main.ShowStatusMsg(GetMLText(MLVexoWriteSuccess), 1, w.VexoNotifyBox ? 1 : 0);
        // From here on the cursor indexes TempAltered. Zero tells RestoreTempAltered that no
        // restoring batch has come back yet.
        w.OrderCursor = 0;
        w.AlgoStep = TWriteStep::RestoreTempAltered;
        cont();
        break;
    case TWriteStep::RestoreTempAltered: {
        // Back from the batch that restored the previous one: its saved value
        // is in the drive now. Until then it counts as altered, so a drive
        // lost meanwhile is reported with it.
        if (w.OrderCursor > 0 && w.OrderCursor <= int(m_inv.Writer().TempAltered.size()))
            m_inv.Writer().TempAltered[w.OrderCursor - 1].Altered = false;
        // The cursor moves past an entry before its batch goes out, so on return the entry just
        // restored is at cursor - 1. If only index 1 of three is altered, the batch leaves with
        // the cursor at 2, and the next run clears index 1 and passes index 2.
        while (w.OrderCursor < int(m_inv.Writer().TempAltered.size())) {
            TTempAlteredParam& t = m_inv.Writer().TempAltered[w.OrderCursor++];
            if (!t.Param || !t.Altered)
                continue;
            TParamCollection* recept = NewWriteRecept();
            if (t.SavedValue.Valid)
                t.Param->SetEEForWrite(t.SavedValue.Value);
            t.Param->SetSuitableCommActionForWriting();
            m_inv.AddParamToRecept(recept, t.Param, 1);
            if (recept->IndexOf(t.Param) >= 0)
                w.UnstoredWrites = true;
            // The batch's completion comes back here, at once when the
            // connected version left the parameter out; going on now as well
            // would run the next steps twice.
            return;
        }
        w.AlgoStep = TWriteStep::StoreRestored;
        cont();
        break;
    }
    case TWriteStep::StoreRestored:
        w.AlgoStep = TWriteStep::ReadBack;
        main.ClearStatusMsg();
        // One store covers the terminals, the program and the restored values, as the flag has
        // been gathering since WriteTerminalsFirst.
        if (w.UnstoredWrites) {
            w.UnstoredWrites = false;
            storeThenContinue();
        } else {
            cont();
        }
        break;
    case TWriteStep::ReadBack:
        w.AlgoStep = TWriteStep::Compare;
        m_inv.Reader().ReadAllActualSettings(NewFlow(eecReadAll_AfterWritingDone));
        main.DebugTrace(QStringLiteral("Reading after write started"));
        break;
    case TWriteStep::Compare:
        // Sets no next step and queues nothing; how the write goes on from here is left to
        // CompareAfterWrite.
        m_inv.Writer().CompareAfterWrite();
        break;
    case TWriteStep::Idle:
    case TWriteStep::Finished:
        Stop();
        // Comes after Stop, so a script that moves on finds the algorithm idle. Position 180 is
        // tried only if the script was not advanced at 111.
        m_inv.Context().AdvanceScriptAt(111) || m_inv.Context().AdvanceScriptAt(180);
        break;
    }
}

