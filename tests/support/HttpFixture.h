#pragma once

// A small HTTP/1.1 server on the loopback interface for download tests: it
// serves the bodies it is given by path, answers 404 for anything else, and
// can cut a body short (the announced length stays) to play a dropped
// connection. Each answer closes its connection.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

class QTcpServer;
class QTcpSocket;

namespace qvtest {

class THttpFixture : public QObject {
    Q_OBJECT
public:
    explicit THttpFixture(QObject* parent = nullptr);
    ~THttpFixture() override;

    bool Listening() const;
    // "http://127.0.0.1:<port>" + path.
    QString Url(const QString& path) const;

    // Serves the body at the path; with cutAt >= 0 only that many bytes are
    // sent before the connection closes.
    void Serve(const QString& path, const QByteArray& body, qsizetype cutAt = -1);
    void Remove(const QString& path);

    // The paths asked for, in order.
    const QStringList& Requests() const { return m_requests; }

private:
    struct TRoute {
        QByteArray Body;
        qsizetype CutAt = -1;
    };
    void Answer(QTcpSocket* socket);

    QTcpServer* m_server = nullptr;
    QMap<QString, TRoute> m_routes;
    QStringList m_requests;
};

} // namespace qvtest
