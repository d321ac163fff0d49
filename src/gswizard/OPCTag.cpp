/*
 * Reads and writes one item through the shared link and keeps the last values that changes
 * brought. Both reads fetch from the server's cache and convert the result to the wanted type,
 * while TakeChangedValue sorts a pushed value by its type without asking the server.
 */
#include "gswizard/OPCTag.h"

#include "gswizard/OPCServerLink.h"
#include "opcserver/OPCGroup.h"

TOPCTag::TOPCTag(std::shared_ptr<TOPCServerLink> link, const QString& itemId, quint32 clientHandle)
    : ItemId(itemId), ClientHandle(clientHandle), m_link(std::move(link)) {}

HRESULT TOPCTag::ReadText(QString& text) const {
    text.clear();
    QVariant value;
    const HRESULT hr = m_link->Read(OPC_DS_CACHE, ServerHandle, value);
    if (!Succeeded(hr))
        return hr;
    QVariant converted;
    // A read can succeed with a value that does not convert; the caller then gets OPC_E_BADTYPE
    // and the text stays empty.
    if (!OPCChangeType(value, VT_BSTR, converted))
        return OPC_E_BADTYPE;
    text = converted.toString();
    return hr;
}

HRESULT TOPCTag::ReadInteger(qint32& result) const {
    result = 0;
    QVariant value;
    const HRESULT hr = m_link->Read(OPC_DS_CACHE, ServerHandle, value);
    if (!Succeeded(hr))
        return hr;
    QVariant converted;
    if (!OPCChangeType(value, VT_I4, converted))
        return OPC_E_BADTYPE;
    result = converted.toInt();
    return hr;
}

HRESULT TOPCTag::WriteInteger(qint32 value) const { return m_link->Write(ServerHandle, QVariant(value)); }

HRESULT TOPCTag::WriteText(const QString& text) const { return m_link->Write(ServerHandle, QVariant(text)); }

bool TOPCTag::TakeChangedValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::QString: {
        m_cachedText = value.toString();
        return true;
    }
    // Booleans and characters count as numbers here and go through the same conversion as the
    // others.
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: {
        QVariant converted;
        // If the conversion fails, the integer cached earlier stays in place.
        if (!OPCChangeType(value, VT_I4, converted))
            return false;
        m_cachedInteger = converted.toInt();
        return true;
    }
    default:
        return false;
    }
}
