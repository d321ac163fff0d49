#pragma once

// The operator panels of the pty drive: a remote operator panel with a
// 16-character display and an LED panel with four 7-segment digits and its
// lamps. Both follow the panel keys (MON, FUN, UP, DOWN, RIGHT, STR and the
// Express chord of the LED panel) well enough for the program's panel masters
// to walk to a parameter and set its value.
//
// Remote panel: monitor items (UP/DOWN step through them), the function list
// "F-nn" (FUN from monitor mode; UP/DOWN step in ascending order), a function
// entered with FUN (its label and value), edited after RIGHT (numeric: RIGHT
// moves the cursor from the first digit on, UP/DOWN change the digit; menu:
// UP/DOWN step through the entries) and stored with STR (a value out of its
// range is refused with status byte 1).
//
// LED panel: the group list "D001", "F001", "A---", "B---", "C---", "H---"
// (DOWN next, UP previous), a group's parameters "b084" after FUN (UP next,
// DOWN previous), the number edit after Express+UP+DOWN (STR selects the
// hundreds, tens and units in turn and finally the parameter), the value
// after FUN (UP/DOWN by one within the range, STR stores, FUN leaves). RUN
// (when no auto-tuning is set up) runs the motor: the RUN lamp lights until
// STOP ("panel: led running", "panel: led stopped"). Storing 1 into B180
// initialises the drive by the mode B084 then holds (1 to 4): the drive
// does its part (TDrive::Initialise), and modes 2 to 4 set the LED panel's
// own parameters back to their first values.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TPanelModel {
public:
    enum class TFault {
        None,
        Locked,  // values do not change (as on a drive that runs)
        Garbled, // the displays show nothing readable for a parameter
        MuteLed, // the LED panel's display reads (34h) go unanswered
    };

    explicit TPanelModel(std::function<void(const QString&)> log, TFault fault = TFault::None);

    // Whether a command belongs to the panels (0Ah, 09h, 33h, 34h; 23h for
    // any key but the run and stop keys, which the drive itself takes).
    static bool IsPanelCommand(quint8 command);
    static bool IsDriveKey(quint16 key);
    // Whether the command's header goes unanswered (the mute LED panel's
    // display reads); logged as "panel: led read unanswered".
    bool Unanswered(quint8 command) const;

    // The reply data of a panel command (payload of its data frame).
    QByteArray Answer(quint8 command, const QByteArray& payload);

    // What the displays show now.
    QString RemoteDisplay() const;

    // What the panels do to the drive itself: the remote operator's RUN and
    // STOP keys (command 09h) run and stop its motor (Key), RUN only while
    // the drive takes its run command from the operator (RunAllowed); while
    // the motor runs (Running) the panel stores no value. Tuned stores the
    // measured motor constants after a successful tuning. Initialise is the
    // drive's initialisation by the mode of B084 when B180 stores 1. Each may
    // be empty: then RUN is always taken, values are always stored and
    // nothing is measured or initialised.
    struct TDrive {
        std::function<void(quint16 key)> Key;
        std::function<bool()> RunAllowed;
        std::function<bool()> Running;
        std::function<void()> Tuned;
        std::function<void(int mode)> Initialise;
    };
    void SetDrive(TDrive drive) { m_drive = std::move(drive); }

    // Auto-tuning of the older families (keys by command 09h): RUN while the
    // tuning mode (F-05, H01) is set starts the tuning, with the motor
    // running; the remote display shows "Tuning...       " meanwhile, and
    // once the tuning time has passed "Tuning END      " ("Tuning NG       "
    // while SetTuningFails(true)), the motor stopped and the mode back to 0.
    // STOP during the tuning aborts it: "Tuning NG       ", the mode kept.
    // The end text stays until the next key.
    void SetTuningFails(bool fails) { m_tuningFails = fails; }
    void SetTuningMs(int ms) { m_tuningMs = ms; }
    QString LedText() const;

private:
    struct TFunction {
        int Number;
        QString Label; // the text before the value
        int Digits;    // numeric: digits shown; 0 for a menu
        int Decimals;
        int Low, High;
        QStringList Menu;
        int Value;
    };
    struct TLedParam {
        QChar Group;
        int Number;
        int Low, High;
        int Value;
    };
    enum class TRemote { Monitor, List, Entered, Editing };
    enum class TLed { Groups, Params, NumberEdit, Value };

    void RemoteKey(quint16 key);
    // The remote operator's keys that act on the drive and its tuning; true
    // when the key was taken for them.
    bool RemoteDriveKey(quint16 key);
    // A tuning whose time has passed ends.
    void AdvanceTuning();
    void EndTuning(const QString& text);
    TFunction* TuningFunction();
    void LedKey(quint16 key);
    // Motor auto-tuning: RUN from the LED panel with H001 set shows the
    // tuning's result pattern until STOP acknowledges it. True when the key
    // was taken for it.
    bool LedTuningKey(quint16 key);
    QByteArray TuningReading() const;
    // B180 stored 1: the initialisation by B084's mode.
    void Initialise();
    QString FunctionDisplay(const TFunction& f, int value) const;
    QByteArray LedReading() const;
    QList<int> GroupParams(QChar group) const;
    int FindLedParam(QChar group, int number) const;

    std::function<void(const QString&)> m_log;
    TFault m_fault;

    QStringList m_monitors;
    QList<TFunction> m_functions;
    TRemote m_remote = TRemote::Monitor;
    int m_monitor = 0;
    int m_function = 0;
    int m_editValue = 0;
    int m_cursor = 0;
    quint8 m_status = 0;
    bool m_tuningFails = false;
    int m_tuningMs = 1500;
    bool m_tuning = false; // a tuning runs
    QElapsedTimer m_tuningClock;
    QString m_tuningText; // the tuning's end text while shown
    TDrive m_drive;

    QStringList m_groups;
    QList<TLedParam> m_ledParams;
    QList<TLedParam> m_ledFactory; // the LED parameters' first values
    TLed m_led = TLed::Groups;
    int m_group = 0;
    int m_ledParam = 0;
    int m_editNumber = 0;
    int m_numberCursor = -1;
    int m_ledValue = 0;
    bool m_tuningResult = false;
    bool m_ledRunning = false; // RUN from the LED panel, until its STOP
};
