// Writing the user settings of an inverter to its drive: the start with its
// checks and questions, the marking of what to write, the comparison after
// the write and the write verification of batches. The step machine itself is
// TWriteAlgorithm (WriteAlgorithm.cpp).

#include "inverter/InverterWriter.h"

#include "inverter/Inverter.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace {

// Write-order positions after which the drive must store before writing goes on.
bool IsStoreAfterParam(const TInvParam* p) {
    // Both conditions count: a parameter at position 100 or 101 whose order is not fixed does not
    // make MarkNextWritePosition ask for a store.
    return p->WriteOrderFixed && (p->WriteOrder == 100 || p->WriteOrder == 101);
}

// n for the parameters Cbbn with the group letter C and number base + n, n 1..9.
int TerminalOf(const TInvParam* p, int base) {
    // Zero doubles as "not a terminal of this family", so callers can use the result as a truth
    // value; a null parameter gives zero too.
    if (!p || p->GroupLetter != 'C')
        return 0;
    // With base 10, group number 13 gives terminal 3, while 10 and 20 give 0 and 10 and are both
    // turned down.
    const int n = p->GroupNumber - base;
    return n >= 1 && n <= 9 ? n : 0;
}

// Covers C001 to C009, C011 to C019 and C201 to C209. MarkNextWritePosition leaves these
// parameters unmarked, whatever their write order is.
bool IsTerminalParam(const TInvParam* p) {
    return TerminalOf(p, 0) || TerminalOf(p, 10) || TerminalOf(p, 200);
}

bool IsIdent(const TInvParam* p, const char* ident) {
    return p && p->Desc().Ident.compare(QLatin1String(ident), Qt::CaseInsensitive) == 0;
}

// The verification warnings do not wait for the user: the window is shown
// from the deferred-call queue, so the batch check and the write go on
// meanwhile and are never re-entered from inside the dialog.
void ShowWarningNonModal(TMainServices& services, const QString& text) {
    // The text is captured by value because the lambda runs after this function has returned. It
    // touches nothing of the writer or the inverter, so it carries no call guard.
    services.QueueProc(nullptr, [&services, text](QObject*) {
        services.ShowMsgDefault(text, GetMLText(mlDlgWarning), emdWarning);
    });
}

} // namespace

// --- Write marks ---------------------------------------------------------------------

void TInverter::ClearWriteMarks() {
    // Drops just the mark. The value and its Valid flag stay in EEForWrite, because
    // CompareAfterWrite and the batch verification still compare against them after the write.
    for (TInvParam* p : Params.Params)
        p->EEForWrite.Changed = false;
}

// Batches built through this entry start without verification, so VerifyState keeps the value the
// batch was created with.
void TInverter::AddMarkedToWriteRecept(TParamCollection* recept) {
    Writer().AddMarkedToWriteRecept(recept, false);
}

void TInverterWriter::AddMarkedToWriteRecept(TParamCollection* recept, bool verify) {
    if (!recept)
        return;
    // State 1 is the entry state of VerifyStep. A batch left at 0 is let through by
    // WriteAlgoVerifyPending without a read-back.
    if (verify)
        recept->VerifyState = 1;
    for (TInvParam* p : m_inv.Params.Params) {
        if (!p->EEForWrite.Changed)
            continue;
        // Both flags are verdicts on an earlier write. CompareAfterWrite gives up on a parameter
        // when it finds one of them set, so a stale flag would turn a fresh attempt into a failure
        // without a repeat.
        p->WriteRefused = false;
        p->VerifyFailReported = false;
        p->SetSuitableCommActionForWriting();
        m_inv.AddParamToRecept(recept, p, 0);
    }
}

// Looks for a write batch under verification that holds the parameter. A batch whose verification
// has ended (state 2) still counts as long as it is in Recepts; state 0 does not.
bool TInverter::IsInQuietWriteRecept(const TInvParam* param) const {
    for (auto it = Recepts.rbegin(); it != Recepts.rend(); ++it)
        if ((*it)->IsWrite && (*it)->VerifyState != 0 && (*it)->IndexOf(param) >= 0)
            return true;
    return false;
}

// --- Choosing what to write ----------------------------------------------------------

