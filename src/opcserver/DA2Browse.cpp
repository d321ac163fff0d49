// The address space of a server object (inverters and their parameters) and
// the properties of items.

#include "opcserver/DA2.h"

#include "drivemodel/InvParam.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"


namespace {

// Numbers 1 to 6 and 101 are property ids of the OPC Data Access standard, which leaves those from
// 5000 up to the vendor. Clients send them as they are, so they must not be renumbered.
constexpr quint32 kPropCanonicalType = 1;
constexpr quint32 kPropValue = 2;
constexpr quint32 kPropQuality = 3;
constexpr quint32 kPropTimeStamp = 4;
constexpr quint32 kPropAccessRights = 5;
constexpr quint32 kPropScanRate = 6;
constexpr quint32 kPropDescription = 101;
constexpr quint32 kPropValueCopy = 5000;
constexpr quint32 kPropReserved = 5001;

// The value of a parameter as the properties give it: text, or the integer
// in the canonical type.
QVariant paramValue(const TInvParam* param) {
    // Text parameters are given as their display string. Others start as a 32-bit integer and are
    // converted, so that the value has the type the client is told in the canonical type property.
    if (param->OpcVarType == VT_BSTR)
        return param->GetASString();
    QVariant out;
    OPCChangeType(QVariant::fromValue(qint32(param->GetAS().Value)), param->OpcVarType, out);
    return out;
}

// Days since 30 December 1899, the date type of item values.
double oleDate(const QDateTime& time) {
    // The epoch takes the time specification of the argument, so both ends are read in the same
    // kind of time. Noon on 1 January 1900 in UTC gives 2.5: two full days and a half.
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0), time.timeSpec());
    return double(epoch.msecsTo(time)) / 86400000.0;
}

} // namespace

HRESULT TDA2::QueryOrganization(quint32& nameSpaceType) {
    nameSpaceType = OPC_NS_HIERARCHIAL;
    return OPCTraceCall(Owner.Trace(), "IOPCBrowseServerAddressSpace::QueryOrganization", S_OK);
}

HRESULT TDA2::ChangeBrowsePosition(quint32 direction, const QString& name) {
    static const char call[] = "IOPCBrowseServerAddressSpace::ChangeBrowsePosition";
    OPCTraceText(Owner.Trace(), name);
    // Failure is the starting assumption. Moving up from the root, moving down inside an inverter,
    // an unknown name and OPC_BROWSE_TO all keep it and leave the position untouched.
    HRESULT result = E_FAIL;
    if (direction == OPC_BROWSE_UP && Browse.Level == 1) {
        // Only the level changes. The inverter's name is kept, so GetItemID still works after the
        // move up.
        Browse.Level = 0;
        result = S_OK;
    } else if (direction == OPC_BROWSE_DOWN && Browse.Level == 0) {
        const QString found = Owner.FindInverter(name);
        if (!found.isEmpty()) {
            Browse.Level = 1;
            // Stores the name as FindInverter returned it, not as the client passed it.
            Browse.Inverter = found;
            result = S_OK;
        }
    }
    return OPCTraceCall(Owner.Trace(), call, result);
}

