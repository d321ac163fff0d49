#pragma once

#include "common/DataFolders.h"

#include <QString>
#include <QStringList>

// Where the definition files that projects and templates name are looked
// up, the language their texts are taken in and whether their check lines
// are ignored. The session keeps the
// program's own (tests point it at a folder of theirs) and hands it to the
// projects it opens and to the template readers; a reader given none looks
// in the shared data folder alone and takes the first text of each.
struct TIdfFolders {
    // The folder definition files are loaded from; empty: the user's data
    // folder, then the shared data folder (DefinitionFolders(Data)).
    QString Folder;
    // The program's and the data folders of this start (the session's).
    TDataFolders Data;
    // The language code of the program (the loaded language file's); the
    // inverters made to read a template load their definitions in it, and
    // a template's name is picked in it.
    QString LanguageCode{};
    // The developer's validation-ignore mode (the session's switch): those
    // inverters load files whose check line fails all the same.
    bool IgnoreIdfCrc = false;

    // The folders looked in, first to last: Folder when set, else
    // DefinitionFolders(Data).
    QStringList SearchFolders() const;
    // The definition file a project or a template names: its file name (any
    // folder part, "/" or "\", is dropped) in the first of SearchFolders()
    // that holds it, case ignored. Empty when none does.
    QString Find(const QString& name) const;
};