bool TInverterWriter::MarkUSForWrite(RWrInfoFlags& info, const TOptParamList& excludeList,
                               const TOptParamList& onlyList, bool onlyChanged,
                               QList<TInvParam*>& marked) {
    // The result flags and the write marks are reset before the first early return, so nothing of
    // an earlier selection survives. The list `marked` is only appended to; the caller passes it
    // in empty.
    info = RWrInfoFlags();
    m_inv.ClearWriteMarks();
    bool any = false;
    if (!m_inv.MasterGroup)
        return false;
    const bool usb = InvClassRowOf(m_inv.InvClass()).ModbusUsb;
    const qint32 version = m_inv.Reader().ConnectedVersion;
    // A connected version of -1 switches the version rules off, and the parameters are then judged
    // without them.
    const bool versionRules = m_inv.Caps().VersionCompareFlag && version != -1;
    // The first unsupported item opens the text with the heading that names the drive's version;
    // later items follow it, separated by commas.
    auto notSupported = [&](const QString& item) {
        if (info.NotSupportedText.isEmpty())
            info.NotSupportedText =
                FormatMLText(mlInvverNotSuppOnWrite, {m_inv.Reader().ConnectedVersionText}) +
                QStringLiteral("\r\n") + item;
        else
            info.NotSupportedText += QStringLiteral(", ") + item;
    };
    for (TVGroupEntry* entry : m_inv.MasterGroup->Entries()) {
        TInvParam* p = entry->Param;
        if (!p || !p->UserSetting.Valid || !p->IsWriteableAccess() || p->Deactivated ||
            !p->Desc().Visible)
            continue;
        // An absent list sets no limit, but a given and empty onlyList lets no parameter through.
        if (onlyList && !onlyList->contains(p))
            continue;
        if (excludeList && excludeList->contains(p))
            continue;
        // On the classes with Modbus over USB this parameter is written only while the user
        // setting of FreqSource is 3. A source that is absent or has no valid user setting skips
        // it as well.
        if (usb && IsIdent(p, "INV_Freq_F001")) {
            const TInvParam* a001 = m_inv.Roles.FreqSource;
            if (!a001 || !a001->UserSetting.Valid || a001->UserSetting.Value != 3)
                continue;
        }
        if (versionRules) {
            const qint32 us = p->UserSetting.Value;
            // A parameter the connected version cannot take is left out either way. It is named to
            // the user only if its setting differs from the default, since only then is a
            // deliberate value lost.
            const bool atDefault = p->DefaultValue.Valid && p->DefaultValue.Value == us;
            if (p->AvailableOnVersions && !p->AvailableOnVersions->Contains(version)) {
                if (!atDefault)
                    notSupported(p->Desc().Ident);
                continue;
            }
            // The upper limit can be lower on some versions. With a limit of 50 for the connected
            // version, a user setting of 60 is left out and listed as the identifier followed by
            // (60), while 50 still passes.
            if (p->Desc().RangeHighOnVersion &&
                p->Desc().RangeHighOnVersion->Versions.Contains(version) &&
                us > p->Desc().RangeHighOnVersion->Value) {
                if (!atDefault)
                    notSupported(p->Desc().Ident + QLatin1Char('(') + QString::number(us) +
                                 QLatin1Char(')'));
                continue;
            }
            bool deactivated = false;
            // A single value may be unavailable on some versions although the parameter itself
            // exists there; one matching case is enough to leave the parameter out.
            for (const TInvversionCase& c : p->Desc().ValueStringDeactivatedOnVersions)
                deactivated = deactivated || (c.Value == us && c.Versions.Contains(version));
            if (deactivated) {
                if (!atDefault)
                    notSupported(p->Desc().Ident + QLatin1Char('(') + QString::number(us) +
                                 QLatin1Char(')'));
                continue;
            }
        }
        if (onlyChanged) {
            // Without a valid actual setting there is nothing to compare with, so the parameter
            // stays in the selection rather than being taken as unchanged.
            const RInverterValue as = p->GetPrimaryAS();
            if (as.Valid && as.Value == p->UserSetting.Value)
                continue;
        }
        int reason = 0;
        if (!p->IsInRange(ehiOFFLineEdit, std::nullopt, reason) ||
            !p->IsInRange(ehiRange, std::nullopt, reason)) {
            // An out-of-range setting is left out and flagged, and the remaining parameters are
            // still selected. This is why FindOutOfRangeUS has to go through the group again to
            // report such settings.
            info.OutOfRange = 1;
            continue;
        }
        marked.append(p);
        any = true;
        p->RecalcWriteUS(NewFlow(eecWriteUSToGetDetails));
    }
    return any;
}

// Works in two rounds. While the run state or B031 is not current, it only adds what must be read
// to `refresh` and classifies nothing; the caller reads those values and calls again. An empty
// `blocked` therefore means "nothing blocked" only if this call asked for no reading.
void TInverterWriter::CollectRunWriteBlocked(QList<TInvParam*>& refresh,
                                       const QList<TInvParam*>& params,
                                       QList<TInvParam*>& blocked) {
    const TRunState runState = m_inv.GetRunState();
    bool toRead = false;
    if (runState == TRunState::Unknown) {
        for (TInvParam* p : m_inv.RunStatusParams)
            AddParamOnce(p, refresh);
        toRead = true;
    }
    if (m_inv.Roles.B031 && !m_inv.IsParamFresh(m_inv.Roles.B031, true)) {
        AddParamOnce(m_inv.Roles.B031, refresh);
        toRead = true;
    }
    // RunWriteClass needs the run state and B031 together, so a verdict on stale values is not
    // given.
    if (toRead || params.isEmpty())
        return;
    const qint32 b031 = ParamASInt(m_inv.Roles.B031);
    for (TInvParam* p : params)
        if (m_inv.RunWriteClass(p, runState, b031))
            blocked.append(p);
}

// Acts only in direct mode and only on edits of the user setting column; other edits stay in the
// program until a write is started.
void TInverter::UserValueEdited(TInvParam* param, int headerId) {
    if (!param || OnLineMode() != eolmDirect || headerId != ehiOFFLineEdit)
        return;
    // Direct mode: the user setting just edited goes to the drive at once,
    // and is read back afterwards.
    ClearWriteMarks();
    // The marks were cleared just before because AddMarkedToWriteRecept walks through all
    // parameters: a mark left from elsewhere would send that parameter to the drive along with the
    // edited one.
    param->RecalcWriteUS(NewFlow(eecUserClickOrPressChangesValue));
    TParamCollection* batch = NewRecept(erkDirectWrite);
    AddMarkedToWriteRecept(batch);
    Context().Services().ShowStatusMsg(FormatMLText(MLWriteSingleUSStarted, {param->Desc().Ident}),
                                       1, 0);
    TParamCollection* reread = NewRecept(erkReRead);
    AddParamToRecept(reread, param, 0);
}

