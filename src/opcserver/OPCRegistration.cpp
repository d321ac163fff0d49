/*
 * Makes the server known to the session bus and to clients by writing two small text files below
 * the user's data folder, both named after the progId. The service file lets the bus start the
 * program; the discovery entry names the bus name, the object path and the categories. Both go
 * through writeFile, which reads back what it wrote, and removeFile, which accepts a file that is
 * already gone. The two functions that handle the discovery entry end in report, which passes the
 * outcome on as text and, if asked, as a message box.
 */
#include "opcserver/OPCRegistration.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "opcserver/OPCBus.h"
#include "opcserver/OPCDefs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <array>

namespace {

// The categories of data-access servers of versions 1.0 and 2.0, with their
// published identifiers.
struct Category {
    // Used twice in the discovery entry: in the Categories list and as the name of the line that
    // holds the id.
    const char* key;
    const char* id;
};
constexpr std::array<Category, 2> kCategories = {{
    {"OPCDAServer10", "{63D5F430-CFE4-11d1-B2C8-0060083BA1FB}"},
    {"OPCDAServer20", "{63D5F432-CFE4-11d1-B2C8-0060083BA1FB}"},
}};

// The generic location has no application folder in it, which matters because the session bus
// looks for dbus-1/services directly below the user's data folder.
QString dataHome() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

// A program path as one word of a service file's Exec line.
QString quoted(const QString& path) {
    QString escaped = path;
    // Backslashes come first; done second, this would double the ones added before quotation
    // marks. The name a"b\c becomes "a\"b\\c".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QByteArray serviceFileText(const QString& progId, const QString& programPath) {
    // Both arguments are filled in by one call, so a %1 that happens to be in the program path is
    // not replaced.
    return QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2 -Embedding\n")
        .arg(progId, quoted(programPath))
        .toUtf8();
}

QByteArray discoveryText(const QString& progId) {
    QString text = QStringLiteral("[%1]\nDescription=%2\nBusName=%3\nObjectPath=%4\n")
                       .arg(progId, QString::fromLatin1(OPCServerDescription), progId, TOPCBus::RootPath());
    text += QStringLiteral("Categories=");
    // The separator goes before each key except the first, giving
    // Categories=OPCDAServer10;OPCDAServer20.
    for (std::size_t i = 0; i < kCategories.size(); ++i)
        text += (i ? QStringLiteral(";") : QString()) + QLatin1String(kCategories[i].key);
    text += QLatin1Char('\n');
    for (const Category& c : kCategories)
        text += QStringLiteral("%1=%2\n").arg(QLatin1String(c.key), QLatin1String(c.id));
    return text.toUtf8();
}

// Writes a file atomically, readable by everyone (clients of other programs
// read it) and writable by the user. True when it holds `bytes` afterwards.
bool writeFile(const QString& fileName, const QByteArray& bytes, QString* error) {
    if (!QDir().mkpath(QFileInfo(fileName).absolutePath())) {
        if (error)
            *error = QStringLiteral("Cannot create the folder of %1").arg(fileName);
        return false;
    }
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target only in commit. After a failed
    // or short write commit is not reached, and an existing file keeps its old content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    QFile check(fileName);
    if (!check.open(QIODevice::ReadOnly) || check.readAll() != bytes) {
        if (error)
            *error = QStringLiteral("%1 does not hold what was written").arg(fileName);
        return false;
    }
    return true;
}

bool removeFile(const QString& fileName, QString* error) {
    if (QFile::exists(fileName) && !QFile::remove(fileName)) {
        if (error)
            *error = QStringLiteral("Cannot remove %1").arg(fileName);
        return false;
    }
    // A file that was never there counts as removed, so removing twice succeeds both times.
    return !QFile::exists(fileName);
}

QString runningProgram() {
    // On Linux this link leads to the running executable. Where it cannot be read, Qt's path is
    // used, which needs an application object; without one the path stays empty.
    const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return path.isEmpty() && QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : path;
}

// Returns `ok` unchanged so that callers can end with it. The text goes to `resultText` whether or
// not a box is shown.
bool report(bool ok, const QString& text, TMainServices* showResultOn, QString* resultText) {
    if (resultText)
        *resultText = text;
    if (showResultOn)
        showResultOn->MsgBox(text, GetMLText(ok ? mlDlgInformation : mlDlgError),
                             MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONERROR));
    return ok;
}

} // namespace

QString OPCServiceFileName(const QString& progId) {
    return dataHome() + QStringLiteral("/dbus-1/services/%1.service").arg(progId);
}

QString OPCDiscoveryFileName(const QString& progId) {
    return dataHome() + QStringLiteral("/Quorvel/DataAccessServers/%1.ini").arg(progId);
}

bool RegisterServerClass(const QString& progId, const QString& programPath, QString* error) {
    return writeFile(OPCServiceFileName(progId), serviceFileText(progId, programPath), error);
}

bool UnregisterServerClass(const QString& progId, QString* error) {
    return removeFile(OPCServiceFileName(progId), error);
}

void EnsureServerClassRegistered(const QString& progId, const QString& programPath) {
    // The result is dropped: a file that cannot be written does not keep the caller from going on.
    if (!QFile::exists(OPCServiceFileName(progId)))
        RegisterServerClass(progId, programPath, nullptr);
}

bool RegisterOPCServer(const QString& progId, TMainServices* showResultOn, QString* resultText) {
    // The discovery entry is written only once the service file is in place, so a client does not
    // find a server that the bus could not start. If the entry then fails, the service file stays.
    const bool ok = RegisterServerClass(progId, runningProgram(), nullptr) &&
                    writeFile(OPCDiscoveryFileName(progId), discoveryText(progId), nullptr);
    const QString description = QString::fromLatin1(OPCServerDescription);
    return report(ok,
                  description + (ok ? QStringLiteral(" successfully registered.")
                                    : QStringLiteral(" registration failed.")),
                  showResultOn, resultText);
}

bool UnregisterOPCServer(const QString& progId, TMainServices* showResultOn, QString* resultText) {
    const bool ok = removeFile(OPCDiscoveryFileName(progId), nullptr);
    const QString description = QString::fromLatin1(OPCServerDescription);
    return report(ok,
                  description + (ok ? QStringLiteral(" succesfully unregistered.")
                                    : QStringLiteral(" unregistration failed.")),
                  showResultOn, resultText);
}
