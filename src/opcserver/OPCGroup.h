#pragma once

// A client's group of items: its state (name, activity, update rate, time
// bias, deadband, locale, handles), its items and its data-change callback.
// Clients obtain groups only from their server object (AddGroup, CloneGroup).

#include "opcserver/OPCDefs.h"
#include "opcserver/OPCObject.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TDA2;
class TInvParam;
class TOPCItem;
class TOPCServerCollection;

// One data notice: an entry per item of the transaction.
struct TOPCNotice {
    quint32 TransactionID = 0;
    quint32 ClientGroup = 0;
    HRESULT MasterQuality = S_OK;
    HRESULT MasterError = S_OK;
    QList<quint32> ClientHandles;
    QList<QVariant> Values;
    QList<quint16> Qualities;
    QList<quint64> TimeStamps;
    QList<HRESULT> Errors;
};

// The client's data callback. A notice that fails to reach the client is
// dropped; the server goes on.
class TOPCDataCallback {
public:
    virtual ~TOPCDataCallback() = default;
    virtual void OnDataChange(const TOPCNotice& /*notice*/) {}
    virtual void OnReadComplete(const TOPCNotice& /*notice*/) {}
    virtual void OnWriteComplete(const TOPCNotice& /*notice*/) {}
    virtual void OnCancelComplete(quint32 /*transactionID*/, quint32 /*clientGroup*/) {}
};

// The client's sink of an older-style (1.0) advise connection: data blocks
// in one of the three stream formats.
class TOPCAdviseSink {
public:
    virtual ~TOPCAdviseSink() = default;
    virtual void OnData(quint32 connection, const QString& format, const QByteArray& block) = 0;
};

// The stream formats of the advise connections, by connection number 1..3.
inline constexpr auto OPCSTMFORMATDATATIME = "OPCSTMFORMATDATATIME";
inline constexpr auto OPCSTMFORMATDATA = "OPCSTMFORMATDATA";
inline constexpr auto OPCSTMFORMATWRITECOMPLETE = "OPCSTMFORMATWRITECOMPLETE";

// A pending older-style request: at most one of each kind per group.
struct TOPCDA1Request {
    qint64 RequestMs = 0; // monotonic
    quint32 Source = 0;
    int Slot = 0; // 0 time stamps, 1 plain data, 2 write completion
    quint32 TransactionID = 0;
    QList<quint32> Items;
    QList<HRESULT> ItemErrors; // write: the error of each item
    bool WaitForWrite = false;
};

// A pending asynchronous transaction of a group.
struct TOPCTransaction {
    enum Kind : quint8 { DataChange = 0, Refresh = 1, Read = 2, Write = 3, CancelNotice = 4 };
    quint32 CancelID = 0;
    qint64 CreatedMs = 0; // monotonic
    quint32 Source = 0;
    quint8 Kind = DataChange;
    QList<quint32> Items; // item handles, taken when the transaction was made
    quint32 TransactionID = 0;
    bool Cancelled = false;
    bool IsWrite = false;
};

struct TOPCItemDef {
    TOPCItemDef() = default;
    TOPCItemDef(QString itemId, QString accessPath = {}, bool active = true,
                quint32 clientHandle = 0, quint16 requestedType = VT_EMPTY)
        : ItemID(std::move(itemId)), AccessPath(std::move(accessPath)), Active(active),
          ClientHandle(clientHandle), RequestedType(requestedType) {}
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

// One value as a read gives it.
struct TOPCItemState {
    quint32 ClientHandle = 0;
    quint64 TimeStamp = 0; // UTC file time
    quint16 Quality = 0;
    QVariant Value;
};

// Sources of a read.
inline constexpr quint32 OPC_DS_CACHE = 1;
inline constexpr quint32 OPC_DS_DEVICE = 2;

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
    // Items one AddItems or ValidateItems call may name (a larger call is
    // refused with E_OUTOFMEMORY, nothing added), and items one client (one
    // server object, all its groups) may hold (the items past it get
    // E_OUTOFMEMORY). Far above any real client; they keep a client from
    // stopping the program or taking its memory.
    static constexpr qsizetype MaxItemsPerCall = 10000;
    // Items one client holds in all its groups (a bus client: in all the
    // server objects of its connection).
    static constexpr qsizetype MaxItemsPerClient = 50000;
    // Items all clients together hold (the collection's ItemBound): many
    // connections do not add up to more. A clone that would pass either
    // bound is refused with E_OUTOFMEMORY.
    static constexpr qsizetype MaxItemsInAll = 200000;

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

    // --- Reads and writes (OPCGroupIO.cpp) ----------------------------------------
    // The values held now; each bound item also asks its drive for a fresh
    // one. The source is not examined.
    HRESULT SyncRead(quint32 source, const QList<quint32>& serverHandles,
                     QList<TOPCItemState>& states, QList<HRESULT>& errors);
    // Applies the values: a read-only item is refused with OPC_E_BADRIGHTS, a
    // value outside the parameter's range with OPC_E_RANGE, one that does not
    // convert to the item's type with OPC_E_BADTYPE; nothing of a refused
    // entry reaches the parameter or the drive.
    HRESULT SyncWrite(const QList<quint32>& serverHandles, const QList<QVariant>& values,
                      QList<HRESULT>& errors);
    // The state of an item as a read reports it.
    TOPCItemState ItemState(const TOPCItem& item, bool qualityIndependent) const;
    // Queues a drive read of the parameters of on-line inverters, one batch
    // per inverter.
    static void QueueDriveReads(const QList<TInvParam*>& params);
    // The write checks of one value; S_OK when it may be applied.
    static HRESULT CheckWrite(const TOPCItem& item, const QVariant& value);
    // Stores a written value in the item's parameter; a pseudo-parameter of
    // the wizard channel then runs what the write asks for (a command line
    // runs inside the client's call). False when the value does not fit.
    static bool WriteItem(TOPCItem& item, const QVariant& value);

