#pragma once

// A project file read as a template: the stored user settings of one of its
// inverters become a template bound to a conversion inverter built from that
// inverter's identity (definition file, label and properties). The user
// chooses the inverter when the project holds several.

#include "project/IdfFolders.h"

#include <QList>
#include <QString>

#include <memory>

class TIniLikeFileEngine;
class TMainServices;
class TTemplate;
class TTroubleReport;

// An inverter a project file holds, as the choice lists it.
struct TProjectInverterEntry {
    QString Name;
    QString IdfFile;
    QString IdentLabel;
};

class TProjectAsTemplate {
public:
    // The results of Load.
    enum EResult { Failed = 0, Loaded = 1, Cancelled = 2 };

    // The largest "decplaces" a stored row may give: 10^9 is the largest
    // magnifier that fits 32 bits.
    static constexpr int MaxDecPlaces = 9;

    // The inverters of a project text, in file order.
    static QList<TProjectInverterEntry> ListInverters(TIniLikeFileEngine& engine);

    // The name of the inverter to take from the project file: the only one,
    // or the one the user chooses (the prompt's project-inverter choice under
    // `caption`). Empty when the user cancelled (no message) or the file
    // holds no inverter ("Error in Project file?").
    static QString ChooseProjectInverter(const QString& path, const QString& caption,
                                         TMainServices& services);

    // What reading a project text for one inverter gave.
    struct TRead {
        std::unique_ptr<TTemplate> Template; // made at its first stored row section
        bool InverterFound = false;
        QString IdfFile;         // without folder
        int FileVersion = 0;     // of [General]
        QString SoftwareVersion; // the program version that wrote it
    };
    // Reads the project text entry by entry for the inverter named so; the
    // template's conversion inverter loads its definition file from
    // `idfFolders`. The out-of-range "decplaces" it clamps and the problems
    // of that load go to `report` (nullptr: not kept).
    static TRead Read(TIniLikeFileEngine& engine, const QString& inverterName,
                      const TIdfFolders& idfFolders = {}, TTroubleReport* report = nullptr);

    // Chooses the inverter (ChooseProjectInverter), reads the file for it and
    // reports the project's version; Loaded with `templ` set (not modified),
    // Cancelled when no inverter was chosen, Failed with "Failed to load
    // project as template" on the status line (a deferred error box).
    // The read's problems go to `report` as with Read.
    static EResult Load(const QString& path, const QString& caption,
                        std::unique_ptr<TTemplate>& templ, TMainServices& services,
                        const TIdfFolders& idfFolders = {}, TTroubleReport* report = nullptr);
};
