/*
 * Receives what a definition-file load produces and serves as the interpreter's host, answering
 * its lookups of parameters, procedures and compiled scripts. CompileScripts covers only the
 * parameters and procedures present when it runs, so it belongs after they are filled in.
 */
#include "drivemodel/IdfLoadTarget.h"

#include "drivemodel/IdfCache.h"
#include "drivemodel/InvParam.h"

TIdfLoadTarget::TIdfLoadTarget() = default;

TIdfLoadTarget::TIdfLoadTarget(TMainServices& services) : m_services(&services) {}

TIdfLoadTarget::~TIdfLoadTarget() = default;

TMainServices& TIdfLoadTarget::Services() const {
    if (m_services)
        return *m_services;
    // Made on first request and kept, so later calls return the same object.
    if (!m_ownServices)
        m_ownServices = std::make_unique<TMainServices>();
    return *m_ownServices;
}

void TIdfLoadTarget::SetInvClass(Enum_InvClass invClass) { m_invClass = invClass; }

void TIdfLoadTarget::SetRegion(Enum_InvRegion region, TExecFlow* /*flow*/) { Region = region; }

// The returned pointer survives growth of OwnedParams, as only the owning pointers move. Params,
// which FindParam searches, is not touched.
TInvParam* TIdfLoadTarget::AdoptParam(std::unique_ptr<TInvParam> param) {
    OwnedParams.push_back(std::move(param));
    return OwnedParams.back().get();
}

// The comparison is exact, so the caller must lower-case the name; of duplicates the first wins.
const TIdfProcedure* TIdfLoadTarget::FindIdfProcedure(const QString& lowerName) const {
    for (const TIdfProcedure& procedure : Procedures)
        if (procedure.Name == lowerName)
            return &procedure;
    return nullptr;
}

bool TIdfLoadTarget::RunScript(const QString& script, TExecFlow* flow, TInvParam* param,
                               int event) {
    TInterpreter interpreter(this);
    return interpreter.Execute(flow, script, param, event) == 0;
}

TInvParam* TIdfLoadTarget::FindParam(const QString& ident) const {
    return Params.FindByIdentifier(ident);
}

const QString* TIdfLoadTarget::FindProcedure(const QString& lowerName) const {
    const TIdfProcedure* procedure = FindIdfProcedure(lowerName);
    return procedure ? &procedure->Text : nullptr;
}

// Gives nullptr until CompileScripts has set Scripts.
const TCompiledScript* TIdfLoadTarget::CompiledScript(const QString& text) const {
    return Scripts ? Scripts->Find(text) : nullptr;
}

void TIdfLoadTarget::CompileScripts() {
    const bool extended = Caps().DecimalFlag != 0;
    // Tokens depend on the dialect, so a shared set is taken only when its dialect matches.
    if (ModelShared && ModelShared->Scripts && ModelShared->Scripts->Extended() == extended) {
        Scripts = ModelShared->Scripts;
        return;
    }
    auto scripts = std::make_shared<TModelScripts>(extended);
    for (const TInvParam* p : Params.Params) {
        const RInvParamDescriptor& d = p->Desc();
        for (const QString* text : {&d.ReadAS, &d.WriteAS, &d.ChangeAS, &d.WriteUS, &d.ChangeUS})
            scripts->Add(*text);
    }
    for (const TIdfProcedure& procedure : std::as_const(Procedures))
        scripts->Add(procedure.Text);
    Scripts = std::move(scripts);
    // A set already shared stays, even in the other dialect; this target then keeps its own.
    if (ModelShared && !ModelShared->Scripts)
        ModelShared->Scripts = Scripts;
}
