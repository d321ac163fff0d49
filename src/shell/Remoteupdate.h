#pragma once

// The remote update: fetches the update list, picks the oldest version newer
// than this program's, downloads its file, checks it against the SHA-256
// the list gives for it and keeps it in the update folder. Nothing
// downloaded is ever run: the user is told where the file lies.
//
// The update list (UTF-8, element names matched ignoring case):
//   <quorvelinfo>
//     <updateentry>
//       <vernum>1.9.112.0</vernum>  <date>...</date>
//       <downloadurl>https://.../quorvel-1.9.112.0.tar.gz</downloadurl>
//       <sha256>64 hex digits of the file</sha256>
//       <changes><![CDATA[one change per line]]></changes>
//     </updateentry>
//   </quorvelinfo>
// An entry without a SHA-256, or a download that does not match it, is
// reported and never offered.
//
// The update panel (in the About box) and the main window's install button
// follow the signals; the owner answers the notifications:
//   1 = a file is ready (the owner stores it and asks the user),
//   2 = install now (the owner closes; its closing steps start the
//       installation).
// Installing starts the update helper beside the program, which waits for
// this process to end and hands the file, checked once more against the
// list's SHA-256, to its installer (platform/UpdateInstaller.h). A file no
// installer can be chosen for safely is left to the user: the status line
// says so and its folder is opened.

#include "common/zqWideStringList.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class TMainServices;
class TWebDownload;

struct TUpdateEntry {
    QString Date;
    QString Version;
    QString DownloadUrl;
    QString Sha256; // lower-case hex, as the list gives it
    TzqWideStringList Changes;
};

class TRemoteupdate : public QObject {
    Q_OBJECT
public:
    enum TState { rsIdle = 0, rsList = 1, rsInstaller = 2 };
    // The largest update list taken: a list of many versions is a few
    // hundred kilobytes; anything beyond this is refused, not read.
    static constexpr qint64 MaxListBytes = qint64(4) << 20;
    struct TCallbacks {
        std::function<void(const QString&)> Status; // status line and session log
        std::function<void(const QString&)> Trace;  // developer trace
        std::function<void(int)> Notify;            // 1 file ready, 2 install now
        std::function<void(const QString&)> ShowFolder; // shows the folder of the kept file
    };

    // `services`: the box that says the kept file is gone.
    TRemoteupdate(TMainServices& services, TCallbacks callbacks, const QString& updateFolder,
                  const QString& programFolder, QObject* parent = nullptr);
    ~TRemoteupdate() override;

    void SetProxy(bool enabled, const QString& value);
    // The update downloaded before (settings 2613, 2614, 2615).
    void SetStored(const QString& version, const QString& installer, const QString& notes);
    const QString& StoredVersion() const { return m_storedVersion; }
    const QString& StoredInstaller() const { return m_storedInstaller; }
    const QString& StoredNotes() const { return m_storedNotes; }

    // Starts a check against the list at the address; with no address
    // nothing is fetched.
    void Check(const QString& versionText, const QString& listUrl);
    // Shows the text on the panel; with toLog also on the status line.
    void SetInfo(const QString& text, bool toLog);
    // The panel's and the main window's install button.
    void InstallClick();
    // The closing steps of an accepted update: the update helper is started
    // to install the kept file once this process has ended, when the file
    // still is the one the update list describes and an installer can be
    // chosen for it; otherwise the status line says why and the file's
    // folder is opened.
    void StartInstaller();
    // The update helper program (by default beside the program).
    void SetHelperProgram(const QString& program) { m_helperProgram = program; }

    TState State() const { return m_state; }
    const QString& Info() const { return m_info; }
    bool InstallButtonShown() const { return m_buttonShown; }
    const QString& InstallButtonHint() const { return m_buttonHint; }
    const QString& Notes() const { return m_notes; }
    const QList<TUpdateEntry>& Entries() const { return m_entries; }
    TWebDownload& Download() const { return *m_download; }

    // Reads an update list; the entries in file order.
    static QList<TUpdateEntry> ReadList(const QString& fileName);
    static QList<TUpdateEntry> ReadListText(const QByteArray& utf8);

    // Marks of the install question and of the user's choice.
    bool Accepted = false;
    bool Answered = false;
    qint64 AnsweredMs = 0;

signals:
    void infoChanged(const QString& text);
    void installButtonChanged(bool shown, const QString& hint);

private:
    void DownloadDone();
    void ListArrived();
    void InstallerArrived();
    void ShowInstallButton();
    void ShowButton(bool shown, const QString& hint);

    TMainServices& m_services;
    TCallbacks m_callbacks;
    QString m_updateFolder;
    QString m_programFolder;
    TWebDownload* m_download = nullptr;
    TState m_state = rsIdle;
    QString m_versionText;
    QList<TUpdateEntry> m_entries;
    int m_newest = -1; // index into m_entries
    TzqWideStringList m_changes;
    QString m_notes;
    QString m_storedVersion;
    QString m_storedInstaller;
    QString m_storedNotes;
    QString m_info;
    bool m_buttonShown = false;
    QString m_buttonHint;
    QString m_helperProgram;
};
