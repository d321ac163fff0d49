/*
 * Answers the questions of the drivers and the relay client straight from the session. Nothing is
 * kept here, so a change in the session shows at the next call. The script run, the communication
 * services and the inverter collection are each tested before use, and while one is missing the
 * answer is false, an empty list or nullptr.
 */
#include "shell/SessionCommOwner.h"

#include "comm/DriverServiceLink.h"
#include "comm/Phrase.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InverterDetection.h"
#include "shell/CommServices.h"
#include "shell/CommandLine.h"
#include "shell/QvSession.h"
#include "shell/ScriptRun.h"
#include "shell/SessionConfig.h"
#include "shell/SessionDistant.h"

bool TSessionCommOwner::SerialLogging() const { return m_session.Config().SerialLogging(); }

bool TSessionCommOwner::DeveloperMode() const { return m_session.m_services.DeveloperMode; }

bool TSessionCommOwner::AutoDetectionRunning() const {
    return m_session.m_scriptRun && m_session.m_scriptRun->DetectionRunning();
}

void TSessionCommOwner::CancelAutoDetection() {
    if (m_session.m_scriptRun)
        m_session.m_scriptRun->CancelDetection();
}

TDCtrlLogin TSessionCommOwner::Login() const {
    const TQvSession& s = m_session;
    TDCtrlLogin login;
    login.UserName = s.DistantControl().DCtrlUserName();
    try {
        login.PasswordDigest = UnscramblePhrase(s.DistantControl().DCtrlPasswordStored());
    } catch (const EQvError&) {
        // A damaged stored digest logs in without one; the relay refuses.
    }
    login.StationName = s.DistantControl().StationName();
    login.LanguageCode = s.Config().LanguageCode();
    login.Version = GetAppVersionNumber();
    // Without a service link, Role and ServiceInfo stay as TDCtrlLogin sets them up.
    if (const TDriverServiceLink* link = s.ServiceLink()) {
        login.Role = link->Role;
        login.ServiceInfo = link->ServiceInfo;
    }
    return login;
}

QList<TCommInverter*> TSessionCommOwner::Inverters() const {
    return m_session.m_comm ? m_session.m_comm->CommInverters() : QList<TCommInverter*>{};
}

TCommInverter* TSessionCommOwner::UsbForwarder() const {
    // The first match wins. IsForwarder alone would not do: the serial forwarding buffers carry it
    // too, and the ModbusUsb flag of the inverter class tells the USB one apart.
    if (m_session.m_inverters)
        for (TInverter* inv : m_session.m_inverters->Items())
            if (inv->IsForwarder && InvClassRowOf(inv->InvClass()).ModbusUsb)
                return inv;
    return nullptr;
}

TCommInverter* TSessionCommOwner::SerialForwarder(int port) const {
    return m_session.m_inverters ? m_session.m_inverters->GetDistantInverterForPort(port) : nullptr;
}

bool TSessionCommOwner::LoggingAllowed() const { return m_session.m_services.LoggingAllowed; }
