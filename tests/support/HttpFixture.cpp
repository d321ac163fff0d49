/*
 * Serves canned answers from Qt signals alone, so the event loop of the fixture's thread has to
 * run for a request to be answered. Each new connection is hooked to Answer, which gathers the
 * request head, looks its path up in m_routes and writes one reply. Serve and Remove change that
 * table between requests.
 */
#include "support/HttpFixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace qvtest {

THttpFixture::THttpFixture(QObject* parent) : QObject(parent), m_server(new QTcpServer(this)) {
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Answer(socket); });
        }
    });
}

THttpFixture::~THttpFixture() = default;

bool THttpFixture::Listening() const { return m_server->isListening(); }

QString THttpFixture::Url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server->serverPort()).arg(path);
}

// A second call for the same path replaces the body and the cut. A cutAt of 0 sends the headers
// alone.
void THttpFixture::Serve(const QString& path, const QByteArray& body, qsizetype cutAt) {
    m_routes.insert(path, {body, cutAt});
}

void THttpFixture::Remove(const QString& path) { m_routes.remove(path); }

void THttpFixture::Answer(QTcpSocket* socket) {
    // Wait for the whole request head.
    QByteArray head = socket->property("head").toByteArray() + socket->readAll();
    socket->setProperty("head", head);
    if (!head.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    // Bytes that arrive later on this connection must not record or answer the request twice.
    socket->setProperty("answered", true);
    const QList<QByteArray> request = head.left(head.indexOf("\r\n")).split(' ');
    const QString path = request.size() >= 2 ? QString::fromLatin1(request[1]) : QString();
    m_requests << path;
    QByteArray answer;
    if (auto route = m_routes.constFind(path); route != m_routes.constEnd()) {
        const QByteArray& body = route->Body;
        // The length is that of the whole body: 1000 bytes cut at 300 announce 1000 and send 300.
        answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
        answer += route->CutAt >= 0 ? body.left(route->CutAt) : body;
    } else {
        const QByteArray body = "not found";
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: " + QByteArray::number(body.size()) +
                 "\r\nConnection: close\r\n\r\n" + body;
    }
    socket->write(answer);
    // Closes only after the bytes still waiting to be written have gone out.
    socket->disconnectFromHost();
}

} // namespace qvtest
