#pragma once

// The wizard's link to the program's data server on the session bus
// (opcserver/DataServerBus.h). Calling the server's name starts the program
// with -Embedding when it does not run (its service file). Every call
// blocks without running the caller's event handlers; the group's data
// changes arrive as a bus signal through the event loop and go to the
// advised callback.

#include "gswizard/OPCServerLink.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

class TDBusServerLink : public QObject, public TOPCServerLink {
    Q_OBJECT
public:
    // How long creating the server object may take: the bus may have to
    // start the program first.
    static constexpr int CreateTimeoutMs = 120000;

    explicit TDBusServerLink(const QDBusConnection& bus, QObject* parent = nullptr);
    ~TDBusServerLink() override;

    bool CreateServer() override;
    HRESULT AddGroup(const QString& name, bool active, quint32 requestedUpdateRate, quint32 clientGroup,
                     quint32& serverGroup, quint32& revisedUpdateRate) override;
    HRESULT AdviseDataCallback(TOPCDataCallBack* callback) override;
    HRESULT AddItem(const QString& itemId, quint32 clientHandle, quint16 requestedType,
                    quint32& serverHandle, quint16& canonicalType) override;
    HRESULT Read(quint32 source, quint32 serverHandle, QVariant& value) override;
    HRESULT Write(quint32 serverHandle, const QVariant& value) override;
    void Release() override;

private slots:
    void onDataChange(const QDBusMessage& message);

private:
    QDBusMessage call(const QString& path, const QString& interface, const QString& method,
                      const QVariantList& args, int timeoutMs = 30000);

    QDBusConnection m_bus;
    QString m_server;
    QString m_group;
    TOPCDataCallBack* m_callback = nullptr;
};
