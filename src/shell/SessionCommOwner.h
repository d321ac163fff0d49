#pragma once

// The session's answers to its drive communication: the drivers (through the
// communication services) and the distant-control client ask it
// (SessionCommOwner.cpp).

#include "comm/DistantControl.h"
#include "comm/InvCommDriver.h"

class TQvSession;

// The session's switches, its detection and its inverters as the drivers and
// the relay client see them.
class TSessionCommOwner final : public TCommDriverOwner, public TDistantControlOwner {
public:
    explicit TSessionCommOwner(TQvSession& session) : m_session(session) {}

    // Both the drivers and the relay client ask for it.
    bool SerialLogging() const override;

    // --- The drivers
    bool DeveloperMode() const override;
    bool AutoDetectionRunning() const override;
    void CancelAutoDetection() override;

    // --- The relay client
    TDCtrlLogin Login() const override;
    QList<TCommInverter*> Inverters() const override;
    TCommInverter* UsbForwarder() const override;
    TCommInverter* SerialForwarder(int port) const override;
    bool LoggingAllowed() const override;

private:
    TQvSession& m_session;
};
