#pragma once

// An owner of communication drivers whose answers a test sets; left as made
// it answers like an environment without an owner. The test builds its
// drivers' environment on it (Env()), so the owner outlives the drivers it
// keeps alive.

#include "comm/InvCommDriver.h"

#include <functional>
#include <memory>

namespace qvtest {

class TTestCommDriverOwner final : public TCommDriverOwner {
public:
    // Which inverters are still in the collection (empty: every one).
    std::function<bool(const TCommInverter*)> registered;
    bool serialLogging = false;
    bool developerMode = false;
    bool portsYielded = false;
    // Whether a detection runs (empty: none), and what its cancel does; the
    // cancels the drivers ask for are counted either way.
    std::function<bool()> detectionRunning;
    std::function<void()> cancelDetection;
    int detectionCancels = 0;

    bool InverterRegistered(const TCommInverter* inverter) const override {
        return !registered || registered(inverter);
    }
    bool SerialLogging() const override { return serialLogging; }
    bool DeveloperMode() const override { return developerMode; }
    bool SerialPortsYielded() const override { return portsYielded; }
    bool AutoDetectionRunning() const override { return detectionRunning && detectionRunning(); }
    void CancelAutoDetection() override {
        ++detectionCancels;
        if (cancelDetection)
            cancelDetection();
    }

    // An environment of drivers that asks this owner and reaches the user
    // through `services`.
    std::shared_ptr<TCommDriverEnv> Env(TMainServices& services) {
        return std::make_shared<TCommDriverEnv>(services, this);
    }
};

} // namespace qvtest
