#pragma once

// The objects the session bus carries for the data-access server: the root
// object that hands out server objects, a client's server object and its
// group objects. Each forwards to the server's core objects and answers the
// result code first; only the client an object belongs to may call it.

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class TDA2;
class TOPCBus;
class TOPCGroup;

class TOPCBusRoot : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Quorvel.DA2")
public:
    TOPCBusRoot(TOPCBus& bus, QObject* parent) : QObject(parent), m_bus(bus) {}

public slots:
    // A server object of the caller's own.
    int CreateServer(QDBusObjectPath& server);

private:
    TOPCBus& m_bus;
};

class TOPCBusServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Quorvel.DA2.Server")
public:
    TOPCBusServer(TOPCBus& bus, TDA2* server, const QString& owner, const QString& path);

    TDA2* const Server;
    const QString Owner;
    const QString Path;

public slots:
    int Release();
    int AddGroup(const QString& name, bool active, uint requestedUpdateRate, uint clientGroup,
                 const QList<int>& timeBias, double percentDeadband, uint lcid, uint& serverGroup,
                 uint& revisedUpdateRate, QDBusObjectPath& group);
    int GetErrorString(int error, uint locale, QString& text);
    int GetGroupByName(const QString& name, QDBusObjectPath& group);
    int GetStatus(qulonglong& startTime, qulonglong& currentTime, qulonglong& lastUpdateTime,
                  uint& serverState, uint& groupCount, uint& bandWidth, ushort& majorVersion,
                  ushort& minorVersion, ushort& buildNumber, QString& vendorInfo);
    int RemoveGroup(uint serverGroup, bool force);
    int CreateGroupEnumerator(uint scope, const QString& interfaceName, QStringList& names,
                              QList<QDBusObjectPath>& groups);
    int SetLocaleID(uint lcid);
    int GetLocaleID(uint& lcid);
    int QueryAvailableLocaleIDs(QList<uint>& lcids);
    int SetClientName(const QString& name);
    int AdviseShutdown();
    int UnadviseShutdown();
    // The address space and the properties of items.
    int QueryOrganization(uint& nameSpaceType);
    int ChangeBrowsePosition(uint direction, const QString& name);
    int BrowseOPCItemIDs(uint filterType, const QString& filterCriteria, ushort dataTypeFilter,
                         uint accessRightsFilter, QStringList& names);
    int GetItemID(const QString& itemDataId, QString& itemId);
    int BrowseAccessPaths(const QString& itemId, QStringList& paths);
    int QueryAvailableProperties(const QString& itemId, QList<uint>& propertyIds,
                                 QStringList& descriptions, QList<ushort>& dataTypes);
    int GetItemProperties(const QString& itemId, const QList<uint>& propertyIds,
                          QVariantList& values, QList<int>& errors);
    int LookupItemIDs(const QString& itemId, const QList<uint>& propertyIds,
                      QStringList& newItemIds, QList<int>& errors);

signals:
    // Sent to the advising client only.
    void ShutdownRequest(const QString& reason);

private:
    // Whether the slot runs its call now (TOPCBus::RunsNow): a call from
    // the bus of another client than the owner is refused, the owner's is
    // answered in its turn.
    bool runsNow();
    TOPCBus& m_bus;
};

class TOPCBusGroup : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Quorvel.DA2.Group")
public:
    TOPCBusGroup(TOPCBus& bus, TOPCGroup* group, const QString& owner, const QString& path);

    TOPCGroup* const Group;
    const QString Owner;
    const QString Path;

