/*
 * Turns the lines of two text lists into menu entries. ReadLines loads a list, giving no lines
 * when the file is missing or unreadable; wizard lines then go through ParseWizardMenuLine, which
 * splits them and may replace the caption with a message text, while manual lines are used nearly
 * as they stand.
 */
#include "shell/ExtWizardMenuEntry.h"

#include "common/Common.h"
#include "common/MLConst.h"
#include "common/zqWideStringList.h"
#include "drivemodel/InvClasses.h"

#include <QFileInfo>

#include <array>

namespace {

// Wizard programs whose menu caption comes from the message texts, by the
// program's base name: a line may name the program with or without an
// extension ("GSKT52_2.exe" or "gskt52_2").
struct TNamedWizard {
    const char16_t* BaseName;
    quint16 CaptionId;
};
constexpr std::array<TNamedWizard, 3> NamedWizards{{
    {u"GSKT52_2", mlWizExtGSKT52_2exe},
    {u"GSKT52", mlWizExtGSKT52exe},
    {u"GS63", mlWizExtGS63exe},
}};

// The file name without its last extension.
QString BaseNameOf(const QString& fileName) {
    // A dot in first place does not start an extension, so a name such as ".exe" stays whole
    // instead of becoming empty.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot <= 0 ? fileName : fileName.left(dot);
}

QStringList ReadLines(const QString& fileName) {
    QString text;
    if (!QFileInfo::exists(fileName) || !ReadFileAsUTF16(fileName, text))
        return {};
    TzqWideStringList lines;
    lines.AddText(text, false, false);
    return lines.Lines();
}

} // namespace

bool ParseWizardMenuLine(const QString& line, TExtWizardMenuEntry& entry) {
    if (line.size() <= 4)
        return false;
    // Cleared before the "=" test, so a line without "=" returns true with an empty entry rather
    // than leftovers of an earlier one.
    entry = {};
    const qsizetype eq = line.indexOf(u'=');
    if (eq < 0)
        return true; // no caption, no path
    entry.Caption = line.left(eq);
    const QString rest = line.mid(eq + 1);
    const qsizetype comma = rest.indexOf(u',');
    entry.ProgramPath = comma < 0 ? rest : rest.left(comma);
    // Takes whichever slash comes last. With neither present both searches give -1, and -1 + 1 = 0
    // keeps the whole path.
    entry.FileName = entry.ProgramPath.mid(
        qMax(entry.ProgramPath.lastIndexOf(u'/'), entry.ProgramPath.lastIndexOf(u'\\')) + 1);
    if (comma >= 0) {
        const QStringList names = rest.mid(comma + 1).split(u',');
        for (const QString& name : names) {
            const int cls = InvClassFromName(name.trimmed());
            if (cls != eicUnknown)
                entry.Classes.insert(cls);
        }
    }
    // Whole base names are compared, so "gskt52_2.exe" takes the GSKT52_2 caption and not that of
    // GSKT52. A match overrides the caption read from the line.
    const QString baseName = BaseNameOf(entry.FileName);
    for (const TNamedWizard& named : NamedWizards) {
        if (baseName.compare(QString::fromUtf16(named.BaseName), Qt::CaseInsensitive) == 0)
            entry.Caption = GetMLText(named.CaptionId);
    }
    return true;
}

QList<TExtWizardMenuEntry> ReadWizardMenuFile(const QString& fileName) {
    QList<TExtWizardMenuEntry> entries;
    for (const QString& line : ReadLines(fileName)) {
        TExtWizardMenuEntry entry;
        if (ParseWizardMenuLine(line, entry))
            entries.append(entry);
    }
    return entries;
}

QList<TManualMenuEntry> ReadManualMenuFile(const QString& fileName) {
    QList<TManualMenuEntry> entries;
    // "Guide.pdf" has 9 characters, so 5 remain: "Guide". A line shorter than four gets an empty
    // caption, as the lower bound of 0 keeps left() from a negative length, which would return the
    // whole line.
    for (const QString& line : ReadLines(fileName))
        entries.append({line.left(qMax<qsizetype>(0, line.size() - 4)), line});
    return entries;
}
