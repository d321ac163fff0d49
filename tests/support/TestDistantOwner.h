#pragma once

// An owner of a distant-control client whose answers a test sets; left as
// made it answers like no owner at all (no login, no inverters).

#include "comm/DistantControl.h"

#include <QList>

namespace qvtest {

class TTestDistantOwner final : public TDistantControlOwner {
public:
    TDCtrlLogin login;
    QList<TCommInverter*> inverters;
    TCommInverter* usbForwarder = nullptr;
    bool serialLogging = false;
    bool loggingAllowed = true;

    TDCtrlLogin Login() const override { return login; }
    QList<TCommInverter*> Inverters() const override { return inverters; }
    TCommInverter* UsbForwarder() const override { return usbForwarder; }
    bool SerialLogging() const override { return serialLogging; }
    bool LoggingAllowed() const override { return loggingAllowed; }
};

} // namespace qvtest
