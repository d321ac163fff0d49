#pragma once

// The server object of one client connection: its groups, its locale and
// name, its shutdown sink, and the server status. Every method answers the
// result code the client gets; out-values are set on success.

#include "opcserver/BrowseObject.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCObject.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

class TOPCGroup;
class TOPCServerCollection;

// The client's shutdown sink.
class TOPCShutdownSink {
public:
    virtual ~TOPCShutdownSink() = default;
    // May throw; the caller carries on with the next client.
    virtual void ShutdownRequest(const QString& reason) = 0;
};

struct TOPCServerStatus {
    quint64 StartTime = 0;      // UTC file times
    quint64 CurrentTime = 0;
    quint64 LastUpdateTime = 0;
    quint32 ServerState = 1;    // running
    quint32 GroupCount = 0;
    quint32 BandWidth = 100;
    quint16 MajorVersion = 1;
    quint16 MinorVersion = 8;
    quint16 BuildNumber = 0;
    QString VendorInfo;
};

// Browse directions and filters.
inline constexpr quint32 OPC_BROWSE_UP = 1;
inline constexpr quint32 OPC_BROWSE_DOWN = 2;
inline constexpr quint32 OPC_BROWSE_TO = 3;
inline constexpr quint32 OPC_BRANCH = 1;
inline constexpr quint32 OPC_LEAF = 2;
inline constexpr quint32 OPC_FLAT = 3;
inline constexpr quint32 OPC_NS_HIERARCHIAL = 1;

// One property an item offers.
struct TOPCItemProperty {
    quint32 ID = 0;
    QString Description;
    quint16 Type = VT_EMPTY;
};

// What a group enumerator hands out.
enum class TEnumKind { Strings, Unknown, Other };

// Enumeration scopes.
inline constexpr quint32 OPC_ENUM_PRIVATE_CONNECTIONS = 1;
inline constexpr quint32 OPC_ENUM_PUBLIC_CONNECTIONS = 2;
inline constexpr quint32 OPC_ENUM_ALL_CONNECTIONS = 3;
inline constexpr quint32 OPC_ENUM_PRIVATE = 4;
inline constexpr quint32 OPC_ENUM_PUBLIC = 5;
inline constexpr quint32 OPC_ENUM_ALL = 6;

class TDA2 : public TOPCObject {
public:
    // Appends itself to the collection's servers.
    explicit TDA2(TOPCServerCollection& owner);
    ~TDA2() override;

    TOPCServerCollection& Owner;
    quint32 LocaleID = LOCALE_SYSTEM_DEFAULT;
    QString ClientName = QStringLiteral("Client name unknown");
    // The process id of the client, as the bus tells it; 0 when unknown
    // (a client in this process, or a bus that does not tell).
    qint64 ClientPid = 0;
    // The bus connection that created this server object (empty for a client
    // in this process): its server objects share one budget of items.
    QString BusClient;
    // The server's groups in creation order; holds no references. Removed
    // groups stay until purged.
    QList<TOPCGroup*> Groups;
    std::shared_ptr<TOPCShutdownSink> ShutdownSink;

    // --- Server -------------------------------------------------------------
    // `group` gets the client's first reference of the new group.
    HRESULT AddGroup(const QString& name, bool active, quint32 requestedUpdateRate,
                     quint32 clientGroup, std::optional<qint32> timeBias, float percentDeadband,
                     quint32 lcid, quint32& serverGroup, quint32& revisedUpdateRate,
                     TOPCGroup*& group);
    HRESULT GetErrorString(HRESULT error, QString& text);
    // `group` gets a new reference.
    HRESULT GetGroupByName(const QString& name, TOPCGroup*& group);
    HRESULT GetStatus(TOPCServerStatus& status);
    HRESULT RemoveGroup(quint32 serverGroup, bool force);
    // The groups of the scope, last created first; for TEnumKind::Strings
    // their names go to `names`.
    HRESULT CreateGroupEnumerator(quint32 scope, TEnumKind kind, QStringList& names,
                                  QList<TOPCGroup*>& groups);

    // --- Common -------------------------------------------------------------
    HRESULT SetLocaleID(quint32 lcid);
    HRESULT GetLocaleID(quint32& lcid);
    HRESULT QueryAvailableLocaleIDs(QList<quint32>& lcids);
    HRESULT GetErrorString2(HRESULT error, QString& text); // the common interface's
    HRESULT SetClientName(const QString& name);

    // --- Address space (ServerBrowse.cpp) --------------------------------------
    TBrowseObject Browse;
    HRESULT QueryOrganization(quint32& nameSpaceType);
    HRESULT ChangeBrowsePosition(quint32 direction, const QString& name);
    // The names at the position: inverters at the root (branches), the
    // parameters of the chosen inverter inside it (leaves); an empty list
    // for every other combination and while no project is open.
    HRESULT BrowseOPCItemIDs(quint32 filterType, const QString& filterCriteria, quint16 dataTypeFilter,
                             quint32 accessRightsFilter, QStringList& names);
    // The chosen inverter's name, "." and `itemDataId`; E_FAIL while no
    // inverter is chosen or the chosen one is gone.
    HRESULT GetItemID(const QString& itemDataId, QString& itemId);
    HRESULT BrowseAccessPaths(const QString& itemId, QStringList& paths);

    // --- Item properties (ServerBrowse.cpp) ---------------------------------------
    HRESULT QueryAvailableProperties(const QString& itemId, QList<TOPCItemProperty>& properties);
    HRESULT GetItemProperties(const QString& itemId, const QList<quint32>& propertyIds,
                              QList<QVariant>& values, QList<HRESULT>& errors);
    HRESULT LookupItemIDs(const QString& itemId, const QList<quint32>& propertyIds,
                          QStringList& newItemIds, QList<HRESULT>& errors);

    // --- Shutdown connection point (one sink) --------------------------------
    // A second sink is refused with CONNECT_E_ADVISELIMIT.
    HRESULT AdviseShutdown(std::shared_ptr<TOPCShutdownSink> sink);
    HRESULT UnadviseShutdown();
    void SendShutdownRequest(const QString& reason);

    // --- Used by the groups and the timer ----------------------------------
    void PurgeDeletedGroups();
    TOPCGroup* FindGroup(const QString& name) const;
    bool HasGroupNamed(const QString& name) const { return FindGroup(name) != nullptr; }
};
