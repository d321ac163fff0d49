/*
 * Carries out the calls a client makes on one group: adding and changing items, reading and
 * setting the group's state, cloning it, and connecting a data callback. Items owns the item
 * objects and m_itemsByHandle points into them by server handle, so the two must change together.
 * Calls that take server handles run through eachItem, which looks up every handle and gathers one
 * result for each. The owner collection supplies group handles, item lookup, limits and the trace,
 * while Server can be null and is tested before it is dereferenced.
 */
#include "opcserver/OPCGroup.h"

#include "drivemodel/InvParam.h"
#include "opcserver/DA2.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"

#include <algorithm>

namespace {

// Sets a flag for the lifetime of a scope.
class TFlagScope {
public:
    // The destructor clears the flag on every way out of the scope, exceptions included. It sets
    // false and does not restore the earlier value, so nesting two scopes on one flag would clear
    // it too early.
    explicit TFlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~TFlagScope() { m_flag = false; }

private:
    bool& m_flag;
};

// Whether a parameter's value converts to a requested type: a text "vv" for
// a text parameter, a one-byte 1 for a number.
bool convertsTo(const TInvParam* param, quint16 type) {
    // The probe tests the kind of conversion and not the current value. "vv" is neither a number
    // nor a truth word, so a text parameter accepts VT_BSTR alone. The 1 fits every type
    // fromNumber knows, so a number is refused just for types such as VT_NULL or VT_DISPATCH. A
    // later value can still be out of range for the accepted type.
    const QVariant probe = ParamCanonicalType(param) == VT_BSTR
                               ? QVariant(QStringLiteral("vv"))
                               : QVariant::fromValue(quint8(1));
    QVariant out;
    return OPCChangeType(probe, type, out);
}

} // namespace

// Takes a handle from the owner, which the destructor gives back. It does not enter the group in
// Server->Groups; whoever creates the group does that, as CloneGroup shows.
TOPCGroup::TOPCGroup(TOPCServerCollection& owner, TDA2* server)
    : Owner(owner), Server(server), Handle(owner.AddGroupHandle(this)) {}

// Items are destroyed here, last to first, while the group's other members still exist. Until the
// table is cleared it points to destroyed items, so nothing may look up a handle during the loop.
TOPCGroup::~TOPCGroup() {
    Callback.reset();
    while (!Items.empty())
        Items.pop_back();
    m_itemsByHandle.clear();
    // The pointer is looked up among the owner's servers before it is dereferenced, in case the
    // server object went away before the group.
    if (Server && Owner.Servers.contains(Server))
        Server->Groups.removeOne(this);
    Owner.RemoveGroupHandle(Handle);
}

// Gives nullptr for a handle the group does not have, which the callbacks passed to eachItem turn
// into OPC_E_INVALIDHANDLE.
TOPCItem* TOPCGroup::ItemByHandle(quint32 handle) const {
    return m_itemsByHandle.value(handle, nullptr);
}

