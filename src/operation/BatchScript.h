#pragma once

// The session's batch script: the job "CmdBatchScript" that runs a
// script given with -SCRIPTFILE or -SCRIPTLINE one statement per step. A
// command that starts something on a drive makes the job wait at its step
// number, with a time-out, until the work reports back; then the next
// statement runs. The script is read whole before it starts, so a syntax
// error stops it before anything reaches a drive. Every command that changes
// a drive writes a session-log line. What the commands need of the
// program they ask of the script's owner.

#include "operation/SMngr.h"
#include "operation/ZqSkript.h"

#include <QObject>
#include <QString>
#include <QStringList>

class TInverter;

// What opening a project for a script came to.
enum class TScriptProjectOpen { Opened, NotOpened, FirstInverterNotFocused };

// What a batch script asks of whoever runs it (the session): the commands
// that act on the project, the program and its windows.
class TBatchScriptOwner {
public:
    virtual ~TBatchScriptOwner() = default;
    // Opens a project file without questions and selects its first
    // inverter, on which the following commands act; why it did not open,
    // when it did not.
    virtual TScriptProjectOpen OpenProject(const QString& file, QString& why) = 0;
    virtual void NewProject() = 0;
    // Ends the program with the exit code.
    virtual void Exit(int code) = 0;
    // Sets the privileged-mode text for the driver service.
    virtual void SetPrivMode(const QString& text) = 0;
    // The folder of the simulated drives' dumps.
    virtual QString DumpFolder() const = 0;
    // Switches the serial traffic logging on.
    virtual void SerialLogging() = 0;
    // The progress window: its caption and a step description; its wait for
    // the user's Next (or, with done, its Done) button, which moves the
    // script on. False when there is no progress window.
    virtual bool ProgressDefineStep(const QString& caption, const QString& step) = 0;
    virtual bool ProgressWaitClick(bool done) = 0;
    // "Write Vexo" on the script's inverter with the script as the sender;
    // the write's end moves the script on.
    virtual void WriteVexo(QObject* sender) = 0;
    // Lists the definition files for adding an inverter and tells the
    // script when the list is there (StepAddInvShow); false with the reason
    // when it cannot be listed.
    virtual bool ShowAddInverter(QString& error) = 0;
    // Starts the detection of connected drives on the list; the run's end
    // moves the script on (StepAddInvDetect) or ends it. False with the
    // reason when it does not start.
    virtual bool DetectInverters(QString& error) = 0;
    // Whether someone else (the initialisation assistant) takes a script's
    // initialisation: then InitialiseInverter hands it over, and the taker
    // takes the script's mode (InitMode) and moves the script on
    // (StepInitTaken, StepInitWritten, then on or Stop). Otherwise the
    // script initialises the drive itself.
    virtual bool InitialisationTaken() const { return false; }
    virtual void InitialiseInverter(QObject* /*sender*/) {}
};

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

    TBatchScript(TSMngr& manager, TBatchScriptOwner& owner, QObject* parent = nullptr);
    ~TBatchScript() override;

    using TProjectOpen = TScriptProjectOpen;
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
    // Runs the step of a batch-script job of the procedure manager when it
    // is this script's job (the owner of the manager's operation context
    // passes the steps on); nothing for any other job.
    void RunJobStep(TSHolder* job);
    // The end of a script the services ask for (AbortBatchScript, which the
    // session passes on to its script): nothing at 0 and
    // 100; at 190 and 191 one up, and at 191 the script goes on; any other
    // step ends the script.
    bool Abort();
    // Ends the running script from outside with the reason it failed (a
    // script of the command line reports it and ends the program with 1).
    void Stop(const QString& why);
    // The list for adding an inverter is there: a script waiting for it
    // (StepAddInvShow) goes on.
    void AddInverterShown();
    // A detection run ended (finished) or was stopped: a script waiting for
    // it (StepAddInvDetect) goes on, or ends.
    void DetectionEnded(bool finished);
    // The initialisation mode the last "invinit" asked for.
    qint32 InitMode() const { return m_initMode; }
    // The 300 ms housekeeping: sleep countdown, waits for on-line.
    void Tick(qint32 intervalMs);

    QObject* Sender() { return &m_sender; }
    const TZqSkript& Script() const { return m_script; }

private:
    // The services of the manager's context: the script's messages and
    // progress go there.
    TMainServices& Services() const { return m_manager.Services(); }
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
    TBatchScriptOwner& m_owner;
    TZqSkript m_script;
    TSHolder* m_job = nullptr;
    QObject m_sender;
    QString m_current; // the command run last
    qint32 m_initMode = -1;
};
