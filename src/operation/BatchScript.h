#pragma once

// The main window's batch script: the job "CmdBatchScript" that runs a
// script given with -SCRIPTFILE or -SCRIPTLINE one statement per step. A
// command that starts something on a drive makes the job wait at its step
// number, with a time-out, until the work reports back; then the next
// statement runs. The script is read whole before it starts, so a syntax
// error stops it before anything reaches a drive. Every command that changes
// a drive writes a session-log line.

#include "operation/SMngr.h"
#include "operation/ZqSkript.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class TInverter;

class TBatchScript : public QObject {
    Q_OBJECT
public:
    // Steps of the job at which a command waits.
    static constexpr qint32 StepLoadProject = 100;
    static constexpr qint32 StepWrite = 110;
    static constexpr qint32 StepExit = 120;
    static constexpr qint32 StepSleep = 125;
    static constexpr qint32 StepWaitNext = 130;
    static constexpr qint32 StepWaitDone = 140;
    // The initialisation: 150 the script waits for the assistant's dialog,
    // 151 the dialog took the script's mode, 152 the drive was initialised,
    // 153 the script goes on after the assistant's end.
    static constexpr qint32 StepInit = 150;
    static constexpr qint32 StepInitTaken = 151;
    static constexpr qint32 StepInitWritten = 152;
    static constexpr qint32 StepAddInvShow = 160;
    static constexpr qint32 StepAddInvDetect = 170;
    static constexpr qint32 StepWriteVexo = 180;
    static constexpr qint32 StepOnLine = 185;
    static constexpr qint32 StepOffLine = 190;
    // How long a command may wait for its drive.
    static constexpr qint32 DriveWaitMs = 120000;
    // The largest script file that is read: a production script is a few
    // hundred lines.
    static constexpr qint64 MaxFileSize = qint64(1) << 20;

    explicit TBatchScript(TSMngr& manager, QObject* parent = nullptr);
    ~TBatchScript() override;

    // What opening a project for the script came to.
    enum class TProjectOpen { Opened, NotOpened, FirstInverterNotFocused };
    struct THooks {
        // Opens a project file without questions and selects its first
        // inverter, on which the following commands act; why it did not
        // open, when it did not.
        std::function<TProjectOpen(const QString& file, QString& why)> OpenProject;
        std::function<void()> NewProject;
        // Ends the program with the exit code.
        std::function<void(int code)> Exit;
        // Sets the privileged-mode text for the driver service.
        std::function<void(const QString& text)> SetPrivMode;
        // The folder of the simulated drives' dumps.
        std::function<QString()> DumpFolder;
        // The progress window: its caption and a step description; its wait
        // for the user's Next (or, with done, its Done) button.
        std::function<void(const QString& caption, const QString& step)> ProgressDefineStep;
        std::function<void(bool done)> ProgressWaitClick;
        // Switches the main window's serial traffic logging on.
        std::function<void()> SerialLogging;
        // The main window's "Write Vexo" with the script as the sender.
        std::function<void(QObject* sender)> WriteVexo;
        // The add-inverter window: the "Add Inverter..." command that opens
        // it (the window reports back when its list is filled), and its
        // "Detect only" (false with the reason when the window is not open
        // or the detection does not start; the window reports the end).
        std::function<void()> ShowAddInverter;
        std::function<bool(QString& error)> AddInverterDetect;
        // The "Initialize Inverter..." action with the script as the sender:
        // the initialisation assistant takes the script's mode (InitMode)
        // and moves the script on (StepInitTaken, StepInitWritten, then on
        // or Stop). Without it the script initialises the drive itself.
        std::function<void(QObject* sender)> InitialiseInverter;
    };
    THooks Hooks;
    // A failing script ends the program with exit code 1 (a script of the
    // command line).
    bool ExitOnError = false;

    // Reads the script and starts it; false (with the message shown) on a
    // syntax error.
    bool Start(const QStringList& lines);
    bool Running() const;
    qint32 Step() const;
    void SetStep(qint32 step);
    // Queues the script's next step.
    void Continue();
    // The main window's end of a script (AbortBatchScript): nothing at 0 and
    // 100; at 190 and 191 one up, and at 191 the script goes on; any other
    // step ends the script.
    bool Abort();
    // Ends the running script from outside with the reason it failed (a
    // script of the command line reports it and ends the program with 1).
    void Stop(const QString& why);
    // The initialisation mode the last "invinit" asked for.
    qint32 InitMode() const { return m_initMode; }
    // The 300 ms housekeeping: sleep countdown, waits for on-line.
    void Tick(qint32 intervalMs);

    TSHolder* Job() const { return m_job; }
    QObject* Sender() { return &m_sender; }
    const TZqSkript& Script() const { return m_script; }

private:
    void RunStep(TSHolder* job);
    bool Execute(const TScriptStatement& s, QString& error);
    bool Assign(const TScriptStatement& s, TInverter* inv, QString& error);
    bool Initialise(const TScriptStatement& s, TInverter* inv, QString& error);
    bool LoadProject(const QString& file, QString& error);
    bool WriteVexo(TInverter* inv, QString& error);
    bool PrivilegedCommand(const QString& text, TInverter* inv, QString& error);
    void Fail(const QString& text);
    // A message of an ending script: the status line and the session log,
    // with the box kind in a script run by a user; without a box, and on
    // the error output, in a script of the command line.
    void Report(const QString& text, qint32 boxKind);
    void End(bool ok);

    TSMngr& m_manager;
    TZqSkript m_script;
    TSHolder* m_job = nullptr;
    QObject m_sender;
    QString m_current; // the command run last
    qint32 m_initMode = -1;
};

// The main window's script, nullptr when none.
TBatchScript* BatchScript();
void SetBatchScript(TBatchScript* script);