void TInverter::ClassifyForDirectEdit(const QList<TInvParam*>& shown) {
    QList<TInvParam*> refresh, blocked;
    // The blocked list is thrown away here. The call is made for the reads it asks for and for
    // running RunWriteClass on the shown parameters.
    Writer().CollectRunWriteBlocked(refresh, shown, blocked);
    // One read at a time: the view asks again when it is painted after it.
    if (!refresh.isEmpty() && !HasReceptOfKind(erkReRead))
        CreateRecept(erkReRead, refresh);
}

// Tells whether writing these parameters could make a terminal trip the drive as an external trip
// with the signals as they are now. `text` is filled in either case, but it is of use only when
// the result is true.
bool TInverterWriter::CheckInputTripRisk(const QList<TInvParam*>& params, QString& text) {
    QString list;
    bool trip = false;
    QList<int> seen;
    const TInvParam* inputs = m_inv.Roles.InputTerminals;
    for (const TInvParam* p : params) {
        int n = TerminalOf(p, 0);
        if (!n)
            n = TerminalOf(p, 10);
        // C003 and C013 both lead to terminal 3; it is judged and named once.
        if (!n || seen.contains(n))
            continue;
        seen.append(n);
        // Function and contact type are looked up together even if only one of them is being
        // written, because the trip depends on the combination of the two user settings.
        TInvParam* function = m_inv.Params.FindByIdentOrCode(TWriteAlgorithm::TerminalIdent(0, n));
        TInvParam* contact = m_inv.Params.FindByIdentOrCode(TWriteAlgorithm::TerminalIdent(10, n));
        for (const TInvParam* q : {function, contact})
            if (q)
                AppendWithComma(q->Desc().Ident, list);
        if (!function || !contact || !function->UserSetting.Valid ||
            function->UserSetting.Value != TWriteAlgorithm::ExternalTripFunction || !contact->UserSetting.Valid ||
            !inputs || !inputs->GetAS().Valid)
            continue;
        // Terminal n is bit n - 1 of the input status. For terminal 3 and a status of 4 (binary
        // 100), the shift by 2 leaves 1, so the input is on.
        const bool on = (inputs->GetAS().Value >> (n - 1)) & 1;
        const bool normallyOpen = contact->UserSetting.Value == 0;
        // The function is active when a normally open contact is on or the other contact type is
        // off. With contact setting 1 and the input off, both flags are false, hence equal, and
        // the drive would trip.
        if (on == normallyOpen)
            trip = true;
    }
    text = FormatMLText(mlCParExtTrip, {list});
    return trip;
}

// Goes through the whole master group, not the write list, since MarkUSForWrite has already kept
// out-of-range settings off that list. Both results can be true at once.
void TInverterWriter::FindOutOfRangeUS(bool& changedOutOfRange, bool& unchangedOutOfRange) {
    changedOutOfRange = false;
    unchangedOutOfRange = false;
    if (!m_inv.MasterGroup)
        return;
    for (const TVGroupEntry* entry : m_inv.MasterGroup->Entries()) {
        const TInvParam* p = entry->Param;
        if (!p || !p->Desc().Visible || p->Deactivated || !p->UserSetting.Valid)
            continue;
        int reason = 0;
        if (p->IsInRange(ehiOFFLineEdit, std::nullopt, reason) &&
            p->IsInRange(ehiRange, std::nullopt, reason))
            continue;
        // Tells settings carrying the Changed flag from those that were out of range without it.
        if (p->UserSetting.Changed)
            changedOutOfRange = true;
        else
            unchangedOutOfRange = true;
    }
}

// Advances the write by one position for each call and marks the parameters there. True means that
// a position was found, not that something was marked: a position holding only terminals gives
// true with no marks. False means that the list is exhausted or absent.
bool TInverterWriter::MarkNextWritePosition(bool& storeAfter) {
    storeAfter = false;
    if (!Algo.WriteList)
        return false;
    const QList<TInvParam*>& list = *Algo.WriteList;
    // A parameter without a position of its own is written after all others
    // rather than never.
    const qint32 last = std::max(m_inv.NextWriteOrder, qint32(1));
    // With NextWriteOrder 120, a parameter of order 0 counts as position 120; the lower bound of 1
    // keeps such a parameter above a cursor that stands at 0.
    auto orderOf = [last](const TInvParam* p) { return p->WriteOrder > 0 ? p->WriteOrder : last; };
    // The next position after the cursor that holds parameters of the list.
    qint32 next = 0;
    // Finds the smallest position above the cursor. With the cursor at 5 and positions 3, 7 and 9
    // in the list, the result is 7. Gaps in the numbering do no harm, and 0 stands for "none
    // found".
    for (const TInvParam* p : list)
        if (orderOf(p) > Algo.OrderCursor && (next == 0 || orderOf(p) < next))
            next = orderOf(p);
    if (next == 0) {
        Algo.OrderCursor = std::max(Algo.OrderCursor, last);
        return false;
    }
    // The cursor moves before anything is marked, so the next call goes on to a later position
    // even if every parameter here is skipped.
    Algo.OrderCursor = next;
    const bool h001Rule = m_inv.InvClass() == eicMV52 || m_inv.InvClass() == eicKT85D;
    for (TInvParam* p : list) {
        if (orderOf(p) != next)
            continue;
        // The input terminals follow in their own steps, in a safe order.
        if (IsTerminalParam(p))
            continue;
        p->RecalcWriteUS(NewFlow(eecAlgo_WriteSettings));
        // Auto-tuning is started by its own assistant, never by a write.
        if (h001Rule && p == m_inv.Roles.H001 && p->EEForWrite.Valid && p->EEForWrite.Value != 0) {
            // Only a non-zero value is held back; a zero for H001 is written like other settings.
            p->EEForWrite.Changed = false;
            continue;
        }
        if (IsStoreAfterParam(p)) {
            storeAfter = true;
            break;
        }
    }
    // A temporarily altered parameter keeps its temporary value until the
    // end, where its real value is written.
    for (TTempAlteredParam& t : TempAltered) {
        if (!t.Param || !t.Param->EEForWrite.Changed)
            continue;
        // The freshly calculated value is taken out of this write and kept as the value to
        // restore. Altered then makes RestoreTempAltered include the parameter if the write ends
        // early.
        t.Param->EEForWrite.Changed = false;
        t.SavedValue = t.Param->EEForWrite;
        t.SavedValue.Changed = false;
        t.Altered = true;
    }
    return true;
}

