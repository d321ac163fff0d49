#include "shell/SessionInstance.h"

#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "shell/MainInstance.h"
#include "shell/QvSession.h"

TSessionInstance::TSessionInstance(TQvSession& session) : m_session(session) {}

TSessionInstance::~TSessionInstance() = default;

void TSessionInstance::AdoptInstanceGuard(std::unique_ptr<TMainInstance> guard) {
    m_guard = std::move(guard);
    if (!m_guard)
        return;
    TMainServices& services = m_session.Services();
    m_guard->MultiInstancesAllowed = [&services] { return services.DeveloperMode; };
    m_guard->OpenFile = [this](const QString& text) {
        // Handled from the event loop, like the message it stands for.
        QMetaObject::invokeMethod(this, [this, text] { emit commandLineHandedOver(text); }, Qt::QueuedConnection);
    };
    m_guard->RestoreFromTray = [this] {
        // A start by the user: an instance the bus started for a data-server
        // client is the user's program from now on (it answered in its
        // place), as if it had been started with -SHOW, and it stays when
        // its clients go.
        TCommandLine& commandLine = m_session.m_commandLine;
        if (commandLine.Embedded) {
            commandLine.Embedded = false;
            commandLine.HideAtStart = false;
            if (TSessionLog* log = m_session.SessionLog())
                log->Add(QStringLiteral("A start by the user took over this instance, started for a "
                                        "data-server client"));
        }
        emit restoreRequested();
    };
    m_guard->LogLine = [this](const QString& line) {
        if (TSessionLog* log = m_session.SessionLog())
            log->Add(line);
    };
}
