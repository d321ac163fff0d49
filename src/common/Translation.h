#pragma once

// The current language of the program: the code the loaded language file
// names on its "LanguageCode=" line (empty when no language file is loaded),
// and the choice of the current language's part of a multi-language text.
// The language-file loader sets the code once at start-up; definition files,
// their translations and the menus of parameters read it.

#include <QString>

// The current language code; empty until a language file sets it.
const QString& CurrentLanguageCode();
void SetCurrentLanguageCode(const QString& code);

// The current language's part of a text made of language tags, each followed
// by a text in double quotes ("en \"Speed\", de \"Drehzahl\""). A tag is a run
// of ASCII letters; the character that ends it is consumed, so a quote right
// behind a tag does not open a text. A pair of quotes with nothing between
// them does not close. The text whose tag equals the language code (without
// case) wins; without one the first quoted text; a text with no quoted part
// is returned whole. An empty language code matches no tag.
QString PickLangText(const QString& text);
// The same part as a view into the text.
QStringView PickLangTextView(QStringView text);