// --- Starting a write ------------------------------------------------------------------

namespace {

// Marker of flows started by a batch script or the scheduler.
constexpr qint32 ScriptRequestMarker = 10007;

} // namespace

void TInverterWriter::ResumeWriteStart() {
    // The start may have been cancelled meanwhile (a failed refresh, off-line).
    if (!std::exchange(Algo.WriteStartPending, false))
        return;
    // A copy is needed because WriteUserSettings may postpone the start again and then overwrites
    // PendingStart. References into that member would change while the call is still using them.
    const TWriteStartArgs args = Algo.PendingStart;
    TKeptFlow flow = args.Flow;
    WriteUserSettings(flow.get(), args.Attempt, args.RangeCheck, args.OnlyChanged, args.OnlyList,
                      args.ExcludeList, args.WriteVexo);
}

// Runs in stages: select the parameters, refresh stale status values, ask the user, then hand over
// to the step machine. If a refresh is needed the method returns, and RunStatusRefreshDone later
// leads back here through ResumeWriteStart with the attempt raised by one. Nothing is sent to the
// drive as a setting before the last stage.
void TInverterWriter::WriteUserSettings(TExecFlow* flow, qint32 attempt, bool rangeCheck,
                                  bool onlyChanged, const TOptParamList& onlyList,
                                  const TOptParamList& excludeList, bool writeVexo) {
    if (!m_inv.MasterGroup || m_inv.Auxiliary)
        return;
    TMainServices& main = m_inv.Context().Services();
    // A write made to bring the drive in line on entering direct mode differs in two ways:
    // cancelling it reapplies an online mode, and it does not demand a stop merely because the
    // drive is running.
    const bool directSync = GetFlowOrigin(flow) == eecWriteUS_directModeSync;
    // Shared way out when the write gives up or the user refuses the stop. The second script
    // position is tried only if the script was not stopped at the first.
    auto cancel = [&] {
        if (directSync)
            m_inv.ReapplyOnlineMode();
        Algo.WriteStartWaits = false;
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled), 1);
        // A batch script waiting for this write would wait for ever.
        m_inv.Context().StopScriptAt(111) || m_inv.Context().StopScriptAt(180);
    };
    // Each postponement raises the number, so a status that stays stale ends here at attempt 11
    // instead of looping without end.
    if (attempt > 10) {
        // The run status never came current (a slow or faulty line): the
        // write gives up. The reason goes to the status line with its box,
        // the trouble report and, through the script's abort, the error
        // output of a batch script that waits for this write.
        const QString text = QStringLiteral("Write procedure could not retreive Inverter status (") +
                             QString::number(attempt) + QStringLiteral("), canceling...");
        main.ShowStatusMsg(text, 1, 4);
        m_inv.Context().TroubleReport().AddError(text);
        cancel();
        main.AbortBatchScript();
        return;
    }

    RWrInfoFlags info;
    QList<TInvParam*> list;
    // The selection is made anew on each attempt, because user settings may have been edited while
    // the refresh was under way.
    MarkUSForWrite(info, excludeList, onlyList, onlyChanged, list);
    Algo.WriteList = list;

    // Values to read before the write can be judged.
    QList<TInvParam*> refresh;
    QList<TInvParam*> blocked;
    if (m_inv.GetRunState() == TRunState::Unknown)
        for (TInvParam* p : m_inv.RunStatusParams)
            AddParamOnce(p, refresh);
    CollectRunWriteBlocked(refresh, list, blocked);
    if (m_inv.Roles.InputTerminals && !m_inv.IsInputStatusFresh())
        AddParamOnce(m_inv.Roles.InputTerminals, refresh);
    if (!refresh.isEmpty()) {
        // These values decide about blocked parameters, the stop question and the trip warning, so
        // none of those is touched until the batch is back.
        m_inv.CreateRecept(erkRunStatusRefresh, refresh);
        Algo.WriteStartWaits = true;
        Algo.PendingStart = TWriteStartArgs{TKeptFlow(flow), attempt + 1, rangeCheck,
                                                 onlyChanged, onlyList, excludeList, writeVexo};
        // The two flags have different jobs. WriteStartWaits tells RunStatusRefreshDone that a
        // start is waiting for the batch; WriteStartPending is the permission ResumeWriteStart
        // uses up, so a cancelled start does not run from the queue.
        Algo.WriteStartPending = true;
        return;
    }

    QString tripText;
    // The question appears only if there is a risk. The check needs the input status, which the
    // refresh above has brought up to date.
    if (CheckInputTripRisk(list, tripText) &&
        main.ShowMsgDefault(tripText, GetMLText(mlDlgWarning), emdContinueAnyway) != IDOK) {
        Algo.WriteStartWaits = false;
        main.ShowStatusMsg(GetMLText(MLWriteUSCanceled), 1);
        return;
    }

    bool stopNeeded = false;
    if (m_inv.GetRunState() != TRunState::Stopped) {
        QString details;
        // An ordinary write also stores to the EEPROM, which fails while the drive runs, so it
        // needs a stop whatever the parameters are. A direct-mode sync needs one only if a
        // parameter is blocked or the drive has no run table.
        if (!directSync) {
            details = GetMLText(mlStoreFailDuringRun) + QStringLiteral("\r\n\r\n");
            stopNeeded = true;
        }
        if (m_inv.Caps().RunTableFlag) {
            stopNeeded = stopNeeded || !blocked.isEmpty();
            QStringList never, withB031Is1, withB031Is10;
            for (const TInvParam* p : blocked) {
                // Class 3 goes under the "not at all" heading. Class 4 depends on B031, and one
                // parameter can appear under both B031 headings.
                if (p->RunWriteability == 3)
                    never << p->Desc().Ident;
                if (p->RunWriteability == 4 && p->RunWriteB031Is1)
                    withB031Is1 << p->Desc().Ident;
                if (p->RunWriteability == 4 && p->RunWriteB031Is10)
                    withB031Is10 << p->Desc().Ident;
            }
            auto section = [&details](quint16 heading, const QStringList& idents) {
                if (!idents.isEmpty())
                    details += GetMLText(heading) + QLatin1Char(' ') +
                               idents.join(QStringLiteral(", ")) + QStringLiteral("\r\n\r\n");
            };
            section(mlRteList_NotAtAll, never);
            section(mlRteList_B31_One, withB031Is1);
            section(mlRteList_B31_10, withB031Is10);
        } else {
            // Without a run table nothing tells which parameters can be written during run, so a
            // stop is required.
            stopNeeded = true;
        }
        if (stopNeeded && main.ConfirmStopInverter(GetMLText(mlNeedToStop), details) != IDOK) {
            cancel();
            return;
        }
    }

    if (rangeCheck) {
        bool changed = false;
        bool unchanged = false;
        // This is only a notice: the write goes on without those settings, which MarkUSForWrite
        // did not put on the list.
        FindOutOfRangeUS(changed, unchanged);
        if (changed || unchanged)
            main.ShowStatusMsg(GetMLText(mlSomeParamsOR), 1);
    }

    Algo.WriteStartWaits = false;
    // A program image alone is enough to start the step machine, even if no parameter has to be
    // written.
    if (!list.isEmpty() || (writeVexo && !m_inv.ProgramImage.isEmpty())) {
        main.ShowStatusMsg(GetMLText(MLWritingUserSettings), 1);
        Algo.StopNeeded = stopNeeded;
        Algo.DirectModeSync = directSync;
        Algo.WriteVexo = writeVexo && !m_inv.ProgramImage.isEmpty();
        // A write started by a script or the scheduler has no user waiting at the screen, so the
        // notification box is turned off for it.
        Algo.VexoNotifyBox = !ExecFlowContains(flow, ScriptRequestMarker);
        // The repeat counter and the failure list run on through the repeats CompareAfterWrite
        // starts, so a new write is the place to reset them.
        Algo.RepeatCount = 0;
        Algo.FailedParams.clear();
        Algo.AlgoStep = TWriteStep::Start;
        Algo.AnnounceWork();
        QueueAlgoStep(0);
    } else {
        Algo.WriteList.reset();
        main.ShowStatusMsg(GetMLText(MLUserSettingWritten), 1);
    }
}

