#pragma once

// A small list of Unicode lines: splits multi-line text into lines and joins
// lines back with a prefix and a length limit. Carries the captured output of
// console commands and the change notes of update entries.

#include <QString>
#include <QStringList>

class TzqWideStringList {
public:
    TzqWideStringList() = default;

    void Clear() { m_lines.clear(); }
    int Count() const { return static_cast<int>(m_lines.size()); }
    void Add(const QString& text) { m_lines.append(text); }
    // The line at index (0 .. Count()-1); any other index raises EQvError.
    const QString& Get(int index) const;

    // Splits text into lines and appends them. CR LF, LF CR, a lone CR and a
    // lone LF each count as one break; a text ending with a break adds no
    // further empty line. With trim, characters up to U+0020 are cut from
    // both ends of each line; with skipEmpty, empty lines are not appended.
    void AddText(const QString& text, bool trim, bool skipEmpty);

    // Joins the lines with CR LF, each preceded by prefix. With maxIndex > 0
    // the lines after index maxIndex are left out, and when the line at
    // maxIndex was reached a further line of prefix + moreMark follows
    // (unless moreMark is empty).
    QString Join(const QString& prefix, int maxIndex, const QString& moreMark) const;

    // Appends a copy of every line of other, in order.
    void AddList(const TzqWideStringList& other) { m_lines.append(other.m_lines); }

    const QStringList& Lines() const { return m_lines; }

private:
    QStringList m_lines;
};
