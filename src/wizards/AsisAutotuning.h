#pragma once

// The auto-tuning assistant without its widgets: the motor auto-tuning of the
// class-26 drives (Modbus over USB) and the class-29 drives (serial LED
// operator panel). It is alternative communication client 5 of the inverter
// it is bound to; every exchange runs in the slot's turns, one request per
// turn, and the short pauses between them are post-delays of the driver, so
// the main thread never waits.
//
// A run: on-line, the run source A002 read and, when it does not give the
// tool the run command, changed for the run; H001 written with the method;
// the drive started; the end of the tuning watched (class 26: the user says
// what the drive shows, register 7 is polled meanwhile; class 29: the result
// patterns of the display); the result acknowledged with STOP/RESET; A002
// written back until a valid read shows the saved value; the measured motor
// constants read.
//
// Closing while A002 still holds the tool's value stops the drive (when the
// run started it), waits until it reads stopped and then writes the saved
// value back before the slot is given up; the restore gives up after 200
// tries and says so.
//
// The window owns one and shows what it holds; tests drive it directly.
// Main thread only.

#include "common/MainServices.h"
#include "inverter/AltCommHooks.h"

#include <QList>
#include <QObject>
#include <QString>

class TInverter;
class TInvParam;
class TInvCommDriver;
class TAltCommClient;
class TParamCollection;

// What the auto-tuning assistant asks of the program around it.
class TAsisAutotuningOwner {
public:
    virtual ~TAsisAutotuningOwner() = default;
    // Presses a control-bar button of the inverter (Enum_CBCommand).
    virtual void PressBar(TInverter* inverter, int command) = 0;
};

// What the assistant works with: the owner that presses the control-bar
// buttons (nullptr: the inverter's own control bar is pressed).
struct TAsisAutotuningContext {
    TAsisAutotuningOwner* Owner = nullptr;
};

class TAsisAutotuning : public QObject, public TAltCommHooks {
    Q_OBJECT
public:
    // The pages of the window.
    enum class EPanel : quint8 { Method, Preparation, Progress, WaitingStopReset, Result };
    // The user's observation of the class-26 display.
    static constexpr qint32 ObservedSuccess = 1000;
    static constexpr qint32 ObservedError = -1;
    // Panel keys of the LED operator panel (serial command 33h).
    static constexpr quint16 KeyStop = 0x0004;
    static constexpr quint16 KeyRun = 0x0008;
    // The register the class-26 drive shows the tuning's progress in.
    static constexpr int ProgressRegister = 7;
    // Modbus exception of a drive that refuses A002 until the result was
    // acknowledged.
    static constexpr int RefusalCode = 34;
    // Tries of the A002 restore, and of the STOP that acknowledges a result
    // on class 29.
    static constexpr int MaxRestoreTries = 200;
    static constexpr int MaxStopTries = 10;
    // How long Start waits for on-line, and closing for the drive to stop.
    static constexpr qint64 OnLineWaitMs = 5000;
    static constexpr qint64 StopWaitMs = 10000;
    // First step of the restore on close (waiting for the stop), and the
    // step that writes the saved value.
    static constexpr int ClosingStep = 200;
    static constexpr int ClosingWriteStep = 210;

    using TContext = TAsisAutotuningContext;

    // `services`: the status line and trace it reports to. `inverters`: the
    // context of the inverters it tunes, where it binds itself to its slot
    // (nullptr: it gets no turns).
    TAsisAutotuning(TMainServices& services, TInverterContext* inverters, TContext context = {},
                    QObject* parent = nullptr);
    ~TAsisAutotuning() override;

    // The classes the assistant serves (26 and 29).
    static bool ServesClass(int invClass);
    // Binds to the inverter and takes slot 5 on it; false (and nothing
    // taken) for another class or nullptr.
    bool Bind(TInverter* inverter);
    TInverter* Inverter() const;

    // --- What the user does
    void ResetView();
    // Method 1 (without rotation) checked, the warning hidden.
    void DefaultMethod();
    void SetMethod(int method);
    int Method() const { return m_method; }
    bool RotationWarningVisible() const { return m_method == 2; }
    void Start();
    void Observe(qint32 observation);
    // Cancel or the close box: the interruption is reported, a drive the run
    // started is stopped, the mode found at Start is set again (nothing is
    // changed when Start was never pressed), A002 restored when the run
    // changed it, and the slot given up.
    void Close();