void TInverter::ReapplyOnlineMode() {
    // Only on-line is restored as it was; another previous mode leads to off-line.
    if (TInverterOperation* operation = Context().Operation())
        operation->ReapplyMode(this, m_prevOnLineMode == eolmOnLine ? eolmOnLine : eolmOffLine);
}

// --- The write algorithm -------------------------------------------------------------

void TInverterWriter::QueueAlgoStep(int argument) { Algo.Queue(argument); }

void TInverterWriter::StopWriteAlgorithm() { Algo.Stop(); }

void TInverterWriter::AlgoWriteUserSettings(int argument) { Algo.Run(argument); }

void TInverterWriter::SaveTempAlteredValue(TTempAlteredParam& t) {
    // The value to write back: the user's setting, or what the drive held
    // when the user setting has no value.
    t.Param->RecalcWriteUS(NewFlow(eecAlgo_WriteSettings));
    // EEForWrite is usable here only after the recalculation above. If the drive value was never
    // read either, SavedValue stays invalid and RestoreTempAltered passes over the parameter.
    t.SavedValue = t.Param->UserSetting.Valid ? t.Param->EEForWrite : t.Param->EELastRead;
    t.SavedValue.Changed = false;
    // The recalculation may have marked the parameter; with the mark left on, the next batch would
    // write the real value too early.
    t.Param->EEForWrite.Changed = false;
}

namespace {

// Whether a read of the parameter can bring its value back from the drive.
bool CanReadBack(const TInvParam* p) {
    // One way of addressing is enough: a Modbus coil, an address, or the ability to be read
    // without one. Write-only parameters are out in any case.
    return !p->Desc().IsWriteOnly &&
           (p->Desc().ModbusCoil != -1 || p->Address != -1 || p->Desc().ReadWithoutAddress);
}

QString VerifyDetails(const TInvParam* p) {
    return QStringLiteral("; EEWritten: ") + InvValueToStr(p->EEForWrite) +
           QStringLiteral("; EERead: ") + InvValueToStr(p->EELastRead);
}

} // namespace

