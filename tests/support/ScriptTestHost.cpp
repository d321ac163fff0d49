/*
 * Stands in for an inverter when scripts run: RunScript logs each run and executes it on the
 * interpreter of the current nesting level. A script that triggers another comes back into
 * RunScript one level deeper.
 */
#include "support/ScriptTestHost.h"

namespace qvtest {

namespace {
// Scripts that set each other's values in a circle stop here.
constexpr int MaxRunDepth = 16;
} // namespace

bool TScriptTestHost::RunScript(const QString& script, TExecFlow* flow, TInvParam* param,
                                int event) {
    // Logged before the depth check, so a refused run appears in Runs too.
    Runs << param->Desc().Ident + QLatin1Char('.') + ScriptEventName(event);
    if (m_depth >= MaxRunDepth)
        return false;
    // Interpreters are made on first need and reused. They are held by pointer, so ip stays valid
    // when a nested run makes the vector grow.
    if (int(m_levels.size()) <= m_depth)
        m_levels.push_back(std::make_unique<TInterpreter>(this));
    TInterpreter& ip = *m_levels[size_t(m_depth)];
    ++m_depth;
    const int result = ip.Execute(flow, script, param, event);
    --m_depth;
    return result == 0;
}

const QString* TScriptTestHost::FindProcedure(const QString& lowerName) const {
    auto it = Procedures.constFind(lowerName);
    return it == Procedures.cend() ? nullptr : &*it;
}

TInvParam* TScriptTestHost::FindParam(const QString& ident) const {
    return Params.FindByIdentifier(ident);
}

TInvParam* TScriptTestHost::Add(const QString& ident, int decimals) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.DecimalPlaces = decimals;
    Owned.push_back(TInvParam::CreateForDescriptor(d, this));
    // Params gets the bare pointer; Owned keeps the object alive.
    Params.Add(Owned.back().get());
    return Owned.back().get();
}

QString CellText(const RInverterValue& v) {
    return v.Valid ? QString::number(v.Value) : QStringLiteral("absent");
}

} // namespace qvtest
