/*
 * Ties a group's item to a drive parameter and answers for its value, type, quality, time and
 * rights. Parameters are changed only through BindParam, which the destructor uses too, so the
 * OpcInfo counts stay balanced. Value and quality are taken from the parameter at each call; only
 * the converted time stamp is kept. HasChanged stores what it last reported, so asking it uses the
 * change up.
 */
#include "opcserver/OPCItem.h"

#include "common/Common.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"
#include "opcserver/OPCDefs.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCServerCollection.h"

bool ParamDriveOnLine(const TInvParam* param) {
    if (!param || !param->Inverter)
        return false;
    // The drive answers on-line and in Direct mode.
    const int mode = param->Inverter->OnLineMode();
    return mode == eolmOnLine || mode == eolmDirect;
}

bool ParamDriveOffLine(const TInvParam* param) {
    // Not the opposite of ParamDriveOnLine: a null parameter or one without an inverter is neither
    // on-line nor off-line.
    return param && param->Inverter && !ParamDriveOnLine(param);
}

quint16 ParamCanonicalType(const TInvParam* param) {
    return param ? param->OpcVarType : VT_EMPTY;
}

quint32 ParamAccessRights(const TInvParam* param) {
    // Without a parameter the rights are 1, readable only, as IsWriteable tests bit 2.
    return param ? quint32(param->OpcAccessRights) : 1;
}

TOPCItem::TOPCItem(TOPCGroup* group, quint32 handle) : Group(group), Handle(handle) {}

TOPCItem::~TOPCItem() { BindParam(nullptr); }

void TOPCItem::BindParam(TInvParam* param) {
    // Binding the same parameter again must not reset the last reported value, or it would be
    // reported as changed once more.
    if (param == m_param)
        return;
    if (m_param)
        --m_param->OpcInfo;
    m_param = param;
    m_inverter = param ? param->Inverter : nullptr;
    // A negative time makes TimeStamp convert anew, even if the new parameter has the same ASMs as
    // the old one.
    m_stampMs = -1;
    if (m_param)
        ++m_param->OpcInfo;
    if (m_inverter && Group)
        Group->Owner.WatchInverter(m_inverter);
    HasLast = false;
    LastValue = 0;
}

quint16 TOPCItem::CanonicalType() const { return ParamCanonicalType(m_param); }

QVariant TOPCItem::GetValue() const {
    if (!m_param)
        return QVariant::fromValue(qint32(0));
    const QVariant raw = m_param->OpcVarType == VT_BSTR
                             ? QVariant(m_param->GetASString())
                             : QVariant::fromValue(qint32(m_param->GetAS().Value));
    QVariant out;
    OPCChangeType(raw, RequestedType == VT_EMPTY ? m_param->OpcVarType : RequestedType, out);
    return out;
}

quint64 TOPCItem::TimeStamp() const {
    if (!m_param || !m_param->ASTime.isValid())
        return 0;
    // The local-time conversion asks the system's time-zone rules; a value
    // read again has a new monotonic time.
    if (m_stampMs != m_param->ASMs || m_stampMs < 0) {
        m_stamp = DateTimeToUtcFileTime(m_param->ASTime);
        m_stampMs = m_param->ASMs;
    }
    return m_stamp;
}

quint16 TOPCItem::Quality() const {
    if (!m_param)
        return 0;
    // The quality options are the server collection's.
    return quint16(Group ? Group->Owner.QualityOf(*m_param) : m_param->OPCQuality(false, false));
}

quint32 TOPCItem::AccessRights() const { return ParamAccessRights(m_param); }

bool TOPCItem::HasChanged() {
    if (!m_param)
        return false;
    if (m_param->OpcVarType == VT_BSTR)
        return true;
    // The cell itself, not a copy: this runs for every item on every step.
    const qint32 value = m_param->ActualSetting[m_param->ActiveSlot].Value;
    const quint16 quality = Quality();
    // After a binding HasLast is false, so the first call reports a change even for the value 0
    // that BindParam stored.
    if (HasLast && value == LastValue && quality == LastQuality)
        return false;
    LastValue = value;
    LastQuality = quality;
    HasLast = true;
    return true;
}
