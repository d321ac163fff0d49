#pragma once

// Parameter menus: the named values of a parameter, as the definition file
// lists them, and the look-ups on them.

#include <QString>
#include <QVector>
#include <QtGlobal>

class TTextPool;

// One menu entry.
struct RValString {
    QString Text;
    qint32 Value = 0;
    // Continues the value chain of the entry before it ("*" mark).
    bool Continued = false;
    // The user may not pick this entry.
    bool NoneSelectable = false;
    // Shown by its text alone, without its number; implies NoneSelectable.
    bool ValueHidden = false;
    // Shown by its text alone (set by scripts).
    bool TextOnly = false;
    // Switched off for the connected drive; such a value counts as out of range.
    bool Deactivated = false;
};

// A menu in definition-file order; order matters for the look-ups.
using AR_ValStringArray = QVector<RValString>;

// Index of the first entry with the value, -1 when none.
int ValStringIndexOf(const AR_ValStringArray& menu, qint32 value);
// Text of the last entry with the value; empty when none.
QString ValStringText(const AR_ValStringArray& menu, qint32 value);
// Appends an entry and answers its index; -1 (nothing added) when the value exists.
int ValStringAdd(AR_ValStringArray& menu, qint32 value, const QString& text);
// The value of the entry after the first entry with the value; false when the
// value is absent or its entry is the last.
bool ValStringValueAfter(const AR_ValStringArray& menu, qint32 value, qint32& next);
// True when an entry with the value exists; next is the value of the following
// entry when that one is Continued, else -1.
bool ValStringFindChained(const AR_ValStringArray& menu, qint32 value, qint32& next);
// Index of the entry whose text, read as a number, is nearest to x; the first
// entry wins ties; -1 for an empty menu.
int ValStringNearestIndex(const AR_ValStringArray& menu, double x);
// Display text of a value with a menu: "unknown (v)" without entry, the text
// alone when textOnly or the entry is TextOnly, else "v-text".
QString ValStringValueText(qint32 value, qint32 magnification, const AR_ValStringArray& menu,
                           bool textOnly);

// Builds a menu from the menu text of a definition file. The menu is built
// even when `error` is set. `languageCode` is the code of the loaded language
// file: a language block with that tag supplies the texts.
// Menu texts come from `pool` when one is given (texts that recur are then
// shared).
void ParseValStrings(AR_ValStringArray& menu, const QString& text, bool& error,
                     const QString& languageCode, TTextPool* pool = nullptr);
