#include "shell/ConfigFiles.h"

#include "common/StartupGlobals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStringDecoder>

#include <array>

#include <sys/stat.h>

namespace {

const QString kDCtrl = QStringLiteral("dctrl");
const QString kMachineSection = QStringLiteral("settings");
const QString kUserMachineGroup = QStringLiteral("MachineSettings");

// The machine-wide Booleans by their stored names.
struct TMachineBool {
    const char* Name;
    bool TMachineOptions::*Member;
};
constexpr std::array<TMachineBool, 7> kMachineBools{{
    {"cbShowTrayIcon", &TMachineOptions::ShowTrayIcon},
    {"cbLogEvents", &TMachineOptions::LogToFile},
    {"cbEnableUncertain", &TMachineOptions::EnableUncertain},
    {"cbEnableBAD", &TMachineOptions::EnableBad},
    {"cbForcedOnChange", &TMachineOptions::ForcedOnChange},
    {"cbShowGridLines", &TMachineOptions::ShowGridLines},
    {"cbQualityIndependetSyncRead", &TMachineOptions::QualityIndependentSyncRead},
}};

std::optional<bool> BooleanText(const QString& text) {
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

} // namespace

TConfigFile TConfigFile::Read(const QString& fileName) {
    QFile file(fileName);
    if (!file.exists()) {
        TConfigFile missing;
        missing.m_fileName = fileName;
        return missing;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        TConfigFile unreadable;
        unreadable.m_fileName = fileName;
        unreadable.m_exists = true;
        unreadable.m_errorLine = 1;
        unreadable.m_errorReason = file.errorString();
        return unreadable;
    }
    return Parse(file.readAll(), fileName);
}

TConfigFile TConfigFile::Parse(const QByteArray& bytes, const QString& fileName) {
    TConfigFile config;
    config.m_fileName = fileName;
    config.m_exists = true;
    auto fail = [&config](int line, const QString& reason) {
        config.m_errorLine = line;
        config.m_errorReason = reason;
        config.m_sections.clear();
        return config;
    };

    QByteArray content = bytes;
    if (content.startsWith("\xEF\xBB\xBF"))
        content.remove(0, 3);
    QString section;
    const QList<QByteArray> lines = content.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int lineNumber = int(i) + 1;
        // UTF-8; a line of another 8-bit code page is taken byte by byte.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(lines[i]);
        if (decoder.hasError())
            decoded = QString::fromLatin1(lines[i]);
        const QString line = decoded.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')) || line.size() < 3)
                return fail(lineNumber, QStringLiteral("a section line must be \"[name]\""));
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            config.m_sections[section];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            return fail(lineNumber, QStringLiteral("a line must be \"[section]\" or \"key=value\""));
        config.m_sections[section][line.left(eq).trimmed().toLower()] = line.mid(eq + 1).trimmed();
    }
    return config;
}

QString TConfigFile::ErrorText() const {
    if (m_errorLine == 0)
        return {};
    return QStringLiteral("Configuration file \"%1\" does not parse at line %2: %3")
        .arg(QDir::toNativeSeparators(m_fileName))
        .arg(m_errorLine)
        .arg(m_errorReason);
}

bool TConfigFile::Contains(const QString& section, const QString& key) const {
    const auto s = m_sections.constFind(section.toLower());
    return s != m_sections.constEnd() && s->contains(key.toLower());
}

QString TConfigFile::Value(const QString& section, const QString& key, const QString& fallback) const {
    const auto s = m_sections.constFind(section.toLower());
    if (s == m_sections.constEnd())
        return fallback;
    return s->value(key.toLower(), fallback);
}

std::optional<bool> TConfigFile::Boolean(const QString& section, const QString& key) const {
    if (!Contains(section, key))
        return std::nullopt;
    return BooleanText(Value(section, key));
}

TUserConfig ReadUserConfig(const TConfigFile& file, const QString& builtInUrl) {
    TUserConfig config;
    config.UpdateListURL = builtInUrl;
    const QString section = QStringLiteral("autopdates"); // spelled so in the file
    const QString url = file.Value(section, QStringLiteral("url"));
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
    const QString text = QStringLiteral("[dctrl]\r\nusrname=%1\r\npwdhash=%2\r\nstname=%3\r\n")
                             .arg(config.UserName, config.PasswordHashStored, config.StationName);
    file.write(text.toUtf8());
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

TMachineOptions LoadMachineOptions(const TConfigFile& machineFile, QSettings& user) {
    TMachineOptions options;
    user.beginGroup(kUserMachineGroup);
    for (const TMachineBool& option : kMachineBools) {
        const QString name = QString::fromLatin1(option.Name);
        if (const auto v = machineFile.Boolean(kMachineSection, name))
            options.*option.Member = *v;
        if (user.contains(name))
            if (const auto v = BooleanText(user.value(name).toString()))
                options.*option.Member = *v;
    }
    options.DefaultFilterFile = user.value(QStringLiteral("edbInvDefPFilter")).toString();
    user.endGroup();
    options.OPCEnable = machineFile.Boolean(kMachineSection, QStringLiteral("OPCEnable")).value_or(false);
    return options;
}

bool SaveMachineOptions(const TMachineOptions& options, bool serialLogging, QSettings& user) {
    if (!user.isWritable())
        return false;
    user.beginGroup(kUserMachineGroup);
    for (const TMachineBool& option : kMachineBools)
        user.setValue(QString::fromLatin1(option.Name), options.*option.Member);
    user.setValue(QStringLiteral("cbDoSerialSpy"), serialLogging);
    user.setValue(QStringLiteral("edbInvDefPFilter"), options.DefaultFilterFile);
    user.endGroup();
    user.sync();
    return user.status() == QSettings::NoError;
}

QString SharedDataFolder() {
    // An installed program keeps its data in ../share/quorvel beside its
    // folder; a build runs on the source tree's data.
    const QString installed = AppFolder + QStringLiteral("../share/quorvel/");
    if (!AppFolder.isEmpty() && QFileInfo(installed + QStringLiteral("mltexts.tsv")).isFile())
        return QDir::cleanPath(installed) + QLatin1Char('/');
    return QStringLiteral(QV_SOURCE_DATA_DIR "/");
}

QString MachineConfigFileName() { return SharedDataFolder() + QStringLiteral("quorvel.ini"); }

QString BuiltInUpdateListUrl() {
    return QStringLiteral("http://updates.quorvel.invalid/Quorvel_Update/quorvelupdates.xml");
}
