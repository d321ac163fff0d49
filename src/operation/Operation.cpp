#include "operation/Operation.h"

#include "common/Settings.h"
#include "inverter/Inverter.h"

#include <algorithm>

void TOperationContext::ReleaseOwner(const TOperationOwner* owner) {
    if (m_owner == owner)
        m_owner = nullptr;
}

QList<TInverter*> TOperationContext::Inverters() const {
    return m_owner ? m_owner->Inverters() : QList<TInverter*>();
}

bool TOperationContext::ProjectOpen() const { return m_owner && m_owner->ProjectOpen(); }

TInverter* TOperationContext::ActiveInverter() const { return m_owner ? m_owner->ActiveInverter() : nullptr; }

int TOperationContext::FrequencyStep() const {
    return std::clamp(SettingInt(TOptionKey::FrequencyStep, 1), 1, 50);
}

int TOperationContext::ScriptStep() const { return m_owner ? m_owner->ScriptStep() : 0; }

void TOperationContext::SetScriptStep(int step) {
    if (m_owner)
        m_owner->SetScriptStep(step);
}

void TOperationContext::ContinueScript() {
    if (m_owner)
        m_owner->ContinueScript();
}

bool TOperationContext::Contains(const TInverter* inverter) const {
    if (!inverter)
        return false;
    const QList<TInverter*> all = Inverters();
    return std::find(all.begin(), all.end(), inverter) != all.end();
}

int TOperationContext::SettingInt(TOptionKey key, int defaultValue) const {
    if (!Settings || !Settings->IsRegistered(key))
        return defaultValue;
    bool ok = false;
    const int value = Settings->Option(key).toInt(&ok);
    return ok ? value : defaultValue;
}

void TOperationContext::SetSetting(TOptionKey key, int value) {
    if (Settings && Settings->IsRegistered(key))
        Settings->SetOption(key, value);
}

TOperationContext& Operation() {
    static TOperationContext context;
    return context;
}

void TOperationContext::SetWizardEntersDirect(const TInverter* inverter, bool marked) {
    if (!inverter)
        return;
    if (marked)
        m_wizardEntersDirect.insert(inverter, inverter->CallGuard());
    else
        m_wizardEntersDirect.remove(inverter);
}

bool TOperationContext::WizardEntersDirect(const TInverter* inverter) const {
    const auto it = m_wizardEntersDirect.constFind(inverter);
    return it != m_wizardEntersDirect.constEnd() && it->Alive();
}
