/*
 * Runs the tuning procedure as numbered steps, where m_step is the current step and DoStep carries
 * it out. Two things move it on: a finished batch runs the step already set in m_step, while a
 * wait started by TimerTo runs m_timerStep once Tick finds it due. Original settings are kept in
 * m_saved before they are overwritten and written back at step 60. Cancel and failed batches join
 * the regular path at step 50 when RUN has gone out, with m_restoring marking that no result is to
 * be reported. Step 0 means idle, and late batches or ticks are then ignored.
 */
#include "wizards/WizAT_KT41Steps.h"

#include "common/Clock.h"
#include "common/MLConst.h"

namespace {

const QStringList RotationIdents{QStringLiteral("F02"), QStringLiteral("F03"), QStringLiteral("F04")};

} // namespace

TWizAT_KT41Steps::TWizAT_KT41Steps(TAT41Drive& drive, TClock& clock, QObject* parent)
    : QObject(parent), m_drive(drive), m_clock(clock) {
    // Every start and stop of the wait goes through TimerRequested.
    connect(this, &TWizAT_KT41Steps::TimerRequested, this, [this](int ms) {
        // A request of 0 ends the wait; 200 at clock time 5000 makes it due at 5200.
        m_waiting = ms > 0;
        if (m_waiting)
            m_dueMs = m_clock.MonotonicMs() + ms;
    });
}

void TWizAT_KT41Steps::Tick() {
    if (!m_waiting || m_clock.MonotonicMs() < m_dueMs)
        return;
    // Cleared first, because the step run below may start a wait of its own, and TimerTick can
    // return without requesting a stop.
    m_waiting = false;
    TimerTick();
}

// m_timerStep is kept, so a direct TimerTick() would still run the waiting step.
void TWizAT_KT41Steps::DropTimer() { m_waiting = false; }

QString TWizAT_KT41Steps::RatedSpeedText(qint32 baseFrequency, qint32 magnifier, qint32 poles,
                                         bool polesSet) {
    if (!polesSet || poles == 0)
        return QStringLiteral("-");
    // A magnifier of 0 or below counts as 1. Base frequency 500 with magnifier 10 is 50 Hz, which
    // with 4 poles gives 1500.
    const double hertz = double(baseFrequency) / double(magnifier > 0 ? magnifier : 1);
    return QString::number(qint64(hertz * 120.0 / double(poles)));
}

void TWizAT_KT41Steps::Start(const RSetup& setup) {
    m_setup = setup;
    m_step = 3;
    // With 0 here, a wait left from before comes due without moving the new procedure.
    m_timerStep = 0;
    m_displayReadPending = false;
    m_success = false;
    m_restoring = false;
    DoStep();
}

void TWizAT_KT41Steps::Progress(const QString& text) {
    m_progress = text;
    emit ProgressChanged(text);
}

void TWizAT_KT41Steps::TimerTo(qint32 step, int ms) {
    // Step and time are stored before the signal, so its receivers can read them through
    // TimerStep() and TimerMs().
    m_timerStep = step;
    m_timerMs = ms;
    emit TimerRequested(ms);
}

void TWizAT_KT41Steps::TimerTick() {
    if (m_timerStep == 0 || m_step == 0)
        return;
    m_step = m_timerStep;
    m_timerStep = 0;
    // The old wait is ended before the step runs; afterwards it would cancel the wait that the
    // step has just started.
    emit TimerRequested(0);
    DoStep();
}

void TWizAT_KT41Steps::GoIdle() {
    m_step = 0;
    m_timerStep = 0;
    m_displayReadPending = false;
    emit TimerRequested(0);
}

bool TWizAT_KT41Steps::RestoreOwed() const {
    // RUN went out at step 30 (the step is 40 from then on); the write-back
    // of step 60 ends the debt.
    return m_step >= 40 && m_step < 60;
}

void TWizAT_KT41Steps::BeginRestore() {
    m_restoring = true;
    m_timerStep = 0;
    m_displayReadPending = false;
    emit TimerRequested(0);
    m_step = 50;
    DoStep();
}

void TWizAT_KT41Steps::Cancel() {
    if (m_step == 0)
        return;
    if (RestoreOwed()) {
        // Steps 50 and 51 also count as owing a restore, so without this check a second cancel
        // would begin the stop again.
        if (!m_restoring)
            BeginRestore();
        return;
    }
    // The flag makes step 63 end with Stopped instead of reading everything and reporting a
    // result.
    if (m_step == 60 || m_step == 61) {
        // The write-back is under way: it ends the procedure.
        m_restoring = true;
        return;
    }
    Progress(QString());
    GoIdle();
    emit Stopped();
}

