/*
 * Looks for a newer program version in an XML list, downloads its installer, keeps it in the
 * update folder and hands it to a helper program. One downloader serves both transfers: Check
 * starts the list, DownloadDone sends each finished file to ListArrived or InstallerArrived
 * according to m_state, so the state must be set before a download starts. The list's SHA-256
 * decides whether an installer is kept, and is checked again before the hand-over. The stored
 * version, path and notes describe the kept installer and spare a second download of it.
 */
#include "shell/Remoteupdate.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "platform/UpdateInstaller.h"
#include "shell/WebDownload.h"
#include "shell/XmlLiteReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

namespace {

// The notes list at most this many change lines (index 0 to 5) and "..." after them.
constexpr int kNotesLastIndex = 5;

bool IsSha256(const QString& text) {
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    return hex.match(text).hasMatch();
}

// The reader's events into entries.
TXmlLiteReader::TEventCallback ListCallback(QList<TUpdateEntry>& entries, bool& inEntry) {
    // Both flags and entries are captured by reference, so the caller's locals must live until the
    // parse ends.
    return [&entries, &inEntry](const QString& name, const QString&, const TXmlLiteReader& reader,
                                TXmlLiteReader::TEvent event) {
        const QString entry = QStringLiteral("quorvelinfo/updateentry/");
        switch (event) {
        case TXmlLiteReader::evStart:
            entries.clear();
            inEntry = false;
            break;
        case TXmlLiteReader::evElementStart:
            if (reader.PathIs(entry)) {
                entries.append(TUpdateEntry{});
                inEntry = true;
            }
            break;
        case TXmlLiteReader::evText:
            // Text can come before the first entry element; without this test entries.last() would
            // run on an empty list.
            if (!inEntry)
                break;
            // For a text event the name argument carries the text itself. The checksum is put in
            // lower case because it is later compared byte for byte.
            if (reader.PathIs(entry + QStringLiteral("vernum/")))
                entries.last().Version = name.trimmed();
            else if (reader.PathIs(entry + QStringLiteral("date/")))
                entries.last().Date = name;
            else if (reader.PathIs(entry + QStringLiteral("downloadurl/")))
                entries.last().DownloadUrl = name.trimmed();
            else if (reader.PathIs(entry + QStringLiteral("sha256/")))
                entries.last().Sha256 = name.trimmed().toLower();
            else if (reader.PathIs(entry + QStringLiteral("changes/")))
                entries.last().Changes.AddText(name, true, true);
            break;
        default:
            break;
        }
    };
}

} // namespace

TRemoteupdate::TRemoteupdate(TMainServices& services, TCallbacks callbacks,
                             const QString& updateFolder, const QString& programFolder,
                             QObject* parent)
    : QObject(parent), m_services(services), m_callbacks(std::move(callbacks)),
      m_updateFolder(updateFolder), m_programFolder(programFolder),
      m_helperProgram(QDir(programFolder).filePath(UpdateHelperName())) {
    m_download = new TWebDownload(
        [this](const QString& text) {
            if (m_callbacks.Trace)
                m_callbacks.Trace(text);
        },
        this);
    // The same signal ends both the list and the installer download; DownloadDone tells them apart
    // by m_state.
    connect(m_download, &TWebDownload::done, this, &TRemoteupdate::DownloadDone);
    SetInfo(GetMLText(mlUpdNotStarted), false);
}

// The downloader is a child object, deleted only after this object's own members are gone.
// Aborting here stops the transfer while the callbacks it may use still exist.
TRemoteupdate::~TRemoteupdate() { m_download->Abort(); }

void TRemoteupdate::SetProxy(bool enabled, const QString& value) { m_download->SetProxy(enabled, value); }

// The three values belong together and are replaced as one; empty values mean that no installer is
// kept.
void TRemoteupdate::SetStored(const QString& version, const QString& installer, const QString& notes) {
    m_storedVersion = version;
    m_storedInstaller = installer;
    m_storedNotes = notes;
}

QList<TUpdateEntry> TRemoteupdate::ReadList(const QString& fileName) {
    QList<TUpdateEntry> entries;
    bool inEntry = false;
    TXmlLiteReader().Parse(fileName, ListCallback(entries, inEntry));
    return entries;
}

QList<TUpdateEntry> TRemoteupdate::ReadListText(const QByteArray& utf8) {
    QList<TUpdateEntry> entries;
    bool inEntry = false;
    TXmlLiteReader().ParseText(utf8, ListCallback(entries, inEntry));
    return entries;
}

// The signal goes out in either case; toLog decides only whether the text also reaches the Status
// callback.
void TRemoteupdate::SetInfo(const QString& text, bool toLog) {
    m_info = text;
    emit infoChanged(text);
    if (toLog && m_callbacks.Status)
        m_callbacks.Status(text);
}

