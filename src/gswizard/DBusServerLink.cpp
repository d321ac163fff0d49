/*
 * Carries the wizard's data calls to the server as blocking D-Bus calls and turns each reply into
 * a result code. CreateServer stores the path of the server object, AddGroup uses it to get the
 * path of the group, and items, reads, writes and the callback all address that group, so the
 * calls must come in this order; a step whose path is still empty answers E_FAIL without touching
 * the bus. Changes travel the other way: the bus signal enters onDataChange, which unpacks it for
 * the advised callback. Release ends both objects and forgets their paths.
 */
#include "gswizard/DBusServerLink.h"

#include "gswizard/OPCDataCallBack.h"
#include "opcserver/DataServerBus.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace {

// The result code a reply starts with; E_FAIL when the call did not reach
// the server (no such object, no answer, refused by the bus).
HRESULT resultOf(const QDBusMessage& reply) {
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return E_FAIL;
    // A first argument that is no number must not pass for success: toInt would give 0, which
    // equals S_OK, so `ok` decides.
    bool ok = false;
    const int hr = reply.arguments().first().toInt(&ok);
    return ok ? hr : E_FAIL;
}

// An array in a received message can arrive still packed as a QDBusArgument and is then
// demarshalled here; otherwise the variant is taken as the list itself. An argument that is
// missing or of another type gives an empty list, which the callers have to expect.
template <typename T>
QList<T> listOf(const QVariant& argument) {
    if (argument.canConvert<QDBusArgument>())
        return qdbus_cast<QList<T>>(argument.value<QDBusArgument>());
    return argument.value<QList<T>>();
}

// Peels off nested D-Bus variants until a plain value is left: a variant holding a variant holding
// 5 gives 5.
QVariant unwrap(const QVariant& value) {
    if (value.metaType() == QMetaType::fromType<QDBusVariant>())
        return unwrap(value.value<QDBusVariant>().variant());
    return value;
}

} // namespace

TDBusServerLink::TDBusServerLink(const QDBusConnection& bus, QObject* parent) : QObject(parent), m_bus(bus) {
    // Qt D-Bus can only send and unpack list types that are registered, so this has to happen
    // before the first call that carries one.
    qDBusRegisterMetaType<QList<bool>>();
    qDBusRegisterMetaType<QList<ushort>>();
    qDBusRegisterMetaType<QList<uint>>();
    qDBusRegisterMetaType<QList<int>>();
    qDBusRegisterMetaType<QList<qulonglong>>();
}

TDBusServerLink::~TDBusServerLink() { Release(); }

QDBusMessage TDBusServerLink::call(const QString& path, const QString& interface, const QString& method,
                                   const QVariantList& args, int timeoutMs) {
    return DataServerBus::Call(m_bus, path, interface, method, args, timeoutMs);
}

bool TDBusServerLink::CreateServer() {
    if (!m_bus.isConnected())
        return false;
    const QDBusMessage reply = call(DataServerBus::Root, DataServerBus::RootInterface,
                                    QStringLiteral("CreateServer"), {}, CreateTimeoutMs);
    if (!Succeeded(resultOf(reply)))
        return false;
    // The reply holds the code and then the object's path. value(1) of a shorter reply is an
    // invalid variant, so the path comes out empty and the result is false.
    m_server = reply.arguments().value(1).value<QDBusObjectPath>().path();
    return !m_server.isEmpty();
}

HRESULT TDBusServerLink::AddGroup(const QString& name, bool active, quint32 requestedUpdateRate,
                                  quint32 clientGroup, quint32& serverGroup, quint32& revisedUpdateRate) {
    if (m_server.isEmpty())
        return E_FAIL;
    // The C++ type of each argument fixes the D-Bus signature of the call, hence the explicit uint
    // casts and the typed empty list.
    const QDBusMessage reply =
        call(m_server, DataServerBus::ServerInterface, QStringLiteral("AddGroup"),
             {name, active, uint(requestedUpdateRate), uint(clientGroup), QVariant::fromValue(QList<int>{}), 0.0,
              0u});
    const HRESULT hr = resultOf(reply);
    if (!Succeeded(hr))
        return hr;
    serverGroup = reply.arguments().value(1).toUInt();
    revisedUpdateRate = reply.arguments().value(2).toUInt();
    m_group = reply.arguments().value(3).value<QDBusObjectPath>().path();
    // Later calls address the group by its path, so a successful code without a path still counts
    // as a failure.
    return m_group.isEmpty() ? E_FAIL : hr;
}

HRESULT TDBusServerLink::AdviseDataCallback(TOPCDataCallBack* callback) {
    if (m_group.isEmpty() || !callback)
        return E_FAIL;
    // The signal is connected and the callback stored before the server is told to advise, so that
    // a change sent right after that call is not lost. If the server refuses, the null callback
    // makes onDataChange drop whatever arrives.
    if (!m_bus.connect(DataServerBus::Service, m_group, DataServerBus::GroupInterface,
                       QStringLiteral("OnDataChange"), this, SLOT(onDataChange(QDBusMessage))))
        return E_FAIL;
    m_callback = callback;
    const HRESULT hr =
        resultOf(call(m_group, DataServerBus::GroupInterface, QStringLiteral("AdviseCallback"), {}));
    if (!Succeeded(hr))
        m_callback = nullptr;
    return hr;
}

