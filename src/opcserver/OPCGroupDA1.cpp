// Older-style (1.0) advise connections of a group: their requests and the
// data blocks in the three stream formats.

#include "opcserver/OPCGroup.h"

#include "common/Common.h"
#include "drivemodel/InvParam.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"

#include <QtEndian>

#include <cstring>

#include <array>

namespace {

// Holds at most one read, one write and one refresh per group, each answered later through an
// advise slot. A request call checks its arguments, joins the items and parks a request in
// PendingRead, PendingWrite or PendingRefresh. CompleteDA1Requests later tests each with
// DA1RequestReady, clears it and has DA1Block build the bytes that SendDA1Notice passes to the
// slot's sink. Written values are applied inside AsyncWrite1 itself, so just the completion is
// deferred. DAdvise has to fill the matching slot before a request is accepted.
constexpr quint16 kQualityOutOfService = 28;
constexpr int kTimeSlot = 0;
constexpr int kDataSlot = 1;
constexpr int kWriteSlot = 2;

// The index is the slot number and the connection number is the index plus one, so the order here
// must match kTimeSlot, kDataSlot and kWriteSlot.
constexpr std::array<const char*, 3> kFormats = {OPCSTMFORMATDATATIME, OPCSTMFORMATDATA,
                                                 OPCSTMFORMATWRITECOMPLETE};

// Actions of a parameter that write to the drive.
constexpr quint16 kWriteActions = CommActionMask(ecaVerify) | CommActionMask(ecaWrite) |
                                  CommActionMask(ecaKPXWrite) | CommActionMask(ecaSendKey) |
                                  CommActionMask(ecaStoreEE) | CommActionMask(ecaWriteCoil);

// These helpers store little-endian whatever the host's byte order and check no bounds: the caller
// must have sized the array to hold the bytes from `at` on.
void put16(QByteArray& b, qsizetype at, quint16 v) { qToLittleEndian(v, b.data() + at); }
void put32(QByteArray& b, qsizetype at, quint32 v) { qToLittleEndian(v, b.data() + at); }
void put64(QByteArray& b, qsizetype at, quint64 v) { qToLittleEndian(v, b.data() + at); }

// A value cell of 16 bytes: the type, six reserved bytes and the value.
// Text follows the cell: its byte count, the UTF-16 characters and a null.
QByteArray valueCell(const QVariant& value, quint16 vt) {
    // The type takes bytes 0 to 1 and the value starts at byte 8; bytes not written below stay
    // zero.
    QByteArray cell(16, '\0');
    QByteArray text;
    // A missing value is sent as an empty cell whatever type was requested, so the client does not
    // take zero bytes for a real 0.
    if (!value.isValid())
        vt = VT_EMPTY;
    put16(cell, 0, vt);
    switch (vt) {
    case VT_I1: case VT_UI1:
        cell[8] = char(value.toInt());
        break;
    case VT_I2: case VT_UI2:
        put16(cell, 8, quint16(value.toInt()));
        break;
    case VT_BOOL:
        // Automation's true has all 16 bits set, not the value 1.
        put16(cell, 8, value.toBool() ? 0xFFFF : 0);
        break;
    case VT_I4: case VT_UI4:
        // Going through 64 bits keeps unsigned values above the signed 32-bit range, such as
        // 4000000000, intact in the cast.
        put32(cell, 8, quint32(value.toLongLong()));
        break;
    case VT_R4: {
        const float f = value.toFloat();
        quint32 bits;
        // Copies the bit pattern; a cast would convert the number to an integer instead.
        std::memcpy(&bits, &f, sizeof bits);
        put32(cell, 8, bits);
        break;
    }
    case VT_R8: case VT_DATE: case VT_DECIMAL: {
        const double d = value.toDouble();
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        put64(cell, 8, bits);
        break;
    }
    case VT_CY:
        // Currency is a 64-bit integer in units of 1/10000, so 2.5 is stored as 25000.
        put64(cell, 8, quint64(qint64(value.toDouble() * 10000.0)));
        break;
    case VT_I8:
        put64(cell, 8, quint64(value.toLongLong()));
        break;
    case VT_BSTR: {
        const QString s = value.toString();
        // Four bytes of count, two per UTF-16 unit and two for the null: "ab" takes 10 bytes. The
        // count stored is 4, as it leaves out the null.
        text.resize(4 + s.size() * 2 + 2);
        text.fill('\0');
        put32(text, 0, quint32(s.size() * 2));
        for (qsizetype i = 0; i < s.size(); ++i)
            put16(text, 4 + i * 2, s[i].unicode());
        break;
    }
    // A type without a case keeps its type code and a zero value.
    default:
        break;
    }
    return cell + text;
}

} // namespace

