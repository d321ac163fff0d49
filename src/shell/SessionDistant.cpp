#include "shell/SessionDistant.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/CommandLine.h"
#include "shell/QvSession.h"
#include "shell/SessionCommOwner.h"
#include "shell/SessionContext.h"

TSessionDistant::TSessionDistant(TQvSession& session) : m_session(session) {}

TSessionDistant::~TSessionDistant() = default;

void TSessionDistant::SetDistantAccount(const QString& userName, const QString& passwordStored,
                                        const QString& stationName) {
    if (userName == m_dctrlUserName && passwordStored == m_dctrlPasswordStored && stationName == m_stationName)
        return;
    m_dctrlUserName = userName;
    m_dctrlPasswordStored = passwordStored;
    m_stationName = stationName;
    emit distantAccountChanged();
}

void TSessionDistant::Start() {
    if (m_client)
        return;
    TQvSession& s = m_session;
    // The inverters on this station are local from now on.
    s.m_context->FollowStationName();
    TDistantControlEnv env;
    TDistantControl::ParseHost(s.CommandLine().DCtrlAltHost, env.Host, env.Port);
    env.ServiceInstance = s.CommandLine().ServiceInstance;
    // The session runs the scheduler's cycle that forwarded requests ask for.
    env.CallbackTarget = &s;
    m_client = std::make_unique<TDistantControl>(s.Services(), std::move(env), &s.CommOwner(), s.Clock());
    if (s.Comm())
        s.Comm()->DriverEnv().Distant = m_client.get();
    if (s.CommandLine().ServiceInstance)
        CreateForwarders();
    // Without a relay host or user the client says so once, now: the fast
    // tick need not run for it.
    if (!m_client->WantsTicks())
        m_client->Tick();
}

bool TSessionDistant::WantsTicks() const { return m_client && m_client->WantsTicks(); }

void TSessionDistant::Tick() {
    if (m_client)
        m_client->Tick();
}

void TSessionDistant::Stop() {
    if (m_session.Comm())
        m_session.Comm()->DriverEnv().Distant = nullptr;
    m_client.reset();
}

void TSessionDistant::ShowStationMessage(TInverter*, const QString& text, int kind, int extra) {
    if (m_client)
        m_client->QueueUserMsg(text, quint8(kind), extra);
}

void TSessionDistant::CreateForwarders() {
    TInverterCollection* inverters = m_session.Inverters();
    if (!inverters)
        return;
    auto make = [this, inverters](const QString& name, Enum_InvClass invClass) {
        // A failure on the buffer is told to the station that asked: the
        // distant control itself is its host.
        auto made = std::make_unique<TInverter>(name, true, nullptr, *m_session.m_context, m_session.Clock(),
                                                static_cast<TInverterHost*>(this));
        made->SetScriptMonitor(&m_session.ScriptMonitor());
        made->IsForwarder = true;
        TInverter* inv = inverters->Add(std::move(made));
        inv->SetInvClass(invClass);
        // The requests run in the buffer's slot-9 turns.
        inv->AltClients().AcquireAltCommData(eacDistantControl, false)->OnTick = [this, inv] {
            if (m_client)
                m_client->AltCommTick(inv);
        };
    };
    make(QStringLiteral("InvForFwdUsbBufs"), eicMV52);
    for (int k = 0; k < SerialForwarderCount; ++k)
        make(QStringLiteral("InvForFwdSerBufs") + QString::number(k), eicKT85D);
}
