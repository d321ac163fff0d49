#pragma once

// The window side of language files: which property of which widget carries
// its text, loading a language file into the windows that exist, and the
// export of the program's own texts as a new language file.
//
// The kinds of components and their texts:
//   labels, buttons, tool buttons, check and radio boxes   text (a check box is made
//                                                          as wide as its text + 35)
//   group boxes (QGroupBox, TFlexiGroupBox)                title / caption
//   tab pages (a page of a QTabWidget)                     its tab's text
//   rotated labels (TQvRotoLabel), lamps (TQvLed)          caption
//   menus (QMenu) and actions (QAction: menu and tool-bar items)  title / text
//   file dialogs (QFileDialog)                             name filters, ";;" between them
//   combo boxes                                            items, each followed by "|";
//                                                          the selected index stays
//   the column-order frame (TfrColumnOrder)                its "lbCaption" label
//   any other widget                                       none (only its tool tip)
// Main thread only.

#include "common/LanguageFile.h"

#include <QString>
#include <QStringList>

class QObject;
class QWidget;

// Loads a language file (common/LanguageFile.h) and applies its form and
// hint lines to the windows that exist now; `languageCode` as there.
bool LoadLanguageFile(const QString& fileName, QString* languageCode = nullptr);

// Applies one line to the windows that exist now (start-up rules).
void ProcessLngLine(const QString& line);

// Applies the kept lines of the section and its hints once more with the
// start-up rules (captions, quotes removed), for a window that exists at
// start-up but fills its menus after the file was loaded.
void ReapplyLngSection(QWidget* form, const QString& sectionName = QString());

// The window (top-level, dock or dialog) of that object name, any case.
QWidget* FindLngForm(const QString& name);

// Sets the text of one component by its kind; nullptr or a kind without text
// is left alone.
void SetComponentText(QObject* component, const QString& text);
// The text of one component by its kind; false for a kind without text.
bool ComponentText(const QObject* component, QString& text);

// A "[Hints]" line: form name, "." and component name; "|" is a line break.
void ApplyLngHint(const QString& key, const QString& text);

// The named components a form owns, in creation order: its widgets and
// actions, without those of the windows and frames inside it that are forms
// of their own.
QList<QObject*> LngFormComponents(QWidget* form);

// The export of one form: "[section]", "FormCaption=" (not for the main
// window or a frame), a line per component text and a hint line per tool tip
// set. Components that `ignored` names are left out.
class TLngIgnoreList;
void CollectFormTexts(QWidget* form, const QString& sectionName, QStringList& textLines,
                      QStringList& hintLines, const TLngIgnoreList* ignored = nullptr);

// IgnoredLNGStrings.txt: per form section, the components left out of the
// export.
class TLngIgnoreList {
public:
    bool Load(const QString& fileName);
    bool IsIgnoredLngText(const QString& formName, const QString& componentName) const;

private:
    QStringList m_entries; // "form.component", lower case
};

// Writes the program's texts as a language file: the windows that exist, in
// the order of their section names, their hints and every message text.
// UTF-8 with byte-order mark, an empty line first, CR LF. The ignore list is
// read from `programFolder`. False, with the reason shown in a box of
// `services`, when the file cannot be written; the old file then stays.
bool SaveLanguageFile(TMainServices& services, const QString& fileName,
                      const QString& programFolder);
