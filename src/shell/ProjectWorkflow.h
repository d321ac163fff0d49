#pragma once

// The session's project workflow: the open project and what is done with
// it. A new project, opening a file (read aside, so that a file that fails
// leaves the open project as it was), saving with the drive passwords'
// check and the save question, closing; adding inverters from definition
// files and production lines, removing them once they are off-line; and
// the active inverter the commands act on. The session owns it
// (TQvSession::Projects), brings the project down in its closing steps and
// runs the empty project's countdown on its housekeeping tick; windows
// follow its signals and call its methods.
//
// Main thread only.

#include "shell/RecentFiles.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TClock;
class TInverter;
class TInverterHost;
class TInverterCollection;
class TMainServices;
class TProductionLine;
class TProjectOwner;
class TQVProject;
class TQvSession;
class TSettings;
class TTroubleReport;

class TProjectWorkflow final : public QObject {
    Q_OBJECT
public:
    // How long a new empty project waits before "Add Inverter" opens.
    static constexpr qint32 EmptyProjectDelayMs = 500;

    // Works on what `session` owns (its inverters, settings, services,
    // recent files); nothing is open yet.
    explicit TProjectWorkflow(TQvSession& session);
    ~TProjectWorkflow() override;

    // --- The open project --------------------------------------------------------------
    TQVProject* Project() const { return m_project.get(); } // the open project, or none
    // The recent-file list of the File menu, newest first: the projects
    // opened and saved.
    TRecentFiles& RecentFiles() { return m_recentFiles; }
    // What the project's inverters ask of the windows that show them (the
    // main window's host; nullptr: none). Handed in before the session's
    // Create; the inverters made later get it by their constructor. The
    // forwarding buffers of distant control have the distant control as
    // their host.
    void SetInverterHost(TInverterHost* host);
    TInverterHost* InverterHost() const { return m_inverterHost; }
    const TRecentFiles& RecentFiles() const { return m_recentFiles; }
    // Puts a project made elsewhere in place of the open one without
    // announcing either (nullptr: none); for tests that build their scene.
    void SetProjectUnannounced(std::unique_ptr<TQVProject> project);
    // The open project goes without a question and without projectClosed
    // (the session's shut-down and closing steps): announced by
    // projectClosing, so that windows forget its objects first.
    void DropProject();
    // The caption of the window's save command, which the save's questions
    // carry; the window sets it as it names the command.
    QString SaveCommandCaption() const;
    void SetSaveCommandCaption(const QString& caption);
    // An empty project with no line, not modified, without the automatic
    // add-inverter countdown (the start-up's and the script's).
    void NewProject();
    // The user's new project: one line, not modified, "Add Inverter" after
    // EmptyProjectDelayMs (when a project was open).
    void NewProjectWithLine();
    // Opens the file without questions (ReadProjectFile, then AdoptProject):
    // a file that fails to open leaves the open project as it was and
    // answers false.
    bool LoadProjectFile(const QString& fileName);
    // Reads the file into a project of its own, aside from the open one,
    // which stays as it is with its inverters on-line. nullptr when the file
    // is not there or cannot be read: the status line says why (logged),
    // and the trouble report holds every reason and asks to be shown
    // (ShowRequested; the window that opened the file shows it); a folder,
    // a FIFO or a device is named as such by the reader.
    std::unique_ptr<TQVProject> ReadProjectFile(const QString& fileName);
    // Puts a project that ReadProjectFile read in place of the open one.
    // Inverters still talking to their drives lose their pending requests
    // first.
    void AdoptProject(std::unique_ptr<TQVProject> loaded);
    // True when, after asking, an inverter still waits for its drive password.
    bool CheckInverterPasswords();
    // CheckInverterPasswords, and when a password is still pending the
    // refusal of a save: message 297, unless the user cancelled the last
    // password dialog (then the user knows why).
    bool PasswordsRefuseSave();
    // Saves to the project's file, or asks for one (SaveProjectAs) when it
    // has none. False when nothing was written.
    bool SaveProject();
    // Asks for a file (the services' save dialog), then SaveProjectTo.
    bool SaveProjectAs(bool adopt);
    // Writes the project to `file` (".qvp" added when it has no suffix);
    // adopt: the project takes the file name, else it keeps its own and its
    // modified mark (a copy). False when a password is pending or the file
    // was not written.
    bool SaveProjectTo(const QString& file, bool adopt);
    // Asks whether to save the modified project: true when closing or
    // replacing it must stop (cancelled, or the save failed).
    bool QuerySaveProject();
    // Frees the project (after the off-line wait and the save question the
    // caller ran).
    void FreeProject();
    // Takes the project off-line, asks about saving and frees it; `done`
    // hears whether it was closed.
    void CloseProject(std::function<void(bool closed)> done = nullptr);

