/*
 * Runs at most one external wizard process and ties its life to the wizard interfaces held by the
 * session's data server. The process's signals lead through following() to processStarted and
 * processEnded, which tell the windows. An exit signalled over an interface arrives in
 * ExitSignalled and sets m_terminateAt; Tick, which has to be called repeatedly, then moves from
 * that deadline to m_killAt, and with neither set it releases exited interfaces. processEnded
 * clears both deadlines, so a wizard that ends by itself is not signalled.
 */
#include "shell/WizardBridge.h"

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCServerCollection.h"
#include "operation/Operation.h"
#include "project/ItemId.h"
#include "project/WizardOPCInterface.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/DataServer.h"

#include <QProcess>

#include <cerrno>
#include <csignal>

TWizardBridge::TWizardBridge(TQvSession& session, QObject* parent) : QObject(parent), m_session(session) {
    // Turns kill()'s -1 into the errno value, so that Tick can show the code.
    SendSignal = [](qint64 pid, int signal) { return ::kill(pid_t(pid), signal) == 0 ? 0 : errno; };
}

TWizardBridge::~TWizardBridge() {
    // Done while the session and this host can still be used; freeing an interface may call back
    // into the host.
    ReleaseWizardInterfaces(false);
    if (m_process) {
        // Disconnected so that killing the process does not run the handlers below on a
        // half-destroyed object. The wait is bounded to one second.
        m_process->disconnect(this);
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(1000);
        }
    }
}

bool TWizardBridge::RunExternalWizard(const QString& path) {
    // A process that is still starting counts as running, so a second call during the start is
    // refused as well.
    if (WizardRunning())
        return false;
    ProgramPath = path;
    auto* process = new QProcess(this);
    m_process = process;
    // The path alone is the command: no arguments, no shell.
    process->setProgram(path);
    process->setArguments({});
    // The handlers compare their own process with m_process, so a late signal of an earlier wizard
    // cannot change the state of the current one.
    connect(process, &QProcess::started, this, [this, process] {
        if (process == m_process)
            following([this] { processStarted(); });
    });
    connect(process, &QProcess::finished, this, [this, process] {
        if (process == m_process)
            following([this] { processEnded(); });
        process->deleteLater();
    });
    // A process that failed to start emits no finished signal, so it is cleaned up here. Other
    // errors are passed over: a crash, for example, is followed by finished.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart || process != m_process)
            return;
        // Nothing else happens: the main window was never locked.
        Services().ShowStatusMsg(QStringLiteral("Could not start external wizard: ") + ProgramPath, 1, 2);
        m_process = nullptr;
        m_running = false;
        process->deleteLater();
    });
    // NotOpen gives the bridge no channel for reading from or writing to the program. The true
    // returned below means that the start was requested; a failure is told through errorOccurred.
    process->start(QIODevice::NotOpen);
    return true;
}

bool TWizardBridge::WizardRunning() const { return m_process && m_process->state() != QProcess::NotRunning; }

QProcess* TWizardBridge::Process() const { return m_process; }

template <typename F>
void TWizardBridge::following(F step) {
    try {
        step();
    } catch (const std::exception& e) {
        Services().ShowStatusMsg(QStringLiteral("Exception while waiting External wizard ") + QString::fromUtf8(e.what()),
                                 1, 2);
        // The main window is not left locked (and raised once more when
        // the wizard has ended).
        try {
            emit wizardEnded();
        } catch (const std::exception& again) {
            Services().ShowStatusMsg(QStringLiteral("Exception while waiting External wizard ") +
                                         QString::fromUtf8(again.what()),
                                     1, 2);
        }
    }
}

void TWizardBridge::processStarted() {
    // Set before the signal: if a window's handler throws, processEnded still knows that
    // wizardStarted went out and emits wizardEnded.
    m_running = true;
    emit wizardStarted();
}

void TWizardBridge::processEnded() {
    // The state is cleared before wizardEnded is emitted, so a handler finds no running wizard and
    // no old deadline can hit a process started next.
    m_terminateAt.reset();
    m_killAt.reset();
    m_process = nullptr;
    const bool wasRunning = m_running;
    m_running = false;
    if (wasRunning)
        emit wizardEnded();
}