// Judges the whole write list once the writing is over. Parameters that did not arrive either
// become the list of a repeated run or go to FailedParams; the closing message is given only when
// nothing is left to repeat.
void TInverterWriter::CompareAfterWrite() {
    TMainServices& main = m_inv.Context().Services();
    TWriteAlgoState& w = Algo;
    QList<TInvParam*> repeat;
    if (w.WriteList) {
        for (TInvParam* p : *w.WriteList) {
            if (IsIdent(p, "A020"))
                continue;
            const RInverterValue& written = p->EEForWrite;
            const RInverterValue& read = p->EELastRead;
            // A value that could not be read back is not a verified write;
            // only a parameter the drive cannot report is taken as written.
            const bool satisfactory = !written.Valid || (!read.Valid && !CanReadBack(p)) ||
                                      (read.Valid && read.Value == written.Value);
            if (satisfactory) {
                main.DebugTrace(QStringLiteral("Completed satisfactory param ") + p->Desc().Ident +
                                VerifyDetails(p));
                continue;
            }
            // The batch verification has already warned about this parameter, so it is only
            // recorded: no second warning and no repeat.
            if (p->VerifyFailReported) {
                AddParamOnce(p, w.FailedParams);
                continue;
            }
            main.DebugTrace(QStringLiteral("Completed NOT satisfactory param ") + p->Desc().Ident +
                            VerifyDetails(p));
            // With verification on, the counter values 0, 1 and 2 each allow a repeat. The fourth
            // pass sees 3 and gives up, so a parameter gets at most three repeats of the whole
            // algorithm.
            if (p->WriteRefused || !w.VerifyWrites || w.RepeatCount > 2) {
                ShowWarningNonModal(main, FormatMLText(mlWriteVerify2Fail, {p->Desc().Ident}));
                AddParamOnce(p, w.FailedParams);
            } else {
                repeat.append(p);
            }
        }
    }
    if (!repeat.isEmpty()) {
        // The repeat covers only the parameters that failed. The raised counter also makes
        // VerifyStep begin the new batches with repeated writes instead of a plain read-back.
        w.WriteList = repeat;
        ++w.RepeatCount;
        w.AlgoStep = TWriteStep::Start;
        QueueAlgoStep(0);
        main.DebugTrace(QStringLiteral("Starting repeat of whole write algo cnt:") +
                        QString::number(w.RepeatCount));
        return;
    }
    // Without a write list a late step has nothing to write; Finished must be set before the last
    // step is queued, as that step acts on it.
    w.WriteList.reset();
    w.AlgoStep = TWriteStep::Finished;
    if (w.FailedParams.isEmpty())
        main.ShowStatusMsg(GetMLText(mlWriteUserSettDone), 1);
    else
        main.ShowStatusMsg(GetMLText(MLWriteUSFail) + QStringLiteral(" (") +
                               JoinParamIdentifiers(w.FailedParams) + QLatin1Char(')'),
                           1);
    // The last call ends the algorithm (and lets a waiting batch script go
    // on) even when no window refreshes the inverter's tree nodes.
    QueueAlgoStep(0);
}

// Handles temporary values that are still in the drive after a write ended early. If the drive is
// unreachable they are only reported; otherwise the saved values go back in one batch and the
// outcome is reported when it finishes. `driveLost` brings the report forward, before the attempt.
void TInverterWriter::RestoreTempAltered(bool reachable, bool driveLost) {
    QList<TTempAlteredParam*> left;
    // The pointers refer to elements of TempAltered, so that list must not change during this
    // method. The callbacks below capture texts and flags instead of these pointers.
    for (TTempAlteredParam& t : TempAltered)
        if (t.Param && t.Altered && t.SavedValue.Valid)
            left.append(&t);
    if (left.isEmpty())
        return;
    TMainServices& main = m_inv.Context().Services();
    QStringList items;
    QList<TInvParam*> params;
    for (const TTempAlteredParam* t : left) {
        items << t->Param->Desc().Ident + QStringLiteral(" = ") + QString::number(t->Value) +
                     QStringLiteral(" (should be ") + QString::number(t->SavedValue.Value) +
                     QLatin1Char(')');
        params << t->Param;
    }
    const QString leftText = FormatMLText(mlTempAlteredLeft, {items.join(QStringLiteral(", "))});
    // Which values may stay in the drive: on the status line with an error
    // box (a stopped script names it too) and in the trouble report.
    auto reportLeft = [this, leftText](bool box) {
        m_inv.Context().Services().ShowStatusMsg(leftText, 1, box ? 2 : 0);
        if (box)
            m_inv.Context().TroubleReport().AddError(leftText);
    };
    // Clearing Altered makes sure a second call does not report the same values again.
    if (!reachable) {
        reportLeft(true);
        for (TTempAlteredParam* t : left)
            t->Altered = false;
        return;
    }
    // A drive lost in the middle of the write may answer again: the user
    // learns now what may remain, and the values are written back first.
    if (driveLost)
        reportLeft(true);
    // Write the saved values back; should that fail too, the user is told
    // which values stayed altered.
    m_inv.ClearWriteMarks();
    // The batch gets exactly the parameters in `left`, added directly rather than through the
    // write marks, which were just cleared so that no other mark is outstanding.
    TParamCollection* recept = m_inv.NewRecept(erkDirectWrite);
    for (TTempAlteredParam* t : left) {
        t->Param->SetEEForWrite(t->SavedValue.Value);
        t->Param->SetSuitableCommActionForWriting();
        m_inv.AddParamToRecept(recept, t->Param, 0);
    }
    const QString idents = JoinParamIdentifiers(params);
    main.ShowStatusMsg(FormatMLText(mlTempAlteredRestoring, {idents}), 1);
    TempRestoreRunning = driveLost;
    // Shared ownership is needed because both callbacks and the queued call run after this method
    // has returned.
    auto restored = std::make_shared<bool>(false);
    recept->OnSuccess = [restored](quintptr) { *restored = true; };
    recept->OnFinished = [this, restored, idents, reportLeft, driveLost](quintptr) {
        // Runs before OnSuccess: look once both have had their turn.
        m_inv.Context().Services().QueueProc(
            nullptr,
            [this, restored, idents, reportLeft, driveLost](QObject*) {
                TempRestoreRunning = false;
                if (*restored) {
                    const QString text = FormatMLText(mlTempAlteredRestored, {idents});
                    m_inv.Context().Services().ShowStatusMsg(text, 1);
                    // The trouble report gets the good news only if it also got the loss;
                    // otherwise the line would refer to nothing in it.
                    if (driveLost)
                        m_inv.Context().TroubleReport().AddLine(text);
                } else {
                    // Named once already when the drive was lost.
                    reportLeft(!driveLost);
                }
            },
            m_inv.CallGuard());
    };
    // The callbacks use the writer through `this`, so the batch carries the same guard as the
    // queued call.
    recept->CallbackGuard = m_inv.CallGuard();
    // Cleared as soon as the batch exists, without waiting for its result, so that another call
    // does not write the values back twice. A failure is reported by the callback.
    for (TTempAlteredParam* t : left)
        t->Altered = false;
}

