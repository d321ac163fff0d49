#pragma once

// The session's batch-script run and the add-inverter list it drives: the
// -SCRIPTFILE / -SCRIPTLINE script of the command line (or any lines handed
// in), whose commands open and make projects, list and detect inverters and
// end the program through the session; and the list of definition files with
// its detection of connected drives, which the add-inverter window shows.
// The session owns it (TQvSession::ScriptRun) and ticks it; windows follow
// its signals.
//
// Main thread only.

#include <QObject>
#include <QStringList>

#include <memory>

class TBatchScript;
class TInverter;
class TInverterDetection;
class TProductionLine;
class TQvSession;
class TSessionDetectionOwner;
class TSessionScriptOwner;
struct TRegionChoice;

class TScriptRun final : public QObject {
    Q_OBJECT
public:
    explicit TScriptRun(TQvSession& session);
    ~TScriptRun() override;

    // Reads and starts the -SCRIPTFILE or -SCRIPTLINE script of the command
    // line. A script file that cannot be read, or a session without its
    // operation part, ends the program with exit code 1 (scriptExitRequested).
    // False when no script was started.
    bool RunCommandLineScript();
    // Starts the script with its lines: its commands open projects, make new
    // ones, list and detect inverters and end the program through the
    // session; the progress window's commands ask the services' prompt.
    // False when the script does not read.
    bool StartScript(const QStringList& lines);
    TBatchScript* Script() const { return m_script.get(); }
    // The inverter the script's commands act on: the opened project's first
    // (in tree order); nullptr when none.
    TInverter* ScriptInverter() const;

    // The definition files and the detection of connected drives the
    // add-inverter list shows; made when first asked for, from the user's
    // and the shared definition folders.
    TInverterDetection& Detection();
    // A new showing of the list: the run and the temporary inverters of the
    // last one go, the ports are scanned again, the files are listed by the
    // settings' regions and model filter; then inverterDefinitionsListed.
    void ListInverterDefinitions();
    // The regions and types the settings list definition files of.
    TRegionChoice DefinitionRegions() const;
    // The line inverters made from the list join (nullptr: the project's
    // first); forgotten when the line or the project goes.
    void SetLineForAdding(TProductionLine* line) { m_lineForAdding = line; }
    TProductionLine* LineForAdding() const { return m_lineForAdding; }

    // The batch script ends the program: the save question asks nothing. A
    // change is announced.
    bool ScriptExiting() const { return m_scriptExiting; }
    void SetScriptExiting(bool exiting);
    // The code the process ends with: the command line's until a batch
    // script's exit sets its own.
    int ExitCode() const { return m_exitCode; }
    void SetExitCode(int code) { m_exitCode = code; }

    // --- What the session asks of the run
    // A detection run of the list is going on.
    bool DetectionRunning() const;
    // The housekeeping tick has work here: a detection runs or watches its
    // end or holds temporary inverters, or a script runs.
    bool WantsTicks() const;
    void CancelDetection();
    // The script is told to stop (the services' abort).
    void Abort();
    // The housekeeping share: the detection watches its run's end, the
    // script counts its waits down.
    void Tick(qint32 interval);
    // The script ends and a run of the list stops, with the procedures.
    void Free();

signals:
    // The script opened a project: its commands act on this inverter, which
    // a window selects.
    void scriptInverterChosen(TInverter* inverter);
    // The script ends the program with the code (after this, from the event
    // loop): a window closes.
    void scriptExitRequested(int code);
    // The add-inverter list was made anew (ListInverterDefinitions): a
    // window may show it.
    void inverterDefinitionsListed();
    // The script's initialisation of the active inverter is handed over,
    // with the script's sender. Without a receiver the script initialises
    // the drive itself.
    void inverterInitialisationRequested(QObject* sender);
    void scriptExitingChanged(bool exiting);

private:
    friend class TSessionScriptOwner;
    friend class TSessionDetectionOwner;
    bool InitialisationWatched() const;
    void InitialiseInverter(QObject* sender);

    TQvSession& m_session;
    bool m_scriptExiting = false;
    int m_exitCode = 0;
    TProductionLine* m_lineForAdding = nullptr;
    std::unique_ptr<TSessionScriptOwner> m_scriptOwner; // outlives the script
    std::unique_ptr<TBatchScript> m_script;
    // The detection goes first, while what it asks of the session is there.
    std::unique_ptr<TSessionDetectionOwner> m_detectionOwner;
    std::unique_ptr<TInverterDetection> m_detection;
};
