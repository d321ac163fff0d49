#pragma once

// The message-text table: the user-visible texts the program composes at run
// time, fetched by id (TMLConst). The default English texts are built in
// (generated from data/mltexts.tsv); a language file replaces any of them at
// start. Main thread only.

#include "common/MLConstIds.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <concepts>

// One argument of FormatMLText: a text, an integer or a floating-point number.
class TMLArg {
public:
    enum Kind { Text, Integer, Float };

    TMLArg(const QString& text) : m_kind(Text), m_text(text) {}
    TMLArg(const char* text) : m_kind(Text), m_text(QString::fromUtf8(text)) {}
    template <std::integral T>
    TMLArg(T value) : m_kind(Integer), m_int(static_cast<qint64>(value)) {}
    TMLArg(double value) : m_kind(Float), m_float(value) {}

    Kind kind() const { return m_kind; }
    const QString& text() const { return m_text; }
    qint64 integer() const { return m_int; }
    double number() const { return m_float; }

private:
    Kind m_kind;
    QString m_text;
    qint64 m_int = 0;
    double m_float = 0;
};

// The highest id.
constexpr quint16 MLConstHigh() { return MLConstCount - 1; }

// The current text of an id. An id beyond MLConstHigh() is reported on the
// warning log and gives a visible "[message id N]" text.
QString GetMLText(quint16 id);

// The current text in the system's 8-bit encoding (UTF-8 here).
QByteArray GetMLTextA(quint16 id);

// The current text of an id with its placeholders filled from `args`, in the
// way of the platform's format function: %s %d %u %x %f %e %g %n %m %p, with
// optional "index:", "-", width and ".precision", and %% for a percent sign.
// The text may come from a language file, so nothing in it can make this read
// past `args`: a placeholder without an argument shows nothing, an argument
// without a placeholder is left out, a placeholder that cannot be read stays
// in the result as written, and an argument of another kind is shown in its
// own form. Such mismatches are reported on the warning log.
QString FormatMLText(quint16 id, const QList<TMLArg>& args);

// Replaces the current text of an id (used by the language-file loader).
void SetMLText(quint16 id, const QString& text);

// The enumerator name of an id, the key of its text in a language file; empty
// beyond MLConstHigh().
QString MLConstName(quint16 id);

// Fills every entry with its default text. The accessors call it on first use.
void InitMLTexts();
