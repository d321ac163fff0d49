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

#include <QMap>
#include <QString>

#include <optional>

class QSettings;

// A configuration file read strictly: "[section]" lines, "key=value" lines,
// blank lines and comment lines (";" or "#"). Section and key names are
// compared without case.
class TConfigFile {
public:
    // Missing: Exists() false and no error. A file that does not parse holds
    // no values and says where it failed.
    static TConfigFile Read(const QString& fileName);
    static TConfigFile Parse(const QByteArray& bytes, const QString& fileName);

    bool Exists() const { return m_exists; }
    bool Parsed() const { return m_errorLine == 0; }
    int ErrorLine() const { return m_errorLine; }
    // "Configuration file <name> does not parse at line <n>: <reason>";
    // empty when it parsed.
    QString ErrorText() const;
    const QString& FileName() const { return m_fileName; }

    bool Contains(const QString& section, const QString& key) const;
    QString Value(const QString& section, const QString& key, const QString& fallback = {}) const;
    // "true"/"false"/"1"/"0" in any case; nullopt for anything else or a
    // missing key.
    std::optional<bool> Boolean(const QString& section, const QString& key) const;

private:
    QString m_fileName;
    bool m_exists = false;
    int m_errorLine = 0;
    QString m_errorReason;
    QMap<QString, QMap<QString, QString>> m_sections;
};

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

// The options that were machine-wide, and the user's default parameter
// filter, which lies beside them.
struct TMachineOptions {
    bool ShowTrayIcon = true;
    bool LogToFile = false;
    bool EnableUncertain = true;
    bool EnableBad = true;
    bool ForcedOnChange = false;
    bool ShowGridLines = true;
    bool QualityIndependentSyncRead = false;
    bool OPCEnable = false;          // only from the machine-wide file
    QString DefaultFilterFile;       // the user's own ("edbInvDefPFilter")
};
// Defaults, then the machine-wide file's section [settings], then the
// user's own choices (group "MachineSettings" of `user`); "OPCEnable" is
// taken from the machine-wide file alone.
TMachineOptions LoadMachineOptions(const TConfigFile& machineFile, QSettings& user);
// Writes the user's choices of the eight options (the serial logging switch
// among them, which is never read back) and the default filter. False when
// the user's configuration cannot be written.
bool SaveMachineOptions(const TMachineOptions& options, bool serialLogging, QSettings& user);

// The folder of the read-only shared data (the installed data, or the source
// tree's data in a build), with a trailing "/".
QString SharedDataFolder();
// The machine-wide option file.
QString MachineConfigFileName();
// The address of the update list when the user configuration names none.
QString BuiltInUpdateListUrl();
