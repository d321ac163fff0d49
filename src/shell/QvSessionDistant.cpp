// The session's distant control: the relay client on the fast tick and, on
// the service instance, the forwarding buffers that run other stations'
// requests on this station's drives.

#include "shell/QvSession.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/CommandLine.h"
#include "shell/SessionCommOwner.h"
#include "shell/SessionContext.h"

void TQvSession::StartDistantControl() {
    if (m_distant)
        return;
    // The inverters on this station are local from now on.
    m_context->FollowStationName();
    TDistantControlEnv env;
    TDistantControl::ParseHost(m_commandLine.DCtrlAltHost, env.Host, env.Port);
    env.ServiceInstance = ServiceInstance();
    env.CallbackTarget = this;
    m_distant =
        std::make_unique<TDistantControl>(m_services, std::move(env), &CommOwner(), m_clock);
    if (m_comm)
        m_comm->DriverEnv().Distant = m_distant.get();
    if (ServiceInstance())
        CreateForwarders();
    // Without a relay host or user the client says so once, now: the fast
    // tick need not run for it.
    if (!m_distant->WantsTicks())
        m_distant->Tick();
}

void TQvSession::ShowStationMessage(TInverter*, const QString& text, int kind, int extra) {
    if (m_distant)
        m_distant->QueueUserMsg(text, quint8(kind), extra);
}

void TQvSession::CreateForwarders() {
    if (!m_inverters)
        return;
    auto make = [this](const QString& name, Enum_InvClass invClass) {
        // A failure on the buffer is told to the station that asked: the
        // session itself is its host.
        auto made = std::make_unique<TInverter>(name, true, nullptr, *m_context, m_clock,
                                                static_cast<TInverterHost*>(this));
        made->SetScriptMonitor(&m_scriptMonitor);
        made->IsForwarder = true;
        TInverter* inv = m_inverters->Add(std::move(made));
        inv->SetInvClass(invClass);
        // The requests run in the buffer's slot-9 turns.
        inv->AltClients().AcquireAltCommData(eacDistantControl, false)->OnTick = [this, inv] {
            if (m_distant)
                m_distant->AltCommTick(inv);
        };
    };
    make(QStringLiteral("InvForFwdUsbBufs"), eicMV52);
    for (int k = 0; k < SerialForwarderCount; ++k)
        make(QStringLiteral("InvForFwdSerBufs") + QString::number(k), eicKT85D);
}
