#pragma once

// The wizard bridge: starts an external wizard program and follows it
// without blocking the event loop, serves its command channel (it is the
// host of every wizard interface), ends a wizard told to exit that keeps
// running, and releases the interfaces of wizards that are done.
//
// Starting: the program's path is the whole command (no arguments, no
// shell). While it runs, `wizardStarted` has told the windows to lock the
// main window; when it ends, `wizardEnded` tells them to unlock and raise it.
//
// Ending: Apply in the preview sets WizardExit to 1 and starts the
// termination countdown; the housekeeping tick (Tick) terminates a wizard
// still running when it runs out and kills it when it outlives the
// terminate by KillGraceMs; a terminate the system refuses is said with
// its error code. Time comes from the session's clock, so tests drive it.
//
// Following the wizard (its start and end, which lock and unlock the main
// window) catches what the windows raise: "Exception while waiting External
// wizard " with the message, and the main window is unlocked.
//
// Main thread only; owned by the session.

#include "project/WizardHost.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QProcess;
class TQvSession;
class TTemplate;

class TWizardBridge : public QObject, public TWizardHost {
    Q_OBJECT
public:
    static constexpr qint32 TerminationCountdownMs = 10000;
    static constexpr qint32 KillGraceMs = 2000;

    explicit TWizardBridge(TQvSession& session, QObject* parent = nullptr);
    // Frees every wizard interface while this host is still there.
    ~TWizardBridge() override;

    // Starts the wizard program; false (with the status message) when it
    // cannot start or another wizard still runs.
    bool RunExternalWizard(const QString& path);
    // A wizard started here is running.
    bool WizardRunning() const;
    // The running wizard program; null when none.
    QProcess* Process() const;
    // The path of the wizard program started last.
    QString ProgramPath;
    // Sends a signal to the process: 0, or the system's error code. The
    // system's kill() unless a test puts its own.
    std::function<int(qint64 pid, int signal)> SendSignal;

    // The housekeeping share: the termination countdown; without one, the
    // exited interfaces are released.
    void Tick();
    // Whether Tick has anything to do: a wizard runs, a countdown runs or
    // wizard interfaces wait to be released.
    bool WantsTicks() const;
    // Starts the termination countdown (the wizard was told to exit).
    void StartTerminationCountdown();
    // Milliseconds left of the countdown; 0 when none runs.
    qint64 CountdownLeft() const;
    // Takes the interfaces (the exited ones, or all) out of the resolver:
    // their items let go of the pseudo-parameters, their server objects are
    // disconnected (they leave the bus) and they are freed.
    void ReleaseWizardInterfaces(bool onlyExited);

    // --- TWizardHost
    TInverter* ActiveInverter() const override;
    QString ProgramFolder() const override;
    QString LanguageCode() const override;
    QString WizardProgramPath() const override { return ProgramPath; }
    TMainServices& Services() const override;
    void ResultMade(TWizardOPCInterface& wizard) override;
    void ResultGoing(TWizardOPCInterface& wizard) override;
    void ShowPreview(TWizardOPCInterface& wizard) override;
    void ExitSignalled(TWizardOPCInterface& wizard) override;

signals:
    // A wizard program started: the main window is disabled.
    void wizardStarted();
    // The wizard program ended (or could not start after wizardStarted):
    // the main window is enabled and brought to the front.
    void wizardEnded();
    // A wizard made its result template (init).
    void resultMade(TWizardOPCInterface* wizard);
    // A wizard's result template is about to be freed: whatever shows it
    // lets go now.
    void resultGoing(TWizardOPCInterface* wizard);
    // A wizard asks for its result to be shown without modality.
    void previewRequested(TWizardOPCInterface* wizard);

private:
    void processStarted();
    void processEnded();
    // Runs a step of following the wizard; what it raises is said, and a
    // locked main window is unlocked.
    template <typename F>
    void following(F step);

    TQvSession& m_session;
    QPointer<QProcess> m_process;
    bool m_running = false;
    // When the countdown runs out, and when a terminated wizard is killed.
    std::optional<qint64> m_terminateAt;
    std::optional<qint64> m_killAt;
};