void TWizAT_KT41Steps::BatchFinished(bool ok) {
    if (m_step == 0)
        return;
    if (!ok) {
        // The number is that of the step due next, as m_step moves on when a batch is queued: a
        // failed RUN press reports 40. For the same reason that failure already counts as owing a
        // restore.
        emit Message(FormatMLText(mlWizATCommError, {QString::number(m_step)}));
        Progress(QString());
        // A failure during the restore itself is not retried; the procedure goes idle.
        if (RestoreOwed() && !m_restoring) {
            BeginRestore();
            return;
        }
        GoIdle();
        emit Stopped();
        return;
    }
    // Step 15 needs two batches before step 20: the end of the H01 write starts the display read,
    // and the end of that read runs the step.
    if (m_displayReadPending) {
        m_displayReadPending = false;
        m_drive.ReadDisplay();
        return;
    }
    DoStep();
}

// No wait is started: the end of the key's batch runs the next step.
void TWizAT_KT41Steps::PressKey(bool run, qint32 next) {
    m_drive.PressKey(run);
    m_step = next;
}

void TWizAT_KT41Steps::WaitForStop(qint32 next) {
    if (m_drive.RunStateStopped())
        TimerTo(next, 10);
    else
        m_drive.ReadRunState(); // this step again when the read is done
}

// Asks again every 200 ms until the inverter and its control bar are both idle, by naming the
// calling step as `again`.
void TWizAT_KT41Steps::WaitIdle(qint32 again, qint32 next) {
    if (m_drive.Busy() || !m_drive.ControlBarIdle())
        TimerTo(again, 200);
    else
        TimerTo(next, 10);
}

// The current step stays in m_step until the wait ends, so a cancel meanwhile is still judged by
// the writing step.
void TWizAT_KT41Steps::WriteList(const QStringList& idents, qint32 next) {
    m_drive.WriteUserSettings(idents);
    TimerTo(next, 200);
}