void TRemoteupdate::ShowButton(bool shown, const QString& hint) {
    m_buttonShown = shown;
    m_buttonHint = hint;
    emit installButtonChanged(shown, hint);
}

// Clears the results of the previous check first, so a button or notes from an earlier list cannot
// outlive it.
void TRemoteupdate::Check(const QString& versionText, const QString& listUrl) {
    ShowButton(false, {});
    m_newest = -1;
    m_changes = {};
    m_notes.clear();
    m_versionText = versionText;
    if (listUrl.isEmpty()) {
        // No list is configured: nothing goes on the network.
        m_state = rsIdle;
        SetInfo(GetMLText(mlUpdNotStarted), false);
        return;
    }
    m_state = rsList;
    SetInfo(GetMLText(mlUpdCheckingstarted), true);
    // If the kept installer was deleted, its version must be forgotten too. Otherwise ListArrived
    // would take that version as already downloaded and offer a file that is gone.
    if (m_storedInstaller.isEmpty() || !QFileInfo::exists(m_storedInstaller))
        SetStored({}, {}, {});
    m_download->StartDownload(listUrl, MaxListBytes);
}

void TRemoteupdate::DownloadDone() {
    if (m_callbacks.Trace)
        m_callbacks.Trace(QStringLiteral("OnWebDownloadDone ") + m_download->TempFileName());
    // Only result 1 counts as success. With a reason given, SetInfo skips the log, so that the log
    // gets one line, the one with the reason.
    if (m_download->Result() != 1) {
        // The status line and the log also get the download's reason.
        const QString text = FormatMLText(mlUpdDlError, {m_download->Url()});
        const QString reason = m_download->ErrorText();
        SetInfo(text, reason.isEmpty());
        if (!reason.isEmpty() && m_callbacks.Status)
            m_callbacks.Status(text + QStringLiteral(" (") + reason + QLatin1Char(')'));
        return;
    }
    if (m_state == rsList)
        ListArrived();
    else if (m_state == rsInstaller)
        InstallerArrived();
}

void TRemoteupdate::ListArrived() {
    // The temporary file is owned here from now on and disappears when the function returns; the
    // entries are read out before that.
    const std::unique_ptr<QTemporaryFile> file = m_download->TakeFile();
    m_entries = file ? ReadList(file->fileName()) : QList<TUpdateEntry>{};
    if (m_callbacks.Status)
        m_callbacks.Status(GetMLText(mlUpdRxInfo) + QStringLiteral(" (%1)").arg(m_entries.size()));
    // Gathers the changes of every version above the running one, but takes the first such entry
    // as the newest, so the list must be ordered newest first. Running 2.1 with a list of 2.3, 2.2
    // and 2.1 gives index 0 and the changes of 2.3 and 2.2.
    for (int i = 0; i < m_entries.size(); ++i) {
        if (CompareVersionStr(m_entries[i].Version, m_versionText) <= 0)
            continue;
        m_changes.AddList(m_entries[i].Changes);
        if (m_newest < 0)
            m_newest = i;
    }
    if (m_newest < 0) {
        m_state = rsIdle;
        SetInfo(GetMLText(mlUpdNoNewAvail), true);
        return;
    }
    const TUpdateEntry& newest = m_entries[m_newest];
    // The installer is already on disk. m_notes is still empty from Check, so ShowInstallButton
    // falls back to the stored notes.
    if (newest.Version == m_storedVersion) {
        SetInfo(GetMLText(mlUpdNewVerAlreadyDl), true);
        ShowInstallButton();
        m_state = rsIdle;
        return;
    }
    m_state = rsInstaller;
    // The notes are built before the download, since InstallerArrived stores them together with
    // the installer.
    m_notes = FormatMLText(mlUpdInstallHint, {newest.Version}) + QStringLiteral("\r\n") +
              m_changes.Join(QStringLiteral("  "), kNotesLastIndex, QStringLiteral("..."));
    if (newest.DownloadUrl.isEmpty())
        return;
    // A file the list gives no checksum for is never fetched, so it cannot
    // be offered.
    if (!IsSha256(newest.Sha256)) {
        m_state = rsIdle;
        SetInfo(FormatMLText(mlUpdDlError, {newest.DownloadUrl}), true);
        return;
    }
    SetInfo(GetMLText(mlUpdDlFromHere) + QLatin1Char(' ') + newest.DownloadUrl, true);
    m_download->StartDownload(newest.DownloadUrl);
}

