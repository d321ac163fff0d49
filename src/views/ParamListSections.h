#pragma once

// The parameter-list sections of the INI-like files: the list of a view (its
// name, its inverter's model and one [parameter] section per row), which the
// clipboard and the view made from such a list use, and the plain lines of
// user settings of the clipboard's text form. The customisation sections and
// the property lines are written by the view itself (TVisualGroup).

#include <QList>
#include <QString>

class TIniLikeFileEngine;
class TVisualGroup;
class TTroubleReport;
struct TVGroupEntry;

// Writes "TemplateName", "Class" and one [parameter] section per entry (the
// view's own entries when `entries` is nullptr). The drive's password and
// protection rows are left out.
void WriteParamList(const TVisualGroup* view, TIniLikeFileEngine& engine,
                    const QList<TVGroupEntry*>* entries = nullptr);

// Reads a parameter list into the view from the engine's current position:
// the identifiers found in the view's inverter are added; those it lacks are
// reported as information lines of `report`. Stops at the first section
// other than [parameter] and leaves that line to the caller. The list's name
// is the part for `languageCode` of a multi-language text (empty: its first
// text). Raises EQvError when there is no view or the view has no inverter.
// True.
bool ReadParamList(TIniLikeFileEngine& engine, TVisualGroup* view, TTroubleReport& report,
                   const QString& languageCode = QString());

// One line per entry: the user setting as the grid shows it (displayed
// decimal places, the locale's decimal separator). Password and protection
// rows are left out.
void WriteUserSettingLines(const TVisualGroup* view, TIniLikeFileEngine& engine,
                           const QList<TVGroupEntry*>& entries);

// Whether a (lower-cased) section name is that of a list row.
bool IsParameterSection(const QString& name);
