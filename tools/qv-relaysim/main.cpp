// qv-relaysim: a stand-in for the distant-control relay server, for tests and
// demos. It listens on loopback and speaks the relay protocol of the
// distant-control client:
//
//   login (150 -> 151; the user's password digest is checked), ping
//   (160 -> 161), forward requests (170: passed to the named station with
//   the sender's name in front, and confirmed to the sender with 171),
//   forward replies (180: passed on, with a timing entry of the relay
//   appended), user messages (188: passed on), and the user administration
//   (400 -> 401, 410 -> 411) for administrators.
//
//   qv-relaysim --users FILE [--port N] [--refuse-login] [--drop-after N]
//               [--delay MS] [--greeting TEXT] [--flood N] [--junk] [--drop-target]
//
//   --users FILE     one user a line: name, password digest (the 64 characters
//                    of the program's HashPhrase) and optionally the access
//                    rights (8: administrator); '#' starts a comment
//   --port N         TCP port on 127.0.0.1 (default 5000; 0 picks a free one).
//                    The first line printed is "port: N".
//   --refuse-login   every login is refused (code 1002)
//   --drop-after N   a connection is closed after it sent N frames
//   --delay MS       forwarded requests and replies are passed on this much later
//   --greeting TEXT  an accepted login is followed by a server message (190,
//                    information) with the text, in the same write
//   --flood N        an accepted login is followed by N server messages (190)
//                    with the greeting's text ("Relay flood" without one),
//                    information and error by turns, in the same write
//   --junk           bytes that are no frame go between the frames of one write
//   --drop-target    the station a forwarded request was passed to is dropped
//                    right after it (the station is lost with the request)
//
// Each login, refusal and forwarded frame is printed on one line (a forward
// request with the requesting inverter's number: "170 FROM -> TO seq S inv
// N"; a number below the first one a station gives, 100001, is printed as
// "bad inverter number N from FROM"), and so is
// each change of the user list ("user added ID NAME rights R", "user edited
// ID NAME rights R password changed|kept", "user deleted ID NAME", "admin
// refused NAME: REASON"); no password digest is ever printed.

#include "comm/DistantControl.h"
#include "comm/Phrase.h"
#include "comm/RxTxBuff.h"
#include "common/QvError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using DC = TDistantControl;
constexpr qint32 RelayTimingId = 200;

struct TUser {
    qint32 Id = 0;
    QString Name;
    QString Digest;
    qint32 Rights = 0;
    float LastLogin = 0;
    qint32 LoginCount = 0;
};

struct TClient {
    QPointer<QTcpSocket> Socket;
    TRxTxBuff Rx{4096, 4096};
    QString Station;
    qint32 UserId = 0;  // 0 while not logged in
    int Frames = 0;
    QByteArray Out;     // frames of the current turn, written together
};

// What --junk puts between two frames: no magic, no frame start.
const QByteArray Junk = QByteArrayLiteral("\x01\x02\x03junk\xFF");
// Stations number their inverters from here on.
constexpr qint32 FirstInvNo = 100001;

