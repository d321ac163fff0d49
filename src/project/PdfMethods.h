#pragma once

// The PDF parameter report.

#include <QString>

class TInverter;

class TPdfMethods {
public:
    // Writes the parameter backup of an inverter into the folder; true when
    // the file exists afterwards. FileName then holds its name.
    bool WriteParamBackup(TInverter* inverter, const QString& folder, const QString& prefix);

    QString FileName;
};