// --- Batch follow-ups of the write -------------------------------------------------------

int TInverterWriter::WriteAlgoStep() const {
    return int(Algo.AlgoStep);
}

void TInverterWriter::WriteAlgoReceptFailed(TParamCollection*) {
    // The batch failed because the drive cannot be reached: the user learns
    // which temporary values are left, and they are written back should the
    // same drive answer again before the inverter goes off-line.
    ResetWriteState();
    // The state must be reset first: that stops the step machine before the restore batch is
    // created. TempAltered belongs to the writer and not to Algo, so the values to restore are
    // still at hand.
    RestoreTempAltered(m_inv.BoundCommDriver != nullptr, true);
}

// Each call also moves the verification on by one step, so it has to be called repeatedly until it
// returns false. Batches without verification are never pending.
bool TInverterWriter::WriteAlgoVerifyPending(TParamCollection* recept) {
    if (!recept || recept->VerifyState == 0)
        return false;
    return !VerifyStep(recept);
}

void TInverterWriter::ResetWriteState() {
    StopWriteAlgorithm();
    Algo.Reset();
}

// One refresh can serve two waiters, the running step machine and a postponed start; each has its
// own flag, which is cleared before the work is queued so that a second refresh does not queue it
// again.
void TInverterWriter::RunStatusRefreshDone(bool ok) {
    if (!ok) {
        // Taking back the permission turns a start that waited for this batch into a dropped one.
        if (Algo.WriteStartWaits)
            Algo.WriteStartPending = false;
        Algo.WriteStartWaits = false;
        return;
    }
    if (Algo.AlgoWaitsRunStatus) {
        Algo.AlgoWaitsRunStatus = false;
        QueueAlgoStep(0);
    }
    if (Algo.WriteStartWaits) {
        Algo.WriteStartWaits = false;
        // The start goes on from the event loop, on this inverter while it
        // exists; nothing runs once closing has begun.
        m_inv.Context().Services().QueueProc(
            nullptr, [this](QObject*) { ResumeWriteStart(); }, m_inv.CallGuard());
    }
}

// --- Write verification of a batch ---------------------------------------------------

bool TInverterWriter::VerifyRewrite(TParamCollection* recept) {
    // Writes the flagged parameters again, at most five rounds for one count. False means that the
    // rounds are used up or nothing is flagged, and VerifyStep then goes on to the read-back.
    if (recept->RewriteCount >= 5)
        return false;
    ++recept->RewriteCount;
    bool any = false;
    for (int i = 0; i < recept->Count(); ++i) {
        TParams_ReceptSpecific_Data* d = recept->ReceptData[size_t(i)].get();
        TInvParam* p = recept->GetItem(i);
        if (!d || !d->NeedsRewrite)
            continue;
        // The stamp is taken once, before the first write of the round, so that VerifyStep can
        // measure all writes of the round against the same moment.
        if (!any) {
            recept->VerifyMs = m_inv.Clock().MonotonicMs();
            recept->VerifyStamp = m_inv.DriverStamp();
        }
        any = true;
        p->SetSuitableCommActionForWriting();
        m_inv.Context().Services().DebugTrace(
            QStringLiteral("  increasing intensity ") + QString::number(recept->RewriteCount) +
            QStringLiteral("; ") + p->Desc().Ident + QStringLiteral(": partmcurr:") +
            QString::number(p->UpdatedStamp));
    }
    return any;
}

// Starts the reading and sets the next state: 4 to wait for the values, or 2 when nothing can be
// read. After repeated writes only the flagged parameters are read, as the others have been judged
// already.
void TInverterWriter::VerifyReadBack(TParamCollection* recept, bool onlyFlagged) {
    bool any = false;
    for (int i = 0; i < recept->Count(); ++i) {
        TParams_ReceptSpecific_Data* d = recept->ReceptData[size_t(i)].get();
        TInvParam* p = recept->GetItem(i);
        if (!d || (onlyFlagged && !d->NeedsRewrite))
            continue;
        // A parameter that cannot be read is not waited for; it would hold the batch in state 4
        // for ever.
        if (!p->SetSuitableCommActionForReading())
            continue;
        m_inv.Context().Services().DebugTrace(QStringLiteral("reading for verification started on par ") +
                                        p->Desc().Ident);
        d->VerifyReadPending = true;
        any = true;
    }
    if (any) {
        recept->VerifyMs = m_inv.Clock().MonotonicMs();
        recept->VerifyStamp = m_inv.DriverStamp();
        recept->VerifyState = 4;
    } else {
        recept->VerifyState = 2;
    }
}

