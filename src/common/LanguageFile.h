#pragma once

// Language files (.lng): the translated texts of the program.
//
// A language file is an INI-like UTF-8 text: "LanguageCode=" before the first
// section, the check line "CRC=$XXXX" near the top, one section per form
// (component name "=" text, and "FormCaption="), "[Hints]" (form "."
// component "=" hint), "[MLConsts]" (message-text name "=" text) and an
// ignored messages section. One file is loaded at start-up; its lines are
// kept so that windows created later can be translated from them.
//
// This part knows no widgets: the lines of form sections and of "[Hints]" go
// to a TLngFormTarget, which the window side (common/ui/LanguageForms.h)
// provides. Main thread only.

#include <QString>
#include <QStringList>

class TMainServices;

// What the lines of form sections and hints are applied to.
class TLngFormTarget {
public:
    virtual ~TLngFormTarget() = default;
    // A form section begins: true when there is a form of that name, which
    // the following SetFormCaption and SetComponentText calls then address.
    virtual bool SelectForm(const QString& name) = 0;
    virtual void SetFormCaption(const QString& text) = 0;
    // The text of the current form's component of that name (none: nothing).
    virtual void SetComponentText(const QString& component, const QString& text) = 0;
    // A "[Hints]" line: key is the form name, "." and the component name.
    virtual void ApplyLngHint(const QString& key, const QString& text) = 0;
};

// Reads a language file: false when the file does not exist; otherwise
// replaces the kept lines by the file's lines (trimmed, non-empty) and
// applies each with ProcessLngLine. An error while reading or applying is
// swallowed (what was applied before it stays). `forms` may be nullptr: form
// and hint lines are then only kept. `languageCode`, when given, receives the
// code the file names on its "LanguageCode=" line before any section (empty
// without one, or when the file does not exist); the caller keeps it as the
// language of its texts.
bool LoadLanguageFile(const QString& fileName, TLngFormTarget* forms, QString* languageCode = nullptr);

// Applies one line of a language file (the start-up rules: quotes around a
// value are removed). The parser remembers its section between calls;
// ResetLngParser starts it before any section.
void ProcessLngLine(const QString& line, TLngFormTarget* forms);
void ResetLngParser();

// The lines of the loaded language file, as read (trimmed, non-empty).
const QStringList& KeptLngLines();
// Replaces the kept lines (a test, or a loader that read them elsewhere).
void SetKeptLngLines(const QStringList& lines);
// The kept lines of one section (name without brackets, any case): the lines
// after its section line up to the next line that begins with "[". Empty
// when the section is not there.
QStringList KeptLngSection(const QString& section);

// Splits a line at its first "=": the key before it, the value after it (the
// line is trimmed first). Without "=" both are empty. With `startup`, a value
// longer than two characters that begins and ends with a double quote loses
// both quotes.
void SplitLngLine(const QString& line, QString& key, QString& value, bool startup = true);

// Sets the message text whose enumerator name equals `name` (any case), each
// "|" turned into CR LF; a name that matches no text is ignored.
void SetMLConstByName(const QString& name, const QString& text);

// "|" becomes CR LF; a text without "|" is returned unchanged.
QString LngTextToLines(const QString& text);
// Each line break (CR or LF, with one CR or LF directly after it) becomes one
// "|"; no "|" for a break at the very end.
QString LinesToLngText(const QString& text);
// Item number `index` (from 0) of a list in which every item is followed by
// "|"; advances `index`. False when there is no such item (an item without
// its "|" does not count).
bool NextLngListItem(const QString& text, int& index, QString& item);

// Verifies a language file's check line; with `write`, writes it: a ".bkp"
// copy of the file first, then the file with the line in the place of the old
// one (or, when there is none, after "LanguageCode="), saved in one step. The
// answer is the state before any writing; a missing file gives false and
// nothing else. What write mode did, or why it did not, goes to `report`
// when given (else nowhere), or with `boxes` to an information or error box
// of those services. Throws EQvError when an existing file cannot be read.
bool CheckLngFileCrc(const QString& fileName, bool write, QString* report = nullptr);
bool CheckLngFileCrc(const QString& fileName, bool write, TMainServices& boxes);
// The check line's value of a language file's bytes (without the line).
quint16 LngFileCrc(const QByteArray& bytes);

// The start-up choice of the language file: settings entry `entry` names the
// file in `folder` (empty: the default name). `nativeName` means no file; a
// missing file falls back to the default name.
struct TLngStartupChoice {
    QString FileName;       // the full path of the file to use; empty: none
    bool CrcFailed = false; // the file is missing or fails its check
    bool Load = false;      // the file is to be loaded
    QString ErrorText;      // what the user is told when it is not loaded
};
// `bypass`: one of the check bypasses is on, so a failed file is loaded.
TLngStartupChoice ChooseStartupLanguageFile(const QString& entry, const QString& folder,
                                            const QString& defaultName,
                                            const QString& nativeName, bool bypass);
