/*
 * Lets the first program start run as the main instance and has later starts pass it their command
 * line over a local socket. A lock file decides who is first: its holder listens, and another
 * start that checks sends its items through HandOver and acts on the one-line answer. On the
 * listening side OnNewConnection screens the peer, Receive collects the message and ParseMessage
 * validates it before a callback runs. Both sides derive the lock and socket paths from the same
 * folder and name, so these have to agree between starts.
 */
#include "shell/MainInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// Five characters long. Receive cuts the byte count out from offset 5 and the pattern in
// ParseMessage repeats this text, so the three change together.
constexpr char kHeader[] = "QVI1 ";
constexpr QChar kEsc(27);
constexpr QChar kTab(9);
// A later start that connects and sends nothing is dropped after this.
constexpr int kReceiveTimeoutMs = 5000;
constexpr int kRetryStepMs = 50;

// The user id of the process at the other end of a local socket; -1 when the
// system does not tell.
qint64 PeerUid(const QLocalSocket* socket) {
    // The kernel supplies these ids for the connected peer, so they do not depend on anything the
    // other program writes.
    ucred cred{};
    socklen_t size = sizeof(cred);
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0)
        return -1;
    return cred.uid;
}

} // namespace

TMainInstance::TMainInstance(const QString& runtimeFolder, const QString& name, QObject* parent)
    : QObject(parent) {
    QString folder = runtimeFolder;
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    m_lockFileName = QDir(folder).filePath(name + QStringLiteral(".lock"));
    m_serverName = QDir(folder).filePath(name + QStringLiteral(".sock"));
}

TMainInstance::~TMainInstance() {
    if (m_server)
        m_server->close();
}

// Paths are made absolute here because the receiving instance may run in another folder. From
// /home/w, the items "a.prj" and "/x/b" become "/home/w/a.prj", a tab, "/x/b" and a closing Esc.
// No items, or a single blank one, give an empty text without the Esc.
QString TMainInstance::CommandLineText(const QStringList& items, const QString& currentFolder) {
    QString text;
    const QDir base(currentFolder);
    for (const QString& raw : items) {
        QString item = raw.trimmed();
        if (!item.isEmpty() && item != QLatin1String(".") && item != QLatin1String("..") &&
            !item.startsWith(QLatin1Char('/')))
            item = QDir::cleanPath(base.absoluteFilePath(item));
        text += kTab + item;
    }
    if (text.isEmpty())
        return {};
    text.remove(0, 1);
    if (text.isEmpty())
        return {};
    return text + kEsc;
}

// The count is in UTF-8 bytes, not characters: "/é" and the Esc are 3 characters but 4 bytes, so
// the header reads "QVI1 4".
QByteArray TMainInstance::BuildMessage(const QString& text) {
    const QByteArray body = text.toUtf8();
    return QByteArray(kHeader) + QByteArray::number(body.size()) + '\n' + body;
}

QString TMainInstance::ParseMessage(const QByteArray& message, bool* ok) {
    *ok = false;
    static const QRegularExpression header(QStringLiteral("^QVI1 ([0-9]{1,6})\n"));
    const qsizetype eol = message.indexOf('\n');
    // The longest valid header has five characters and six digits, which puts its newline at index
    // 11; anything beyond 16 cannot be one.
    if (eol < 0 || eol > 16)
        return {};
    const auto match = header.match(QString::fromLatin1(message.left(eol + 1)));
    if (!match.hasMatch())
        return {};
    const qsizetype count = match.captured(1).toLongLong();
    const QByteArray body = message.mid(eol + 1);
    if (count > MaxMessageBytes || body.size() != count)
        return {};
    // Stateless makes a sequence cut off at the end an error instead of being held back for a next
    // call. Decoding happens on the assignment to QString, so hasError has to be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return {};
    if (!text.isEmpty() && !text.endsWith(kEsc))
        return {};
    // Esc may stand only in last place, and tab is the one other control character allowed. In a
    // text of 3 characters an Esc at index 1 is refused, since 1 is not 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kEsc ? i != text.size() - 1 : (c.unicode() < 0x20 && c != kTab) || c.unicode() == 0x7F)
            return {};
    }
    *ok = true;
    return text;
}

TMainInstance::TOutcome TMainInstance::Start(bool check, const QStringList& items,
                                             const QString& currentFolder, int waitMs) {
    // Kept in a member because the lock lasts as long as this object; a local one would release it
    // on return.
    m_lock = std::make_unique<QLockFile>(m_lockFileName);
    // A lock is stale only when its process is gone, never by its age: an
    // instance may run for weeks.
    m_lock->setStaleLockTime(0);
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            QFile::setPermissions(m_lockFileName, QFile::ReadOwner | QFile::WriteOwner);
            // When listening fails the lock is still held, so this instance runs on but later
            // starts cannot reach it.
            return Listen() ? TOutcome::Primary : TOutcome::Unguarded;
        }
        if (!check)
            return TOutcome::Unguarded;
        // The deadline is tested after the attempt, so at least one is made even when waitMs is 0.
        // Any definite answer ends the loop at once.
        const TOutcome outcome = HandOver(CommandLineText(items, currentFolder), 0);
        if (outcome != TOutcome::Unguarded || deadline.hasExpired())
            return outcome;
        // The running instance may be between taking the lock and listening.
        QThread::msleep(kRetryStepMs);
    }
}

