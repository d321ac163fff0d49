#pragma once

// The procedure of the older drives' auto-tuning wizard as a step machine:
// stop the drive, take over the run command (A02), optionally reset all
// settings, prepare the tuning settings, write the tuning mode H01 through
// the display walk, press RUN, read the display until it reports the end,
// stop, write back the temporary changes, read everything again and report
// success or failure.
//
// The machine talks to the drive through TAT41Drive (the session gives it the
// inverter's; tests give it a recording fake) and waits on the clock it is
// given: a step that waits (TimerStep()/TimerMs()) notes when it is due, and
// Tick(), which its owner calls on every housekeeping round, runs it once
// that time has come (a test may call TimerTick() itself instead). Batches
// of the wizard's kind reach it through BatchFinished().
//
// Cancelled (or a batch failing) after RUN was pressed, it first stops the
// drive and writes the saved A02, A20 (and F02..F04) back, as the regular end
// does; a drive must not be left tuning with the wizard's settings.
//
// Main thread only.

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class TClock;

// What the step machine does to the drive; parameters by identifier.
class TAT41Drive {
public:
    virtual ~TAT41Drive() = default;
    // Clears all write marks, sets the command's actual setting (KEY_STOP or
    // KEY_RUN) to 1 and queues a write batch of the wizard's kind.
    virtual void PressKey(bool run) = 0;
    // Clears all write marks, sets the parameter's actual setting and
    // queues a write batch of the wizard's kind (A02, ATWIZ_H01).
    virtual void WriteActual(const QString& ident, qint32 value) = 0;
    virtual bool RunStateStopped() = 0;
    // A read batch of the wizard's kind: direction, INV_STATUS1, output
    // frequency.
    virtual void ReadRunState() = 0;
    // A read batch of the wizard's kind (sub-kind 1) of the display.
    virtual void ReadDisplay() = 0;
    virtual QString DisplayText() = 0;
    virtual qint32 UserSetting(const QString& ident) = 0;
    virtual void SetUserSetting(const QString& ident, qint32 value) = 0;
    virtual qint32 Magnifier(const QString& ident) = 0;
    // Writes the user settings of the parameters and updates the control bar.
    virtual void WriteUserSettings(const QStringList& idents) = 0;
    // All parameters to their defaults, then every changed user setting
    // written.
    virtual void ResetAllAndWrite() = 0;
    // Reads all actual settings and updates the control bar.
    virtual void ReadAll() = 0;
    // Whether the inverter is busy or its control bar does not report idle.
    virtual bool Busy() = 0;
    virtual bool ControlBarIdle() = 0;
};

class TWizAT_KT41Steps : public QObject {
    Q_OBJECT
public:
    // The wizard's choices and its rows' values (A04, A03, H03, H04, A82,
    // A20, F02, F03, F04 as fixed-point integers).
    struct RSetup {
        bool WithRotation = false;
        bool FullReset = false;
        QMap<QString, qint32> Rows;
    };

    static constexpr char TextEnd[] = "Tuning END      ";
    static constexpr char TextNG[] = "Tuning NG       ";

    // The machine waits on `clock`, which outlives it.
    TWizAT_KT41Steps(TAT41Drive& drive, TClock& clock, QObject* parent = nullptr);

    // The rated speed in rpm for the base frequency (fixed point with its
    // magnifier) and the pole count: trunc(Hz x 120 / poles); "-" when the
    // pole count is 0 or unset (no division by zero).
    static QString RatedSpeedText(qint32 baseFrequency, qint32 magnifier, qint32 poles, bool polesSet);

    // START: from step 3.
    void Start(const RSetup& setup);
    // Cancel or close: idle at once before RUN and after the write-back;
    // between them the drive is stopped and restored first (Restoring()),
    // and Finished(false) follows.
    void Cancel();
    // A batch of the wizard's kind finished.
    void BatchFinished(bool ok);
    // The owner's housekeeping round: the waiting step runs once it is due.
    void Tick();
    // The wait has passed: the waiting step runs now.
    void TimerTick();
    // The pending wait is dropped (the window closes); the step stays.
    void DropTimer();
    // Whether a wait is running (Tick will run its step when it is due).
    bool TimerActive() const { return m_waiting; }

    qint32 Step() const { return m_step; }
    qint32 TimerStep() const { return m_timerStep; }
    qint32 TimerMs() const { return m_timerMs; }
    bool Busy() const { return m_step > 0; }
    bool Restoring() const { return m_restoring; }
    bool Success() const { return m_success; }
    const QString& ProgressText() const { return m_progress; }
    // The saved user settings of A02, A20, F02, F03, F04.
    qint32 Saved(const QString& ident) const { return m_saved.value(ident); }

signals:
    void ProgressChanged(const QString& text);
    // A message box for the user (communication failure, unknown step).
    void Message(const QString& text);
    // A wait was started (TimerStep/TimerMs) or stopped (0).
    void TimerRequested(int ms);
    // The procedure ended: step 70 with its result, or restored after a
    // cancel or a failure (false).
    void Finished(bool success);
    // Stopped without result (a failure before RUN, a cancel before RUN).
    void Stopped();

private:
    void DoStep();
    void Progress(const QString& text);
    void TimerTo(qint32 step, int ms);
    void PressKey(bool run, qint32 next);
    void WaitForStop(qint32 next);
    void WaitIdle(qint32 again, qint32 next);
    void WriteList(const QStringList& idents, qint32 next);
    void GoIdle();
    // Between RUN and the write-back: whether a stop and restore is owed.
    bool RestoreOwed() const;
    void BeginRestore();

    TAT41Drive& m_drive;
    TClock& m_clock;
    RSetup m_setup;
    qint32 m_step = 0;
    qint32 m_timerStep = 0;
    qint32 m_timerMs = 0;
    bool m_displayReadPending = false;
    bool m_success = false;
    bool m_restoring = false;
    QMap<QString, qint32> m_saved;
    QString m_progress;
    bool m_waiting = false; // a wait runs until m_dueMs (monotonic)
    qint64 m_dueMs = 0;
};
