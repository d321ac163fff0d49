#pragma once

// The PDF parameter report of one inverter: a title with date and time, the
// inverter's identity and variation properties, a table of every parameter
// whose user setting differs from its default, and page numbers.

#include <QDateTime>
#include <QString>
#include <QStringList>

class TInverter;
class TMainServices;

class TPdfMethods {
public:
    // The library's errors are said on the status line of `services`.
    explicit TPdfMethods(TMainServices& services) : m_services(services) {}

    // Writes the report of the inverter into the folder (ending in a
    // separator) as prefix + its label and name + ".pdf", the name with every
    // character outside 0-9, A-Z and a-z as "_". A name taken already gets
    // "_2", "_3"... before the extension, so two inverters of one run never
    // share a file. The file appears complete or not at all. True when it
    // exists afterwards; FileName then holds its path. False without an
    // inverter or a folder.
    bool WriteParamBackup(TInverter* inverter, const QString& folder, const QString& prefix);

    // The name part of an inverter's report: its label and name.
    static QString ReportNamePart(const TInverter& inverter);

    QString FileName;      // the file written; empty on failure
    QString NamePart;      // the report's name between prefix and ".pdf"
    bool Compressed = true; // content streams compressed (tests read them)
    QDateTime Now;         // the title's time; the current time when not set
    // The library errors met while writing, as the status line said them.
    QStringList Errors;

private:
    TMainServices& m_services;
};
