#pragma once

// What the clients of the program's data server on the session bus share
// (the command-line client, the wizard scripts and the wizard programs): its
// names, a blocking call, and the reading of variant arrays.

#include "opcserver/OPCDefs.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariant>
#include <QVariantList>

namespace DataServerBus {

inline const QString Service = QString::fromLatin1(OPCProgID);
inline const QString Root = QStringLiteral("/Quorvel/DA2");
inline const QString RootInterface = QStringLiteral("Quorvel.DA2");
inline const QString ServerInterface = QStringLiteral("Quorvel.DA2.Server");
inline const QString GroupInterface = QStringLiteral("Quorvel.DA2.Group");

// A method call on one of the server's objects; waits up to `timeoutMs`
// (30 s unless given). The caller's thread runs no event handler meanwhile.
inline QDBusMessage Call(QDBusConnection& bus, const QString& path, const QString& interface,
                         const QString& method, const QVariantList& args, int timeoutMs = 30000) {
    QDBusMessage message = QDBusMessage::createMethodCall(Service, path, interface, method);
    message.setArguments(args);
    return bus.call(message, QDBus::Block, timeoutMs);
}

// The values of a reply or signal: an array of variants arrives as a bus
// argument still to be read, not as a list.
inline QVariantList Variants(const QVariant& argument) {
    if (argument.canConvert<QDBusArgument>())
        return qdbus_cast<QVariantList>(argument.value<QDBusArgument>());
    return argument.toList();
}

} // namespace DataServerBus
