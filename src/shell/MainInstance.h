#pragma once

// The single-instance guard. The first ordinary instance of the program holds
// a lock file and listens on a local socket, both in the user's runtime
// folder and open to the user alone. A later start finds the lock held,
// connects, and hands over its command line (file arguments expanded to full
// paths, items separated by TAB, ended by ESC); unless the running instance
// allows more instances (developer mode), the running instance comes to the
// front and opens what it was handed, and the new start ends with exit code 0
// before it shows anything. A lock left by an instance that was killed is
// seen as stale and taken over.
//
// Message of a later start: "QVI1 <byte count>\n" and the command-line text
// in UTF-8. Answer: "1\n" when the running instance allows more instances
// (the text is then dropped), else "0\n".

#include <QLockFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;

class TMainInstance : public QObject {
    Q_OBJECT
public:
    enum class TOutcome {
        Primary,    // this instance holds the guard and receives later starts
        HandedOver, // another instance took the command line: end with exit 0
        Allowed,    // another instance runs and allows more instances
        Unguarded,  // another instance holds the guard (or does not answer) and
                    // this one starts without it
    };

    static constexpr int MaxMessageBytes = 64 * 1024;
    static constexpr int DefaultWaitMs = 3000;

    // `runtimeFolder` empty: the user's runtime folder. `name` is the base of
    // the lock file and socket names.
    explicit TMainInstance(const QString& runtimeFolder = {}, const QString& name = QStringLiteral("quorvel"),
                           QObject* parent = nullptr);
    ~TMainInstance() override;

    // The search. With check false (developer mode) no other instance is
    // looked for: the guard is taken when free, else the start goes on
    // unguarded. `items` is the command line without the program name,
    // `currentFolder` the folder relative paths are taken from. A running
    // instance that does not answer within waitMs leaves this one unguarded.
    TOutcome Start(bool check, const QStringList& items, const QString& currentFolder,
                   int waitMs = DefaultWaitMs);

    // The text handed over: items trimmed; every item that is not empty,
    // "." or "..", and does not begin with "/" is made a full path against
    // `currentFolder`; joined by TAB, ended by one ESC. Empty when no item
    // is left.
    static QString CommandLineText(const QStringList& items, const QString& currentFolder);
    // The command-line text of a received message; empty with `ok` false
    // when the message is not well formed: a bad header, a count that does
    // not match, text that is not UTF-8, control characters other than TAB,
    // or an ESC anywhere but at the end. An empty text is well formed.
    static QString ParseMessage(const QByteArray& message, bool* ok);
    static QByteArray BuildMessage(const QString& text);

    QString LockFileName() const { return m_lockFileName; }
    QString ServerName() const { return m_serverName; }
    bool IsPrimary() const { return m_server != nullptr; }

    // --- The receiving side (set by the main window) -----------------------
    // Whether this instance lets further instances start (developer mode).
    std::function<bool()> MultiInstancesAllowed;
    // The command-line text of a later start, without its ESC; called only
    // for a non-empty text.
    std::function<void(const QString& text)> OpenFile;
    // A later start asks to bring this instance to the front.
    std::function<void()> RestoreFromTray;
    // A line for the session log (messages that were ignored).
    std::function<void(const QString& line)> LogLine;

private:
    bool Listen();
    void OnNewConnection();
    void Receive(QLocalSocket* socket);
    void Ignore(QLocalSocket* socket, const QString& why);
    TOutcome HandOver(const QString& text, int waitMs);

    QString m_lockFileName;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
