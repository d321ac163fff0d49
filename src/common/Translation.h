#pragma once

// The choice of one language's part of a multi-language text. The language
// is a code as a language file names it on its "LanguageCode=" line; the
// session keeps the code of the file it loaded (empty without one) and hands
// it to whoever reads such texts: definition files, their translations,
// templates, parameter lists and the menus of parameters.

#include <QString>

// The part for `languageCode` of a text made of language tags, each followed
// by a text in double quotes ("en \"Speed\", de \"Drehzahl\""). A tag is a run
// of ASCII letters; the character that ends it is consumed, so a quote right
// behind a tag does not open a text. A pair of quotes with nothing between
// them does not close. The text whose tag equals the language code (without
// case) wins; without one the first quoted text; a text with no quoted part
// is returned whole. An empty language code matches no tag.
QString PickLangText(const QString& text, const QString& languageCode);
// The same part as a view into the text.
QStringView PickLangTextView(QStringView text, const QString& languageCode);
