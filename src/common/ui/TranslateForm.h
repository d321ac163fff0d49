#pragma once

// Translates a window or frame made after start-up from the language file's
// kept lines. Every window calls it once when it is made, right after its
// form is set up:
//
//     ui->setupUi(this);
//     TranslateForm(this);                           // section = objectName()
//     TranslateForm(panel, "frInvControlBarPanel");  // a frame of a shared section
//
// The section's component lines set the texts of the window's named widgets
// and actions by their kind (common/ui/LanguageForms.h), and the "[Hints]"
// lines "<section>.<name>=" their tool tips. Values are used as they stand
// (quotes stay; no caption line). Without a loaded language file nothing
// changes. The window (or frame) is marked as a form of that section: the
// export of a language file writes it as a section of its own.

#include <QString>

class QWidget;

void TranslateForm(QWidget* form, const QString& sectionName = QString());

// The same for a window the program keeps for its whole run but makes only
// when first needed, in the place of one made at start-up: its section is
// applied with the start-up rules, so a "FormCaption=" line sets its caption
// and quoted values lose their quotes, as for the windows that exist when
// the language file is loaded. The windows made for one use (the wizards,
// the message windows) and the control-bar frames take TranslateForm.
void TranslateStartupForm(QWidget* form, const QString& sectionName = QString());
