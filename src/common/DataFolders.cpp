/*
 * Works out where the program's files lie, starting from the path of the running executable. One
 * probe for the message-text table, relative to the program's folder, decides between the
 * installed layout and the build layout. Folders are computed again on each call, with no state
 * kept here, and definition files are then searched through the resulting list in order.
 */
#include "common/DataFolders.h"

#include "common/Common.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty folder would come out as "/", the file system root, so a folder that may be unknown is
// tested for empty before it gets here.
QString withSlash(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The installed data folder of a program in programFolder, empty when the
// program does not run installed. QV_INSTALL_DATA_FROM_BIN is the data
// folder as seen from the program's folder (GNU layout: ../share/quorvel).
QString installedDataFolder(const QString& programFolder) {
    if (programFolder.isEmpty())
        return QString();
    // cleanPath folds the ".." by text alone: /usr/bin/ with ../share/quorvel becomes
    // /usr/share/quorvel.
    const QString installed =
        QDir::cleanPath(withSlash(programFolder) + QStringLiteral(QV_INSTALL_DATA_FROM_BIN));
    return QFileInfo(installed + QStringLiteral("/mltexts.tsv")).isFile() ? withSlash(installed) : QString();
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

QString HelperProgramFolder(const TDataFolders& folders) { return ResolveHelperProgramFolder(folders.App); }

QString GetModuleFileNameText() {
    // The link answers even before a QCoreApplication exists; applicationFilePath() below needs
    // the instance.
    const QString path = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    if (!path.isEmpty())
        return path;
    return QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
}

QString RunningProgramFolder() {
    const QString path = GetModuleFileNameText();
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath() + QLatin1Char('/');
}

QString SharedDataFolder(const TDataFolders& folders) {
    if (!folders.Shared.isEmpty())
        return withSlash(folders.Shared);
    return ResolveSharedDataFolder(folders.App, QStringLiteral(QV_SOURCE_DATA_DIR));
}

TDataFolders RunningProgramFolders() {
    TDataFolders folders;
    folders.App = RunningProgramFolder();
    return folders;
}

QStringList DefinitionFolders(const TDataFolders& folders) {
    QStringList list;
    if (!folders.User.isEmpty())
        list.append(withSlash(folders.User));
    list.append(SharedDataFolder(folders));
    return list;
}

QString FindDefinitionFileIn(const QStringList& folders, const QString& name) {
    const QString base = name.trimmed();
    // Only a bare file name passes, so a name such as "../x" cannot lead the search out of the
    // given folders.
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..") ||
        base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')))
        return QString();
    for (const QString& folder : folders) {
        const QString found = FindFileIgnoringCase(folder, base);
        // A directory of that name does not end the search; the next folder is still tried.
        if (!found.isEmpty() && QFileInfo(found).isFile())
            return found;
    }
    return QString();
}