void Print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class TRelay : public QObject {
public:
    QList<TUser> Users;
    bool RefuseLogin = false;
    int DropAfter = 0;
    int DelayMs = 0;
    QString Greeting;
    int Flood = 0;
    bool JunkBetween = false;
    bool DropTarget = false;

    bool Listen(quint16 port) {
        connect(&m_server, &QTcpServer::newConnection, this, &TRelay::Accept);
        return m_server.listen(QHostAddress::LocalHost, port);
    }
    quint16 Port() const { return m_server.serverPort(); }

private:
    void Accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto client = std::make_shared<TClient>();
            client->Socket = socket;
            m_clients[socket] = client;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                m_clients.erase(socket);
                socket->deleteLater();
            });
        }
    }

    void Read(QTcpSocket* socket) {
        auto it = m_clients.find(socket);
        if (it == m_clients.end())
            return;
        std::shared_ptr<TClient> client = it->second;
        const QByteArray data = socket->readAll();
        client->Rx.RxAppend(data.constData(), int(data.size()));
        client->Rx.TakeRxFrames([&](TRxTxBuff& r) {
            if (!client->Socket)
                return;
            ++client->Frames;
            QByteArray payload(r.PayloadLength(), '\0');
            r.ReadBytes(payload.data(), r.PayloadLength());
            Handle(*client, r.Command(), r.Argument(), payload);
            Flush(*client);
            if (DropAfter > 0 && client->Frames >= DropAfter && client->Socket) {
                Print(QStringLiteral("drop %1").arg(client->Station));
                client->Socket->abort();
            }
        });
    }

    // Queues a frame for the client's next write (Flush).
    void Send(TClient& client, qint32 command, qint32 argument, const QByteArray& payload) {
        if (!client.Socket)
            return;
        TRxTxBuff tx(int(payload.size()) + 32, 0);
        tx.BeginFrame(command, argument);
        tx.EndHeader();
        tx.AddBytes(payload);
        tx.EndFrame();
        if (JunkBetween && !client.Out.isEmpty())
            client.Out += Junk;
        client.Out += tx.TxBytes();
    }
    static void Flush(TClient& client) {
        if (client.Socket && !client.Out.isEmpty())
            client.Socket->write(client.Out);
        client.Out.clear();
    }

    TUser* UserOf(const TClient& client) {
        for (TUser& u : Users)
            if (client.UserId != 0 && u.Id == client.UserId)
                return &u;
        return nullptr;
    }

    TClient* Station(const QString& name) {
        for (auto& [socket, client] : m_clients)
            if (UserOf(*client) && client->Station.compare(name, Qt::CaseInsensitive) == 0)
                return client.get();
        return nullptr;
    }

    // Passes a frame on to a station, the sender's name in front.
    void Pass(const QString& to, const QString& from, qint32 command, qint32 argument,
              const QByteArray& payload) {
        TRxTxBuff head(64, 0);
        head.AddString(from.toLatin1());
        const QByteArray relayed = head.TxBytes() + payload;
        auto deliver = [this, to, command, argument, relayed] {
            TClient* target = Station(to);
            if (!target)
                return;
            Send(*target, command, argument, relayed);
            Flush(*target);
            if (DropTarget && command == DC::CmdForward && target->Socket) {
                // The request still reaches the station; then its link ends.
                Print(QStringLiteral("drop %1").arg(target->Station));
                target->Socket->disconnectFromHost();
            }
        };
        if (DelayMs > 0)
            QTimer::singleShot(DelayMs, this, deliver);
        else
            deliver();
    }

    void Handle(TClient& client, qint32 command, qint32 argument, const QByteArray& payload) {
        TRxTxBuff r(0, 0);
        r.StartRead(payload);
        if (command == DC::CmdLogin) {
            Login(client, argument, r);
            return;
        }
        if (!UserOf(client))
            return;
        switch (command) {
        case DC::CmdPing: Send(client, DC::CmdPingReply, argument, {}); break;
        case DC::CmdForward: {
            const QString to = QString::fromLatin1(r.ReadString());
            const qint32 seq = r.ReadInt32();
            const qint32 invNo = r.ReadInt32();
            if (r.Error())
                return;
            TClient* target = Station(to);
            Print(QStringLiteral("170 %1 -> %2 seq %3 inv %4").arg(client.Station, to).arg(seq).arg(invNo));
            if (invNo < FirstInvNo)
                Print(QStringLiteral("bad inverter number %1 from %2").arg(invNo).arg(client.Station));
            TRxTxBuff c(64, 0);
            c.AddInt32(invNo);
            c.AddInt32(seq);
            c.AddString(to.toLatin1());
            c.AddBool(target != nullptr);
            c.AddBool(true);
            Send(client, DC::CmdForwardConfirm, 0, c.TxBytes());
            if (target) {
                m_forwarded[client.Station.toLower() + QLatin1Char('/') + QString::number(seq)]
                    .start();
                Pass(to, client.Station, command, argument, payload);
            }
            break;
        }
        case DC::CmdForwardReply: {
            const QString to = QString::fromLatin1(r.ReadString());
            const qint32 seq = r.ReadInt32();
            if (r.Error())
                return;
            Print(QStringLiteral("180 %1 -> %2 seq %3").arg(client.Station, to).arg(seq));
            const QString key = to.toLower() + QLatin1Char('/') + QString::number(seq);
            const qint64 ms = m_forwarded.contains(key) ? m_forwarded.take(key).elapsed() : -1;
            TRxTxBuff timing(16, 0);
            timing.AddInt32(DC::TimingMarker);
            timing.AddInt32(RelayTimingId);
            timing.AddInt32(qint32(ms));
            Pass(to, client.Station, command, argument, payload + timing.TxBytes());
            break;
        }
        case DC::CmdUserMsg: {
            const QString to = QString::fromLatin1(r.ReadString());
            if (r.Error())
                return;
            Print(QStringLiteral("188 %1 -> %2").arg(client.Station, to));
            Pass(to, client.Station, command, argument, payload);
            break;
        }
        case DC::CmdUserListRequest: UserList(client); break;
        case DC::CmdAdmin: Admin(client, r); break;
        default: break;
        }
    }

    void Login(TClient& client, qint32 argument, TRxTxBuff& r) {
        r.ReadInt32();
        const QString name = QString::fromLatin1(r.ReadString());
        const QString scrambled = QString::fromLatin1(r.ReadString());
        const QString station = QString::fromLatin1(r.ReadString());
        r.ReadString();
        r.ReadByte();
        r.ReadInt32();
        QString digest;
        try {
            digest = UnscramblePhrase(scrambled);
        } catch (const EQvError&) {
        }
        TUser* user = nullptr;
        for (TUser& u : Users)
            if (u.Name == name && !digest.isEmpty() && u.Digest == digest)
                user = &u;
        const QString connId = QStringLiteral("C%1").arg(++m_connIds);
        TRxTxBuff reply(256, 0);
        if (RefuseLogin || r.Error() || !user || station.isEmpty()) {
            Print(QStringLiteral("login refused %1 at %2").arg(name, station));
            reply.AddInt32(1002);
            reply.AddString(connId.toLatin1());
            reply.AddString("");
            reply.AddString("Login refused");
            reply.AddInt32(0);
            Send(client, DC::CmdLoginReply, argument, reply.TxBytes());
            return;
        }
        client.UserId = user->Id;
        client.Station = station;
        ++user->LoginCount;
        user->LastLogin = float(QDateTime::currentMSecsSinceEpoch() / 86400000.0 + 25569.0);
        Print(QStringLiteral("login %1 at %2").arg(name, station));
        reply.AddInt32(DC::LoggedInCode);
        reply.AddString(connId.toLatin1());
        reply.AddString("qv-relaysim");
        reply.AddString("");
        reply.AddInt32(user->Rights);
        Send(client, DC::CmdLoginReply, argument, reply.TxBytes());
        if (!Greeting.isEmpty() && Flood == 0)
            ServerMessage(client, 0, Greeting);
        const QString flood = Greeting.isEmpty() ? QStringLiteral("Relay flood") : Greeting;
        for (int k = 0; k < Flood; ++k)
            ServerMessage(client, k % 2, flood);
    }

    void ServerMessage(TClient& client, qint32 severity, const QString& text) {
        TRxTxBuff message(256 + int(text.size()), 0);
        message.AddInt32(severity);
        message.AddString(text.toLatin1());
        Send(client, DC::CmdServerMsg, 0, message.TxBytes());
    }

    void UserList(TClient& client) {
        TRxTxBuff list(1024, 0);
        if (!(UserOf(client)->Rights & DC::AdminRights)) {
            list.AddString("Access denied");
            Send(client, DC::CmdUserList, 0, list.TxBytes());
            return;
        }
        list.AddString("");
        list.AddInt32(0);
        list.AddInt32(qint32(Users.size()));
        for (const TUser& u : Users) {
            list.AddInt32(u.Id);
            list.AddString(u.Name.toLatin1());
            list.AddInt32(u.Rights);
            list.AddBytes(reinterpret_cast<const char*>(&u.LastLogin), 4);
            list.AddInt32(u.LoginCount);
        }
        Send(client, DC::CmdUserList, 0, list.TxBytes());
    }

    void Admin(TClient& client, TRxTxBuff& r) {
        const qint32 deleteId = r.ReadInt32();
        const qint32 editId = r.ReadInt32();
        const QString name = QString::fromLatin1(r.ReadString());
        const QString digest = QString::fromLatin1(r.ReadString());
        const qint32 rights = r.ReadInt32();
        const QString adminDigest = QString::fromLatin1(r.ReadString());
        QString error;
        if (r.Error())
            error = QStringLiteral("Bad request");
        else if (!(UserOf(client)->Rights & DC::AdminRights) || adminDigest != UserOf(client)->Digest)
            error = QStringLiteral("Access denied");
        else if (deleteId != 0) {
            for (qsizetype k = 0; k < Users.size(); ++k)
                if (Users[k].Id == deleteId && Users[k].Id != client.UserId) {
                    Print(QStringLiteral("user deleted %1 %2").arg(deleteId).arg(Users[k].Name));
                    Users.removeAt(k--);
                }
        } else if (editId != 0) {
            for (TUser& u : Users)
                if (u.Id == editId) {
                    const bool changed = digest != QStringLiteral("-!!-");
                    u.Name = name;
                    u.Rights = rights;
                    if (changed)
                        u.Digest = digest;
                    Print(QStringLiteral("user edited %1 %2 rights %3 password %4")
                              .arg(editId)
                              .arg(name)
                              .arg(rights)
                              .arg(changed ? QStringLiteral("changed") : QStringLiteral("kept")));
                }
        } else if (name.isEmpty() || !IsPhraseAllowed(name) || digest.size() != 64 ||
                   !IsPhraseAllowed(digest)) {
            error = QStringLiteral("Bad user data");
        } else {
            TUser u;
            u.Id = ++m_lastUserId;
            u.Name = name;
            u.Digest = digest;
            u.Rights = rights;
            Users.append(u);
            Print(QStringLiteral("user added %1 %2 rights %3").arg(u.Id).arg(name).arg(rights));
        }
        // The administrator's request is recorded without any digest.
        if (!error.isEmpty())
            Print(QStringLiteral("admin refused %1: %2").arg(UserOf(client)->Name, error));
        TRxTxBuff reply(256, 0);
        reply.AddString(error.toLatin1());
        Send(client, DC::CmdAdminReply, 0, reply.TxBytes());
    }

