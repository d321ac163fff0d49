#pragma once

// The window side of the wizard's language files: the windows the lines of
// a language file apply to, the export of the windows' English texts as a
// language file, and a parameter's menu shown in a combo box.
// Main thread only.

#include "common/LanguageFile.h"
#include "gswizard/WizLanguage.h"

#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QWidget;
class TWizFormTexts;
class TWizardSession;
struct RWizParam;

// The wizard's windows as a language file's target: a form section names a
// top-level window; "FormCaption" sets its title and its font family "MS
// Shell Dlg 2"; other keys set the text of the window's component of that
// object name by its kind (common/ui/LanguageForms.h); a hint line sets a
// component's tool tip.
class TWizFormTarget : public TLngFormTarget {
public:
    bool SelectForm(const QString& name) override;
    void SetFormCaption(const QString& text) override;
    void SetComponentText(const QString& component, const QString& text) override;
    void ApplyLngHint(const QString& key, const QString& text) override;
    QWidget* Form() const { return m_form; }

private:
    QWidget* m_form = nullptr;
};

// The lines of one window: "[name]", "FormCaption=" and its title, a line
// per named component with a text (its first "&" removed; "-" and empty
// texts left out), then an empty line; each tool tip goes to `hints` as
// window "." component "=" text. Nothing for a window without a name.
void ExtractFormTexts(QWidget* form, QStringList& texts, QStringList& hints);

// Writes the English texts of the wizard's windows and its form texts as a
// language file (gswizard/WizLanguage.h). False when it was not written
// (after the message, through `services`).
bool ExtractLanguageFile(TMainServices& services, const QString& fileName,
                         const TWizFormTexts& formTexts);
// Asks where to write (the user's documents folder and the build's file
// name proposed), then writes; false when cancelled or not written.
bool ExtractLanguageFileAsked(TMainServices& services, const TWizFormTexts& formTexts,
                              const QString& proposedName = WizExtractFileName);

// Fills the combo box with the parameter's menu (TWizardSession::FillParamMenu):
// emptied first; red when the inverter lacks the parameter; the entry of the
// current value selected. `changed`, when given, then runs once (it writes
// the selection back; with none it does nothing). Nothing before the
// session started.
void FillParamMenu(QComboBox& box, TWizardSession& session, RWizParam& p,
                   const std::function<void()>& changed = {});
