#include "shell/DataServer.h"

#include "common/DataFolders.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCServerCollection.h"
#include "project/ItemId.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/SessionInstance.h"
#include "shell/WizardBridge.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QTimer>

// The session's answers to the data server and its item resolver: the
// project's inverters and their parameters, and whether the calling client is
// the wizard program the session started.
class TSessionDataServerOwner final : public TOPCServerOwner, public TItemIdOwner {
public:
    TSessionDataServerOwner(const TQvSession& session, const TSessionDataServer& server)
        : m_session(session), m_server(server) {}

    // --- The servers' questions
    TInvParam* FindItem(const QString& itemId, TDA2* server, bool mayCreate) override {
        TItemIdResolver* items = m_server.Items();
        return items ? items->FindOPCItem(itemId, server, mayCreate) : nullptr;
    }
    bool ProjectOpen() const override { return m_session.Project() != nullptr; }
    QStringList BrowseInverters() const override {
        const TItemIdResolver* items = projectItems();
        return items ? items->InverterNames() : QStringList();
    }
    QString FindInverter(const QString& name) const override {
        const TItemIdResolver* items = projectItems();
        const TInverter* inverter = items ? items->FindInverter(name) : nullptr;
        return inverter ? inverter->Name() : QString();
    }
    QStringList BrowseParams(const QString& name) const override {
        const TItemIdResolver* items = projectItems();
        return items ? items->ParamIdents(name) : QStringList();
    }

    // --- The resolver's questions
    // The inverter collection may be made after the server.
    const TInverterCollection* Inverters() const override { return m_session.Inverters(); }
    bool WizardRunning() const override { return m_server.WizardBridge()->WizardRunning(); }
    // The bus tells the process of every client: only the wizard program
    // started here may use the channel (any client with -ALLOWEXTW).
    bool IsWizardClient(const void* server) const override {
        const QProcess* wizard = m_server.WizardBridge()->Process();
        const auto* client = static_cast<const TDA2*>(server);
        return wizard && client && client->ClientPid != 0 && client->ClientPid == wizard->processId();
    }

private:
    // The item resolver while a project is open: clients browse the
    // project's inverters only.
    const TItemIdResolver* projectItems() const { return m_session.Project() ? m_server.Items() : nullptr; }

    const TQvSession& m_session;
    const TSessionDataServer& m_server;
};

TSessionDataServer::TSessionDataServer(TQvSession& session)
    : m_session(session), m_wizardBridge(std::make_unique<TWizardBridge>(session)) {}

TSessionDataServer::~TSessionDataServer() = default;

void TSessionDataServer::Start() {
    if (m_servers)
        return;
    const TCommandLine& commandLine = m_session.CommandLine();
    // The call trace is written with -DEBUGLOG only; the server objects
    // trace to their collection's.
    auto trace = std::make_unique<TLogger>(m_session.Config().DataFolders().User + QStringLiteral("QuorvelDebug.Log"),
                                           m_session.Clock());
    trace->Enabled = commandLine.DebugLog;
    trace->StartSession();

    if (!m_owner)
        m_owner = std::make_unique<TSessionDataServerOwner>(m_session, *this);
    m_servers = std::make_unique<TOPCServerCollection>(m_owner.get(), m_session.Clock(), std::move(trace));
    ApplyOptions();
    m_servers->TraceCallbacks = commandLine.DebugLog;
    m_servers->LogDisconnects = true;
    connect(m_servers.get(), &TOPCServerCollection::SessionLogLine, this, &TSessionDataServer::logLine);
    InstallAddressSpace();
    // An instance the bus started for a client ends with its last client,
    // unless it shows a window; it also ends when no client comes (its
    // caller left before the call was served, or the call asked for no
    // server object). The wait begins when the event loop runs, behind the
    // calls that came during the start-up.
    connect(m_servers.get(), &TOPCServerCollection::LastServerGone, this, [this] {
        if (EndsWithoutClients())
            EndWithoutClients(QStringLiteral("its last data-server client has gone"));
    });
    if (commandLine.Embedded)
        QTimer::singleShot(0, this, [this] {
            QTimer::singleShot(TSessionInstance::EmbeddedIdleMs, this, [this] {
                if (EndsWithoutClients() && m_servers && m_servers->Servers.isEmpty())
                    EndWithoutClients(QStringLiteral("no data-server client came"));
            });
        });

    if (!m_opcEnable)
        return;
    m_bus = std::make_unique<TOPCBus>(*m_servers, QDBusConnection::sessionBus());
    QString error;
    if (!m_bus->Start(&error))
        emit logLine(QStringLiteral("OPC server not available: %1").arg(error));
}

bool TSessionDataServer::EndsWithoutClients() const {
    return m_session.CommandLine().Embedded && !m_session.Instance().WindowShown();
}

void TSessionDataServer::EndWithoutClients(const QString& why) {
    emit logLine(QStringLiteral("The instance started for data-server clients ends: %1").arg(why));
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void TSessionDataServer::SetOPCEnable(bool enable) {
    if (enable == m_opcEnable)
        return;
    m_opcEnable = enable;
    emit opcEnableChanged(enable);
}

void TSessionDataServer::ApplyOptions() {
    // The options as the settings dialog keeps them, over the machine-wide file.
    const TSettings* settings = m_session.Settings();
    if (!settings || !m_servers)
        return;
    m_servers->OptUncertainQualityWithoutValue = settings->Flag(TOptionKey::EnableUncertain);
    m_servers->OptBadQualityWithoutValue = settings->Flag(TOptionKey::EnableBad);
    m_servers->OptForcedOnChange = settings->Flag(TOptionKey::ForcedOnChange);
    m_servers->OptSyncReadQualityIndependent = settings->Flag(TOptionKey::QualityIndependentSyncRead);
}

void TSessionDataServer::InstallAddressSpace() {
    m_items = std::make_unique<TItemIdResolver>(*m_owner, m_session.Services());
    m_items->Host = m_wizardBridge.get();
    m_items->AllowExternalWizards = m_session.CommandLine().AllowExternalWizards;
    connect(m_servers.get(), &TOPCServerCollection::ServerGoing, this, [this](TDA2* server) {
        if (m_items)
            m_items->ServerGone(server);
    });
}

void TSessionDataServer::SetAllowExternalWizards(bool allow) {
    if (m_items)
        m_items->AllowExternalWizards = allow;
}

void TSessionDataServer::Tick() { m_wizardBridge->Tick(); }

bool TSessionDataServer::ConfirmCloseWithClients() {
    if (!m_servers || m_servers->Servers.isEmpty())
        return true;
    return m_session.Services().MsgBox(QStringLiteral("Clients connected to OPC server, Are you sure?"),
                                       GetMLText(mlDlgInformation), MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void TSessionDataServer::SendShutdown() {
    if (m_servers)
        m_servers->SendShutdownRequest(QString::fromLatin1(OPCShutdownReason));
}

TLogger* TSessionDataServer::TraceLog() const { return m_servers ? m_servers->Trace() : nullptr; }

void TSessionDataServer::Stop() {
    m_bus.reset();
    // No client can call any more: the items let go of every parameter
    // before the inverters and the wizard channel's items are freed.
    if (m_servers)
        m_servers->UnbindParams([](const TInvParam*) { return true; });
    if (m_servers)
        m_servers->EndTrace();
}