    // --- Inverters and lines -------------------------------------------------------------
    // Creates an inverter of the definition file into `line` (none: the
    // project's first, made when there is none); nullptr when the file does
    // not load (nothing is added then).
    TInverter* AddInverterFromIdf(const QString& path, TProductionLine* line = nullptr);
    void ApplyDefaultFilter(TInverter* inverter);
    TProductionLine* AddProductionLine();
    // Takes the inverters off-line and frees them, then the line (when
    // given); the project is modified. Nothing is freed when going off-line
    // was cancelled. `done` hears whether they were removed.
    void RemoveInverters(const QList<TInverter*>& inverters, TProductionLine* line = nullptr,
                         std::function<void(bool removed)> done = nullptr);
    void RemoveProductionLine(TProductionLine* line, std::function<void(bool removed)> done = nullptr);
    // Whether the inverter waits for its removal.
    bool IsBeingRemoved(const TInverter* inverter) const { return m_removing.contains(inverter); }
    // "Single inverter only" of the settings refuses another inverter: the
    // project holds one already.
    bool SingleInverterRefusesAnother() const;

    // --- The active inverter ---------------------------------------------------------------
    // The inverter the commands, the F-keys, the control bar and the drive
    // operations act on. Until a view follows the selection
    // (SetSelectionByView), it is the one the script's project opened with
    // (ScriptInverter); then the one the view selected, nullptr for none.
    TInverter* ActiveInverter() const;
    // Whether the inverter is one of the open project's (none without a
    // project).
    bool HoldsInverter(const TInverter* inverter) const;
    // Makes the inverter (nullptr: none; one not in the collection counts as
    // none) the active one; activeInverterChanged tells when it changed.
    void SetActiveInverter(TInverter* inverter);
    // A view selects the active inverter from now on (true), or no longer.
    void SetSelectionByView(bool byView);

    // --- What the session's housekeeping asks ----------------------------------------------
    // The empty project's countdown runs.
    bool WantsTicks() const;
    // The housekeeping share: a new empty project asks for "Add Inverter"
    // once its countdown has run out, unless inverters were added meanwhile.
    void Tick(qint32 interval);

signals:
    // A project was made or opened (it is Project).
    void projectOpened();
    // The open project is about to be replaced or freed: its objects are
    // still there.
    void projectClosing();
    // A file was opened as the project (after projectOpened).
    void projectLoaded(const QString& fileName);
    // A file failed to open after projectClosing: the open project stays as
    // it was.
    void projectKept();
    // There is no project any more.
    void projectClosed();
    // The open project's modified mark changed (forwarded from its
    // notifier: a change of the project, an edit of a parameter, a save);
    // also once for each project opened, with its mark.
    void projectModifiedChanged(bool modified);
    void projectSaved(const QString& fileName);
    void inverterAdded(TInverter* inverter);
    // The inverter is about to be freed (it is still in the collection).
    void inverterRemoving(TInverter* inverter);
    void lineAdded(TProductionLine* line);
    // The active inverter changed (nullptr: none).
    void activeInverterChanged(TInverter* inverter);
    // The line is about to be freed (it is still in the project).
    void lineRemoving(TProductionLine* line);
    // A load found errors: the trouble report asks to be shown.
    void troubleReportRequested();
    // A new empty project has waited its time without inverters: the
    // "Add Inverter" command is due (queued, undelayed).
    void addInverterWanted();

private:
    // The open project goes: what the session kept of it (the active
    // inverter, the state manager's timing) is forgotten.
    void ForgetProjectState();
    // The open project follows the inverter's edits: a change of the
    // templates it keeps or an edit of a parameter's saved data modifies it.
    void FollowProjectEdits(TInverter* inverter);
    void ProjectEdited();
    void SetModified(bool modified);
    void FreeInverters(const QList<TInverter*>& inverters);
    // The session's inverter collection and settings store (none before
    // the start).
    TInverterCollection* Inverters() const;
    TSettings* Settings() const;

    TQvSession& m_session;
    TMainServices& m_services;
    TClock& m_clock;
    TTroubleReport& m_troubleReport;
    QString m_saveCommandCaption;
    // What a project the workflow loads asks of it; outlives the project.
    std::unique_ptr<TProjectOwner> m_projectOwner;
    std::unique_ptr<TQVProject> m_project;
    TRecentFiles m_recentFiles;
    TInverterHost* m_inverterHost = nullptr;
    QList<const TInverter*> m_removing; // inverters whose removal waits for off-line
    TInverter* m_activeInverter = nullptr;
    bool m_selectionByView = false;
    bool m_passwordPromptCancelled = false; // the last password dialog ended by Cancel
};