public slots:
    int Release();
    int GetState(uint& updateRate, int& active, QString& name, int& timeBias,
                 double& percentDeadband, uint& lcid, uint& clientGroup, uint& serverGroup);
    // Changes the fields given: "UpdateRate", "Active", "TimeBias",
    // "PercentDeadband", "LCID", "ClientGroup".
    int SetState(const QVariantMap& fields, uint& revisedUpdateRate);
    int SetName(const QString& name);
    int CloneGroup(const QString& name, QDBusObjectPath& clone);
    int AddItems(const QStringList& itemIds, const QList<bool>& active,
                 const QList<uint>& clientHandles, const QList<ushort>& requestedTypes,
                 QList<uint>& serverHandles, QList<ushort>& canonicalTypes,
                 QList<uint>& accessRights, QList<int>& errors);
    int ValidateItems(const QStringList& itemIds, const QList<ushort>& requestedTypes,
                      bool blobUpdate, QList<ushort>& canonicalTypes, QList<uint>& accessRights,
                      QList<int>& errors);
    int RemoveItems(const QList<uint>& serverHandles, QList<int>& errors);
    int SetActiveState(const QList<uint>& serverHandles, bool active, QList<int>& errors);
    int SetClientHandles(const QList<uint>& serverHandles, const QList<uint>& clientHandles,
                         QList<int>& errors);
    int SetDatatypes(const QList<uint>& serverHandles, const QList<ushort>& requestedTypes,
                     QList<int>& errors);
    // The item attributes: identifier, active, client and server handle,
    // access rights, requested and canonical type of every item.
    int CreateEnumerator(const QString& interfaceName, QStringList& itemIds, QList<bool>& active,
                         QList<uint>& clientHandles, QList<uint>& serverHandles,
                         QList<uint>& accessRights, QList<ushort>& requestedTypes,
                         QList<ushort>& canonicalTypes);
    int AdviseCallback();
    int UnadviseCallback();
    // Synchronous read: value, quality and time stamp (UTC file time) of
    // every item.
    int Read(uint source, const QList<uint>& serverHandles, QVariantList& values,
             QList<ushort>& qualities, QList<qulonglong>& timeStamps, QList<int>& errors);
    // Synchronous write of one value per item.
    int Write(const QList<uint>& serverHandles, const QVariantList& values, QList<int>& errors);
    // Asynchronous calls: the completion comes as a signal to this client.
    int AsyncRead(const QList<uint>& serverHandles, uint transactionID, uint& cancelID,
                  QList<int>& errors);
    int AsyncWrite(const QList<uint>& serverHandles, const QVariantList& values,
                   uint transactionID, uint& cancelID, QList<int>& errors);
    int Refresh2(uint source, uint transactionID, uint& cancelID);
    int Cancel2(uint cancelID);
    int SetEnable(bool enable);
    int GetEnable(int& enable);
    // Older-style advise connections: the data blocks come as OnAdviseData
    // signals to this client.
    int DAdvise(const QString& format, uint& connection);
    int DUnadvise(uint connection);
    int DA1Read(uint connection, uint source, const QList<uint>& serverHandles, uint& transactionID,
                QList<int>& errors);
    int DA1Write(uint connection, const QList<uint>& serverHandles, const QVariantList& values,
                 uint& transactionID, QList<int>& errors);
    int DA1Refresh(uint connection, uint source, uint& transactionID);
    int DA1Cancel(uint transactionID);

signals:
    // Sent to the client of the group alone.
    void OnDataChange(uint transactionID, uint clientGroup, int masterQuality, int masterError,
                      const QList<uint>& clientHandles, const QVariantList& values,
                      const QList<ushort>& qualities, const QList<qulonglong>& timeStamps,
                      const QList<int>& errors);
    void OnReadComplete(uint transactionID, uint clientGroup, int masterQuality, int masterError,
                        const QList<uint>& clientHandles, const QVariantList& values,
                        const QList<ushort>& qualities, const QList<qulonglong>& timeStamps,
                        const QList<int>& errors);
    void OnWriteComplete(uint transactionID, uint clientGroup, int masterError,
                         const QList<uint>& clientHandles, const QList<int>& errors);
    void OnCancelComplete(uint transactionID, uint clientGroup);
    void OnAdviseData(uint connection, const QString& format, const QByteArray& block);

private:
    // Whether the slot runs its call now (TOPCBus::RunsNow): a call from
    // the bus of another client than the owner is refused, the owner's is
    // answered in its turn.
    bool runsNow();
    TOPCBus& m_bus;
};

// An item value as the bus carries it; an empty value is an empty array.
QVariant OPCBusValue(const QVariant& value);
// A value the bus delivered, unwrapped.
QVariant OPCValueFromBus(const QVariant& value);
