/*
 * Keeps, for each client slot, the hooks to call and a guard that tells whether their window still
 * lives, and ties such a binding to the life of one client object.
 */
#include "inverter/AltCommHooks.h"

#include "inverter/InverterContext.h"

bool TAltClientBindings::Bind(int slot, TAltCommHooks* hooks, TCallGuard guard) {
    if (!AltClientSlotRow(slot))
        return false;
    m_bindings[size_t(slot)] = TBinding{hooks, std::move(guard)};
    return true;
}

void TAltClientBindings::Unbind(int slot, const TAltCommHooks* hooks) {
    if (!AltClientSlotRow(slot))
        return;
    TBinding& binding = m_bindings[size_t(slot)];
    // A client that another has replaced in the slot must not take away its successor's binding.
    if (binding.Hooks == hooks)
        binding = TBinding();
}

TAltCommHooks* TAltClientBindings::Hooks(int slot) const {
    if (!AltClientSlotRow(slot))
        return nullptr;
    const TBinding& binding = m_bindings[size_t(slot)];
    // The guard is asked at every look-up, not once.
    return binding.Hooks && binding.Guard.Alive() ? binding.Hooks : nullptr;
}

TAltClientBinding::TAltClientBinding(TInverterContext* inverters, int slot, TAltCommHooks* hooks,
                                     TCallGuard guard)
    : m_inverters(inverters), m_slot(slot), m_hooks(hooks) {
    if (inverters)
        inverters->AltClients().Bind(slot, hooks, std::move(guard));
}

TAltClientBinding::~TAltClientBinding() {
    if (m_inverters)
        m_inverters->AltClients().Unbind(m_slot, m_hooks);
}
