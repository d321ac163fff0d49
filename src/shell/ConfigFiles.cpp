/*
 * Moves settings between configuration files and plain structures. The readers take a TConfigFile
 * from the caller, while WriteDCtrlConfig replaces its whole file. It writes the key names that
 * ReadDCtrlConfig looks up, so the two must change together.
 */
#include "shell/ConfigFiles.h"


#include <QDir>
#include <QFileInfo>
#include <QSaveFile>


#include <sys/stat.h>

namespace {

const QString kDCtrl = QStringLiteral("dctrl");
} // namespace

TUserConfig ReadUserConfig(const TConfigFile& file, const QString& builtInUrl) {
    TUserConfig config;
    config.UpdateListURL = builtInUrl;
    const QString section = QStringLiteral("autopdates"); // spelled so in the file
    const QString url = file.Value(section, QStringLiteral("url"));
    // An empty url keeps the built-in address and leaves UrlFromFile false.
    if (!url.isEmpty()) {
        config.UpdateListURL = url;
        config.UrlFromFile = true;
    }
    config.ManualProxyEnabled = file.Boolean(section, QStringLiteral("manual_proxy_server_enabled")).value_or(false);
    config.ManualProxyValue = file.Value(section, QStringLiteral("manual_proxy_server_value")).trimmed();
    return config;
}

TDCtrlConfig ReadDCtrlConfig(const TConfigFile& file) {
    TDCtrlConfig config;
    config.UserName = file.Value(kDCtrl, QStringLiteral("usrname"));
    config.PasswordHashStored = file.Value(kDCtrl, QStringLiteral("pwdhash"));
    config.StationName = file.Value(kDCtrl, QStringLiteral("stname"));
    return config;
}

bool WriteDCtrlConfig(const QString& fileName, const TDCtrlConfig& config, QString* error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // The temporary file becomes the file: make it private before anything
    // is written into it.
    if (::fchmod(file.handle(), S_IRUSR | S_IWUSR) != 0) {
        if (error)
            *error = QStringLiteral("cannot make the file private");
        file.cancelWriting();
        return false;
    }
    // One arg call with three strings fills all markers in a single pass, so a "%2" inside the
    // user name stays as typed; chained calls would replace it.
    const QString text = QStringLiteral("[dctrl]\r\nusrname=%1\r\npwdhash=%2\r\nstname=%3\r\n")
                             .arg(config.UserName, config.PasswordHashStored, config.StationName);
    file.write(text.toUtf8());
    // QSaveFile remembers a failed write and then refuses to commit, so this test covers the write
    // above too. Until the commit succeeds the old file is untouched.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString MachineConfigFileName(const TDataFolders& folders) {
    return SharedDataFolder(folders) + QStringLiteral("quorvel.ini");
}

QString BuiltInUpdateListUrl(const TConfigFile& machineFile) {
    // Trimming makes a url of blanks count as none.
    return machineFile.Value(QStringLiteral("autopdates"), QStringLiteral("url")).trimmed();
}
