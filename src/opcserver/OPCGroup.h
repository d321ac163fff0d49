#pragma once

// A client's group of items: its state (name, activity, update rate, time
// bias, deadband, locale, handles), its items and its data-change callback.
// Clients obtain groups only from their server object (AddGroup, CloneGroup).

#include "opcserver/OPCDefs.h"
#include "opcserver/OPCObject.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TDA2;
class TOPCItem;
class TOPCServerCollection;

// The client's data callback (the notices themselves come with the reads).
class TOPCDataCallback {
public:
    virtual ~TOPCDataCallback() = default;
};

struct TOPCItemDef {
    QString ItemID;
    QString AccessPath; // ignored
    bool Active = true;
    quint32 ClientHandle = 0;
    quint16 RequestedType = VT_EMPTY;
};

struct TOPCItemResult {
    quint32 ServerHandle = 0;
    quint16 CanonicalType = VT_EMPTY;
    quint32 AccessRights = 0;
};

struct TOPCGroupState {
    quint32 UpdateRate = 0;
    qint32 Active = 0; // -1 active, 0 not
    QString Name;
    qint32 TimeBias = 0;
    float PercentDeadband = 0;
    quint32 LCID = 0;
    quint32 ClientGroup = 0;
    quint32 ServerGroup = 0;
};

// The fields SetState may change; unset ones stay.
struct TOPCGroupStateChange {
    std::optional<quint32> UpdateRate;
    std::optional<bool> Active;
    std::optional<qint32> TimeBias;
    std::optional<float> PercentDeadband;
    std::optional<quint32> LCID;
    std::optional<quint32> ClientGroup;
};

class TOPCGroup : public TOPCObject {
public:
    // A group of `server` with an empty item list; it takes a handle of the
    // collection's table. It is not added to the server's list here.
    TOPCGroup(TOPCServerCollection& owner, TDA2* server);
    // Frees the items (last first) and leaves the server's list while the
    // server still exists.
    ~TOPCGroup() override;

    TOPCServerCollection& Owner;
    TDA2* Server;          // null once the server object is gone
    const quint32 Handle;  // the group's server handle
    QString Name;
    bool Active = false;
    quint32 ClientHandle = 0;
    float Deadband = 0;    // stored and reported, never applied
    quint32 LocaleID = 0;
    quint32 UpdateRate = 0;
    qint32 TimeBias = 0;
    std::shared_ptr<TOPCDataCallback> Callback;
    bool CallbackLogged = false;
    bool CallbacksEnabled = true;
    quint32 LastUpdateTick = 0;
    bool AddingItems = false;
    bool Deleted = false;
    std::vector<std::unique_ptr<TOPCItem>> Items; // in the order added

    // --- Items ------------------------------------------------------------------
    HRESULT AddItems(const QList<TOPCItemDef>& items, QList<TOPCItemResult>& results,
                     QList<HRESULT>& errors);
    HRESULT ValidateItems(const QList<TOPCItemDef>& items, QList<TOPCItemResult>& results,
                          QList<HRESULT>& errors);
    HRESULT RemoveItems(const QList<quint32>& serverHandles, QList<HRESULT>& errors);
    HRESULT SetActiveState(const QList<quint32>& serverHandles, bool active,
                           QList<HRESULT>& errors);
    HRESULT SetClientHandles(const QList<quint32>& serverHandles,
                             const QList<quint32>& clientHandles, QList<HRESULT>& errors);
    HRESULT SetDatatypes(const QList<quint32>& serverHandles, const QList<quint16>& types,
                         QList<HRESULT>& errors);
    // The item-attributes enumerator: the items at the time of the call.
    // S_FALSE and no items for a group without items; `wantAttributes` false
    // stands for any other interface asked for (E_INVALIDARG).
    HRESULT CreateEnumerator(bool wantAttributes, QList<TOPCItem*>& items);

    // --- State ------------------------------------------------------------------
    HRESULT GetState(TOPCGroupState& state);
    HRESULT SetState(const TOPCGroupStateChange& change, quint32* revisedUpdateRate);
    HRESULT SetName(const QString& name);
    // `clone` gets the client's first reference of the new group.
    HRESULT CloneGroup(const QString& name, TOPCGroup*& clone);

    // --- Data callback (one sink) ---------------------------------------------
    // A second sink while one is connected is refused with CONNECT_E_ADVISELIMIT.
    HRESULT AdviseCallback(std::shared_ptr<TOPCDataCallback> sink);
    HRESULT UnadviseCallback();

    // --- Used by the server and the timer --------------------------------------
    // Revises the update rate: up to a whole multiple of the timer interval,
    // at least one interval; a request equal to the current rate keeps it.
    void ReviseUpdateRate(quint32 requested);
    TOPCItem* ItemByHandle(quint32 handle) const;
    // One step of the update timer with its tick count.
    void UpdateTick(quint32 tick);

private:
    TOPCItem* NewItem();
    void LogCallbackEvent();

    QHash<quint32, TOPCItem*> m_itemsByHandle;
    quint32 m_nextItemHandle = 1;
};
