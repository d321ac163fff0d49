#pragma once

// Where the program finds its files. The program's own folder, where
// definition files, translations, the wizard and manual menus and the
// manuals lie, is the read-only shared data folder: the installed data
// (<prefix>/share/quorvel/) when the program runs installed, the source
// tree's data/ when it runs from a build. A user adds a drive model by
// putting its definition file into the user's data folder, which is
// searched before the shared one, so nothing is ever written into the
// installation or the build.

#include <QString>
#include <QStringList>

// The folders of this start: the program's own, the two writable data
// folders and the read-only shared data. The session fills them in at start
// (the program folder from the command line it was given) and hands them to
// what reads them; a value left empty stays unknown, and every reader has its
// fallback for it. Folders end with "/".
struct TDataFolders {
    QString App;    // folder of the running program file
    QString User;   // per-user application data of Quorvel ("Quorvel/")
    QString Common; // data shared by every user of the machine ("QuorvelCommonData/")
    // The shared data folder in place of the one resolved from App (tests
    // bring their own data files); empty: resolved (SharedDataFolder).
    QString Shared;
};

// The full path of the running program file.
QString GetModuleFileNameText();
// The folder of the running program file, with "/"; empty when unknown.
QString RunningProgramFolder();

// The shared data folder of a program file in programFolder: the installed
// data folder when it lies where an installation puts it relative to the
// program and holds the message-text table, else sourceDataFolder. Ends
// with "/".
QString ResolveSharedDataFolder(const QString& programFolder, const QString& sourceDataFolder);

// The folder every lookup of the program's own files starts from: the
// Shared folder of `folders` (with its "/") when set, else
// ResolveSharedDataFolder for their program folder and the data/ of the tree
// the program was built from.
QString SharedDataFolder(const TDataFolders& folders);
// The folders of the running program (RunningProgramFolder()) alone, for the
// idle answers of owners that were handed none.
TDataFolders RunningProgramFolders();

// The folder of the programs the program starts (the getting-started
// wizards in its Wizards/): <libexecdir>/quorvel/ when the program in
// programFolder runs installed, programFolder itself in a build. Ends with
// "/"; empty when programFolder is.
QString ResolveHelperProgramFolder(const QString& programFolder);
// ResolveHelperProgramFolder for the program folder of `folders`.
QString HelperProgramFolder(const TDataFolders& folders);

// The folders definition files are looked up in, first to last: the user's
// data folder of `folders` (when known), then their shared data folder.
QStringList DefinitionFolders(const TDataFolders& folders);

// The definition file named by its base name (case ignored) in the first of
// folders that holds it; empty when none does or the name is not a plain
// file name.
QString FindDefinitionFileIn(const QStringList& folders, const QString& name);