    // --- Asynchronous calls and notices (OPCGroupNotify.cpp) ------------------------
    // Every call but Cancel2 needs a connected callback. The completion is
    // sent by a later update step.
    HRESULT AsyncRead2(const QList<quint32>& serverHandles, quint32 transactionID,
                       quint32& cancelID, QList<HRESULT>& errors);
    // Applies the values at once; a read-only item is refused with
    // OPC_E_BADRIGHTS, a value outside the range with OPC_E_RANGE, one that
    // does not convert with OPC_E_BADTYPE; refused entries do not join.
    HRESULT AsyncWrite2(const QList<quint32>& serverHandles, const QList<QVariant>& values,
                        quint32 transactionID, quint32& cancelID, QList<HRESULT>& errors);
    HRESULT Refresh2(quint32 source, quint32 transactionID, quint32& cancelID);
    HRESULT Cancel2(quint32 cancelID);
    HRESULT SetEnable(bool enable);
    HRESULT GetEnable(qint32& enable);
    // How long a device read waits for values before it completes with what
    // is there (stale items with bad quality).
    static constexpr qint64 DeviceReadTimeoutMs = 10000;
    bool DataChangeDue = false;
    std::vector<TOPCTransaction> Transactions; // oldest first

    // --- Older-style advise connections and requests (OPCGroupDA1.cpp) --------------
    // Takes the slot of the format: connection 1, 2 or 3. An occupied slot
    // gives CONNECT_E_ADVISELIMIT, another format E_FAIL.
    HRESULT DAdvise(const QString& format, std::shared_ptr<TOPCAdviseSink> sink, quint32& connection);
    HRESULT DUnadvise(quint32 connection);
    HRESULT AsyncRead1(quint32 connection, quint32 source, const QList<quint32>& serverHandles,
                       quint32& transactionID, QList<HRESULT>& errors);
    HRESULT AsyncWrite1(quint32 connection, const QList<quint32>& serverHandles,
                        const QList<QVariant>& values, quint32& transactionID, QList<HRESULT>& errors);
    HRESULT Refresh1(quint32 connection, quint32 source, quint32& transactionID);
    HRESULT Cancel1(quint32 transactionID);
    // The block of a data notice in the slot's format (items by handle;
    // removed items leave their entry empty).
    QByteArray DA1Block(int slot, const QList<quint32>& items, quint32 source, quint32 transactionID,
                        const QList<HRESULT>& itemErrors = {}) const;
    struct TAdviseSlot {
        std::shared_ptr<TOPCAdviseSink> Sink;
        quint32 Connection = 0;
    };
    std::array<TAdviseSlot, 3> AdviseSlots;
    std::optional<TOPCDA1Request> PendingRead, PendingWrite, PendingRefresh;
    bool AdviseDue = false;

    // --- State ------------------------------------------------------------------
    HRESULT GetState(TOPCGroupState& state);
    // A percent dead band is a number from 0 to 100; anything else (NaN, an
    // infinity, a negative or larger value) is refused as an invalid
    // argument, with nothing of the state changed.
    static bool IsValidDeadband(float percent) { return percent >= 0.0f && percent <= 100.0f; }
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
    // The frame of the item calls over server handles: no handle, or values
    // that do not match them one to one, is E_INVALIDARG; otherwise every
    // handle's error is what `apply` answers for it and its item (null when
    // the handle names none).
    HRESULT eachItem(const char* call, const QList<quint32>& serverHandles, bool argumentsMatch,
                     QList<HRESULT>& errors, const std::function<HRESULT(qsizetype, TOPCItem*)>& apply);
    TOPCTransaction& NewTransaction(quint8 kind, quint32 source, quint32 transactionID);
    bool TransactionReady(const TOPCTransaction& t) const;
    void SendTransaction(const TOPCTransaction& t);
    void SendDA1Notice(int slot, const QList<quint32>& items, quint32 source, quint32 transactionID,
                       const QList<HRESULT>& itemErrors = {});
    bool DA1RequestReady(const TOPCDA1Request& r) const;
    void CompleteDA1Requests();
    int DA1ReadSlot(quint32 connection) const;
    TOPCNotice MakeNotice(const TOPCTransaction& t, bool stale) const;
    // The items a read request joins, with the drive reads queued: those the
    // handles name (the others get their error), or every active item.
    QList<quint32> JoinForRead(const QList<quint32>& serverHandles, QList<HRESULT>& errors);
    QList<quint32> JoinActiveForRead();
    void LogCallbackEvent();

    QHash<quint32, TOPCItem*> m_itemsByHandle;
    quint32 m_nextItemHandle = 1;
};
