#pragma once

// The wizard channel of one client connection: ten pseudo-parameters that a
// wizard program reads and writes as items ("sys.wizardinterface.*"). Each
// server object that uses them gets its own set, so two clients never share
// them. The commands the wizard writes are carried out by the wizard bridge.

#include <QString>

#include <array>
#include <memory>

class TInvParam;

class TWizardOPCInterface {
public:
    static constexpr int ParamCount = 10;

    // Makes the ten pseudo-parameters, bound to this interface, for the
    // server object `server` (may be null).
    explicit TWizardOPCInterface(const void* server);
    // Sets Exited.
    ~TWizardOPCInterface();
    TWizardOPCInterface(const TWizardOPCInterface&) = delete;
    TWizardOPCInterface& operator=(const TWizardOPCInterface&) = delete;

    const void* const Server;
    bool Exited = false;

    // The pseudo-parameter of a lower-case item identifier, or null.
    TInvParam* ParamOfItem(const QString& lowerItemId) const;
    TInvParam* Param(int index) const { return m_params[std::size_t(index)].get(); }
    // Whether a lower-case identifier names one of the items.
    static bool IsItem(const QString& lowerItemId);

private:
    std::array<std::unique_ptr<TInvParam>, ParamCount> m_params;
};