// State machine of one batch: 1 is the entry, 3 starts the first read-back, 4 waits for the values
// and compares them, 5 repeats writes, and 2 is the end. Most paths return false and are continued
// by the next call; true means that the verification is over.
bool TInverterWriter::VerifyStep(TParamCollection* recept) {
    TMainServices& main = m_inv.Context().Services();
    switch (recept->VerifyState) {
    case 1:
        // In a repeat of the whole algorithm a single write has already failed once, so all
        // parameters are flagged and written several times before the first read-back.
        if (Algo.RepeatCount >= 1) {
            for (auto& d : recept->ReceptData)
                if (d)
                    d->NeedsRewrite = true;
            VerifyRewrite(recept);
            recept->VerifyState = 5;
        } else {
            recept->VerifyState = 3;
        }
        return false;
    case 3:
        VerifyReadBack(recept, false);
        return recept->VerifyState == 2;
    case 4: {
        for (int i = 0; i < recept->Count(); ++i) {
            const TParams_ReceptSpecific_Data* d = recept->ReceptData[size_t(i)].get();
            // A read older than the start of the read-back may show the value from before the
            // write. One such parameter holds up the judgement of the whole batch.
            if (d && d->VerifyReadPending && recept->GetItem(i)->ReadMs < recept->VerifyMs)
                return false;
            // A read that has not come back yet leaves the stamp alone.
            if (d && d->VerifyReadPending && !recept->GetItem(i)->ReadTime.isValid())
                return false;
        }
        bool repeated = false;
        for (int i = 0; i < recept->Count(); ++i) {
            TParams_ReceptSpecific_Data* d = recept->ReceptData[size_t(i)].get();
            TInvParam* p = recept->GetItem(i);
            if (!d || !d->VerifyReadPending)
                continue;
            d->VerifyReadPending = false;
            const RInverterValue& written = p->EEForWrite;
            const RInverterValue& read = p->EELastRead;
            if (!written.Valid)
                continue;
            // A read-back without a value verifies nothing.
            if (read.Valid && read.Value == written.Value) {
                d->NeedsRewrite = false;
                QString text = FormatMLText(MLSingleWriteSuccess, {p->Desc().Ident}) +
                               QStringLiteral(" (") + InvValueToStr(written) + QLatin1Char(')');
                // Attempts counts the repeats, so the message adds one for the first write: two
                // repeats are shown as 3.
                if (d->Attempts > 0)
                    text += QLatin1Char(' ') + FormatMLText(mlWriteVerifySucc, {d->Attempts + 1});
                main.ShowStatusMsg(text);
                continue;
            }
            main.DebugTrace(QStringLiteral("Write verify failed on param ") + p->Desc().Ident +
                            QStringLiteral("; Cnt: ") + QString::number(d->Attempts) +
                            VerifyDetails(p));
            // Counts 0 to 4 each lead to another attempt; the sixth mismatch finds 5 and ends with
            // the warning.
            if (d->Attempts > 4) {
                ShowWarningNonModal(
                    main, FormatMLText(mlWriteVerifyFail, {p->Desc().Ident, d->Attempts}));
                // Keeps CompareAfterWrite from warning a second time and from starting a repeat
                // for this parameter.
                p->VerifyFailReported = true;
                d->NeedsRewrite = false;
                AddParamOnce(p, Algo.FailedParams);
                continue;
            }
            // Writing a refused value again is pointless. The warning is left to
            // CompareAfterWrite, which checks the same flag.
            if (p->WriteRefused) {
                d->NeedsRewrite = false;
                continue;
            }
            // Done at the first mismatch only, so the stamp lies before every write repeated in
            // this pass and state 5 can wait for them together.
            if (!repeated) {
                recept->VerifyMs = m_inv.Clock().MonotonicMs();
                recept->VerifyStamp = m_inv.DriverStamp();
                recept->VerifyState = 5;
                repeated = true;
            }
            main.DebugTrace(QStringLiteral("  ...write will be repeated"));
            p->SetSuitableCommActionForWriting();
            ++d->Attempts;
            d->NeedsRewrite = true;
            // Gives the new attempt its full five rounds in VerifyRewrite, on top of the write
            // requested here.
            recept->RewriteCount = 0;
        }
        if (!repeated)
            recept->VerifyState = 2;
        return false;
    }
    case 5: {
        for (int i = 0; i < recept->Count(); ++i) {
            const TParams_ReceptSpecific_Data* d = recept->ReceptData[size_t(i)].get();
            // A new round starts only when the last write of each flagged parameter has gone
            // through since the stamp.
            if (d && d->NeedsRewrite && !recept->GetItem(i)->IsUpdatedSince(recept, recept->VerifyStamp))
                return false;
        }
        // VerifyRewrite takes the next round while it can; after the fifth the flagged parameters
        // are read back, which leads to state 4 or, if none can be read, to 2.
        if (!VerifyRewrite(recept))
            VerifyReadBack(recept, true);
        return false;
    }
    default:
        return true;
    }
}