HRESULT TDBusServerLink::AddItem(const QString& itemId, quint32 clientHandle, quint16 requestedType,
                                 quint32& serverHandle, quint16& canonicalType) {
    if (m_group.isEmpty())
        return E_FAIL;
    const QDBusMessage reply =
        call(m_group, DataServerBus::GroupInterface, QStringLiteral("AddItems"),
             {QStringList{itemId}, QVariant::fromValue(QList<bool>{true}),
              QVariant::fromValue(QList<uint>{uint(clientHandle)}),
              QVariant::fromValue(QList<ushort>{ushort(requestedType)})});
    const HRESULT hr = resultOf(reply);
    if (!Succeeded(hr))
        return hr;
    // One item was sent, so only the first entry of each list counts: handles at 1, types at 2,
    // item codes at 4. The call can succeed while its item fails: a reply code of S_OK with E_FAIL
    // in the list answers E_FAIL.
    const QList<int> errors = listOf<int>(reply.arguments().value(4));
    const QList<uint> handles = listOf<uint>(reply.arguments().value(1));
    const QList<ushort> types = listOf<ushort>(reply.arguments().value(2));
    const HRESULT item = errors.value(0, E_FAIL);
    // An item without a server handle could not be read or written later, so it fails even if its
    // own code is a success.
    if (!Succeeded(item) || handles.isEmpty())
        return Succeeded(item) ? E_FAIL : item;
    serverHandle = handles.first();
    canonicalType = types.value(0, VT_EMPTY);
    return item;
}

HRESULT TDBusServerLink::Read(quint32 source, quint32 serverHandle, QVariant& value) {
    value = QVariant();
    if (m_group.isEmpty())
        return E_FAIL;
    const QDBusMessage reply = call(m_group, DataServerBus::GroupInterface, QStringLiteral("Read"),
                                    {uint(source), QVariant::fromValue(QList<uint>{uint(serverHandle)})});
    const HRESULT hr = resultOf(reply);
    if (!Succeeded(hr))
        return hr;
    // As in AddItem, the item's own code decides after the call's code; a missing code or value
    // gives E_FAIL and leaves `value` empty.
    const HRESULT item = listOf<int>(reply.arguments().value(4)).value(0, E_FAIL);
    const QVariantList values = DataServerBus::Variants(reply.arguments().value(1));
    if (!Succeeded(item) || values.isEmpty())
        return Succeeded(item) ? E_FAIL : item;
    value = unwrap(values.first());
    return item;
}

HRESULT TDBusServerLink::Write(quint32 serverHandle, const QVariant& value) {
    if (m_group.isEmpty())
        return E_FAIL;
    // The value goes inside a QDBusVariant, so its type travels with it and the list can hold a
    // value of whatever type the item needs.
    const QDBusMessage reply =
        call(m_group, DataServerBus::GroupInterface, QStringLiteral("Write"),
             {QVariant::fromValue(QList<uint>{uint(serverHandle)}),
              QVariantList{QVariant::fromValue(QDBusVariant(value))}});
    const HRESULT hr = resultOf(reply);
    if (!Succeeded(hr))
        return hr;
    const HRESULT item = listOf<int>(reply.arguments().value(1)).value(0, E_FAIL);
    return item;
}

// The signal is cut off first, then the group is released before the server object it was added
// to. Clearing the paths makes a second Release, such as the destructor's after an explicit one,
// do nothing on the bus.
void TDBusServerLink::Release() {
    if (!m_group.isEmpty()) {
        m_bus.disconnect(DataServerBus::Service, m_group, DataServerBus::GroupInterface,
                         QStringLiteral("OnDataChange"), this, SLOT(onDataChange(QDBusMessage)));
        call(m_group, DataServerBus::GroupInterface, QStringLiteral("Release"), {});
    }
    if (!m_server.isEmpty())
        call(m_server, DataServerBus::ServerInterface, QStringLiteral("Release"), {});
    m_group.clear();
    m_server.clear();
    m_callback = nullptr;
}

// Handles are at 4 and values at 5, and they match by position; the four arguments before them are
// handed on as numbers. A signal with fewer than six arguments is dropped, since the indexing
// below relies on them.
void TDBusServerLink::onDataChange(const QDBusMessage& message) {
    const QVariantList a = message.arguments();
    if (!m_callback || a.size() < 6)
        return;
    QList<quint32> handles;
    for (uint h : listOf<uint>(a[4]))
        handles << h;
    QVariantList values;
    for (const QVariant& v : DataServerBus::Variants(a[5]))
        values << unwrap(v);
    m_callback->OnDataChange(a[0].toUInt(), a[1].toUInt(), a[2].toInt(), a[3].toInt(), handles, values);
}