HRESULT TDA2::BrowseOPCItemIDs(quint32 filterType, const QString& /*filterCriteria*/,
                               quint16 /*dataTypeFilter*/, quint32 /*accessRightsFilter*/,
                               QStringList& names) {
    static const char call[] = "IOPCBrowseServerAddreddSpace::BrowseOPCItemIDs";
    OPCTraceStart(Owner.Trace(), call);
    names.clear();
    // Without a project the list is empty (never missing).
    if (!Owner.ProjectOpen())
        return OPCTraceEnd(Owner.Trace(), call, S_OK);
    // A filter that does not fit the level, such as leaves at the root or OPC_FLAT anywhere, falls
    // through to success with an empty list.
    if (Browse.Level == 0 && filterType == OPC_BRANCH) {
        names = Owner.BrowseInverters();
    } else if (Browse.Level == 1 && filterType == OPC_LEAF) {
        // The chosen inverter may have gone since.
        const QString inverter = Owner.FindInverter(Browse.Inverter);
        if (inverter.isEmpty())
            return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
        names = Owner.BrowseParams(inverter);
    }
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::GetItemID(const QString& itemDataId, QString& itemId) {
    itemId.clear();
    // Goes by the kept name and not by the level. The name is looked up again because the inverter
    // may have gone since it was chosen.
    const QString inverter = Browse.Inverter.isEmpty() ? QString() : Owner.FindInverter(Browse.Inverter);
    if (inverter.isEmpty())
        return OPCTraceCall(Owner.Trace(), "IOPCBrowseServerAddressSpace::GetItemID", E_FAIL);
    // Only joins the two parts, so "Pump" and "F001" give "Pump.F001". Whether such a parameter
    // exists is not checked here; that shows when the item id is resolved.
    itemId = inverter + QLatin1Char('.') + itemDataId;
    return OPCTraceCall(Owner.Trace(), "IOPCBrowseServerAddressSpace::GetItemID", S_OK);
}

HRESULT TDA2::BrowseAccessPaths(const QString& /*itemId*/, QStringList& paths) {
    paths.clear();
    return OPCTraceCall(Owner.Trace(), "IOPCBrowseServerAddressSpace::BrowseAccessPaths", E_NOTIMPL);
}

HRESULT TDA2::QueryAvailableProperties(const QString& itemId, QList<TOPCItemProperty>& properties) {
    static const char call[] = "IOPCItemProperties::QueryAvailableProperties";
    OPCTraceStart(Owner.Trace(), call);
    properties.clear();
    if (itemId.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    const TInvParam* param = Owner.Resolve(itemId, nullptr, false);
    if (!param)
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_INVALIDITEMID);
    const quint16 canonical = ParamCanonicalType(param);
    // Lists five properties. GetItemProperties also accepts the ids for quality, time stamp, scan
    // rate and the reserved one, which are not offered here. An id added to this list needs a case
    // there, or clients get OPC_E_INVALID_PID for it.
    properties = {{kPropCanonicalType, QStringLiteral("Item Canonical DataType"), VT_I2},
                  {kPropValue, QStringLiteral("Item Value"), canonical},
                  {kPropAccessRights, QStringLiteral("Item Access Rights"), VT_I4},
                  {kPropDescription, QStringLiteral("Item comment/description"), VT_BSTR},
                  {kPropValueCopy, QStringLiteral("Item value copy"), canonical}};
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::GetItemProperties(const QString& itemId, const QList<quint32>& propertyIds,
                                QList<QVariant>& values, QList<HRESULT>& errors) {
    static const char call[] = "IOPCItemProperties::GetItemProperties";
    OPCTraceStart(Owner.Trace(), call);
    values.clear();
    errors.clear();
    if (itemId.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    const TInvParam* param = Owner.Resolve(itemId, nullptr, false);
    if (!param)
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_INVALIDITEMID);
    // Adds one value and one error for each id, in the order asked, so the three lists can be read
    // by the same index. Asking for 2 and 7 gives the parameter's value with S_OK, then 0 with
    // OPC_E_INVALID_PID, while the call as a whole succeeds.
    for (quint32 id : propertyIds) {
        HRESULT error = S_OK;
        QVariant value = qint32(0);
        switch (id) {
        case kPropCanonicalType:
            value = qint32(param->OpcVarType);
            break;
        case kPropValue:
        case kPropValueCopy:
            value = paramValue(param);
            break;
        case kPropQuality:
            value = qint32(Owner.QualityOf(*param));
            break;
        case kPropTimeStamp:
            // A parameter without a valid time gets the epoch itself, which comes out as 0.0.
            value = oleDate(param->ASTime.isValid() ? param->ASTime : QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
            break;
        case kPropAccessRights:
            value = qint32(param->OpcAccessRights);
            break;
        case kPropDescription:
            value = param->Desc().Description;
            break;
        // Known ids without a value of their own: they answer the preset 0 with S_OK, unlike
        // unknown ids.
        case kPropScanRate:
        case kPropReserved:
            break;
        default:
            error = OPC_E_INVALID_PID;
            break;
        }
        values.append(value);
        errors.append(error);
    }
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

HRESULT TDA2::LookupItemIDs(const QString& itemId, const QList<quint32>& propertyIds,
                            QStringList& newItemIds, QList<HRESULT>& errors) {
    static const char call[] = "IOPCItemProperties::LookupItemIDs";
    OPCTraceStart(Owner.Trace(), call);
    newItemIds.clear();
    errors.clear();
    if (itemId.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // Resolved only to check the item id; the parameter itself is not used.
    if (!Owner.Resolve(itemId, nullptr, false))
        return OPCTraceEnd(Owner.Trace(), call, OPC_E_INVALIDITEMID);
    // No property has an item id of its own, so each one asked for gets an empty string and S_OK.
    // The ids themselves are not checked, but both lists keep the length of the request.
    for (qsizetype i = 0; i < propertyIds.size(); ++i) {
        newItemIds.append(QString());
        errors.append(S_OK);
    }
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}