TMainInstance::TOutcome TMainInstance::HandOver(const QString& text, int waitMs) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(qMax(waitMs, 1000)))
        return TOutcome::Unguarded;
    socket.write(BuildMessage(text));
    socket.waitForBytesWritten(DefaultWaitMs);
    QByteArray answer;
    const QDeadlineTimer deadline(DefaultWaitMs);
    // The answer may arrive in pieces, so reading goes on to the newline, with one deadline for
    // all the waits together. Silence, a closed connection or another text counts as Unguarded.
    while (!answer.contains('\n') && !deadline.hasExpired()) {
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        answer += socket.readAll();
    }
    if (answer == "1\n")
        return TOutcome::Allowed;
    if (answer == "0\n")
        return TOutcome::HandedOver;
    return TOutcome::Unguarded;
}

bool TMainInstance::Listen() {
    // Whatever socket file is left belongs to an instance that held the lock
    // before and is gone: the lock is ours now.
    QLocalServer::removeServer(m_serverName);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverName)) {
        delete server;
        return false;
    }
    // Set only after listen has succeeded; the destructor relies on a null pointer meaning that
    // there is nothing to close.
    m_server = server;
    connect(m_server, &QLocalServer::newConnection, this, &TMainInstance::OnNewConnection);
    return true;
}

void TMainInstance::OnNewConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The user id is unsigned, so widened to qint64 it cannot equal the -1 of a failed query,
        // and an unknown peer is refused too.
        if (PeerUid(socket) != qint64(::getuid())) {
            Ignore(socket, QStringLiteral("from another user"));
            continue;
        }
        // The socket may be deleted before the timer fires; the guarded pointer is then null and
        // the timer does nothing.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(kReceiveTimeoutMs, this, [this, guard] {
            if (guard && guard->property("qvDone").isNull())
                Ignore(guard, QStringLiteral("incomplete"));
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Receive(socket); });
        // Data that came in before the connect above would not raise readyRead again by itself.
        if (socket->bytesAvailable() > 0)
            Receive(socket);
    }
}

void TMainInstance::Receive(QLocalSocket* socket) {
    if (!socket->property("qvDone").isNull())
        return;
    // Earlier pieces are kept on the socket as a property, so several senders can be served at the
    // same time without mixing their bytes.
    QByteArray message = socket->property("qvMessage").toByteArray() + socket->readAll();
    socket->setProperty("qvMessage", message);
    const qsizetype eol = message.indexOf('\n');
    if (eol < 0) {
        if (message.size() > 16)
            Ignore(socket, QStringLiteral("not a well-formed command line"));
        return;
    }
    // The header tells how many bytes follow; wait for all of them.
    const qsizetype count = message.mid(5, eol - 5).toLongLong();
    // With a count of 20 and 12 bytes after the newline this waits for more. A wrong header or an
    // excessive count does not wait but goes on to ParseMessage, which refuses it.
    if (message.startsWith(kHeader) && count <= MaxMessageBytes && message.size() - eol - 1 < count)
        return;
    bool ok = false;
    const QString text = ParseMessage(message, &ok);
    if (!ok) {
        Ignore(socket, QStringLiteral("not a well-formed command line"));
        return;
    }
    // From here on the receive timeout and further data leave this socket alone.
    socket->setProperty("qvDone", true);
    // Without a callback the answer is "0", so the sender hands over.
    const bool allowed = MultiInstancesAllowed && MultiInstancesAllowed();
    socket->write(allowed ? "1\n" : "0\n");
    socket->flush();
    socket->disconnectFromServer();
    // The sender was told it may run as its own instance, so its files are not opened here as
    // well.
    if (allowed)
        return;
    // ParseMessage has made sure that a text that is not empty ends with Esc, which is the
    // character cut off here. An empty text just brings the window back.
    if (!text.isEmpty() && OpenFile)
        OpenFile(text.chopped(1));
    if (RestoreFromTray)
        RestoreFromTray();
}

// The sender gets no answer line, so its HandOver ends as Unguarded instead of assuming that its
// files were taken over.
void TMainInstance::Ignore(QLocalSocket* socket, const QString& why) {
    socket->setProperty("qvDone", true);
    if (LogLine)
        LogLine(QStringLiteral("Message of another program start ignored: %1").arg(why));
    socket->abort();
    socket->deleteLater();
}
