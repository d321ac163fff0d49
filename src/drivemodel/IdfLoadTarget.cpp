#include "drivemodel/IdfLoadTarget.h"

#include "drivemodel/InvParam.h"

TIdfLoadTarget::TIdfLoadTarget() = default;

TIdfLoadTarget::~TIdfLoadTarget() = default;

void TIdfLoadTarget::SetInvClass(Enum_InvClass invClass) { m_invClass = invClass; }

void TIdfLoadTarget::SetRegion(Enum_InvRegion region, TExecFlow* /*flow*/) { Region = region; }

TInvParam* TIdfLoadTarget::AdoptParam(std::unique_ptr<TInvParam> param) {
    OwnedParams.push_back(std::move(param));
    return OwnedParams.back().get();
}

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
