#pragma once

// The LED operator panel's master: writes a parameter that the drive takes
// only from its LED panel (four 7-segment digits) by pressing the panel's
// keys (serial command 33h) and reading its digits back (34h). It finds out
// where the panel stands (a blinking display is left first), walks to the
// parameter's group and number, sets the value one press at a time, stores
// it and waits the parameter's settle time.
//
// The driver runs it: StartSetValue sends the first panel read; every reply
// of the exchange, already decoded into the driver's LedPanel reading, goes
// to Step, which sends the next command or ends the exchange. Keys of the
// run command are never pressed.
//
// Main thread only.

#include <QChar>
#include <QString>
#include <QtGlobal>

class QByteArray;
class TInvCommDriver;

class TKPLPMaster {
public:
    // The state machine gives up above this many steps.
    static constexpr int MaxSteps = 200;
    // Value presses tried before the value is given up.
    static constexpr int MaxValueAttempts = 10;
    // Text id of the progress layer.
    static constexpr quint16 ProgressTextId = 448;

    explicit TKPLPMaster(TInvCommDriver& driver);

    // Starts a set-value walk: the group letter and the number within the
    // group of the parameter, its value, the time the drive needs after the
    // store and the parameter's identifier (for messages). The mode is kept
    // only. Opens the progress layer and sends the first panel read.
    void StartSetValue(int mode, QChar letter, qint32 settleMs, qint32 value, qint32 number,
                       const QString& ident = {});
    // The next step on a reply of the exchange; true when the next command
    // went out. False ends the exchange: Done() tells success from failure.
    bool Step();
    // Stops the walk (state 0) and closes its progress layer.
    void Stop();
    // On a time-out: while the walk has taken at most one step, the panel is
    // read again (true); otherwise false.
    bool RetryRead();

    bool Running() const { return m_state != 0; }
    bool Done() const { return m_done; }
    int State() const { return m_state; }
    int StepCount() const { return m_steps; }
    int Mode() const { return m_mode; }
    QChar TargetLetter() const { return m_letter; }
    qint32 TargetNumber() const { return m_number; }
    qint32 TargetValue() const { return m_value; }
    const QString& TargetIdent() const { return m_ident; }
    // The text of the error window after a failure, naming the parameter.
    QString ErrorWindowText() const;

    // Set after the last key press: the next command reads the panel. The
    // driver clears it when a reading arrives.
    bool ReadNext = false;

    // The digit index of state 27 and its choice of presses for a digit:
    // DOWN when (now - wanted) mod 10 is fewer than (wanted - now) mod 10,
    // else UP; answers the count (0 when equal) and sets down.
    static int DigitPresses(int now, int wanted, bool& down);

private:
    bool RunState(quint16& key, int& repeat);
    bool Fail(const QString& text);
    bool Send(quint16 key);
    void CloseProgress();

    TInvCommDriver* m_driver;
    bool m_class28 = false;
    int m_steps = 0;
    bool m_done = false;
    int m_state = 0;
    int m_endState = 0; // the state the last walk ended in
    int m_digitIndex = 0;
    int m_attempts = 0;
    quint32 m_startTick = 0;
    int m_valueAttempts = 0;
    QChar m_letter;
    qint32 m_number = 0;
    qint32 m_value = 0;
    qint32 m_settleMs = 0;
    int m_mode = 0;
    QString m_ident;
    quint16 m_key = 0;
    int m_repeat = 0;
    QString m_failure;
    bool m_layerOpen = false;
};
