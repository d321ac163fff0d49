/*
 * Keeps the groups of one connected client and answers its requests about groups, status, locale
 * and shutdown with result codes. Groups live by reference count: creating or looking up a group
 * hands the client a reference, while removing one only marks it. Marked groups leave the list in
 * PurgeDeletedGroups once no more than one reference remains, and AddGroup runs that first. The
 * owning collection supplies the clock, the trace, the session log and the lookup of groups by
 * handle.
 */
#include "opcserver/DA2.h"

#include "common/Common.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCServerCollection.h"

#include <QTimeZone>

#include <algorithm>

TDA2::TDA2(TOPCServerCollection& owner) : Owner(owner) { Owner.ServerCreated(this); }

TDA2::~TDA2() {
    if (Owner.LogDisconnects)
        Owner.LogSession(QStringLiteral("Client %1 disconnected at %2").arg(ClientName, Owner.Now()));
    // The list holds plain pointers without references, so emptying it releases no group. The
    // collection is told last, when this server no longer lists any.
    Groups.clear();
    Owner.ServerDestroyed(this);
}

// Compares names exactly, case included. A removed group is still found until it is purged, so its
// name stays taken that long.
TOPCGroup* TDA2::FindGroup(const QString& name) const {
    for (TOPCGroup* group : Groups)
        if (group->Name == name)
            return group;
    return nullptr;
}

// --- Server ----------------------------------------------------------------------

HRESULT TDA2::AddGroup(const QString& name, bool active, quint32 requestedUpdateRate,
                       quint32 clientGroup, std::optional<qint32> timeBias,
                       float percentDeadband, quint32 lcid, quint32& serverGroup,
                       quint32& revisedUpdateRate, TOPCGroup*& group) {
    static const char call[] = "IOPCServer::AddGroup";
    OPCTraceStart(Owner.Trace(), call);
    group = nullptr;
    // Comes before the name check, so that a client can use the name of a removed group again once
    // it has let go of it.
    PurgeDeletedGroups();
    if (!TOPCGroup::IsValidDeadband(percentDeadband))
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    if (!name.isEmpty() && HasGroupNamed(name))
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_DUPLICATENAME);

    QString groupName = name;
    if (groupName.isEmpty()) {
        // Starts at the number of groups and counts up to the first free name. With "Group0" and
        // "Group2" present, n starts at 2, finds "Group2" taken and settles on "Group3".
        for (qsizetype n = Groups.size();; ++n) {
            groupName = QStringLiteral("Group%1").arg(n);
            if (!HasGroupNamed(groupName))
                break;
        }
    }

    auto* created = new TOPCGroup(Owner, this);
    Groups.append(created);
    created->Name = groupName;
    created->Active = active;
    created->ClientHandle = clientGroup;
    created->LocaleID = lcid;
    created->Deadband = percentDeadband;
    created->ReviseUpdateRate(requestedUpdateRate);
    // Without a bias of the client's, the bias of the local time zone: the
    // minutes to add to local time to get UTC.
    created->TimeBias = timeBias ? *timeBias : -Owner.Clock().WallTime().offsetFromUtc() / 60;

    serverGroup = created->Handle;
    revisedUpdateRate = created->UpdateRate;
    created->AddRef();
    group = created;
    // A revised rate is still a success: the group exists and the client has its reference, and
    // the code only tells it to look at revisedUpdateRate.
    const HRESULT result =
        created->UpdateRate != requestedUpdateRate ? OPC_S_UNSUPPORTEDRATE : S_OK;
    Owner.LogSession(QStringLiteral("Client %1 created group %2 at %3")
                         .arg(ClientName, groupName, Owner.Now()));
    return OPCTraceEnd(Owner.Trace(), call, result);
}

HRESULT TDA2::GetErrorString(HRESULT error, QString& text) {
    text = OPCErrorText(error);
    return OPCTraceCall(Owner.Trace(), "IOPCServer::GetErrorString", S_OK);
}

