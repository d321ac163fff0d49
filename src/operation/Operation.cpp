/*
 * Connects the drive tools with whoever holds the inverters, the project and the script. Questions
 * and orders are passed on to the owner, and without one the answers are empty, false, zero or
 * null. Settings come from a separate store, with the caller's default as fallback. Two maps keyed
 * by inverter address hold the context's own state: the control bars, made on demand and dropped
 * when their inverter announces its destruction, and the wizard marks, each paired with a guard
 * because an address alone does not prove that the inverter still lives.
 */
#include "operation/Operation.h"

#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "operation/InvControlBar.h"

#include <algorithm>

TOperationContext::TOperationContext(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

// Defined here because destroying m_bars needs the complete TInvControlBar, which the header only
// forward-declares.
TOperationContext::~TOperationContext() = default;

TOperationContext* TOperationContext::Of(const TInverter* inverter) {
    return inverter ? dynamic_cast<TOperationContext*>(inverter->Context().Operation()) : nullptr;
}

void TOperationContext::SetOwner(TOperationOwner* owner) {
    m_owner = owner;
}

void TOperationContext::SetSettings(TSettings* settings) {
    m_settings = settings;
}

void TOperationContext::SetProcedures(TSMngr* manager) {
    m_procedures = manager;
}

void TOperationContext::SetStates(TStatesMngr* manager) {
    m_states = manager;
}

void TOperationContext::ReleaseOwner(const TOperationOwner* owner) {
    if (m_owner == owner)
        m_owner = nullptr;
}

QList<TInverter*> TOperationContext::Inverters() const {
    return m_owner ? m_owner->Inverters() : QList<TInverter*>();
}

bool TOperationContext::ProjectOpen() const { return m_owner && m_owner->ProjectOpen(); }

bool TOperationContext::Closing() const { return m_owner && m_owner->Closing(); }

TInverter* TOperationContext::ActiveInverter() const { return m_owner ? m_owner->ActiveInverter() : nullptr; }

int TOperationContext::FrequencyStep() const {
    // A stored 0 gives 1 and a stored 80 gives 50, so a bad setting can neither stop nor reverse
    // the step.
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

void TOperationContext::WriteVexo(TInverter* inverter) {
    if (m_owner)
        m_owner->WriteVexo(inverter);
}

bool TOperationContext::Contains(const TInverter* inverter) const {
    if (!inverter)
        return false;
    // Inverters() returns a new list on each call, so begin and end must come from this one copy.
    const QList<TInverter*> all = Inverters();
    return std::find(all.begin(), all.end(), inverter) != all.end();
}

int TOperationContext::SettingInt(TOptionKey key, int defaultValue) const {
    if (!m_settings || !m_settings->IsRegistered(key))
        return defaultValue;
    bool ok = false;
    const int value = m_settings->Option(key).toInt(&ok);
    // A stored value that is not a whole number reads as the default, just like a missing store or
    // an unregistered key.
    return ok ? value : defaultValue;
}

void TOperationContext::SetSetting(TOptionKey key, int value) {
    if (m_settings && m_settings->IsRegistered(key))
        m_settings->SetOption(key, value);
}

void TOperationContext::SetWizardEntersDirect(const TInverter* inverter, bool marked) {
    if (!inverter)
        return;
    // Inserting replaces an earlier mark of the same inverter, including a next step it carried.
    if (marked)
        m_wizardEntersDirect.insert(inverter, TWizardMark{inverter->CallGuard(), {}, {}});
    else
        m_wizardEntersDirect.remove(inverter);
}

void TOperationContext::MarkWizardEntersDirect(const TInverter* inverter, std::function<void(TInverter*)> proceed,
                                               TCallGuard proceedGuard) {
    if (!inverter)
        return;
    m_wizardEntersDirect.insert(inverter,
                                TWizardMark{inverter->CallGuard(), std::move(proceed), std::move(proceedGuard)});
}

bool TOperationContext::WizardEntersDirect(const TInverter* inverter) const {
    const auto it = m_wizardEntersDirect.constFind(inverter);
    // The key is only compared, not dereferenced. The guard keeps a mark left by a destroyed
    // inverter from counting for a new one at the same address.
    return it != m_wizardEntersDirect.constEnd() && it->Inverter.Alive();
}

void TOperationContext::ContinueWizard(TInverter* inverter) {
    if (!WizardEntersDirect(inverter))
        return;
    // Taking the mark out before the step is queued makes it run at most once and lets the step
    // set a new mark.
    TWizardMark mark = m_wizardEntersDirect.take(inverter);
    if (!mark.Proceed)
        return;
    m_services.QueueProc(
        nullptr,
        [proceed = std::move(mark.Proceed), guard = std::move(mark.ProceedGuard),
         inverter](QObject*) {
            // Tested when the queued call runs, not when it is queued, since the wizard can go in
            // between.
            if (guard.Alive())
                proceed(inverter);
        },
        inverter->CallGuard());
}

TInvControlBar* TOperationContext::ControlBar(TInverter* inverter) {
    if (!inverter || !inverter->HasControlBar())
        return nullptr;
    // References into a std::map survive the insertion and removal of other entries, so `bar`
    // stays valid below. The connections are made only together with a new bar, hence once per
    // inverter.
    std::unique_ptr<TInvControlBar>& bar = m_bars[inverter];
    if (!bar) {
        bar = std::make_unique<TInvControlBar>(inverter, *this);
        // The bar goes with its inverter.
        connect(inverter->Notifier(), &TInverterNotifier::Destroying, this,
                [this, inverter] { m_bars.erase(inverter); });
        // An inverter going on-line or off-line, or moving to another port
        // or address, blocks or frees the commands of the others on the same
        // one.
        connect(inverter->Notifier(), &TInverterNotifier::OnLineModeChanged, this, &TOperationContext::FollowBars);
        connect(inverter->Notifier(), &TInverterNotifier::ConnectionChanged, this, &TOperationContext::FollowBars);
    }
    return bar.get();
}

void TOperationContext::FollowBars() {
    for (const auto& [inverter, bar] : m_bars)
        bar->QueueFollow();
}

void TOperationContext::ShowOffLine(TInverter* inverter) {
    // Looked up with find because operator[] would insert an empty entry, which FollowBars would
    // then dereference.
    const auto it = m_bars.find(inverter);
    if (it != m_bars.end())
        it->second->PressModeButton(eolmOffLine);
}

void TOperationContext::ReapplyMode(TInverter* inverter, quint8 mode) {
    const auto it = m_bars.find(inverter);
    if (it != m_bars.end())
        it->second->ReapplyMode(mode);
}
