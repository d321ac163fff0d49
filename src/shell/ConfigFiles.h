#pragma once

// The program's configuration files:
//  - "qvcfg.ini" in the user's data folder: the update-list address and the
//    manual proxy of the remote update (read only; the user edits it);
//  - "qvcommoncfg.ini" in the common data folder: the distant-control login
//    and station name, written by the settings dialog (mode 0600, because it
//    holds the password digest);
//  - "quorvel.ini" beside the shared data: the machine-wide options, which
//    an administrator sets and the program only reads. What the user chooses
//    in the settings dialog is kept in the user's own configuration and
//    overrides the machine-wide default.
// A file that does not parse is reported with its name and line; the
// program then runs on defaults and leaves the file as it is.

#include "common/ConfigFile.h"
#include "common/DataFolders.h" // TDataFolders, for the callers of the machine-wide file

#include <QString>


// The update-list address and proxy of the user configuration file.
struct TUserConfig {
    QString UpdateListURL;
    bool UrlFromFile = false; // a non-empty "url" replaced the built-in address
    bool ManualProxyEnabled = false;
    QString ManualProxyValue;
};
TUserConfig ReadUserConfig(const TConfigFile& file, const QString& builtInUrl);

// The distant-control section of the common configuration file. The digest
// is kept in its stored (scrambled) form.
struct TDCtrlConfig {
    QString UserName;
    QString PasswordHashStored;
    QString StationName;
};
TDCtrlConfig ReadDCtrlConfig(const TConfigFile& file);
// Writes the file anew (atomically, readable and writable by the user only):
// "[dctrl]", "usrname=", "pwdhash=", "stname=". False with the reason in
// `error` when it cannot be written; an existing file then stays.
bool WriteDCtrlConfig(const QString& fileName, const TDCtrlConfig& config, QString* error = nullptr);

// The machine-wide option file, in the shared data folder of `folders`.
QString MachineConfigFileName(const TDataFolders& folders);
// The address of the update list when the user configuration names none:
// the machine-wide file's [autopdates] url. The program has no address of
// its own, so nothing goes on the network unless one is configured.
QString BuiltInUpdateListUrl(const TConfigFile& machineFile);