HRESULT TDA2::GetGroupByName(const QString& name, TOPCGroup*& group) {
    static const char call[] = "IOPCServer::GetGroupByName";
    OPCTraceStart(Owner.Trace(), call);
    group = nullptr;
    if (name.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    TOPCGroup* found = FindGroup(name);
    if (!found)
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    found->AddRef();
    group = found;
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::GetStatus(TOPCServerStatus& status) {
    static const char call[] = "IOPCServer::GetStatus";
    OPCTraceStart(Owner.Trace(), call);
    const QDateTime now = Owner.Clock().WallTime();
    // Starting from a fresh structure supplies the server state, bandwidth and version from their
    // defaults; only the times, the count and the vendor text are filled in below.
    status = TOPCServerStatus();
    status.StartTime = DateTimeToUtcFileTime(Owner.StartTime.isValid() ? Owner.StartTime : now);
    status.CurrentTime = DateTimeToUtcFileTime(now);
    status.LastUpdateTime = status.CurrentTime;
    // Includes groups marked as removed but not yet purged.
    status.GroupCount = quint32(Groups.size());
    status.VendorInfo = QString::fromLatin1(OPCServerDescription);
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::RemoveGroup(quint32 serverGroup, bool force) {
    static const char call[] = "IOPCServer::RemoveGroup";
    OPCTraceStart(Owner.Trace(), call);
    if (serverGroup == 0)
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // Only a group of this server can be removed through it.
    TOPCGroup* group = Owner.GroupByHandle(serverGroup);
    if (!group || !Groups.contains(group))
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // Two or more references count as in use, the counterpart of the limit of one in
    // PurgeDeletedGroups. Without force the group is then left unmarked and stays usable.
    if (group->RefCount() >= 2 && !force)
        return OPCTraceEnd(Owner.Trace(), call, OPC_S_INUSE);
    // The group stays in the list and can still be reached through references already given out,
    // until a purge drops it.
    group->Deleted = true;
    Owner.LogSession(QStringLiteral("Group %1 deleted at %2").arg(group->Name, Owner.Now()));
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::CreateGroupEnumerator(quint32 scope, TEnumKind kind, QStringList& names,
                                    QList<TOPCGroup*>& groups) {
    static const char call[] = "IOPCServer::CreateGroupEnumerator";
    OPCTraceStart(Owner.Trace(), call);
    names.clear();
    groups.clear();
    if (kind == TEnumKind::Other)
        return OPCTraceEnd(Owner.Trace(), call, E_NOINTERFACE);
    switch (scope) {
    case OPC_ENUM_PRIVATE_CONNECTIONS:
    case OPC_ENUM_ALL_CONNECTIONS:
    case OPC_ENUM_PRIVATE:
    case OPC_ENUM_ALL:
        // As there are no public groups, the private and the combined scopes give the same result.
        // No references are added to the groups handed out.
        for (qsizetype i = Groups.size() - 1; i >= 0; --i)
            groups.append(Groups[i]);
        break;
    case OPC_ENUM_PUBLIC_CONNECTIONS:
    case OPC_ENUM_PUBLIC:
        break; // no public groups
    default:
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    }
    const char* label = kind == TEnumKind::Strings ? "EnumerateStrings" : "EnumerateUnknown";
    OPCTraceStart(Owner.Trace(), label);
    // Only one of the two lists is filled on return: names for strings, groups otherwise.
    if (kind == TEnumKind::Strings) {
        for (TOPCGroup* group : std::as_const(groups))
            names.append(group->Name);
        groups.clear();
    }
    OPCTraceEnd(Owner.Trace(), label, S_OK);
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

// --- Common -----------------------------------------------------------------------

HRESULT TDA2::SetLocaleID(quint32 lcid) {
    // Accepts exactly the two locales that QueryAvailableLocaleIDs offers; any other leaves the
    // current one in place.
    if (lcid != LOCALE_SYSTEM_DEFAULT && lcid != LOCALE_USER_DEFAULT)
        return OPCTraceCall(Owner.Trace(), "IOPCCommon::SetLocaleID", E_INVALIDARG);
    LocaleID = lcid;
    return OPCTraceCall(Owner.Trace(), "IOPCCommon::SetLocaleID", S_OK);
}

HRESULT TDA2::GetLocaleID(quint32& lcid) {
    lcid = LocaleID;
    return OPCTraceCall(Owner.Trace(), "IOPCCommon::GetLocalID", S_OK);
}

HRESULT TDA2::QueryAvailableLocaleIDs(QList<quint32>& lcids) {
    lcids = {LOCALE_SYSTEM_DEFAULT, LOCALE_USER_DEFAULT};
    return OPCTraceCall(Owner.Trace(), "IOPCCommon::QueryAvailableLocaleIDs", S_OK);
}

HRESULT TDA2::GetErrorString2(HRESULT error, QString& text) {
    // Gives the same text as GetErrorString; the two differ only in the interface name traced.
    text = OPCErrorText(error);
    return OPCTraceCall(Owner.Trace(), "IOPCCommon::GetErrorString", S_OK);
}

HRESULT TDA2::SetClientName(const QString& name) {
    ClientName = name;
    Owner.LogSession(QStringLiteral("Client identifies itself as %1").arg(name));
    return OPCTraceCall(Owner.Trace(), "IOPCCommon::SetClientName", S_OK);
}

// --- Shutdown ---------------------------------------------------------------------

HRESULT TDA2::AdviseShutdown(std::shared_ptr<TOPCShutdownSink> sink) {
    if (!sink)
        return E_INVALIDARG;
    if (ShutdownSink)
        return CONNECT_E_ADVISELIMIT;
    ShutdownSink = std::move(sink);
    return S_OK;
}

HRESULT TDA2::UnadviseShutdown() {
    if (!ShutdownSink)
        return CONNECT_E_NOCONNECTION;
    ShutdownSink.reset();
    return S_OK;
}

void TDA2::SendShutdownRequest(const QString& reason) {
    // The local copy keeps the sink alive through the call, even if the client withdraws it with
    // UnadviseShutdown while being told.
    if (const std::shared_ptr<TOPCShutdownSink> sink = ShutdownSink)
        sink->ShutdownRequest(reason);
}

void TDA2::PurgeDeletedGroups() {
    // Runs backwards because removeAt shifts the later entries down; going forwards would skip the
    // one after each removal. Leaving the list does not destroy the group, so its name can still
    // be logged.
    for (qsizetype i = Groups.size() - 1; i >= 0; --i) {
        TOPCGroup* group = Groups[i];
        if (group->Deleted && group->RefCount() <= 1) {
            Groups.removeAt(i);
            Owner.LogSession(QStringLiteral("Group %1 deleted at %2").arg(group->Name, Owner.Now()));
        }
    }
}
