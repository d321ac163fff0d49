#pragma once

// An inverter as the script interpreter sees it: a few parameters, the
// definition file's procedures, and script runs handed to one interpreter per
// nesting level as the inverter does.

#include "drivemodel/CompiledScript.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptMonitor.h"

#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

namespace qvtest {

class TScriptTestHost : public TScriptHost {
public:
    Enum_InvClass Class = eicR41;
    bool Auxiliary = false;
    bool CopyingASToUS = false;
    int Mode = 0; // on-line mode; 5 is Direct
    TOwnedParams Owned;
    TParamCollection Params;
    QMap<QString, QString> Procedures;
    // "identifier.event" of every script run handed to the host, in order.
    QStringList Runs;
    // When set, scripts found in it run from their compiled form, as those
    // of a loaded model do.
    std::shared_ptr<const TModelScripts> Compiled;
    // The expression monitor the scripts trace to (none when unset).
    TScriptMonitor* Monitor = nullptr;
    // The program's developer mode the host answers.
    bool Developer = false;

    // Shortcut for the class of the extended dialect (and back).
    void SetExtended(bool extended) { Class = extended ? eicKT_Q9 : eicR41; }

    bool RunScript(const QString& script, TExecFlow* flow, TInvParam* param, int event) override;
    Enum_InvClass InvClass() const override { return Class; }
    QString Name() const override { return QStringLiteral("Inv1"); }
    int OnLineMode() const override { return Mode; }
    bool IsCopyingASToUS() const override { return CopyingASToUS; }
    TParamCollection* ScriptParams() override { return &Params; }
    const QString* FindProcedure(const QString& lowerName) const override;
    bool IsAuxiliary() const override { return Auxiliary; }
    TScriptMonitor* ScriptMonitor() const override { return Monitor; }
    bool DeveloperMode() const override { return Developer; }
    const TCompiledScript* CompiledScript(const QString& text) const override {
        return Compiled ? Compiled->Find(text) : nullptr;
    }
    TInvParam* FindParam(const QString& ident) const override;
    // Services of its own (no prompt until the test installs one): the
    // test listens to what its scripts say there.
    TMainServices& Services() const override { return m_services; }

    // Adds a parameter with the identifier and decimal places.
    TInvParam* Add(const QString& ident, int decimals = 0);
    // The parameter with the identifier (any case); nullptr when there is none.
    TInvParam* P(const QString& ident) { return Params.FindByIdentifier(ident); }

private:
    mutable TMainServices m_services;
    std::vector<std::unique_ptr<TInterpreter>> m_levels;
    int m_depth = 0;
};

// A cell as text: its integer, or "absent".
QString CellText(const RInverterValue& v);

} // namespace qvtest