void TRemoteupdate::InstallerArrived() {
    const std::unique_ptr<QTemporaryFile> file = m_download->TakeFile();
    if (!file || m_newest < 0 || m_newest >= m_entries.size())
        return;
    const TUpdateEntry& newest = m_entries[m_newest];
    // The file is kept only when it is the one the list describes; the
    // temporary file goes with `file` either way.
    file->flush();
    // The checksum is read through the file name, which is why the flush comes first: bytes still
    // in the buffer would be missing from it.
    if (UpdateFileSha256(file->fileName()) != newest.Sha256.toLatin1()) {
        m_state = rsIdle;
        SetInfo(FormatMLText(mlUpdDlError, {m_download->Url()}), true);
        return;
    }
    const QString target = QDir(m_updateFolder).filePath(m_download->TargetFileName());
    // The result of mkpath is not needed, as the isDir test that follows covers both a new and an
    // existing folder.
    QDir().mkpath(m_updateFolder);
    int error = 0;
    if (QFileInfo(m_updateFolder).isDir()) {
        // Only the update this program kept before is removed; other files
        // of the folder are the user's.
        if (!m_storedInstaller.isEmpty() &&
            QFileInfo(m_storedInstaller).absolutePath() == QFileInfo(target).absolutePath())
            QFile::remove(m_storedInstaller);
        // Closing does not delete the temporary file; that happens when its object is destroyed,
        // so it can still be copied by name.
        file->close();
        QFile source(file->fileName());
        // QFile's copy does not overwrite an existing target, so a kept installer of the same name
        // has to be removed beforehand.
        if (source.copy(target)) {
            SetStored(newest.Version, target, m_notes);
            ShowInstallButton();
            m_state = rsIdle;
            return;
        }
        // The error number goes into the message; it stays 0 when the folder could not be used and
        // no copy was tried.
        error = int(source.error());
    }
    SetInfo(FormatMLText(mlUpdErrorSaving, {target, error}), true);
}

// Reached with the installer either just saved or kept from before. The hint prefers this check's
// notes over the stored ones.
void TRemoteupdate::ShowInstallButton() {
    const QString version = m_newest >= 0 && m_newest < m_entries.size() ? m_entries[m_newest].Version : m_storedVersion;
    SetInfo(FormatMLText(mlUpdNewVerAvail, {version}), true);
    ShowButton(true, m_notes.isEmpty() ? m_storedNotes : m_notes);
    if (m_callbacks.Notify)
        m_callbacks.Notify(1);
}

// Starts nothing itself: it sends code 2 through Notify, while ShowInstallButton sends 1. The file
// is looked up again because it may have been deleted since the button appeared.
void TRemoteupdate::InstallClick() {
    if (!m_storedInstaller.isEmpty() && QFileInfo::exists(m_storedInstaller)) {
        if (m_callbacks.Notify)
            m_callbacks.Notify(2);
        return;
    }
    m_services.MsgBox(FormatMLText(mlUpdErrFileNotFound, {m_storedInstaller}), QString(), MB_OK);
}

void TRemoteupdate::StartInstaller() {
    if (m_storedInstaller.isEmpty())
        return;
    const QString file = m_storedInstaller;
    // The install button shows only after this run's check found the kept
    // version in the list, whose entry gives the file's SHA-256.
    QString sha;
    // Looks up the checksum by the stored version, not by m_newest; if two valid entries carry
    // that version, the later one wins.
    for (const TUpdateEntry& entry : m_entries)
        if (entry.Version == m_storedVersion && IsSha256(entry.Sha256))
            sha = entry.Sha256;
    QString problem;
    // The file has been lying on disk since it was saved, so it is hashed again. Without a
    // checksum the hash is not even computed and the start is refused.
    if (sha.isEmpty() || UpdateFileSha256(file) != sha.toLatin1()) {
        problem = FormatMLText(mlUpdNotMatching, {file});
    } else if (ChooseUpdateInstaller(file, UpdateRestartArgument()).Kind == EUpdateInstallerKind::None) {
        problem = FormatMLText(mlUpdNoInstaller, {file});
    } else {
        // The helper outlives this process; it gets its arguments as a list.
        const QStringList arguments{QStringLiteral("-WAITPID"), QString::number(QCoreApplication::applicationPid()),
                                    QStringLiteral("-LAUNCH"), file,
                                    QStringLiteral("-LAUNCHARG"), UpdateRestartArgument(),
                                    QStringLiteral("-SHA256"), sha,
                                    QStringLiteral("-RESTART"), QCoreApplication::applicationFilePath()};
        if (!QFileInfo(m_helperProgram).isExecutable() || !QProcess::startDetached(m_helperProgram, arguments))
            problem = FormatMLText(mlUpdNoHelper, {m_helperProgram, file});
    }
    // Each failure above ends here: the text goes to the Status callback and the installer's
    // folder is shown, while the stored installer stays as it is.
    if (!problem.isEmpty()) {
        if (m_callbacks.Status)
            m_callbacks.Status(problem);
        if (m_callbacks.ShowFolder)
            m_callbacks.ShowFolder(QFileInfo(file).absolutePath());
        return;
    }
    // Reports only that the helper was started; the outcome of the installation is not known at
    // this point.
    if (m_callbacks.Status)
        m_callbacks.Status(FormatMLText(mlUpdHandedOver, {m_storedVersion, file}));
}
