#include "common/DataFolders.h"

#include "common/Common.h"
#include "common/StartupGlobals.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The installed data folder of a program in programFolder, empty when the
// program does not run installed. QV_INSTALL_DATA_FROM_BIN is the data
// folder as seen from the program's folder (GNU layout: ../share/quorvel).
QString installedDataFolder(const QString& programFolder) {
    if (programFolder.isEmpty())
        return QString();
    const QString installed =
        QDir::cleanPath(withSlash(programFolder) + QStringLiteral(QV_INSTALL_DATA_FROM_BIN));
    return QFileInfo(installed + QStringLiteral("/mltexts.tsv")).isFile() ? withSlash(installed) : QString();
}

QString& sharedDataFolderSet() {
    static QString folder;
    return folder;
}

} // namespace

QString ResolveSharedDataFolder(const QString& programFolder, const QString& sourceDataFolder) {
    const QString installed = installedDataFolder(programFolder);
    return installed.isEmpty() ? withSlash(QDir::cleanPath(sourceDataFolder)) : installed;
}

QString ResolveHelperProgramFolder(const QString& programFolder) {
    if (programFolder.isEmpty() || installedDataFolder(programFolder).isEmpty())
        return programFolder.isEmpty() ? QString() : withSlash(programFolder);
    return withSlash(QDir::cleanPath(withSlash(programFolder) + QStringLiteral(QV_INSTALL_LIBEXEC_FROM_BIN)));
}

QString HelperProgramFolder() { return ResolveHelperProgramFolder(AppFolder); }

QString SharedDataFolder() {
    if (!sharedDataFolderSet().isEmpty())
        return sharedDataFolderSet();
    return ResolveSharedDataFolder(AppFolder, QStringLiteral(QV_SOURCE_DATA_DIR));
}

void SetSharedDataFolder(const QString& folder) {
    sharedDataFolderSet() = folder.isEmpty() ? QString() : withSlash(folder);
}

QStringList DefinitionFolders() {
    QStringList folders;
    if (!UserDataFolder.isEmpty())
        folders.append(withSlash(UserDataFolder));
    folders.append(SharedDataFolder());
    return folders;
}

QString FindDefinitionFileIn(const QStringList& folders, const QString& name) {
    const QString base = name.trimmed();
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
        base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')))
        return QString();
    for (const QString& folder : folders) {
        const QString found = FindFileIgnoringCase(folder, base);
        if (!found.isEmpty() && QFileInfo(found).isFile())
            return found;
    }
    return QString();
}
