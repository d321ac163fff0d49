// The main window's part of the data-access server: the call trace, the
// server collection and its bus name, made with the window so that a client
// that started the program is served before anything of the start-up runs;
// the items and the address space of the project's inverters (the server
// collection itself unbinds the items of an inverter that goes away); the close query's
// warning, the shutdown request of the closing steps, and the end of an
// instance the bus started for a client once its last client has gone.

#include "shell/ui/frmMain.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/StartupGlobals.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCServerCollection.h"
#include "project/ItemId.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QPointer>
#include <QProcess>

void TfrmMain::StartOPCServer() {
    if (OPCServers)
        return;
    m_opcLog = std::make_unique<TLogger>(UserDataFolder + QStringLiteral("QuorvelDebug.Log"), m_clock);
    m_opcLog->Enabled = DebugLogEnabled;
    m_opcLog->StartSession();
    SetOPCLogger(m_opcLog.get());

    OPCServers = std::make_unique<TOPCServerCollection>(m_clock);
    ApplyServerOptions();
    OPCServers->TraceCallbacks = DebugLogEnabled;
    OPCServers->LogDisconnects = true;
    OPCServers->SessionLogLine = [this](const QString& line) {
        if (SessionLog)
            SessionLog->Add(line);
    };
    InstallOPCAddressSpace();
    // An instance the bus started for a client ends with its last client.
    connect(OPCServers.get(), &TOPCServerCollection::LastServerGone, this, [] {
        if (EmbeddedStart)
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    });

    if (!OPCEnable)
        return;
    m_opcBus = std::make_unique<TOPCBus>(*OPCServers, QDBusConnection::sessionBus());
    QString error;
    if (!m_opcBus->Start(&error) && SessionLog)
        SessionLog->Add(QStringLiteral("OPC server not available: %1").arg(error));
}

void TfrmMain::ApplyServerOptions() {
    // The options as the settings dialog keeps them, over the machine-wide file.
    ParamSwitches().OpcUncertainQualityWithoutValue = Settings->Flag(TOptionKey::EnableUncertain);
    ParamSwitches().OpcBadQualityWithoutValue = Settings->Flag(TOptionKey::EnableBad);
    if (!OPCServers)
        return;
    OPCServers->OptForcedOnChange = Settings->Flag(TOptionKey::ForcedOnChange);
    OPCServers->OptSyncReadQualityIndependent = Settings->Flag(TOptionKey::QualityIndependentSyncRead);
}

void TfrmMain::InstallOPCAddressSpace() {
    // The inverter collection is made at the first show, after the server.
    OPCItems = std::make_unique<TItemIdResolver>(
        [this]() -> const TInverterCollection* { return Inverters.get(); }, m_services);
    OPCItems->WizardRunning = [this] { return WizardProcess && WizardProcess->state() != QProcess::NotRunning; };
    OPCServers->FindItem = [this](const QString& itemId, TDA2* server, bool mayCreate) {
        return OPCItems->FindOPCItem(itemId, server, mayCreate);
    };
    OPCServers->ProjectOpen = [this] { return Project != nullptr; };
    OPCServers->BrowseInverters = [this] { return Project ? OPCItems->InverterNames() : QStringList(); };
    OPCServers->FindInverter = [this](const QString& name) {
        const TInverter* inverter = Project ? OPCItems->FindInverter(name) : nullptr;
        return inverter ? inverter->Name() : QString();
    };
    OPCServers->BrowseParams = [this](const QString& name) {
        return Project ? OPCItems->ParamIdents(name) : QStringList();
    };
}

bool TfrmMain::ConfirmCloseWithOPCClients() {
    if (!OPCServers || OPCServers->Servers.isEmpty())
        return true;
    return m_services.MsgBox(QStringLiteral("Clients connected to OPC server, Are you sure?"),
                             GetMLText(mlDlgInformation), MB_YESNO | MB_ICONINFORMATION) == IDYES;
}

void TfrmMain::SendOPCShutdown() {
    if (OPCServers)
        OPCServers->SendShutdownRequest(QString::fromLatin1(OPCShutdownReason));
}

void TfrmMain::StopOPCServer() {
    m_opcBus.reset();
    // No client can call any more: the items let go of every parameter
    // before the inverters and the wizard channel's items are freed.
    if (OPCServers)
        OPCServers->UnbindParams([](const TInvParam*) { return true; });
    if (m_opcLog) {
        m_opcLog->EndSession();
        SetOPCLogger(nullptr);
    }
}
