#include "project/Template.h"

#include "common/NotAvailable.h"
#include "drivemodel/ScriptFields.h"
#include "inverter/Inverter.h"

TTemplate* TTemplate::Create(TInvMetaInfo*, TInverter*) {
    ViewsNotAvailableYet("TTemplate.Create");
}
void TTemplate::ApplyToInverter(bool) {
    ViewsNotAvailableYet("TTemplate.ApplyToInverter");
}
TTemplate* TTemplate::ConvertTo(TInverter*, QStringList&, qint32) {
    ViewsNotAvailableYet("TTemplate.ConvertTo");
}
void TTemplate::AddSelectedParams(TVisualGroup*) {
    ViewsNotAvailableYet("TTemplate.AddSelectedParams");
}
void TTemplate::TakeInverterValues(TInverter*) {
    ViewsNotAvailableYet("TTemplate.TakeInverterValues");
}
void TTemplate::SaveToEngine(TTemplate*, TIniLikeFileEngine&) {
    ViewsNotAvailableYet("TTemplate.SaveToEngine");
}
bool TTemplate::ScriptReadField(TTemplate*, bool, TInvParam*, QVariant&, qint32) {
    ViewsNotAvailableYet("TTemplate.ScriptReadField");
}
void TTemplate::ScriptSetUnit(TTemplate*, TInvParam*, const QString&) {
    ViewsNotAvailableYet("TTemplate.ScriptSetUnit");
}
void TTemplate::ScriptWriteField(TTemplate*, TExecFlow*, TInvParam*, const QVariant&, qint32) {
    ViewsNotAvailableYet("TTemplate.ScriptWriteField");
}

void TTemplate::RegisterHooks() {
    TInverter::TemplateSaver() = SaveToEngine;
    TScriptTemplateAccess& a = ScriptTemplateAccess();
    a.ReadField = ScriptReadField;
    a.WriteField = ScriptWriteField;
    a.SetUnit = ScriptSetUnit;
}

QString GetTemplateCaption(const TTemplate*) {
    ViewsNotAvailableYet("GetTemplateCaption");
}
TTemplate* ConvertTemplateClass(TTemplate*&, TInverter*, qint32) {
    ViewsNotAvailableYet("ConvertTemplateClass");
}
