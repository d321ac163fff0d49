#include "inverter/AltCommHooks.h"

#include <array>

namespace {

struct TBinding {
    TAltCommHooks* Hooks = nullptr;
    TCallGuard Guard;
};

std::array<TBinding, 10>& Bindings() {
    static std::array<TBinding, 10> bindings;
    return bindings;
}

} // namespace

bool BindAltClientHooks(int slot, TAltCommHooks* hooks, TCallGuard guard) {
    if (!AltClientSlotRow(slot))
        return false;
    Bindings()[size_t(slot)] = TBinding{hooks, std::move(guard)};
    return true;
}

void UnbindAltClientHooks(int slot, const TAltCommHooks* hooks) {
    if (!AltClientSlotRow(slot))
        return;
    TBinding& binding = Bindings()[size_t(slot)];
    if (binding.Hooks == hooks)
        binding = TBinding();
}

TAltCommHooks* AltClientHooks(int slot) {
    if (!AltClientSlotRow(slot))
        return nullptr;
    const TBinding& binding = Bindings()[size_t(slot)];
    return binding.Hooks && binding.Guard.Alive() ? binding.Hooks : nullptr;
}