// --- Advise connections ----------------------------------------------------------

HRESULT TOPCGroup::DAdvise(const QString& format, std::shared_ptr<TOPCAdviseSink> sink,
                           quint32& connection) {
    connection = 0;
    int slot = -1;
    for (std::size_t i = 0; i < kFormats.size(); ++i)
        if (format == QLatin1String(kFormats[i]))
            slot = int(i);
    // An unknown format and a null sink get the same answer, before any slot is touched.
    if (slot < 0 || !sink)
        return E_FAIL;
    TAdviseSlot& s = AdviseSlots[std::size_t(slot)];
    if (s.Sink)
        return CONNECT_E_ADVISELIMIT;
    s.Sink = std::move(sink);
    s.Connection = quint32(slot + 1);
    connection = s.Connection;
    // Indexed by slot, so these texts follow the order of kFormats.
    static const char* const kLines[] = {"with timestamp", "without timestamp", "type write complete"};
    Owner.LogSession(QStringLiteral("Client established AsyncIO callback for group %1 %2")
                         .arg(Name, QLatin1String(kLines[slot])));
    return S_OK;
}

HRESULT TOPCGroup::DUnadvise(quint32 connection) {
    // The range test must come first: connection 0 would otherwise wrap to a huge index.
    if (connection < 1 || connection > 3 || !AdviseSlots[connection - 1].Sink)
        return E_FAIL;
    // A request still pending for this slot is kept; when it completes, SendDA1Notice finds no
    // sink and drops the notice.
    AdviseSlots[connection - 1] = TAdviseSlot();
    return S_OK;
}

// Connection 3 gives -1 even when advised, since it carries write completions and no data.
int TOPCGroup::DA1ReadSlot(quint32 connection) const {
    if (connection == 1 && AdviseSlots[kTimeSlot].Sink)
        return kTimeSlot;
    if (connection == 2 && AdviseSlots[kDataSlot].Sink)
        return kDataSlot;
    return -1;
}

// --- Requests ----------------------------------------------------------------------

