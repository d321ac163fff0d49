/*
 * Writes a view's rows as a parameter list, reads such a list back into a view, and writes bare
 * user settings line by line. WriteParamList puts the list's name and class ahead of the first
 * [parameter] section, and ReadParamList depends on that order to tell the heading from the rows.
 * Reading takes only the identifiers from the sections and looks them up in the view's inverter.
 * Both writers find a row's parameter through RowParam and skip rows that have none.
 */
#include "views/ParamListSections.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/QvError.h"
#include "common/Translation.h"
#include "common/TroubleReport.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ParamOwner.h"
#include "views/TemplateData.h"
#include "views/VisualGroup.h"

namespace {

const QString kParameterSection = QStringLiteral("parameter");

// The parameter a row stands for: its own, or that of its template row.
const TInvParam* RowParam(const TVGroupEntry* entry) {
    if (entry->Param)
        return entry->Param;
    // Null when the row has neither a parameter nor a template row with one; callers must test for
    // it.
    return entry->TemplateRow ? entry->TemplateRow->Param : nullptr;
}

// The parameter of the inverter that an identifier of a list names: by
// identifier or by group letter and number (A01 finds A001).
TInvParam* FindListedParam(TParamOwner* inverter, const QString& identifier) {
    // Where the inverter has a parameter collection, that collection's answer is final, even when
    // it finds nothing. Other inverters are searched by identifier alone.
    if (auto* host = dynamic_cast<TScriptHost*>(inverter))
        if (TParamCollection* params = host->ScriptParams())
            return params->FindByIdentOrCode(identifier);
    return inverter->FindParam(identifier);
}

} // namespace

bool IsParameterSection(const QString& name) {
    return name == kParameterSection;
}

void WriteParamList(const TVisualGroup* view, TIniLikeFileEngine& engine,
                    const QList<TVGroupEntry*>* entries) {
    engine.WriteValue(QStringLiteral("TemplateName"), view->Name);
    engine.WriteValue(QStringLiteral("Class"),
                      InvClassName(view->Inverter ? view->Inverter->InvClass() : eicUnknown));
    // An empty list is not the same as nullptr: it writes the heading with no rows, while nullptr
    // writes all rows of the view.
    const QList<TVGroupEntry*> rows = entries ? *entries : view->Entries();
    for (const TVGroupEntry* entry : rows) {
        const TInvParam* param = RowParam(entry);
        if (!param || param->IsSecret())
            continue;
        engine.WriteLine(QString());
        engine.WriteLine(QStringLiteral("[parameter]"));
        // The parameter decides which keys it writes; the callback only passes each pair on to the
        // engine.
        param->WriteTemplateKeys(
            [&](const QString& key, const QString& value) { engine.WriteValue(key, value); },
            false);
    }
}

bool ReadParamList(TIniLikeFileEngine& engine, TVisualGroup* view, TTroubleReport& report,
                   const QString& languageCode) {
    // Both checks come before the first read, so the engine has not moved when they raise.
    if (!view)
        throw EQvError(QStringLiteral(
            "Tried to insert parameter values into list, without providing a target vgroup list"));
    if (!view->Inverter)
        throw EQvError(QStringLiteral(
            "Tried to insert parameter values into list, without providing a target inverter"));
    QString name;
    QString key, value;
    bool isSection = false;
    while (engine.ReadEntry(key, value, isSection)) {
        if (isSection) {
            if (!IsParameterSection(key)) {
                // The section line has been consumed by now; stepping back lets the caller read it
                // as its own next entry.
                engine.RewindLine();
                break;
            }
            continue;
        }
        if (key.isEmpty())
            continue; // an element line
        // Still in the heading. Several name lines are joined into one text, from which the
        // language is picked later. The keys are compared with lower-case names, although
        // WriteParamList writes them in mixed case.
        if (!IsParameterSection(engine.Section)) {
            if (key == QLatin1String("templatename"))
                name += value;
            else if (key == QLatin1String("class"))
                (void)InvClassFromName(value); // the rows are looked up by identifier alone
            continue;
        }
        // The other keys of a row, its values among them, are passed over: reading adds rows but
        // sets no parameter.
        if (key != QLatin1String("identifier"))
            continue;
        // A parameter that already has a row is not added again, so repeated identifiers are
        // harmless and a filled view is only extended.
        if (TInvParam* param = FindListedParam(view->Inverter, value)) {
            if (!view->FindEntry(param))
                view->AddParam(param);
        } else {
            // The name is complete here if it precedes the first [parameter] section, because name
            // lines inside one are ignored.
            report.AddLine(
                QStringLiteral("Info: parameter %1 of the list \"%2\" is not known to inverter %3")
                    .arg(value.trimmed(), PickLangText(name, languageCode), view->Inverter->Name()));
        }
    }
    // A list without a name leaves the view's own name as it was.
    if (!name.isEmpty())
        view->Name = PickLangText(name, languageCode);
    return true;
}

void WriteUserSettingLines(const TVisualGroup* /*view*/, TIniLikeFileEngine& engine,
                           const QList<TVGroupEntry*>& entries) {
    for (const TVGroupEntry* entry : entries) {
        const TInvParam* param = RowParam(entry);
        // A skipped row leaves no blank line, so there can be fewer lines than entries and line
        // numbers need not match rows.
        if (!param || param->IsSecret())
            continue;
        // A divisor of 0 or less counts as 1, which rules out a division by zero. With a divisor
        // of 10, a setting of 12345 is handed on as 1234, without the digit that is not displayed.
        const qint32 divisor = param->DisplayDivisor > 0 ? param->DisplayDivisor : 1;
        engine.WriteLine(
            MagnifiedIntToStr(param->UserSetting.Value / divisor, param->DisplayMagnification));
    }
}