void TWizAT_KT41Steps::DoStep() {
    const bool rotation = m_setup.WithRotation;
    // An identifier without a row keeps the drive's user setting, though the write list may still
    // name it.
    auto setRows = [this](const QStringList& idents) {
        for (const QString& ident : idents)
            if (m_setup.Rows.contains(ident))
                m_drive.SetUserSetting(ident, m_setup.Rows.value(ident));
    };
    switch (m_step) {
    case 3:
        Progress(GetMLText(mlWizATProcSTOP));
        PressKey(false, 4);
        break;
    case 4:
        WaitForStop(5);
        break;
    case 5:
        Progress(GetMLText(mlWizATProcSetRunCtrl));
        // Must be read before step 12 sets the user setting to 2.
        m_saved[QStringLiteral("A02")] = m_drive.UserSetting(QStringLiteral("A02"));
        m_drive.WriteActual(QStringLiteral("A02"), 2);
        m_step = 6;
        break;
    case 6:
        Progress(GetMLText(mlWizATProcSTOP));
        PressKey(false, 7);
        break;
    case 7:
        WaitForStop(8);
        break;
    case 8:
        if (m_setup.FullReset) {
            Progress(GetMLText(mlWizATProcResetAll));
            m_drive.ResetAllAndWrite();
            // The reset replaces the value saved at step 5, so step 60 writes back the one that
            // holds after the reset.
            m_saved[QStringLiteral("A02")] = m_drive.UserSetting(QStringLiteral("A02"));
            TimerTo(9, 200);
        } else {
            TimerTo(12, 10);
        }
        break;
    case 9:
        WaitIdle(9, 12);
        break;
    case 12: {
        Progress(GetMLText(mlWizATProcPrepare));
        m_drive.SetUserSetting(QStringLiteral("A02"), 2);
        m_drive.SetUserSetting(QStringLiteral("A71"), 0);
        m_drive.SetUserSetting(QStringLiteral("A51"), 0);
        m_drive.SetUserSetting(QStringLiteral("A44"), 2);
        setRows({QStringLiteral("A04"), QStringLiteral("A03"), QStringLiteral("H03"), QStringLiteral("H04"),
                 QStringLiteral("A82")});
        m_saved[QStringLiteral("A20")] = m_drive.UserSetting(QStringLiteral("A20"));
        // Settings are fixed point: with a magnifier of 10, 20 is stored as 200.
        m_drive.SetUserSetting(QStringLiteral("A20"), 20 * m_drive.Magnifier(QStringLiteral("A20")));
        QStringList list{QStringLiteral("A02"), QStringLiteral("A71"), QStringLiteral("A51"),
                         QStringLiteral("A44"), QStringLiteral("A04"), QStringLiteral("A03"),
                         QStringLiteral("H03"), QStringLiteral("H04"), QStringLiteral("A82"),
                         QStringLiteral("A20")};
        if (rotation) {
            // Saved before setRows overwrites them. With rotation, a row for A20 also replaces the
            // 20 set above.
            for (const QString& ident : RotationIdents)
                m_saved[ident] = m_drive.UserSetting(ident);
            setRows(QStringList{QStringLiteral("A20")} + RotationIdents);
            list << RotationIdents;
        }
        WriteList(list, 14);
        break;
    }
    case 14:
        WaitIdle(14, 15);
        break;
    case 15:
        Progress(GetMLText(mlWizATProcWriteH01));
        m_drive.WriteActual(QStringLiteral("ATWIZ_H01"), rotation ? 1 : 2);
        m_displayReadPending = true;
        m_step = 20;
        break;
    case 20:
        Progress(FormatMLText(mlWizATProcPause, {QStringLiteral("2")}));
        TimerTo(30, 2500);
        break;
    case 30:
        Progress(GetMLText(mlWizATProcStartAT));
        PressKey(true, 40);
        break;
    case 40: {
        const QString text = m_drive.DisplayText();
        // The comparison is exact, trailing blanks included. Both texts lead to the same stop and
        // write-back; only m_success differs.
        if (text == QLatin1String(TextNG) || text == QLatin1String(TextEnd)) {
            m_success = text == QLatin1String(TextEnd);
            TimerTo(50, 10);
        } else {
            Progress(GetMLText(mlWizATProcWaiting) + QLatin1Char('"') + text + QStringLiteral("\")"));
            // The step stays 40, so the end of this read checks the new text.
            m_drive.ReadDisplay();
        }
        break;
    }
    case 50:
        Progress(GetMLText(mlWizATProcSTOP));
        PressKey(false, 51);
        break;
    case 51:
        WaitForStop(60);
        break;
    case 60: {
        // A status reply sent before the stop can arrive after the read that
        // showed it: the values are written back only while the drive is
        // known to stand, else the write would ask to stop it again.
        if (!m_drive.RunStateStopped()) {
            WaitForStop(60);
            break;
        }
        Progress(GetMLText(mlWizATProcWriteBackOrg));
        m_drive.SetUserSetting(QStringLiteral("A02"), m_saved.value(QStringLiteral("A02")));
        m_drive.SetUserSetting(QStringLiteral("A20"), m_saved.value(QStringLiteral("A20")));
        QStringList list{QStringLiteral("A02"), QStringLiteral("A20")};
        // Without rotation step 12 saved none of these, and m_saved could hold values of an
        // earlier run, as Start does not clear it.
        if (rotation) {
            for (const QString& ident : RotationIdents)
                m_drive.SetUserSetting(ident, m_saved.value(ident));
            list << RotationIdents;
        }
        WriteList(list, 61);
        break;
    }
    case 61:
        WaitIdle(61, 63);
        break;
    case 63:
        if (m_restoring) {
            // Stopped and restored after a cancel or a failure: no result.
            Progress(QString());
            GoIdle();
            m_restoring = false;
            emit Stopped();
            break;
        }
        Progress(GetMLText(mlWizATProcReadAll));
        m_drive.ReadAll();
        TimerTo(64, 200);
        break;
    case 64:
        // Polls the control bar every 200 ms until the full read is through.
        if (m_drive.ControlBarIdle())
            TimerTo(70, 10);
        else
            TimerTo(64, 200);
        break;
    case 70:
        Progress(QString());
        // Idle before the signal, so a receiver sees Busy() false; m_success outlives GoIdle.
        GoIdle();
        emit Finished(m_success);
        break;
    default:
        emit Message(QStringLiteral("Error ATWiz: step unknown (%1)").arg(m_step));
        GoIdle();
        emit Stopped();
        break;
    }
}