HRESULT TOPCGroup::AsyncRead1(quint32 connection, quint32 source, const QList<quint32>& serverHandles,
                              quint32& transactionID, QList<HRESULT>& errors) {
    static const char call[] = "IOPCAsyncIO::Read";
    OPCTraceStart(Owner.Trace(), call);
    transactionID = 0;
    errors.clear();
    if (serverHandles.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    const int slot = DA1ReadSlot(connection);
    if (slot < 0)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    // Tested before JoinForRead, which queues drive reads, so a refused call causes no drive
    // traffic.
    if (PendingRead)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_ADVISELIMIT);
    TOPCDA1Request r;
    r.Items = JoinForRead(serverHandles, errors);
    // With no item to read there would be nothing to send; `errors` still tells the client why
    // each handle failed.
    if (r.Items.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    // DA1RequestReady compares this time with each value's own time, so for a device read older
    // values do not count as the answer.
    r.RequestMs = Owner.Clock().MonotonicMs();
    r.Source = source;
    r.Slot = slot;
    r.TransactionID = Owner.NextDA1TransactionID();
    transactionID = r.TransactionID;
    PendingRead = r;
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

HRESULT TOPCGroup::AsyncWrite1(quint32 connection, const QList<quint32>& serverHandles,
                               const QList<QVariant>& values, quint32& transactionID,
                               QList<HRESULT>& errors) {
    static const char call[] = "IOPCAsyncIO::Write";
    OPCTraceStart(Owner.Trace(), call);
    transactionID = 0;
    errors.clear();
    if (serverHandles.isEmpty() || values.size() != serverHandles.size())
        return OPCTraceEnd(Owner.Trace(), call, E_INVALIDARG);
    // A second write is refused before any of its values reaches a parameter.
    if (PendingWrite)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_ADVISELIMIT);
    if (connection != 3 || !AdviseSlots[kWriteSlot].Sink)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    errors.fill(S_OK, serverHandles.size());
    TOPCDA1Request r;
    for (qsizetype i = 0; i < serverHandles.size(); ++i) {
        TOPCItem* item = ItemByHandle(serverHandles[i]);
        if (!item || !item->Param()) {
            // An unknown handle does not join, so the request's lists can be shorter than
            // `errors`: for handles known, unknown, known, `errors` has three entries and Items
            // two.
            errors[i] = OPC_E_UNKNOWNITEMID;
            continue;
        }
        // Rights and range are checked before anything is applied; a
        // refused item still joins, and its completion says why.
        errors[i] = CheckWrite(*item, values[i]);
        if (errors[i] == S_OK && !WriteItem(*item, values[i]))
            errors[i] = OPC_E_BADTYPE;
        r.Items.append(item->Handle);
        // Appended together with Items, because DA1Block pairs the two lists by index.
        r.ItemErrors.append(errors[i]);
    }
    // Reached when no handle named a usable item; a call whose items were all refused still gets
    // its completion notice.
    if (r.Items.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    r.RequestMs = Owner.Clock().MonotonicMs();
    r.Source = OPC_DS_DEVICE;
    r.Slot = kWriteSlot;
    // Makes readiness depend on the drive's pending write actions instead of on a fresh value.
    r.WaitForWrite = true;
    r.TransactionID = Owner.NextDA1TransactionID();
    transactionID = r.TransactionID;
    PendingWrite = r;
    return OPCTraceEnd(Owner.Trace(), call, OPCAnyFailed(errors));
}

HRESULT TOPCGroup::Refresh1(quint32 connection, quint32 source, quint32& transactionID) {
    static const char call[] = "IOPCAsyncIO::Refresh";
    OPCTraceStart(Owner.Trace(), call);
    transactionID = 0;
    // An inactive group can still be refreshed from the device, but not from the cache.
    if (!Active && source == OPC_DS_CACHE)
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    if (PendingRefresh)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_ADVISELIMIT);
    const int slot = DA1ReadSlot(connection);
    if (slot < 0)
        return OPCTraceEnd(Owner.Trace(), call, CONNECT_E_NOCONNECTION);
    TOPCDA1Request r;
    r.Items = JoinActiveForRead();
    if (r.Items.isEmpty())
        return OPCTraceEnd(Owner.Trace(), call, E_FAIL);
    r.RequestMs = Owner.Clock().MonotonicMs();
    r.Source = source;
    r.Slot = slot;
    r.TransactionID = Owner.NextDA1TransactionID();
    transactionID = r.TransactionID;
    PendingRefresh = r;
    return OPCTraceEnd(Owner.Trace(), call, S_OK);
}

// Cancelling is always refused; a pending request stays and completes in the normal way.
HRESULT TOPCGroup::Cancel1(quint32 /*transactionID*/) { return E_FAIL; }

// --- Completion and blocks ------------------------------------------------------------

bool TOPCGroup::DA1RequestReady(const TOPCDA1Request& r) const {
    // A cache request has nothing to wait for and goes out at the next completion pass.
    if (r.Source != OPC_DS_DEVICE)
        return true;
    // A drive that does not answer holds no request for ever.
    if (Owner.Clock().MonotonicMs() - r.RequestMs >= DeviceReadTimeoutMs)
        return true;
    for (quint32 handle : r.Items) {
        const TOPCItem* item = ItemByHandle(handle);
        // Removed items and off-line drives must not hold up the rest of the request.
        if (!item || !item->Param() || ParamDriveOffLine(item->Param()))
            continue;
        const TInvParam* p = item->Param();
        if (r.WaitForWrite) {
            // A parameter without an inverter has no drive to wait for, so it counts as written.
            if (p->Inverter && (p->PendingActions & kWriteActions) != 0)
                return false;
        } else if (!(p->ASTime.isValid() && p->ASMs >= r.RequestMs)) {
            return false;
        }
    }
    // No item is still waiting: a request made at 5000 ms gets here once each on-line item has a
    // value from 5000 ms or later.
    return true;
}

void TOPCGroup::CompleteDA1Requests() {
    for (std::optional<TOPCDA1Request>* pending : {&PendingRead, &PendingWrite, &PendingRefresh}) {
        if (!*pending || !DA1RequestReady(**pending))
            continue;
        // Copied and cleared before sending, so that a client calling back from OnData finds the
        // place free for a new request and cannot change the one being sent.
        const TOPCDA1Request r = **pending;
        pending->reset();
        SendDA1Notice(r.Slot, r.Items, r.Source, r.TransactionID, r.ItemErrors);
    }
}

QByteArray TOPCGroup::DA1Block(int slot, const QList<quint32>& items, quint32 source,
                               quint32 transactionID, const QList<HRESULT>& itemErrors) const {
    const quint32 n = quint32(items.size());
    if (slot == kWriteSlot) {
        // A 16-byte header and 8 bytes per item, handle then error: two items give 32 bytes, with
        // entries at 16 and 24.
        QByteArray block(qsizetype(16 + 8 * n), '\0');
        put32(block, 0, n);
        put32(block, 4, ClientHandle);
        put32(block, 8, transactionID);
        for (quint32 i = 0; i < n; ++i) {
            const TOPCItem* item = ItemByHandle(items[qsizetype(i)]);
            put32(block, 16 + 8 * i, item ? item->ClientHandle : 0);
            // An item removed since the write reports an unknown item, whatever its write gave.
            put32(block, 20 + 8 * i,
                  quint32(item ? itemErrors.value(qsizetype(i), S_OK) : OPC_E_UNKNOWNITEMID));
        }
        return block;
    }
    const bool withTime = slot == kTimeSlot;
    // Both layouts start with handle, offset and quality; the longer one adds an 8-byte time stamp
    // at byte 12.
    const quint32 headerSize = withTime ? 20 : 12;
    QByteArray block(qsizetype(20 + headerSize * n), '\0');
    QByteArray values;
    for (quint32 i = 0; i < n; ++i) {
        const qsizetype at = 20 + headerSize * i;
        // Counted from the start of the block, whose size here is just the fixed part, as the
        // cells are appended after the loop. Two items with time stamps make 60 bytes, so the
        // first cell is at 60 and the second at 76, or later if text follows the first.
        const quint32 offset = quint32(block.size() + values.size());
        put32(block, at + 4, offset);
        const TOPCItem* item = ItemByHandle(items[qsizetype(i)]);
        QByteArray cell(16, '\0');
        try {
            if (item) {
                const TOPCItemState state = ItemState(*item, false);
                put32(block, at, state.ClientHandle);
                // Applies to cache notices only; a device read reports the item's own quality even
                // when inactive.
                const bool outOfService = source == OPC_DS_CACHE && (!Active || !item->Active);
                put16(block, at + 8, outOfService ? kQualityOutOfService : state.Quality);
                if (withTime)
                    put64(block, at + 12, state.TimeStamp);
                cell = valueCell(state.Value, item->RequestedType);
            }
        } catch (...) {
            // The entry stays empty; the others are filled.
        }
        values += cell;
    }
    block += values;
    // The total length is known only now that the cells and their texts are appended.
    put32(block, 0, quint32(block.size()));
    put32(block, 4, n);
    put32(block, 8, ClientHandle);
    put32(block, 12, transactionID);
    return block;
}

void TOPCGroup::SendDA1Notice(int slot, const QList<quint32>& items, quint32 source,
                              quint32 transactionID, const QList<HRESULT>& itemErrors) {
    // Holding a reference keeps the sink alive if the client unadvises from within OnData.
    const std::shared_ptr<TOPCAdviseSink> sink = AdviseSlots[std::size_t(slot)].Sink;
    if (items.isEmpty() || !sink)
        return;
    const QByteArray block = DA1Block(slot, items, source, transactionID, itemErrors);
    try {
        sink->OnData(quint32(slot + 1), QLatin1String(kFormats[std::size_t(slot)]), block);
    } catch (...) {
        // A client that fails loses its notice.
    }
}
