// The session's distant control: the relay client on the fast tick and, on
// the service instance, the forwarding buffers that run other stations'
// requests on this station's drives.

#include "shell/QvSession.h"

#include "comm/CommManager.h"
#include "comm/DistantControl.h"
#include "comm/DriverServiceLink.h"
#include "comm/Phrase.h"
#include "common/QvError.h"
#include "common/StartupGlobals.h"
#include "common/Translation.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/AltCommmngrData.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "shell/CommServices.h"
#include "shell/CommandLine.h"

void TQvSession::StartDistantControl() {
    if (m_distant)
        return;
    InverterServices().StationName = [this] { return StationName; };
    TDistantControlEnv env;
    TDistantControl::ParseHost(DCtrlAltHost, env.Host, env.Port);
    env.Login = [this] {
        TDCtrlLogin login;
        login.UserName = DCtrlUserName;
        try {
            login.PasswordDigest = UnscramblePhrase(DCtrlPasswordStored);
        } catch (const EQvError&) {
            // A damaged stored digest logs in without one; the relay refuses.
        }
        login.StationName = StationName;
        login.LanguageCode = CurrentLanguageCode();
        login.Version = GetAppVersionNumber();
        if (Comm && Comm->Manager() && Comm->Manager()->ServiceLink()) {
            login.Role = Comm->Manager()->ServiceLink()->Role;
            login.ServiceInfo = Comm->Manager()->ServiceLink()->ServiceInfo;
        }
        return login;
    };
    env.Inverters = [this] { return Comm ? Comm->CommInverters() : QList<TCommInverter*>{}; };
    env.ServiceInstance = ServiceInstanceMode;
    env.UsbForwarder = [this]() -> TCommInverter* {
        if (Inverters)
            for (TInverter* inv : Inverters->Items())
                if (inv->IsForwarder && InvClassRowOf(inv->InvClass()).ModbusUsb)
                    return inv;
        return nullptr;
    };
    env.SerialForwarder = [this](int port) -> TCommInverter* {
        return Inverters ? Inverters->GetDistantInverterForPort(port) : nullptr;
    };
    env.SerialLogging = [this] { return SerialLogging; };
    env.CallbackTarget = this;
    m_distant = std::make_unique<TDistantControl>(std::move(env), m_clock);
    if (Comm)
        Comm->DriverEnv().Distant = m_distant.get();
    if (ServiceInstanceMode)
        CreateForwarders();
    // Without a relay host or user the client says so once, now: the fast
    // tick need not run for it.
    if (!m_distant->WantsTicks())
        m_distant->Tick();
}

void TQvSession::CreateForwarders() {
    if (!Inverters)
        return;
    auto make = [this](const QString& name, Enum_InvClass invClass) {
        auto made = std::make_unique<TInverter>(name, true, nullptr, m_clock);
        made->SetScriptMonitor(&m_scriptMonitor);
        made->IsForwarder = true;
        TInverter* inv = Inverters->Add(std::move(made));
        inv->SetInvClass(invClass);
        // The requests run in the buffer's slot-9 turns.
        inv->AcquireAltCommData(eacDistantControl, false)->OnTick = [this, inv] {
            if (m_distant)
                m_distant->AltCommTick(inv);
        };
        // A failure on the buffer is told to the station that asked.
        connect(inv->Notifier(), &TInverterNotifier::StationMessageRequested, this,
                [this](const QString& text, int kind, int extra) {
                    if (m_distant)
                        m_distant->QueueUserMsg(text, quint8(kind), extra);
                });
    };
    make(QStringLiteral("InvForFwdUsbBufs"), eicMV52);
    for (int k = 0; k < SerialForwarderCount; ++k)
        make(QStringLiteral("InvForFwdSerBufs") + QString::number(k), eicKT85D);
}
