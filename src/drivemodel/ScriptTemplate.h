#pragma once

// What a script's field references reach while a template runs the script:
// the template's rows instead of the inverter's values. The template
// implements it; the interpreter only holds it while the run lasts.

#include <QtGlobal>

class QString;
class QVariant;
class TExecFlow;
class TInvParam;

class TScriptTemplate {
public:
    // Reads field `field` of the template's row of `param` into `value`
    // (invalid when the row has none); false when the template has no row.
    virtual bool ScriptReadField(bool wantFloat, TInvParam* param, QVariant& value,
                                 qint32 field) = 0;
    // Sets field `field` of the row of `param`; an invalid `value` empties it.
    virtual void ScriptWriteField(TExecFlow* flow, TInvParam* param, const QVariant& value,
                                  qint32 field) = 0;
    // Sets the unit text the template shows for `param`.
    virtual void ScriptSetUnit(TInvParam* param, const QString& text) = 0;

protected:
    ~TScriptTemplate() = default;
};
