#pragma once

// Translations of definition files (.iln): the names, descriptions, function
// texts and menu texts of an inverter's parameters in the user's language.
// A translation file lies in the shared data folder's "IDFTran" folder, named by
// a language code directly followed by a base name ("Common" for
// the file every definition shares, else the definition file's name without
// folder and extension) and ".iln"; its name is matched without case.
//
// Its lines are a keyword, blanks or tabs and a text:
//   identifier <ident>   selects the parameter (by identifier or code)
//   name <text>          description <text>          function <text>
//   value:<n> <text>     the text of every entry with value n of the menu in
//                        force (not for IDENT_Label)
// Other keywords, lines without text and lines before the first identifier
// line change nothing.

#include <QString>

class TIdfLoadTarget;

// The path of the translation file of a base name for the language code in
// the shared data folder `sharedFolder` (with its "/"); empty when the code
// is empty or no such file exists.
QString IdfTranslationFile(const QString& sharedFolder, const QString& baseName,
                           const QString& languageCode);

// Applies the translation file of the base name for the inverter's language
// code (TIdfLoadTarget::LanguageCode) in `sharedFolder` to the inverter's
// parameters; nothing happens without a language code or without the file.
void ApplyIdfTranslation(const QString& sharedFolder, const QString& baseName, TIdfLoadTarget* inverter);