public:
    qint32 m_lastUserId = 0;

private:
    QTcpServer m_server;
    std::map<QTcpSocket*, std::shared_ptr<TClient>> m_clients;
    QHash<QString, QElapsedTimer> m_forwarded;
    int m_connIds = 0;
};

bool LoadUsers(const QString& fileName, TRelay& relay) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    while (!file.atEnd()) {
        QString line = QString::fromLatin1(file.readLine());
        line = line.left(line.indexOf(QLatin1Char('#'))).trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() < 2)
            continue;
        TUser user;
        user.Id = ++relay.m_lastUserId;
        user.Name = fields[0];
        user.Digest = fields[1];
        user.Rights = fields.size() > 2 ? fields[2].toInt() : 0;
        relay.Users.append(user);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    TRelay relay;
    quint16 port = 5000;
    QString users;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == QStringLiteral("--port") && hasValue)
            port = quint16(args[++i].toUInt());
        else if (a == QStringLiteral("--users") && hasValue)
            users = args[++i];
        else if (a == QStringLiteral("--refuse-login"))
            relay.RefuseLogin = true;
        else if (a == QStringLiteral("--drop-after") && hasValue)
            relay.DropAfter = args[++i].toInt();
        else if (a == QStringLiteral("--delay") && hasValue)
            relay.DelayMs = args[++i].toInt();
        else if (a == QStringLiteral("--greeting") && hasValue)
            relay.Greeting = args[++i];
        else if (a == QStringLiteral("--flood") && hasValue)
            relay.Flood = args[++i].toInt();
        else if (a == QStringLiteral("--junk"))
            relay.JunkBetween = true;
        else if (a == QStringLiteral("--drop-target"))
            relay.DropTarget = true;
        else {
            std::fprintf(stderr, "unknown argument: %s\n", qPrintable(a));
            return 2;
        }
    }
    if (users.isEmpty() || !LoadUsers(users, relay)) {
        std::fprintf(stderr, "qv-relaysim: --users FILE is needed and must be readable\n");
        return 2;
    }
    if (!relay.Listen(port)) {
        std::fprintf(stderr, "qv-relaysim: cannot listen on port %u\n", unsigned(port));
        return 1;
    }
    Print(QStringLiteral("port: %1").arg(relay.Port()));
    return app.exec();
}
