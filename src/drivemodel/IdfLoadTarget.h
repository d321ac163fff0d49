#pragma once

// What loading a definition file fills: the part of an inverter that its
// definition file describes. The inverter object builds on it; tests, the
// statistics tool and the benchmark load into it directly.

#include "drivemodel/InvClasses.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/ParamCollection.h"

#include <QList>
#include <QString>

#include <memory>

class TParamViewSink;
struct TIdfModelShared;

// A named procedure of a definition file that scripts call by name.
struct TIdfProcedure {
    QString Name; // lower case
    QString Text;
};

class TIdfLoadTarget : public TScriptHost {
public:
    // A target whose load reaches nobody: it answers idle services of its
    // own (no prompt, nobody listening), made when first asked for.
    TIdfLoadTarget();
    // A target whose load reaches the user through `services`; they must
    // outlive it.
    explicit TIdfLoadTarget(TMainServices& services);
    ~TIdfLoadTarget() override;
    TIdfLoadTarget(const TIdfLoadTarget&) = delete;
    TIdfLoadTarget& operator=(const TIdfLoadTarget&) = delete;

    // ---- filled by the load ----

    // The parameters, owned here; Params refers to them.
    TOwnedParams OwnedParams;
    TParamCollection Params;
    // The procedures in file order.
    QList<TIdfProcedure> Procedures;
    // The definition file last loaded.
    QString IdfFileName;
    // The status parameter INV_STATUS1 tells whether the drive is stopped.
    bool StatusShowsStop = false;
    Enum_InvRegion Region = eirUnknown;
    // What this inverter shares with the others of its model (set by the
    // load; nullptr when the file was not read through the cache).
    std::shared_ptr<TIdfModelShared> ModelShared;
    // The compiled scripts the interpreter runs (CompileScripts).
    std::shared_ptr<const TModelScripts> Scripts;

    // ---- set by the owner before a load ----

    // Only the first 15 parameter sections are read (detection inverters,
    // which need no more than the identification parameters).
    bool HeadOnlyLoad = false;
    // A detection inverter rather than one of the user's.
    bool Auxiliary = false;
    QString InvName;
    // The language whose part of multi-language texts the load takes, and
    // whose translation files it applies (a language file's code; empty:
    // the first text, no translation).
    QString LanguageCode;
    // The developer's validation-ignore mode: a file whose check line fails
    // is loaded all the same.
    bool IgnoreIdfCrc = false;
    // The views the load fills; not owned, either may be nullptr.
    TParamViewSink* MasterView = nullptr;
    TParamViewSink* PropertyView = nullptr;

    // The model class of the drive.
    virtual void SetInvClass(Enum_InvClass invClass);
    // The drive's region, set under the flow's reason.
    virtual void SetRegion(Enum_InvRegion region, TExecFlow* flow);
    // Takes over a completed parameter; it joins OwnedParams (not Params).
    TInvParam* AdoptParam(std::unique_ptr<TInvParam> param);
    // The procedure with this lower-case name; nullptr when there is none.
    const TIdfProcedure* FindIdfProcedure(const QString& lowerName) const;

    // Compiles the scripts of the parameters and the procedures, unless an
    // inverter of the same model did so already: then its compiled scripts
    // are used. Call once the parameters are complete.
    void CompileScripts();

    // ---- TParamOwner and TScriptHost ----
    // Runs a script in an interpreter of its own.
    bool RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) override;
    QString Name() const override { return InvName; }
    Enum_InvClass InvClass() const override { return m_invClass; }
    TInvParam* FindParam(const QString& ident) const override;
    TParamCollection* ScriptParams() override { return &Params; }
    const QString* FindProcedure(const QString& lowerName) const override;
    const TCompiledScript* CompiledScript(const QString& text) const override;
    bool IsAuxiliary() const override { return Auxiliary; }
    TMainServices& Services() const override;

private:
    Enum_InvClass m_invClass = eicUnknown;
    TMainServices* m_services = nullptr;
    mutable std::unique_ptr<TMainServices> m_ownServices;
};