void TWizardBridge::StartTerminationCountdown() {
    // Calling this again starts the full wait over, even during the grace time before the kill.
    m_terminateAt = m_session.Clock().MonotonicMs() + TerminationCountdownMs;
    m_killAt.reset();
}

qint64 TWizardBridge::CountdownLeft() const {
    if (!m_terminateAt)
        return 0;
    // Clamped, because the deadline may have passed before the next Tick acts on it. During the
    // grace time m_terminateAt is empty and the result is 0.
    return qMax<qint64>(0, *m_terminateAt - m_session.Clock().MonotonicMs());
}

void TWizardBridge::Tick() {
    const qint64 now = m_session.Clock().MonotonicMs();
    // The kill deadline is looked at first, and either pending deadline returns early, so
    // interfaces are not released here while one is set.
    if (m_killAt) {
        if (now >= *m_killAt) {
            m_killAt.reset();
            if (WizardRunning())
                m_process->kill();
        }
        return;
    }
    if (m_terminateAt) {
        if (now < *m_terminateAt)
            return;
        m_terminateAt.reset();
        if (WizardRunning()) {
            // Asked first; a wizard that outlives the request is killed.
            const int error = SendSignal ? SendSignal(m_process->processId(), SIGTERM) : 0;
            if (error != 0)
                Services().MsgBox(QStringLiteral("Failed to terminated external wizard. Error: ") +
                                      QString::number(error),
                                  QString(), MB_OK);
            // Counted from this tick, not from the deadline: a countdown started at 50000 is due
            // at 60000; if the tick comes at 60400, the kill is due at 62400. It is set even when
            // the signal was refused, so the kill still follows.
            m_killAt = now + KillGraceMs;
        }
        return;
    }
    ReleaseWizardInterfaces(true);
}

bool TWizardBridge::WantsTicks() const {
    return m_killAt || m_terminateAt || WizardRunning() ||
           (m_session.DataServer().Items() && !m_session.DataServer().Items()->WizardInterfaces.empty());
}

void TWizardBridge::ReleaseWizardInterfaces(bool onlyExited) {
    if (!m_session.DataServer().Items())
        return;
    // The interfaces are moved out of the resolver first, so it no longer offers them while they
    // are taken apart.
    auto released = m_session.DataServer().Items()->TakeWizardInterfaces(onlyExited);
    for (auto& wizard : released) {
        TOPCServerCollection* servers = m_session.DataServer().Servers();
        if (servers) {
            // The client's items let go of the pseudo-parameters before they
            // go; then its server object leaves the bus.
            TWizardOPCInterface* going = wizard.get();
            servers->UnbindParams([going](const TInvParam* p) { return p->WizardInterface == going; });
            // A server object that went already is not looked for: its
            // address may belong to another client's by now.
            for (int i = 0; !wizard->ServerGone && i < servers->Servers.size(); ++i) {
                if (servers->Servers[i] == wizard->Server) {
                    // The search ends here, since disconnecting may change the list that i runs
                    // over.
                    servers->DisconnectServer(i);
                    break;
                }
            }
        }
        // Freed before the next interface is handled, and also when there is no server collection.
        wizard.reset();
    }
}

// --- TWizardHost ----------------------------------------------------------------------

TInverter* TWizardBridge::ActiveInverter() const { return m_session.Operation().ActiveInverter(); }

QString TWizardBridge::ProgramFolder() const { return SharedDataFolder(m_session.Config().DataFolders()); }

QString TWizardBridge::LanguageCode() const { return m_session.Config().LanguageCode(); }

TMainServices& TWizardBridge::Services() const { return m_session.Services(); }

void TWizardBridge::ResultMade(TWizardOPCInterface& wizard) { emit resultMade(&wizard); }

void TWizardBridge::ResultGoing(TWizardOPCInterface& wizard) { emit resultGoing(&wizard); }

void TWizardBridge::ShowPreview(TWizardOPCInterface& wizard) { emit previewRequested(&wizard); }

void TWizardBridge::ExitSignalled(TWizardOPCInterface&) { StartTerminationCountdown(); }
