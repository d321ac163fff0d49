#pragma once

// Parameter templates: a named set of parameter values ("rows") with the
// identity of the inverter it belongs to.

#include "views/TemplateData.h"

#include <QList>
#include <QString>
#include <QVariant>

class TExecFlow;
class TIniLikeFileEngine;
class TInvMetaInfo;
class TInvParam;
class TInverter;
class TVisualGroup;

class TTemplate {
public:
    // A template with the identity of the snapshot (with a hidden conversion
    // inverter for it) or, given only an inverter, empty and bound to it.
    static TTemplate* Create(TInvMetaInfo* identity, TInverter* inverter);

    void ApplyToInverter(bool announce);
    // The template converted to the inverter's class; nullptr when nothing
    // can be converted. The caller owns the result.
    TTemplate* ConvertTo(TInverter* inverter, QStringList& memo, qint32 mode);
    void AddSelectedParams(TVisualGroup* view);
    void TakeInverterValues(TInverter* inverter);
    static void SaveToEngine(TTemplate* templ, TIniLikeFileEngine& engine);

    // Field references of a script that runs against the template's rows.
    static bool ScriptReadField(TTemplate* templ, bool wantFloat, TInvParam* param, QVariant& value,
                                qint32 fieldCode);
    static void ScriptSetUnit(TTemplate* templ, TInvParam* param, const QString& text);
    static void ScriptWriteField(TTemplate* templ, TExecFlow* flow, TInvParam* param,
                                 const QVariant& value, qint32 fieldCode);
    // Makes the lower layers reach the template: the script field references of
    // the drive model (ScriptTemplateAccess) and the inverter file's template
    // sections (TInverter::TemplateSaver).
    static void RegisterHooks();

    TVisualGroup* View = nullptr;
};

// The template's tree-node caption.
QString GetTemplateCaption(const TTemplate* templ);
// Converts a template to the target inverter's class (modes 1 and 2 ask the
// user); the converted template, or nullptr with the given one kept.
TTemplate* ConvertTemplateClass(TTemplate*& templ, TInverter* target, qint32 mode);
