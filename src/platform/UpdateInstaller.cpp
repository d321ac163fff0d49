/*
 * Decides how a downloaded file would be run and computes its digest. ChooseUpdateInstaller starts
 * nothing: name and first bytes must agree, otherwise the default choice with kind None comes
 * back.
 */
#include "platform/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {

// An "ar" archive whose first member is the package's format version: the
// first bytes of every Debian package.
bool IsDebianPackage(const QByteArray& head) {
    return head.startsWith("!<arch>\ndebian-binary");
}

// The literal is split because \x7FE would be read as one hex escape, swallowing the E.
bool IsElf(const QByteArray& head) { return head.startsWith("\x7F" "ELF"); }

bool IsScript(const QByteArray& head) { return head.startsWith("#!"); }

// Names an executable installer may carry; a package or an archive named
// like one is none.
bool ExecutableName(const QFileInfo& info) {
    // The suffix is what follows the last dot, so setup.tar.gz and setup-1.2 are refused while
    // plain setup passes.
    const QString suffix = info.suffix().toLower();
    return !info.fileName().contains(u'.') || suffix == QLatin1StringView("run") ||
           suffix == QLatin1StringView("bin") || suffix == QLatin1StringView("sh");
}

} // namespace

TUpdateInstallerChoice ChooseUpdateInstaller(const QString& file, const QString& launchArgument) {
    TUpdateInstallerChoice choice;
    const QFileInfo info(file);
    QFile in(file);
    if (!info.isFile() || !in.open(QIODevice::ReadOnly))
        return choice;
    const QByteArray head = in.read(64);
    // The absolute path always holds a slash, by which apt-get knows a local file from a package
    // name.
    const QString path = info.absoluteFilePath();
    if (info.suffix().compare(QLatin1StringView("deb"), Qt::CaseInsensitive) == 0 && IsDebianPackage(head)) {
        choice.Kind = EUpdateInstallerKind::Package;
        choice.Program = QStringLiteral("pkexec");
        choice.Arguments = {QStringLiteral("apt-get"), QStringLiteral("install"), QStringLiteral("-y"),
                            QStringLiteral("--no-remove"), path};
        choice.RestartAfter = launchArgument == UpdateRestartArgument();
    } else if (ExecutableName(info) && (IsElf(head) || IsScript(head))) {
        choice.Kind = EUpdateInstallerKind::Executable;
        choice.Program = path;
        if (!launchArgument.isEmpty())
            choice.Arguments = {launchArgument};
    }
    return choice;
}

QByteArray UpdateFileSha256(const QString& file) {
    QFile in(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads to the end; a read error gives an empty result, not the digest of a part.
    if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in))
        return {};
    return hash.result().toHex();
}