    // --- Slot 5 hooks
    void AltCommTick() override;
    void AltCommReceived(const QByteArray& data) override;
    void AltCommFailed(bool& allowStdReaction) override;

    // --- What the window shows
    int Step() const { return m_step; }
    bool Running() const { return m_running; }
    int Result() const { return m_result; } // 0 none, 1 success, 2 error
    EPanel Panel() const { return m_panel; }
    bool StartVisible() const { return m_startVisible; }
    // The observation buttons and their hint (class 26 only).
    bool ObservationVisible() const;
    QString ProgressTitle() const { return m_progressTitle; }
    void SetProgressTitleBase(const QString& title) { m_titleBase = title; }
    QString ResultText() const { return m_resultText; }
    QString H002Hint() const { return m_h002Hint; }
    QString CancelCloseText() const { return m_cancelCloseText; }
    // The parameters of the result view (H020..H034 as the definition has
    // them); empty unless the tuning succeeded.
    const QList<TInvParam*>& ResultParams() const { return m_resultParams; }
    // The run source must still be written back.
    bool A002Changed() const { return m_a002Changed; }
    // The restore on close is under way.
    bool Closing() const { return m_step >= ClosingStep; }
    bool StopOnClose() const { return m_stopOnClose; }
    qint32 SavedA002() const { return m_savedA002; }
    int RestoreTries() const { return m_a002Attempts; }

signals:
    void Changed();
    // The window closes (a failure ended the run).
    void CloseRequested();
    // The result batch finished; the view repaints.
    void ResultsRead();
    // The restore on close ended and slot 5 was given up.
    void ClosingFinished();
    // The step moved on (Step() tells which).
    void StepChanged();

private:
    TInvCommDriver* Driver() const;
    TAltCommClient* Client() const;
    void SetStep(int step) {
        if (step == m_step)
            return;
        m_step = step;
        emit StepChanged();
    }
    void Press(int command);
    void ShowPanel(EPanel panel);
    void ReportInterrupt();
    void FailClose(const QString& text, bool box);
    void StepFamily26(TInverter* inv, TInvCommDriver* d, TAltCommClient* c);
    void StepFamily29(TInverter* inv, TInvCommDriver* d, TAltCommClient* c);
    void StepClosing(TInverter* inv, TInvCommDriver* d, TAltCommClient* c);
    // Steps 20/21/22 of both classes: the run source read, checked and
    // changed for the run.
    bool ReadRunSource(TInverter* inv, TAltCommClient* c);
    void CheckRunSource(TInverter* inv, TInvCommDriver* d, TAltCommClient* c, int next);
    // One write of the saved run source (class 26: refusal 34 tolerated).
    void WriteBackRunSource(TInverter* inv, TInvCommDriver* d);
    void SendRunKey(TInvCommDriver* d);
    void ReadDisplay(TInvCommDriver* d, bool suppressTimeouts);
    bool ResultOnDisplay(const TInvCommDriver* d) const;
    void ReadResults();
    void FinishClosing();
    void ReleaseSlot();
    void ConnectInverter(TInverter* inverter);

    TMainServices& m_services;
    TContext m_context;
    TInverter* m_inverter = nullptr;
    TCallGuard m_inverterGuard;
    // Binds this client's hooks to its slot in the inverters' context.
    TAltClientBinding m_altBinding;
    QMetaObject::Connection m_receptConnection;
    QMetaObject::Connection m_runStateConnection;
    QMetaObject::Connection m_modeConnection;

    int m_step = 0;
    int m_prevStep = -1;
    qint64 m_stepStart = 0;
    qint64 m_timeInStep = 0;
    bool m_running = false;
    // The run command went out (step 30): only then is there a drive to stop.
    bool m_runPressed = false;
    int m_method = 1;
    quint8 m_modeBeforeStart = 0;
    int m_counter = 0;
    int m_stopTries = 0;
    int m_a002Attempts = 0;
    qint32 m_savedA002 = 0;
    bool m_a002Changed = false;
    bool m_stopOnClose = true;
    qint32 m_observation = 0;
    int m_result = 0;
    qint32 m_lastShown = -1;
    int m_lastDisplayCount = 0;
    bool m_offLineAfterClose = false;
    bool m_offLineAfterStop = false;

    EPanel m_panel = EPanel::Method;
    bool m_startVisible = true;
    QString m_titleBase;
    QString m_progressTitle;
    QString m_resultText;
    QString m_h002Hint;
    QString m_cancelCloseText;
    QList<TInvParam*> m_resultParams;
};
