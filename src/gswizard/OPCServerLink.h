#pragma once

// What the wizard's data client needs of the program's data server: one
// server object of its own, one group, items added one at a time, reads from
// the server's cache and writes of one item, and the group's data changes
// delivered to a callback object. TDBusServerLink carries these over the
// session bus; the tests put an in-process stand-in in its place.
//
// Every call answers the server's result code (opcserver/OPCDefs.h); a call
// that does not reach the server answers E_FAIL. Calls are synchronous and
// run no event handler of the caller while they wait.

#include "opcserver/OPCDefs.h"

#include <QString>
#include <QVariant>

class TOPCDataCallBack;

class TOPCServerLink {
public:
    virtual ~TOPCServerLink() = default;

    // Creates the client's server object (the server's program is started
    // when it is not running); false when there is none.
    virtual bool CreateServer() = 0;
    // Adds the group; its server handle and the revised update rate.
    virtual HRESULT AddGroup(const QString& name, bool active, quint32 requestedUpdateRate,
                             quint32 clientGroup, quint32& serverGroup, quint32& revisedUpdateRate) = 0;
    // From now on the group's data changes reach `callback` (which the
    // caller keeps alive while the link lives).
    virtual HRESULT AdviseDataCallback(TOPCDataCallBack* callback) = 0;
    // Adds one item to the group: the call's code, or the item's own when
    // the call succeeded and the item failed.
    virtual HRESULT AddItem(const QString& itemId, quint32 clientHandle, quint16 requestedType,
                            quint32& serverHandle, quint16& canonicalType) = 0;
    // Reads one item (source: OPC_DS_CACHE or OPC_DS_DEVICE); `value` is
    // empty unless the read succeeded.
    virtual HRESULT Read(quint32 source, quint32 serverHandle, QVariant& value) = 0;
    // Writes one item.
    virtual HRESULT Write(quint32 serverHandle, const QVariant& value) = 0;
    // Releases the group and the server object; later calls fail.
    virtual void Release() = 0;
};