// Common frame of the calls on a list of handles. A refused call returns E_INVALIDARG with errors
// empty; otherwise errors[i] answers serverHandles[i], and one bad handle does not stop the rest.
// Of three handles with the second unknown, the first and third are applied and the call returns
// S_FALSE.
HRESULT TOPCGroup::eachItem(const char* call, const QList<quint32>& serverHandles, bool argumentsMatch,
                            QList<HRESULT>& errors,
                            const std::function<HRESULT(qsizetype, TOPCItem*)>& apply) {
    OPCTraceStart(Owner.Trace(), call);
    errors.clear();
    if (serverHandles.isEmpty() || !argumentsMatch)
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    errors.fill(S_OK, serverHandles.size());
    // The lookup happens right before each use because apply may destroy items. When RemoveItems
    // gets the same handle twice, the second finds nothing and reports OPC_E_INVALIDHANDLE.
    for (qsizetype i = 0; i < serverHandles.size(); ++i)
        errors[i] = apply(i, ItemByHandle(serverHandles[i]));
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

TOPCItem* TOPCGroup::NewItem() {
    // Handles are indexes of the group's table: they count up, skipping 0 and
    // any still in use.
    while (m_nextItemHandle == 0 || m_itemsByHandle.contains(m_nextItemHandle))
        ++m_nextItemHandle;
    // The counter moves on even when items are removed, so a freed handle is not handed out again
    // before the counter has wrapped around.
    auto item = std::make_unique<TOPCItem>(this, m_nextItemHandle++);
    TOPCItem* raw = item.get();
    m_itemsByHandle.insert(raw->Handle, raw);
    Items.push_back(std::move(item));
    return raw;
}

// --- Items -------------------------------------------------------------------------

HRESULT TOPCGroup::AddItems(const QList<TOPCItemDef>& items, QList<TOPCItemResult>& results,
                            QList<HRESULT>& errors) {
    static const char call[] = "IOPCItemMgt::AddItems";
    OPCTraceStart(Owner.Trace(), call);
    results.clear();
    errors.clear();
    // A call refused as a whole, here or in the next two checks, leaves both lists empty; after
    // them, entry i of each list answers items[i].
    if (items.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    if (items.size() > MaxItemsPerCall)
        return OPCTraceEnd(Owner.Trace(), call, E_OUTOFMEMORY);
    // A group whose server object is gone has nobody to resolve for.
    if (!Server)
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    TFlagScope adding(AddingItems);
    results.resize(items.size());
    errors.fill(S_OK, items.size());
    // The client's items in all its groups, of all its server objects.
    qsizetype held = Owner.ClientItemCount(Server);
    // And the items of every client: many connections do not add up to more.
    qsizetype all = Owner.ItemCount();
    bool unknownLogged = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TOPCItemDef& def = items[i];
        // Room is checked per item, so a call can succeed in part: with room for two, five good
        // items give two additions and three E_OUTOFMEMORY. The local counts grow only when an
        // item is made, so refused items use up no room.
        if (held >= MaxItemsPerClient || all >= Owner.ItemBound) {
            errors[i] = E_OUTOFMEMORY;
            continue;
        }
        // An ID without a dot, such as "Speed", is refused before any lookup.
        if (def.ItemID.isEmpty() || !def.ItemID.contains(QLatin1Char('.'))) {
            errors[i] = OPC_E_INVALIDITEMID;
            continue;
        }
        TInvParam* param = Owner.Resolve(def.ItemID, Server, true);
        if (!param) {
            errors[i] = OPC_E_UNKNOWNITEMID;
            // Only the first unknown ID of a call is logged, so a long list of bad IDs yields one
            // line.
            if (!unknownLogged) {
                Owner.LogSession(
                    QStringLiteral("Client tried to access non-existing location (%1...)").arg(def.ItemID));
                unknownLogged = true;
            }
            continue;
        }
        // VT_EMPTY asks for the parameter's own type and needs no probe. Types above
        // VT_LASTALLOWED, from 21 up, are refused without one.
        if (def.RequestedType > VT_LASTALLOWED ||
            (def.RequestedType != VT_EMPTY && !convertsTo(param, def.RequestedType))) {
            errors[i] = OPC_E_BADTYPE;
            continue;
        }
        // The item is made after the last check, so a refused definition leaves nothing to undo.
        TOPCItem* item = NewItem();
        ++held;
        ++all;
        item->BindParam(param);
        item->ItemID = def.ItemID;
        item->Active = def.Active;
        item->ClientHandle = def.ClientHandle;
        item->RequestedType =
            def.RequestedType == VT_EMPTY ? ParamCanonicalType(param) : def.RequestedType;
        results[i].ServerHandle = item->Handle;
        results[i].CanonicalType = ParamCanonicalType(param);
        results[i].AccessRights = ParamAccessRights(param);
    }
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

HRESULT TOPCGroup::ValidateItems(const QList<TOPCItemDef>& items, QList<TOPCItemResult>& results,
                                 QList<HRESULT>& errors) {
    static const char call[] = "IOPCItemMgt::ValidateItems";
    OPCTraceStart(Owner.Trace(), call);
    results.clear();
    errors.clear();
    if (items.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    if (items.size() > MaxItemsPerCall)
        return OPCTraceEnd(Owner.Trace(), call, E_OUTOFMEMORY);
    // Results and errors line up with items by index. No item is made, so ServerHandle keeps its
    // default value.
    results.resize(items.size());
    errors.fill(S_OK, items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].ItemID.isEmpty()) {
            errors[i] = OPC_E_INVALIDITEMID;
            continue;
        }
        // Validation creates nothing on the way.
        const TInvParam* param = Owner.Resolve(items[i].ItemID, Server, false);
        if (!param) {
            errors[i] = OPC_E_UNKNOWNITEMID;
            continue;
        }
        results[i].CanonicalType = ParamCanonicalType(param);
        results[i].AccessRights = ParamAccessRights(param);
    }
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

HRESULT TOPCGroup::RemoveItems(const QList<quint32>& serverHandles, QList<HRESULT>& errors) {
    return eachItem("IOPCItemMgt::RemoveItems", serverHandles, true, errors, [this](qsizetype, TOPCItem* item) {
        if (!item)
            return OPC_E_INVALIDHANDLE;
        // The table entry goes first because its key is read from the item, which the erase below
        // destroys. The search in Items relies on both containers holding the same items and uses
        // its result without a check.
        m_itemsByHandle.remove(item->Handle);
        const auto it = std::find_if(Items.begin(), Items.end(), [item](const auto& p) { return p.get() == item; });
        Items.erase(it);
        return S_OK;
    });
}

HRESULT TOPCGroup::SetActiveState(const QList<quint32>& serverHandles, bool active,
                                  QList<HRESULT>& errors) {
    return eachItem("IOPCItemMgt::SetActiveState", serverHandles, true, errors, [active](qsizetype, TOPCItem* item) {
        if (!item)
            return OPC_E_INVALIDHANDLE;
        item->Active = active;
        return S_OK;
    });
}

HRESULT TOPCGroup::SetClientHandles(const QList<quint32>& serverHandles,
                                    const QList<quint32>& clientHandles, QList<HRESULT>& errors) {
    // The size comparison is what allows the callback to index clientHandles[i] freely; on a
    // mismatch no item is changed.
    return eachItem("IOPCItemMgt::SetClientHandles", serverHandles, clientHandles.size() == serverHandles.size(),
                    errors, [&clientHandles](qsizetype i, TOPCItem* item) {
                        if (!item)
                            return OPC_E_INVALIDHANDLE;
                        item->ClientHandle = clientHandles[i];
                        return S_OK;
                    });
}

HRESULT TOPCGroup::SetDatatypes(const QList<quint32>& serverHandles, const QList<quint16>& types,
                                QList<HRESULT>& errors) {
    return eachItem("IOPCItemMgt::SetDataTypes", serverHandles, types.size() == serverHandles.size(), errors,
                    [&types](qsizetype i, TOPCItem* item) {
                        // A type no value can have is refused before the handle is looked at.
                        if (types[i] > VT_LASTALLOWED)
                            return OPC_E_BADTYPE;
                        if (!item)
                            return OPC_E_INVALIDHANDLE;
                        // VT_EMPTY puts the item back on its canonical type, as AddItems does for
                        // a new item.
                        item->RequestedType = types[i] == VT_EMPTY ? item->CanonicalType() : types[i];
                        return S_OK;
                    });
}

HRESULT TOPCGroup::CreateEnumerator(bool wantAttributes, QList<TOPCItem*>& items) {
    static const char call[] = "IOPCItemMgt::CreateEnumerator";
    OPCTraceStart(Owner.Trace(), call);
    items.clear();
    if (!wantAttributes)
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    if (Items.empty())
        return OPCTraceEnd(Owner.Trace(), call, S_FALSE);
    // The pointers are borrowed: Items keeps ownership, and they go stale once an item is removed
    // or the group is destroyed.
    for (const auto& item : Items)
        items.append(item.get());
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

// --- State -------------------------------------------------------------------------

void TOPCGroup::ReviseUpdateRate(quint32 requested) {
    if (requested == UpdateRate)
        return;
    // Rounds up to a whole number of timer intervals. Were the interval 50, a request of 120 would
    // give (120 + 49) / 50 * 50 = 150. The sum is taken in 64 bits so that requests near the
    // 32-bit maximum do not overflow.
    const quint32 interval = TOPCServerCollection::TimerInterval;
    const quint64 rounded = (quint64(requested) + interval - 1) / interval * interval;
    // A request of 0 rounds to 0 and is raised to one interval. The upper bound is the largest
    // multiple of the interval that fits 32 bits.
    UpdateRate = quint32(std::clamp<quint64>(rounded, interval, 0xFFFFFFFFull / interval * interval));
}

HRESULT TOPCGroup::GetState(TOPCGroupState& state) {
    state.UpdateRate = UpdateRate;
    // Reported as -1 or 0, the numbers OPCChangeType also uses for truth values.
    state.Active = Active ? -1 : 0;
    state.Name = Name;
    state.TimeBias = TimeBias;
    state.PercentDeadband = Deadband;
    state.LCID = LocaleID;
    state.ClientGroup = ClientHandle;
    state.ServerGroup = Handle;
    return OPCTraceCall(Owner.Trace(), "IOPCGroupStateMgt::GetState", S_OK);
}

HRESULT TOPCGroup::SetState(const TOPCGroupStateChange& change, quint32* revisedUpdateRate) {
    // The deadband is the one field that can be refused, so it is checked before anything is
    // assigned and a refused call changes nothing. Fields not set in the change keep their values.
    if (change.PercentDeadband && !IsValidDeadband(*change.PercentDeadband))
        return OPCTraceCall(Owner.Trace(), "IOPCGroupStateMgt::SetState", E_INVALIDARG);
    if (change.Active)
        Active = *change.Active;
    if (change.ClientGroup)
        ClientHandle = *change.ClientGroup;
    if (change.LCID)
        LocaleID = *change.LCID;
    if (change.PercentDeadband)
        Deadband = *change.PercentDeadband;
    if (change.UpdateRate)
        ReviseUpdateRate(*change.UpdateRate);
    if (change.TimeBias)
        TimeBias = *change.TimeBias;
    // Filled in even when no new rate was requested, so the caller learns the rate in force.
    if (revisedUpdateRate)
        *revisedUpdateRate = UpdateRate;
    // Tells the client that its rate was adjusted. With an interval of 50, asking for 120 sets 150
    // and returns OPC_S_UNSUPPORTEDRATE, a success code, while asking for 150 returns S_OK.
    const HRESULT result =
        change.UpdateRate && UpdateRate != *change.UpdateRate ? OPC_S_UNSUPPORTEDRATE : S_OK;
    return OPCTraceCall(Owner.Trace(), "IOPCGroupStateMgt::SetState", result);
}

HRESULT TOPCGroup::SetName(const QString& name) {
    static const char call[] = "IOPCGroupStateMgt::SetName";
    OPCTraceStart(Owner.Trace(), call);
    if (name.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // Names are compared within one server object, so a group without one skips this check.
    if (Server && Server->HasGroupNamed(name))
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_DUPLICATENAME);
    Name = name;
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TOPCGroup::CloneGroup(const QString& name, TOPCGroup*& clone) {
    static const char call[] = "IOPCGroupStateMgt::CloneGroup";
    OPCTraceStart(Owner.Trace(), call);
    clone = nullptr;
    if (!Server)
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    if (!name.isEmpty() && Server->HasGroupNamed(name))
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_DUPLICATENAME);
    // The copies count against the client's items and everyone's.
    const qsizetype copies = qsizetype(Items.size());
    // The copy is refused as a whole, unlike AddItems, which fills up to the limit. An exact fit
    // passes: with a limit of 100 and 90 items held, 10 copies are accepted and 11 are not.
    if (Owner.ClientItemCount(Server) + copies > MaxItemsPerClient ||
        Owner.ItemCount() + copies > Owner.ItemBound)
        return OPCTraceEnd(Owner.Trace(), call, E_OUTOFMEMORY);
    QString cloneName = name;
    if (cloneName.isEmpty()) {
        // Named after the tick count; while that name is taken the number
        // counts up instead of waiting for the clock to move.
        for (quint32 n = Owner.Clock().TickCount();; ++n) {
            cloneName = QString::number(n);
            if (!Server->HasGroupNamed(cloneName))
                break;
        }
    }
    try {
        auto* created = new TOPCGroup(Owner, Server);
        Server->Groups.append(created);
        created->Name = cloneName;
        created->Deadband = Deadband;
        created->LocaleID = LocaleID;
        created->UpdateRate = UpdateRate;
        created->TimeBias = TimeBias;
        // The clone and its items start inactive with callbacks disabled, and its client handle is
        // 0. The sink is not carried over, so the client has to set up the clone itself.
        created->Active = false;
        created->CallbacksEnabled = false;
        created->ClientHandle = 0;
        created->LastUpdateTick = 0;
        for (const auto& item : Items) {
            // NewItem draws on the clone's own counter, so item handles of the source group must
            // not be used on the clone.
            TOPCItem* copy = created->NewItem();
            copy->BindParam(item->Param());
            copy->ItemID = item->ItemID;
            copy->ClientHandle = item->ClientHandle;
            copy->RequestedType = item->RequestedType;
            copy->Active = false;
        }
        // The reference is taken once the copy is complete, and clone is set after it, so a caller
        // sees nullptr whenever an exception ended the work.
        created->AddRef();
        clone = created;
    } catch (...) {
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    }
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

// --- Data callback ---------------------------------------------------------------

void TOPCGroup::LogCallbackEvent() {
    // The flag limits this to one line, so a client that connects and disconnects repeatedly does
    // not fill the session log.
    if (CallbackLogged)
        return;
    CallbackLogged = true;
    Owner.LogSession(QStringLiteral("Client established AsyncIO2 callback for group %1").arg(Name));
}

HRESULT TOPCGroup::AdviseCallback(std::shared_ptr<TOPCDataCallback> sink) {
    if (!sink)
        return E_INVALIDARG;
    // One sink per group: a second one would silently take the notices of
    // the first.
    if (Callback)
        return CONNECT_E_ADVISELIMIT;
    // The group shares ownership of the sink and keeps it alive until UnadviseCallback or the
    // destructor lets go.
    Callback = std::move(sink);
    LogCallbackEvent();
    return S_OK;
}

HRESULT TOPCGroup::UnadviseCallback() {
    // A second call in a row ends here; after a successful one, AdviseCallback accepts a new sink.
    if (!Callback)
        return CONNECT_E_NOCONNECTION;
    Callback.reset();
    LogCallbackEvent();
    return S_OK;
}
