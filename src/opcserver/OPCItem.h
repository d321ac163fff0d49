#pragma once

// One item of a group, bound to a drive parameter (or to a wizard
// pseudo-parameter); its value is delivered in the type the client asked for.

#include <QString>
#include <QVariant>

class TInvParam;
class TParamOwner;
class TOPCGroup;

class TOPCItem {
public:
    TOPCItem(TOPCGroup* group, quint32 handle);
    // Lowers the bound parameter's item count.
    ~TOPCItem();
    TOPCItem(const TOPCItem&) = delete;
    TOPCItem& operator=(const TOPCItem&) = delete;

    TOPCGroup* const Group;
    const quint32 Handle; // the item's server handle: an index of its group's table
    bool Active = false;
    quint32 ClientHandle = 0;
    QString ItemID;            // as the client gave it
    quint16 RequestedType = 0; // never empty once added: the canonical type then
    quint32 EUType = 0;        // no units
    QVariant EUInfo = 0;
    qint32 LastValue = 0;
    bool HasLast = false;
    quint16 LastQuality = 0;

    TInvParam* Param() const { return m_param; }
    // Binds a parameter (null unbinds), moving the item counts of the
    // parameters; a new parameter forgets the last reported value.
    void BindParam(TInvParam* param);

    // The canonical type of the bound parameter: text or 32-bit integer.
    quint16 CanonicalType() const;
    // The value in the requested type; empty when it cannot be converted,
    // the integer 0 without parameter.
    QVariant GetValue() const;
    quint16 Quality() const;
    // The time stamp of the value (UTC file time), 0 without one. The
    // conversion from local time is kept until the value changes.
    quint64 TimeStamp() const;
    quint32 AccessRights() const;
    bool IsWriteable() const { return (AccessRights() & 2) != 0; }
    // Whether the value or quality changed since the last call that said so
    // (texts always count as changed).
    bool HasChanged();

    // The inverter of the bound parameter, kept apart so that it can be
    // compared while the inverter is being freed.
    const TParamOwner* Inverter() const { return m_inverter; }

private:
    TInvParam* m_param = nullptr;
    const TParamOwner* m_inverter = nullptr;
    mutable qint64 m_stampMs = -1; // the value's monotonic time the stamp is of
    mutable quint64 m_stamp = 0;
};

// Whether the parameter's drive can be asked now: false for parameters
// without inverter and for inverters off-line.
bool ParamDriveOnLine(const TInvParam* param);
// The parameter belongs to an inverter that is off-line.
bool ParamDriveOffLine(const TInvParam* param);

// The canonical type and access rights of a parameter as items report them.
quint16 ParamCanonicalType(const TInvParam* param);
quint32 ParamAccessRights(const TInvParam* param);
