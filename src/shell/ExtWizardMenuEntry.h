#pragma once

// The external wizards and manuals listed beside the program: "Wizards.mnu"
// (one wizard per line: caption "=" program path, then optionally model names,
// each after a ",") and "Manual.mnu" (one PDF file name per line). Both are
// read as text lists (UTF-16 or 8-bit); a missing file gives no entries.

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

struct TExtWizardMenuEntry {
    QString Caption;     // text before the first "="
    QString ProgramPath; // text between "=" and the first "," (or the line end)
    QString FileName;    // the program path without its folder
    QSet<int> Classes;   // model classes named after the path; unknown names add nothing
};

// Parses one line of "Wizards.mnu". Lines of four characters or fewer give
// nothing (false).
bool ParseWizardMenuLine(const QString& line, TExtWizardMenuEntry& entry);

// The entries of a "Wizards.mnu" file, in file order.
QList<TExtWizardMenuEntry> ReadWizardMenuFile(const QString& fileName);

// The captions of the manual entries of a "Manual.mnu" file, in file order:
// each line without its last four characters (the ".pdf"), with the line
// itself as the file name.
struct TManualMenuEntry {
    QString Caption;
    QString FileName;
};
QList<TManualMenuEntry> ReadManualMenuFile(const QString& fileName);
