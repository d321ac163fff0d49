/*
 * Overwrites the texts of parameters that the load target already holds with those of a keyword
 * file, read line by line. ApplyIdfTranslation finds and opens the file, keeps the parameter
 * chosen by the latest identifier line, and sends menu lines on to TranslateMenuValue. Changes go
 * through EditDesc, so `Params` must be filled before the call.
 */
#include "drivemodel/IdfTranslation.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "drivemodel/IdfLoadTarget.h"
#include "drivemodel/InvParam.h"

namespace {

// The menu in force of a parameter, to change its texts; nullptr when the
// parameter has none of its own.
AR_ValStringArray* MenuInForce(TInvParam& param) {
    // MenuItems is compared by address, so the entries changed are those of the menu now in force,
    // not of the other one.
    if (param.MenuItems == &param.Desc().ValueStrings)
        return &param.EditDesc().ValueStrings;
    if (param.MenuItems == &param.Desc().ValueStringsAlt1)
        return &param.EditDesc().ValueStringsAlt1;
    return nullptr;
}

void TranslateMenuValue(TInvParam& param, const QString& keyword, const QString& text) {
    if (param.Desc().Ident.compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0)
        return;
    bool ok = false;
    // Skips the six characters of "value:", so "value:12" gives 12; a rest that is no decimal
    // number leaves the menu alone.
    const qint32 value = keyword.mid(6).toInt(&ok, 10);
    AR_ValStringArray* menu = MenuInForce(param);
    if (!ok || !menu)
        return;
    for (RValString& entry : *menu)
        if (entry.Value == value)
            entry.Text = text;
}

} // namespace

QString IdfTranslationFile(const QString& sharedFolder, const QString& baseName,
                           const QString& code) {
    if (code.isEmpty())
        return {};
    return FindFileIgnoringCase(sharedFolder,
                                QStringLiteral("IDFTran/") + code + baseName + QStringLiteral(".iln"));
}

void ApplyIdfTranslation(const QString& sharedFolder, const QString& baseName, TIdfLoadTarget* inverter) {
    if (!inverter)
        return;
    const QString fileName = IdfTranslationFile(sharedFolder, baseName, inverter->LanguageCode);
    if (fileName.isEmpty())
        return;
    TIniLikeFileEngine engine;
    if (!engine.LoadFromFile(fileName))
        return;
    TInvParam* param = nullptr;
    QString keyword;
    QString text;
    while (engine.ReadKeywordLine(keyword, text)) {
        if (text.isEmpty())
            continue;
        if (keyword == QLatin1String("identifier")) {
            // When the lookup gives nullptr, the lines up to the next identifier are passed over
            // instead of changing the parameter before.
            param = inverter->Params.FindByIdentOrCode(text);
        } else if (!param) {
            continue;
        } else if (keyword == QLatin1String("name")) {
            param->EditDesc().Name = text;
        } else if (keyword == QLatin1String("description")) {
            param->EditDesc().Description = text;
        } else if (keyword == QLatin1String("function")) {
            param->EditDesc().Function = text;
        } else if (keyword.startsWith(QLatin1String("value:"))) {
            TranslateMenuValue(*param, keyword, text);
        }
    }
    engine.Close();
}
