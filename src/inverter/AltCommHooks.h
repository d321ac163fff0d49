#pragma once

// The one interface of an alternative communication client (a tool window
// that talks to its drive with requests of its own) and the table that binds
// each client slot to it. Each slot has one client window in the program;
// the window's client binds its hooks to its slot in the inverters' context
// (TInverterContext) when it is made and unbinds them when it goes. The
// scheduler's turn, the reply and the failure of a request started in the
// slot reach the bound hooks through the inverter's registration of the slot
// (TAltCommmngrData), which looks them up in the inverter's context.
//
// Main thread only.

#include "inverter/AltCommmngrData.h"
#include "common/MainServices.h"

#include <QByteArray>
#include <QPointer>

#include <array>

class TInverterContext;

class TAltCommHooks {
public:
    virtual ~TAltCommHooks() = default;
    // The slot's turn on the bound inverter's driver, which is idle: start
    // at most one request, or none (the turn then passes on at once).
    virtual void AltCommTick() = 0;
    // The validated reply to the request started in the slot's turn.
    virtual void AltCommReceived(const QByteArray& data) = 0;
    // That request failed. `allowStdReaction` arrives true; left true, the
    // inverter's standard error reaction runs (requests cleared, error
    // shown, off-line); set false, it is suppressed.
    virtual void AltCommFailed(bool& allowStdReaction) = 0;
};

// Which replies of a slot reach its client.
enum class EAltReplyRoute : quint8 {
    Always,
    Never,               // the client takes nothing from replies
    WithCurrentInverter, // only while the driver serves an inverter
};

struct RAltClientSlot {
    quint8 Slot;           // Enum_AltCommClient
    const char* Client;    // the window class of the slot
    EAltReplyRoute Replies;
};

inline constexpr RAltClientSlot AltClientSlots[] = {
    {eacOperatorPanel, "TfrmKT63Operator", EAltReplyRoute::Always},
    {eacEepromWrite, "TfrmEepromWrite", EAltReplyRoute::Always},
    {eacAsisAutotuning, "TfrmAsisAutotuning", EAltReplyRoute::Never},
    {eacAsisUSBInfo, "TfrmAsisUSBInfo", EAltReplyRoute::Always},
    {eacAsisInitInv, "TfrmAsisInitInv", EAltReplyRoute::WithCurrentInverter},
};

// The table row of a slot; nullptr for slots without a client window
// (2, 8 and 9).
constexpr const RAltClientSlot* AltClientSlotRow(int slot) {
    for (const RAltClientSlot& row : AltClientSlots)
        if (row.Slot == slot)
            return &row;
    return nullptr;
}

// The clients bound to the slots of one program's inverters; the inverters'
// context holds it.
class TAltClientBindings {
public:
    // Binds the hooks to their slot while `guard` is alive (the window);
    // false for a slot without a table row or when bindings are refused. A
    // second binding replaces the first.
    bool Bind(int slot, TAltCommHooks* hooks, TCallGuard guard);
    // Unbinds them, when they are still the slot's.
    void Unbind(int slot, const TAltCommHooks* hooks);
    // The hooks bound to the slot now; nullptr when none (or their window went).
    TAltCommHooks* Hooks(int slot) const;

private:
    struct TBinding {
        TAltCommHooks* Hooks = nullptr;
        TCallGuard Guard;
    };
    std::array<TBinding, 10> m_bindings;
};

// A client's binding to its slot in the inverters' context it was made for,
// for as long as the client lives; nullptr context: the client is bound
// nowhere and gets no turns. Unbinding on the way out is skipped when the
// context has gone first.
class TAltClientBinding {
public:
    TAltClientBinding(TInverterContext* inverters, int slot, TAltCommHooks* hooks,
                      TCallGuard guard);
    ~TAltClientBinding();
    TAltClientBinding(const TAltClientBinding&) = delete;
    TAltClientBinding& operator=(const TAltClientBinding&) = delete;

private:
    QPointer<TInverterContext> m_inverters;
    int m_slot;
    const TAltCommHooks* m_hooks;
};
