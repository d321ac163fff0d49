#pragma once

// The wizard's language files: loading one (its form sections, hints,
// messages and form texts) and writing the English texts out as the start
// of a translation. The lines of form sections and hints go to a
// TLngFormTarget (common/LanguageFile.h), which the window side provides
// (gswizard/ui/WizLanguageForms.h); the form texts go to a setter, in the
// wizard TWizFormTexts::SetFormTextByName. Main thread only.

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class TLngFormTarget;
class TMainServices;

class TWizLanguage {
public:
    using TFormTextSetter = std::function<void(const QString& name, const QString& text)>;

    // `forms` may be nullptr: form and hint lines are then ignored.
    // `services`: where the message of a file that cannot be opened shows.
    TWizLanguage(TMainServices& services, TLngFormTarget* forms, TFormTextSetter setFormText);

    // Loads the file: false when it does not exist. Its non-blank lines are
    // kept and applied in order; an error on the way ends the loading
    // silently (what was applied stays). A file that exists but cannot be
    // opened gives the message "Could not open file " and the name.
    bool LoadWizLanguageFile(const QString& fileName);
    // One line of a language file, in the section the lines before it
    // opened.
    void ProcessLanguageLine(const QString& line);
    // Starts before any section again.
    void ResetSection();

    // The file's "LanguageCode=" line (kept, not used by the wizard).
    const QString& LanguageCode() const { return m_languageCode; }
    // The "[Messages]" entries with their numbers (kept, not used).
    const QList<QPair<int, QString>>& Messages() const { return m_messages; }
    // The lines of the file loaded last.
    const QStringList& Lines() const { return m_lines; }

    // Splits a line (trimmed) at its first "=": without "=" both are empty;
    // one double quote at the start and one at the end of the value are
    // removed.
    static void SplitKeyValue(const QString& line, QString& key, QString& value);

private:
    enum class ESection { None, Form, Hints, Messages, FormTexts };

    TMainServices& m_services;
    TLngFormTarget* m_forms;
    TFormTextSetter m_setFormText;
    ESection m_section = ESection::None;
    bool m_formSelected = false;
    bool m_captionSet = false;
    QString m_languageCode;
    QList<QPair<int, QString>> m_messages;
    QStringList m_lines;
};

// Every "|" becomes a line break LF CR, except a "|" that ends the text.
QString PipeToLineBreaks(const QString& text);
// The lines of a text joined with "|" (breaks: CR, LF, CR LF, LF CR); a
// break at the end adds none.
QString LineBreaksToPipe(const QString& text);
// The item number `index` (from 0) of a text whose items each end with
// "|"; a text after the last "|" is never an item. Advances `index`.
bool NextPipeItem(int& index, const QString& text, QString& item);

// The lines of an extracted language file: a line of three blanks,
// "LanguageCode=", the form lines, the hints under "[Hints]" (when there
// are any), an empty line, "[MLConsts]" and a line per form text (name "="
// text with its line breaks as "|").
QStringList WizLanguageFileLines(const QStringList& formLines, const QStringList& hintLines,
                                 const QStringList& formTextNames, const QStringList& formTexts);
// Writes the lines as a language file: a byte-order mark, then each line
// ended by CR LF, and the first five bytes EF BB BF 0D 0A. False when it
// could not be written (after the message, through `services`).
bool WriteWizLanguageFile(TMainServices& services, const QString& fileName,
                          const QStringList& lines);
// The file name the extraction of GSKT52_2 proposes (each build names its
// own, gswizard/WizBuildProfile.h).
inline constexpr auto WizExtractFileName = "Original_GSKT52_2.lng";
